#!/usr/bin/env bash
# How often `compare` flags two runs of the same program: profiles the 64-bit demo under
# 64-bit Wine RUNS times (default 44: 22 pairs), compares the runs pairwise (1 with 2, 3 with
# 4, ...) at 99 % and prints each pair's flagged rows and the share of pairs flagged. Not
# part of the tests: it takes a few minutes.
# Usage: bench/compare/false_alarms.sh [RUNS] [SECONDS] [OUT-FOLDER]
# Needs the win64 build (tarvix-cli and the demo). Runs already in OUT-FOLDER are kept, so
# the comparisons can be made again with other options (COMPARE_OPTIONS). PROFILE_OPTIONS
# defaults to sampling the middle of each run: Wine's start-up and exit take a share of a
# short run that swings by tens of points with the machine's load.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-44}
seconds=${2:-3}
out=${3:-$root/build/win64/bench/compare-runs}
build=$root/build/win64
mkdir -p "$out"
cp "$build/demo/Demo.exe" "$build/demo/Demo.map" "$out/"
cd "$out"
wine="$root/scripts/wine64-run"
# The demo's shares swing with what else the machine runs: say how busy it was.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 1; i <= runs; ++i)); do
  [ -s "run$i.txr" ] && continue
  # shellcheck disable=SC2086
  "$wine" "$build/src/cli/tarvix-cli.exe" profile --frequency 1000 ${PROFILE_OPTIONS:---start after:1 --collect 2} -o "run$i.txr" Demo.exe "$seconds" >/dev/null </dev/null
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
pairs=0
flagged=0
for ((i = 1; i + 1 <= runs; i += 2)); do
  pairs=$((pairs + 1))
  set +e
  # shellcheck disable=SC2086
  report=$("$wine" "$build/src/cli/tarvix-cli.exe" compare ${COMPARE_OPTIONS:-} "run$i.txr" "run$((i + 1)).txr" </dev/null)
  code=$?
  set -e
  [ $code = 0 ] || { echo "pair $pairs: compare failed ($code)" >&2; exit 1; }
  if echo "$report" | awk -F'\t' 'NR > 2 && $6 == "yes" { found = 1 } END { exit !found }'; then
    flagged=$((flagged + 1))
    echo "pair $pairs: flagged"
    echo "$report" | awk -F'\t' 'NR > 2 && $6 == "yes"'
  else
    echo "pair $pairs: no significant change"
  fi
done
echo "$flagged of $pairs pairs flagged at 99 % ($(awk -v f=$flagged -v p=$pairs 'BEGIN { printf "%.1f", 100 * f / p }') %)"
