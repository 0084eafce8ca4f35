#!/usr/bin/env bash
# Fetches the sources of Debian's ucl package into build/deps/ucl (never committed); the
# Windows build compiles them with the mingw compiler.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/build/deps/ucl"
[ -f "$dest/src/n2e_99.c" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -q ucl >/dev/null 2>&1) || {
  echo "fetch-ucl: 'apt-get source ucl' failed (are deb-src lines enabled? run scripts/setup.sh)" >&2
  exit 1
}
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$work"/ucl-*/ "$dest"
echo "fetch-ucl: sources in $dest"
