#!/usr/bin/env bash
# The main job: set-up, the 64-bit Windows build of what it needs, then the 64-bit demo
# program profiled under 64-bit Wine at 1000 samples a second: where it spent its time.
#   demo.sh        the 64-bit demo (no virtual machine needed)
#   demo.sh --32   the 32-bit demo, under Wine (in the virtual machine where the kernel runs
#                  no 32-bit code: slow)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "${1:-}" = --32 ]; then
  exec bash scripts/demo32.sh
fi
bash scripts/setup.sh --64
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarvix-cli Demo
cd build/win64
echo "== tarvix-cli profile demo/Demo.exe 3: the 64-bit demo's 3 seconds of work, sampled 1000"
echo "   times a second under 64-bit Wine and resolved through its MAP (demo/Demo.map)"
"$root/scripts/wine64-run" src/cli/tarvix-cli.exe profile --frequency 1000 --top 10 -o demo/Demo.txr demo/Demo.exe 3
echo "== the results file: build/win64/demo/Demo.txr (tarvix-cli report, export, merge read it)"
