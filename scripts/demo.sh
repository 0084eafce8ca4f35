#!/usr/bin/env bash
# The main job: set-up, the Windows build, then the demo program under Wine, and what the
# console tool says of itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32
cd build/win32
echo "== the demo program (3 seconds of work; its units and procedures are in demo/Demo.map)"
"$root/scripts/wine-run" demo/Demo.exe 3
echo "== tarvix-cli"
"$root/scripts/wine-run" src/cli/tarvix-cli.exe about
