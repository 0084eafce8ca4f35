#!/usr/bin/env bash
# Builds the release configuration of both widths and writes what a user downloads:
# dist/Tarvix-<version>-win32.zip and dist/Tarvix-<version>-win64.zip, each with the stripped
# Tarvix.exe and tarvix-cli.exe, the README, the licence, the licences of UCL and of
# Scintilla and Lexilla, and where their sources come from.
#   package.sh          both widths
#   package.sh --64     the 64-bit package only (the test command's check)
#   package.sh --32     the 32-bit package only
# The version is the project's (CMakeLists.txt): the version resource, --version and the
# about box show the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
widths=(32 64)
case ${1:-} in
  --64) widths=(64) ;;
  --32) widths=(32) ;;
  "") ;;
  *) echo "usage: package.sh [--32|--64]" >&2; exit 2 ;;
esac

version=$(sed -nE 's/^project\(Tarvix VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
bash scripts/fetch-ucl.sh
bash scripts/fetch-scintilla.sh
deps="$root/build/deps"
debian_version() { sed -nE '1s/^[^ ]+ \(([^)]+)\).*/\1/p' "$1/debian/changelog"; }

mkdir -p dist
for bits in "${widths[@]}"; do
  preset=win$bits-release
  case $bits in
    32) strip=i686-w64-mingw32-strip ;;
    64) strip=x86_64-w64-mingw32-strip ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  name="Tarvix-$version-win$bits"
  stage=$(mktemp -d)
  mkdir "$stage/$name"
  "$strip" -o "$stage/$name/Tarvix.exe" "build/$preset/src/ui/Tarvix.exe"
  "$strip" -o "$stage/$name/tarvix-cli.exe" "build/$preset/src/cli/tarvix-cli.exe"
  cp README.md "$stage/$name/README.md"
  cp LICENSE "$stage/$name/LICENSE"
  mkdir "$stage/$name/licenses"
  cp "$deps/ucl/COPYING" "$stage/$name/licenses/UCL-COPYING.txt"
  cp "$deps/scite/scintilla/License.txt" "$stage/$name/licenses/Scintilla-License.txt"
  cp "$deps/scite/lexilla/License.txt" "$stage/$name/licenses/Lexilla-License.txt"
  cat > "$stage/$name/licenses/SOURCES.txt" <<EOF
Tarvix $version ($bits-bit) is built with these libraries, compiled from Debian's source packages:

- UCL, the compression library, from Debian's source package "ucl", version $(debian_version "$deps/ucl").
  Licence: the GNU General Public License, version 2 or later (UCL-COPYING.txt).
- Scintilla and Lexilla, the source view, from Debian's source package "scite", version
  $(debian_version "$deps/scite"). Licence: Scintilla-License.txt and Lexilla-License.txt.

Their sources: "apt-get source ucl" and "apt-get source scite" on Debian 12 (bookworm).
EOF
  rm -f "dist/$name.zip"
  (cd "$stage" && cmake -E tar cf "$root/dist/$name.zip" --format=zip "$name")
  rm -rf "$stage"
  echo "package: dist/$name.zip"
done
