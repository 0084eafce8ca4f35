#!/usr/bin/env bash
# The 32-bit main job: set-up, the 32-bit Windows build, then the 32-bit demo program
# profiled under Wine (in the virtual machine where the kernel runs no 32-bit code): where it
# spent its time. scripts/demo.sh --32 runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32
cd build/win32
if [ "$(cat /var/cache/tarvix/wine-mode)" = none ]; then
  echo "== this kernel cannot run 32-bit code, so the demo cannot run under Wine here."
  echo "== what Tarvix reads of it: the demo's debug information (demo/Demo.map), resolved by"
  echo "   the console tool (native build)"
  (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target tarvix-cli >/dev/null)
  cli="$root/build/native/src/cli/tarvix-cli"
  "$cli" about
  # A few bytes into each procedure of the demo's own units.
  offsets=""
  while read -r address name; do
    offsets+=$(printf '0x%X ' $((0x${address#0001:} + 4)))
  done < <(sed -n '/Publics by Value/,/Line numbers/p' demo/Demo.map | tr -d '\r' |
           grep -E '^ 0001:[0-9A-F]+ +(HotSpot|Worker|Report|Demo)\.' | awk '{print $1, $2}')
  echo "== tarvix-cli resolve --map demo/Demo.map $offsets"
  # shellcheck disable=SC2086
  "$cli" resolve --map demo/Demo.map $offsets
  exit 0
fi
echo "== tarvix-cli profile demo/Demo.exe 3: the demo's 3 seconds of work, sampled 1000 times a"
echo "   second and resolved through its MAP (demo/Demo.map)"
if [ "$(cat /var/cache/tarvix/wine-mode)" = vm ]; then
  echo "   (in the project's emulated virtual machine: slow, so far fewer samples a second, and"
  echo "   Wine's own start-up counts in the system's modules)"
fi
status=0
"$root/scripts/wine-run" src/cli/tarvix-cli.exe profile --top 10 -o demo/Demo.txr demo/Demo.exe 3 || status=$?
bash "$root/scripts/vm.sh" stop >/dev/null 2>&1 || true
[ "$status" = 0 ] || exit "$status"
echo "== the results file: build/win32/demo/Demo.txr (tarvix-cli report, export, merge read it)"
