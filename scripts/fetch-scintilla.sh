#!/usr/bin/env bash
# Fetches the sources of Debian's scite package into build/deps/scite (never committed): the
# Windows build compiles its Scintilla and Lexilla, for the source view of the results page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/build/deps/scite"
[ -f "$dest/scintilla/win32/ScintillaWin.cxx" ] && [ -f "$dest/lexilla/lexers/LexPascal.cxx" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -q scite >/dev/null 2>&1) || {
  echo "fetch-scintilla: 'apt-get source scite' failed (are deb-src lines enabled? run scripts/setup.sh)" >&2
  exit 1
}
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$work"/scite-*/ "$dest"
echo "fetch-scintilla: sources in $dest"
