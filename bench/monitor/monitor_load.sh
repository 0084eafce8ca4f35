#!/usr/bin/env bash
# Load on the real-time monitor, on loopback only and bounded in time: wrk with 2 threads and
# 100 connections for 20 s against /sampling.xml (no socket errors, no non-2xx replies
# allowed), then 200 slow clients while a normal client must still be answered within 1 s.
# Usage: bench/monitor/monitor_load.sh [tarvix-cli] [--wine tarvix-cli.exe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cli=${1:-$root/build/native/src/cli/tarvix-cli}
wine_exe=""
if [ "${2:-}" = "--wine" ]; then wine_exe=${3:-$root/build/win32/src/cli/tarvix-cli.exe}; fi
duration=${MONITOR_LOAD_SECONDS:-20}
command -v wrk >/dev/null || { echo "wrk not found (Debian package wrk)"; exit 1; }
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

run_against() {  # label, command...
  local label=$1; shift
  local out; out=$(mktemp)
  "$@" monitor-demo --port 0 --seconds $((duration + 40)) >"$out" 2>&1 &
  local pid=$!
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then echo "$label: the monitor did not start"; cat "$out"; kill "$pid" 2>/dev/null; return 1; fi

  local report; report=$(wrk -t2 -c100 -d"${duration}s" --latency "http://127.0.0.1:$port/sampling.xml")
  local rps p99 errors non2xx
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$report")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$report")
  errors=$(grep -o 'Socket errors:.*' <<<"$report" || echo "Socket errors: none")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$report")
  echo "$label: wrk 2 threads, 100 connections, ${duration}s on /sampling.xml: $rps requests/s, p99 $p99; $errors; non-2xx: ${non2xx:-0}"

  local slow=0
  python3 "$here/slow_clients.py" --port "$port" --clients 200 --seconds 10 --limit 1.0 || slow=$?
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$out"
  [[ "$errors" == "Socket errors: none" ]] && [ -z "$non2xx" ] && [ "$slow" = 0 ]
}

status=0
run_against native "$cli" || status=1
if [ -n "$wine_exe" ]; then
  if [ "$(cat /var/cache/tarvix/wine-mode 2>/dev/null)" = native ]; then
    run_against wine wine "$wine_exe" || status=1
  else
    echo "wine: skipped, this kernel cannot run 32-bit Windows programs under Wine (see scripts/setup.sh)"
  fi
fi
exit $status
