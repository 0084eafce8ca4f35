#!/usr/bin/env bash
# Set-up, every build, and every test: native unit tests (plain and with ASan+UBSan), the
# 64-bit Windows build's tests directly under 64-bit Wine, the 32-bit Windows build's tests
# under Wine (in the virtual machine, where the kernel runs no 32-bit code, only those that
# need 32-bit code), and a short run of every fuzzer over its corpus.
# Prints each stage's wall time as it ends and a table of them at the close, then one line
# "N passed, M failed" over all of them.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$(date +%s)

passed=0
failed=0
steps_failed=()
stage_names=()
stage_seconds=()

# timed NAME COMMAND...: runs the command, notes its wall time under NAME, keeps its status.
timed() {
  local name=$1 stage_started rc
  shift
  stage_started=$(date +%s)
  "$@"
  rc=$?
  stage_names+=("$name")
  stage_seconds+=($(( $(date +%s) - stage_started )))
  echo "== $name: ${stage_seconds[-1]} s"
  return $rc
}

print_stages() {
  local i
  echo "== stage times"
  for i in "${!stage_names[@]}"; do
    printf '   %-44s %6d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
  done
  printf '   %-44s %6d s\n' "total" "$(( $(date +%s) - started ))"
}

if ! timed "set-up" bash scripts/setup.sh; then
  echo "test: set-up failed"
  print_stages
  echo "0 passed, 1 failed"
  exit 1
fi
wine_mode=$(cat /var/cache/tarvix/wine-mode 2>/dev/null || echo none)

# Adds a ctest run's counts ("NN% tests passed, F tests failed out of T").
count_ctest() {
  local log=$1 line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

declare -A built
build() {  # build NAME PRESET: configure and build one configuration
  local name=$1 preset=$2 log
  log=$(mktemp)
  echo "== $name: configure and build"
  if { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } > "$log" 2>&1; then
    built[$preset]=1
  else
    tail -n 60 "$log"
    echo "== $name: BUILD FAILED"
    failed=$((failed + 1))
    steps_failed+=("$name build")
  fi
  rm -f "$log"
}

run_tests() {  # run_tests NAME PRESET [CTEST ARGS]: the tests of a configuration built before
  local name=$1 preset=$2 log
  shift 2
  [ -n "${built[$preset]:-}" ] || return 0
  log=$(mktemp)
  echo "== $name: tests"
  ctest --preset "$preset" "$@" 2>&1 | tee "$log" | grep -E -v '^\s+(Start|[0-9]+/[0-9]+ Test .*Passed)'
  if ! grep -q '100% tests passed' "$log"; then steps_failed+=("$name tests"); fi
  count_ctest "$log"
  rm -f "$log"
}

# script_step NAME COMMAND PREFIX FILTER: a script ending with "PREFIX: N passed, M failed";
# its lines matching FILTER are shown.
script_step() {
  local name=$1 command=$2 prefix=$3 filter=$4 log line bad
  log=$(mktemp)
  bash -c "$command" 2>&1 | tee "$log" | grep -E "$filter"
  line=$(grep -E "^$prefix: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1)
  if [ -n "$line" ]; then
    passed=$((passed + $(sed -E "s/$prefix: ([0-9]+) passed.*/\1/" <<<"$line")))
    bad=$(sed -E 's/.* ([0-9]+) failed/\1/' <<<"$line")
    failed=$((failed + bad))
    [ "$bad" = 0 ] || steps_failed+=("$name")
  else
    tail -n 60 "$log"
    failed=$((failed + 1))
    steps_failed+=("$name build")
  fi
  rm -f "$log"
}

quietly() { "$@" >/dev/null 2>&1; }

# wine_server BITS start|stop: one Wine server, with its services, for a configuration's
# tests; without it each test program pays again for starting them (seconds each). A first
# program starts the services with no output of its own: services started by a test would
# keep its output pipe open, and ctest would wait for it until the test's time-out.
wine_server() {
  (
    export TARVIX_WINE_BITS=$1
    source scripts/wine-env.sh
    if [ "$2" = start ]; then
      tarvix_display && tarvix_wine_prefix && wineserver -p && timeout 600 "$tarvix_wine" cmd /c exit 0
    else
      wineserver -k
    fi
  ) >/dev/null 2>&1 </dev/null
}

echo "== layers"
if python3 scripts/check-layers.py; then passed=$((passed + 1)); else failed=$((failed + 1)); steps_failed+=("layers"); fi

# 64-bit Windows programs run at full speed under 64-bit Wine, wherever this runs.
timed "win64: configure and build" build win64 win64
timed "win64: Wine's prefix" wine_server 64 start || echo "== win64: Wine did not start cleanly"
timed "win64: tests under 64-bit Wine" run_tests win64 win64
# The download a user gets: built, unpacked and run as they would.
timed "win64: release package" script_step "release package" "bash scripts/test-package.sh" package '^package: '
# Every command the user's guide shows, run as written.
timed "win64: the guide's commands" script_step "user's guide" "bash scripts/test-guide.sh" guide '^(guide: |FAIL|  [|>] )'
wine_server 64 stop

# Windows first: the native demo MAP test reads the MAP the Windows build makes.
timed "win32: configure and build" build win32 win32
case $wine_mode in
  none)
    echo "== win32: SKIPPED the tests under Wine: this kernel cannot run 32-bit code (32-bit emulation"
    echo "   disabled), so Wine cannot start Windows programs here; the Windows build is still built"
    echo "   and its other tests run"
    timed "win32: tests without Wine" run_tests "win32 (without Wine)" win32 -LE wine
    ;;
  vm)
    # Booting the emulated machine and preparing Wine's prefix take minutes: done before the
    # tests, so that no test's time-out has to hold them.
    timed "win32: virtual machine's boot" bash scripts/vm.sh start
    timed "win32: Wine's prefix" quietly timeout 1200 bash scripts/wine-run cmd /c exit 0 \
      || echo "== win32: Wine did not start cleanly"
    # In the emulated machine, only what needs 32-bit code: the profiling runs (the engine's
    # 32-bit paths, the real 32-bit Delphi programs), and the figures the 32-bit build computes
    # (ratios, the bars, the XML export, the reports), which must be the 64-bit build's. The
    # rest runs under 64-bit Wine above.
    timed "win32: profiling and figures in the virtual machine" run_tests "win32 under Wine" win32 \
      -R '^(win32_profiler_tests|results_tests|results_model_tests|resultspage_tests|cli_results_tests)$'
    # The emulated machine would only slow the native steps down.
    bash scripts/vm.sh stop >/dev/null 2>&1 || true
    ;;
  *)
    timed "win32: Wine's prefix" wine_server 32 start || echo "== win32: Wine did not start cleanly"
    timed "win32: tests under Wine" run_tests "win32 under Wine" win32
    wine_server 32 stop
    ;;
esac

timed "native: configure and build" build native native
timed "native: tests" run_tests native native
timed "native-asan: configure and build" build "native with sanitizers" native-asan
timed "native-asan: tests" run_tests "native with sanitizers" native-asan

timed "fuzz: configure and build" build fuzzers fuzz
timed "fuzz: short runs" script_step fuzzers "bash scripts/fuzz.sh" fuzz '^(== |fuzz: |#)'

print_stages
if [ ${#steps_failed[@]} -gt 0 ]; then
  echo "failed: ${steps_failed[*]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ ${#steps_failed[@]} = 0 ]
