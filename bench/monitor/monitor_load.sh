#!/usr/bin/env bash
# The real-time monitor under 1,000 slow clients (each trickling a request head a byte a
# second, reconnecting when closed) while a normal client fetches /sampling.xml five times a
# second: prints the normal client's latencies and the serving process's peak memory, and
# fails when a normal request failed or took more than a second.
#   bench/monitor/monitor_load.sh [native|win64|win32]...   (default: every build at hand)
# native serves the monitor without a run (monitor-demo); the Windows builds profile a
# CPU-bound program with the monitor on, and the results file must then load whole. The
# 32-bit build runs in the emulated machine where this kernel runs no 32-bit code.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
clients=${MONITOR_LOAD_CLIENTS:-1000}
seconds=${MONITOR_LOAD_SECONDS:-20}
limit_ms=1000
ulimit -n 8192 2>/dev/null || ulimit -n 4096 2>/dev/null || true
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

# Peak resident memory, in MB, of the newest process whose command line holds the pattern.
peak_mb() {
  local pid; pid=$(pgrep -n -f "$1") || { echo "?"; return; }
  awk '/^VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$pid/status" 2>/dev/null || echo "?"
}

# Watches the peak while the load runs (the process is gone when the load ends).
watch_peak() {  # pattern, out file
  local best=0 now
  while sleep 0.5; do
    now=$(peak_mb "$1")
    [[ "$now" =~ ^[0-9]+$ ]] && ((now > best)) && best=$now && echo "$best" >"$2"
  done
}

wait_listening() {  # port
  for _ in $(seq 150); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

free_port() { echo $((20000 + RANDOM % 20000)); }

load_native() {
  local cli=$root/build/native/src/cli/tarvix-cli load=$root/build/native/bench/monitor/monitor_load
  [ -x "$cli" ] && [ -x "$load" ] || { echo "native: build the native preset first"; return 1; }
  local port; port=$(free_port)
  "$cli" monitor-demo --port "$port" --seconds $((seconds + 30)) >/dev/null 2>&1 &
  local server=$!
  wait_listening "$port" || { echo "native: the monitor did not start"; kill "$server"; return 1; }
  local peak; peak=$(mktemp)
  echo "?" >"$peak"
  watch_peak "tarvix-cli monitor-demo --port $port" "$peak" &
  local watcher=$!
  local rc=0
  local line; line=$("$load" "$port" "$clients" "$seconds" "$limit_ms") || rc=1
  kill "$watcher" "$server" 2>/dev/null; wait "$server" 2>/dev/null
  echo "native, $clients slow clients: $line; peak memory $(cat "$peak") MB"
  rm -f "$peak"
  return $rc
}

# A Windows build: profiles CpuBoundTarget with the monitor on while the load runs, then reads
# the results back. wine: the command that runs the build's programs; load: the load client's
# command line before its arguments.
load_windows() {  # label, build dir, wine command, load client...
  local label=$1 build=$2 wine=$3
  shift 3
  local cli=$build/src/cli/tarvix-cli.exe target=$build/bench/win32/CpuBoundTarget.exe
  [ -f "$cli" ] && [ -f "$target" ] || { echo "$label: build the $label preset first"; return 1; }
  local work; work=$(mktemp -d)
  local port; port=$(free_port)
  $wine "$cli" profile --monitor "$port" -o "$work/load.txr" "$target" $((seconds + 10)) "$work/rounds.txt" \
    >"$work/profile.log" 2>&1 &
  local server=$!
  wait_listening "$port" || { echo "$label: the monitor did not start"; cat "$work/profile.log"; kill "$server"; return 1; }
  local peak=$work/peak
  echo "?" >"$peak"
  watch_peak "tarvix-cli.exe profile --monitor $port" "$peak" &
  local watcher=$!
  local rc=0
  local line; line=$("$@" "$port" "$clients" "$seconds" "$limit_ms" | tr -d '\r') || rc=1
  kill "$watcher" 2>/dev/null
  wait "$server" || rc=1
  # The results must load whole: the report's first row is the program's module.
  local samples
  samples=$($wine "$cli" report "$work/load.txr" --top 1 2>&1 | tr -d "\r" | tee "$work/report.log" | grep -m 1 -P '\t[0-9]+\t')
  [[ "$samples" =~ [0-9] ]] || { rc=1; samples="no results"; tail -n 5 "$work/profile.log" "$work/report.log"; }
  echo "$label, $clients slow clients: $line; peak memory $(cat "$peak") MB; results: $samples" | tr "\t" " "
  rm -rf "$work"
  return $rc
}

load_win64() {
  local build=$root/build/win64
  load_windows win64 "$build" "$root/scripts/wine64-run" "$root/build/native/bench/monitor/monitor_load"
}

load_win32() {
  local build=$root/build/win32
  case "$(cat /var/cache/tarvix/wine-mode 2>/dev/null)" in
    native) load_windows win32 "$build" "$root/scripts/wine-run" "$root/scripts/wine-run" "$build/bench/monitor/monitor_load.exe" ;;
    vm) bash "$root/scripts/vm.sh" run "$root" bash bench/monitor/monitor_load.sh win32-in-machine ;;
    *) echo "win32: no way to run 32-bit Windows programs here (run scripts/setup.sh)"; return 1 ;;
  esac
}

status=0
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(native win64 win32)
for target in "${targets[@]}"; do
  case "$target" in
    native) load_native || status=1 ;;
    win64) load_win64 || status=1 ;;
    win32) load_win32 || status=1 ;;
    # Inside the emulated machine: the 32-bit build and its load client under the machine's Wine.
    win32-in-machine) load_windows win32 "$root/build/win32" wine wine "$root/build/win32/bench/monitor/monitor_load.exe" || status=1 ;;
    *) echo "unknown build: $target"; status=1 ;;
  esac
done
exit $status
