#!/usr/bin/env bash
# Runs the user's guide's command blocks (the ones fenced as "sh runnable") in order, under
# 64-bit Wine, in a copy of the demo's folder, so that the guide cannot drift from the
# program: `tarvix-cli` stands for the 64-bit build's. A block fenced "sh runnable exit=N"
# must end with exit code N. Needs the win64 build. Ends with "guide: N passed, M failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/win64"
export TARVIX_WINE_BITS=64
source "$root/scripts/wine-env.sh"
tarvix_display >/dev/null 2>&1 || true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/demo" "$work/blocks"
cp "$bin/demo/Demo.exe" "$bin/demo/Demo.map" "$work/demo/"
cp -r "$bin/demo/src" "$work/demo/"

# One file per block: its expected exit code on the first line, then its commands.
python3 - "$root/docs/guide.md" "$work/blocks" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
blocks = re.findall(r"^```sh runnable(?: exit=(\d+))?\n(.*?)^```", text, re.S | re.M)
for i, (code, body) in enumerate(blocks):
    with open(f"{sys.argv[2]}/{i:03}.sh", "w") as out:
        out.write((code or "0") + "\n" + body)
PY

tarvix-cli() { "$root/scripts/wine64-run" "$bin/src/cli/tarvix-cli.exe" "$@"; }
export -f tarvix-cli
export root bin

passed=0
failed=0
for block in "$work"/blocks/*.sh; do
  expected=$(head -n 1 "$block")
  log="$block.log"
  (cd "$work/demo" && tail -n +2 "$block" | bash -e) >"$log" 2>&1 </dev/null
  rc=$?
  if [ "$rc" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: the guide's block $(basename "$block" .sh) ended with $rc, not $expected:"
    tail -n +2 "$block" | sed 's/^/  | /'
    grep -v ':fixme:' "$log" | tail -n 20 | sed 's/^/  > /'
  fi
done
if [ $((passed + failed)) = 0 ]; then
  echo "FAIL: no runnable block found in docs/guide.md"
  failed=1
fi
echo "guide: $passed passed, $failed failed"
