#!/usr/bin/env bash
# Set-up, every build, and every test: native unit tests (plain and with ASan+UBSan), the
# 64-bit Windows build's tests directly under 64-bit Wine, the 32-bit Windows build's
# profiling tests under Wine (in the virtual machine where the kernel runs no 32-bit code),
# and the fuzzers.
# Ends with one line "N passed, M failed" over all of them.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$(date +%s)

bash scripts/setup.sh || { echo "test: set-up failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
steps_failed=()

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

step() {  # step NAME PRESET [CTEST ARGS]: configure, build and test one configuration
  local name=$1 preset=$2 log
  shift 2
  log=$(mktemp)
  echo "== $name: configure and build"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } > "$log" 2>&1; then
    tail -n 60 "$log"
    echo "== $name: BUILD FAILED"
    failed=$((failed + 1))
    steps_failed+=("$name build")
    return
  fi
  echo "== $name: tests"
  ctest --preset "$preset" "$@" 2>&1 | tee "$log" | grep -E -v '^\s+(Start|[0-9]+/[0-9]+ Test .*Passed)'
  if ! grep -q '100% tests passed' "$log"; then steps_failed+=("$name tests"); fi
  count_ctest "$log"
  rm -f "$log"
}

echo "== layers"
if python3 scripts/check-layers.py; then passed=$((passed + 1)); else failed=$((failed + 1)); steps_failed+=("layers"); fi

# 64-bit Windows programs run at full speed under 64-bit Wine, wherever this runs.
step_started=$(date +%s)
step "win64 under 64-bit Wine" win64
echo "== win64: $(( $(date +%s) - step_started )) s"

# Windows first: the native demo MAP test reads the MAP the Windows build makes.
step_started=$(date +%s)
if [ "$(cat /var/cache/tarvix/wine-mode 2>/dev/null)" = none ]; then
  echo "== win32: SKIPPED the tests under Wine: this kernel cannot run 32-bit code (32-bit emulation"
  echo "   disabled), so Wine cannot start Windows programs here; the Windows build is still built"
  echo "   and its other tests run"
  step "win32 (without Wine)" win32 -LE wine
else
  # Booting the emulated machine and creating Wine's prefix take minutes: done before the
  # tests, so that no test's time-out has to hold them.
  timeout 1200 bash scripts/wine-run cmd /c exit 0 >/dev/null 2>&1 || echo "== win32: Wine did not start cleanly"
  # In the emulated machine, only what needs 32-bit code: the profiling runs (the engine's
  # 32-bit paths, the real 32-bit Delphi programs). The rest runs under 64-bit Wine above.
  only=()
  if [ "$(cat /var/cache/tarvix/wine-mode)" = vm ]; then only=(-R '^win32_profiler_tests$'); fi
  step "win32 under Wine" win32 "${only[@]}"
  # The emulated machine, if one ran the tests, would only slow the native steps down.
  bash scripts/vm.sh stop >/dev/null 2>&1 || true
fi
echo "== win32: $(( $(date +%s) - step_started )) s"
step "native" native
step "native with sanitizers" native-asan

echo "== fuzzers"
fuzz_log=$(mktemp)
bash scripts/fuzz.sh 2>&1 | tee "$fuzz_log" | grep -E '^(== |fuzz: |#)' 
fuzz_line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed' "$fuzz_log" | tail -n 1)
if [ -n "$fuzz_line" ]; then
  passed=$((passed + $(sed -E 's/fuzz: ([0-9]+) passed.*/\1/' <<<"$fuzz_line")))
  fuzz_failed=$(sed -E 's/.* ([0-9]+) failed/\1/' <<<"$fuzz_line")
  failed=$((failed + fuzz_failed))
  [ "$fuzz_failed" = 0 ] || steps_failed+=("fuzzers")
else
  failed=$((failed + 1))
  steps_failed+=("fuzzers build")
fi
rm -f "$fuzz_log"

echo "== done in $(( $(date +%s) - started )) s"
if [ ${#steps_failed[@]} -gt 0 ]; then
  echo "failed: ${steps_failed[*]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ ${#steps_failed[@]} = 0 ]
