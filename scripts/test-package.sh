#!/usr/bin/env bash
# Checks the 64-bit package as a user gets it: unpacked into an empty folder, its
# tarvix-cli.exe names the project's version and profiles the 64-bit demo under 64-bit Wine,
# finding the demo's hot spot. Needs the win64 build's demo (build/win64/demo).
# Ends with "package: 1 passed, 0 failed" or "package: 0 passed, 1 failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "package: $*"; echo "package: 0 passed, 1 failed"; exit 1; }

bash scripts/package.sh --64 || fail "building the package failed"
version=$(sed -nE 's/^project\(Tarvix VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
zip="dist/Tarvix-$version-win64.zip"
[ -f "$zip" ] || fail "no $zip"
[ -f build/win64/demo/Demo.exe ] && [ -f build/win64/demo/Demo.map ] || fail "no 64-bit demo in build/win64/demo"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$root/$zip") || fail "$zip does not unpack"
dir="$work/Tarvix-$version-win64"
for f in Tarvix.exe tarvix-cli.exe README.md LICENSE licenses/UCL-COPYING.txt licenses/Scintilla-License.txt \
         licenses/Lexilla-License.txt licenses/SOURCES.txt; do
  [ -f "$dir/$f" ] || fail "$f is missing from the package"
done
cp build/win64/demo/Demo.exe build/win64/demo/Demo.map "$work/"

said=$(cd "$work" && bash "$root/scripts/wine64-run" "$dir/tarvix-cli.exe" --version 2>&1 | tr -d '\r')
[ "$said" = "tarvix-cli $version" ] || fail "--version said \"$said\", not \"tarvix-cli $version\""

report=$(cd "$work" && bash "$root/scripts/wine64-run" "$dir/tarvix-cli.exe" profile --top 3 -o Demo.txr Demo.exe 2 2>&1 | tr -d '\r')
echo "$report" | tail -n 6
[ -f "$work/Demo.txr" ] || fail "the packaged tarvix-cli saved no results"
grep -q CrunchNumbers <<<"$report" || fail "the demo's hot spot CrunchNumbers is not among the top procedures"
echo "package: $zip checked ($(du -h "$zip" | cut -f1))"
echo "package: 1 passed, 0 failed"
