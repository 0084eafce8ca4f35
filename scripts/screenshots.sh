#!/usr/bin/env bash
# Pictures of the windows as a person sees them: starts Tarvix.exe (64-bit) under Wine and
# Xvfb with the demo's project loaded, and saves PNGs into build/screenshots/:
#   main-window.png  the window with its project page
#   project-page.png the page alone
#   about.png        the about box
#   paths-dialog.png the global search paths dialog
#   attach-dialog.png Attach to Process, with the demo and notepad running
#   run-in-progress.png, results-page.png  a run of the demo, and its results page
#   call-tree.png, flame-graph.png and their -maximised.png  the views of its call stacks
#   compare-page.png a run of the demo with CrunchNumbers' work doubled compared with one
#                    without, in a fresh window at its default size
# With --docs, the user's guide's pictures are made again from them, into docs/images/.
# Not part of the test command.
set -euo pipefail
docs=false
[ "${1:-}" = --docs ] && docs=true
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh --64
[ -x /usr/bin/import ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -q imagemagick >/dev/null
command -v xdotool >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q xdotool >/dev/null
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target Tarvix tarvix-cli PostCommand Demo
out="$root/build/screenshots"
mkdir -p "$out"
bin="$root/build/win64"
export TARVIX_WINE_BITS=64
source scripts/wine-env.sh
tarvix_display
tarvix_wine_prefix

# The demo's project, written as the window writes one.
project="$bin/demo/Demo.txp"
app=$("$tarvix_wine" winepath -w "$bin/demo/Demo.exe" 2>/dev/null | tr -d '\r')
printf '[TMainForm]\r\nFormVersion=0\r\nFEProcess_FileName=%s\r\nEDCmdLineParameters_Text=3\r\nVersion=8\r\n' \
  "$app" > "$project"

# As a new user sees it: the window at its default size, the preferences as they first are.
"$tarvix_wine" reg delete 'HKCU\Software\Morvane\Tarvix' /f >/dev/null 2>&1 || true
"$tarvix_wine" "$bin/src/ui/Tarvix.exe" "$("$tarvix_wine" winepath -w "$project" | tr -d '\r')" &
tarvix=$!
trap 'kill $tarvix 2>/dev/null || true; "$tarvix_wine"server -k 2>/dev/null || true' EXIT

# Waits for a top-level window titled like $1, prints its X id.
window_of() {
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  echo "screenshots: no window named '$1'" >&2
  return 1
}
shoot() {  # window id, file
  sleep 1
  /usr/bin/import -window "$1" "$out/$2"
  echo "saved $out/$2"
}

main=$(window_of '^Tarvix')
shoot "$main" main-window.png
# The page lies below the toolbar and the tabs: cut from the window's picture.
/usr/bin/convert "$out/main-window.png" -crop +0+60 -crop -0-24 +repage "$out/project-page.png"
echo "saved $out/project-page.png"

"$tarvix_wine" "$bin/tests/ui/PostCommand.exe" 1006   # About
about=$(window_of '^Information$')
shoot "$about" about.png
xdotool key --window "$about" Return || true
sleep 1

"$tarvix_wine" "$bin/tests/ui/PostCommand.exe" 1018   # Global Source Files Search Paths
paths=$(window_of '^Paths Dialog$')
shoot "$paths" paths-dialog.png
xdotool key --window "$paths" Escape || true
sleep 1

# Attach to Process over the running demo and a program with a window (Wine's notepad), the
# first process chosen (Down in the filter); the demo ends by itself before the run below
# starts another.
"$tarvix_wine" "$bin/demo/Demo.exe" 4 >/dev/null &
demo=$!
"$tarvix_wine" notepad >/dev/null 2>&1 &
notepad=$!
window_of 'Notepad$' >/dev/null || true
"$tarvix_wine" "$bin/tests/ui/PostCommand.exe" 1009   # Attach to Process...
attach=$(window_of '^Attach to Process$')
xdotool key --window "$attach" Down || true
shoot "$attach" attach-dialog.png
xdotool key --window "$attach" Escape || true
kill "$notepad" 2>/dev/null || true
wait "$demo" || true
sleep 1

# A run of the demo from the window (3 s), with the callers shown: the page during the run,
# then the results page with a procedure of the demo selected (expanded from the module).
"$tarvix_wine" "$bin/tests/ui/PostCommand.exe" 1017   # Show Callers
"$tarvix_wine" "$bin/tests/ui/PostCommand.exe" 1008   # Start Profiling
sleep 2
shoot "$main" run-in-progress.png
# Until the demo has ended (a loaded machine starts it slowly), then its results are built.
for _ in $(seq 1 120); do
  pgrep -f 'demo[/\\]Demo.exe' >/dev/null || break
  sleep 0.5
done
sleep 3
xdotool key --window "$main" Right Down Right Down Right Down || true
shoot "$main" results-page.png

# The views of its call stacks (Ctrl+2, Ctrl+3), at the default size and maximised; then the
# project page again, with its call stacks row.
xdotool key --window "$main" ctrl+2 || true
shoot "$main" call-tree.png
xdotool key --window "$main" ctrl+3 || true
shoot "$main" flame-graph.png
xdotool windowmove "$main" 0 0 windowsize "$main" 100% 100% || true
shoot "$main" flame-graph-maximised.png
xdotool key --window "$main" ctrl+2 || true
shoot "$main" call-tree-maximised.png
xdotool key --window "$main" ctrl+1 || true
shoot "$main" results-page-maximised.png

# Two runs of the demo for a comparison, each sampled from its first second for two: the base,
# and one with CrunchNumbers' work doubled. A fresh window (its preferences as they first are,
# the demo's sources among its global search paths) opens the slower run, and Compare With...
# takes the base from the open dialog, answered by typing its name.
winpath() { "$tarvix_wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
"$tarvix_wine" "$bin/src/cli/tarvix-cli.exe" profile --start after:1 --collect 2 -o "$(winpath "$out/base.txr")" \
  "$app" 3 >/dev/null
"$tarvix_wine" "$bin/src/cli/tarvix-cli.exe" profile --start after:1 --collect 2 -o "$(winpath "$out/slower.txr")" \
  "$app" 3 2 >/dev/null
kill $tarvix 2>/dev/null || true
wait $tarvix 2>/dev/null || true
"$tarvix_wine" reg delete 'HKCU\Software\Morvane\Tarvix' /f >/dev/null 2>&1 || true
"$tarvix_wine" reg add 'HKCU\Software\Morvane\Tarvix' /v EDGlobalPaths_Text /t REG_SZ /d "$(winpath "$bin/demo/src")" \
  /f >/dev/null
"$tarvix_wine" "$bin/src/ui/Tarvix.exe" "$(winpath "$out/slower.txr")" &
tarvix=$!
main=$(window_of '^Tarvix')
sleep 2
"$tarvix_wine" "$bin/tests/ui/PostCommand.exe" 1036   # Compare With...
dialog=$(window_of '^Compare With')
sleep 1
# Typed as keys the server sends the focused window: the dialog takes no keys sent to it.
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool type --delay 20 "$(winpath "$out/base.txr")" 2>/dev/null || true
xdotool key Return 2>/dev/null || true
sleep 2
shoot "$main" compare-page.png

if $docs; then
  # Small PNGs: metadata stripped, the best compression.
  mkdir -p "$root/docs/images"
  for picture in project-page results-page call-tree flame-graph compare-page paths-dialog attach-dialog; do
    /usr/bin/convert "$out/$picture.png" -strip -define png:compression-level=9 "$root/docs/images/$picture.png"
  done
  echo "saved the guide's pictures in $root/docs/images"
fi
