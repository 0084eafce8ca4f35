#!/usr/bin/env bash
# Prepares a Debian bookworm machine (as root) to build and test Tarvix: packages, the
# sources of UCL for the Windows builds, and a way to run 32-bit Windows programs.
# Idempotent: a second run only checks what is already there.
#   setup.sh          everything the tests need
#   setup.sh --64     only what the 64-bit build needs: 64-bit Windows programs run directly
#                     under 64-bit Wine, so the virtual machine is not built
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
only64=0
[ "${1:-}" = --64 ] && only64=1

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev python3
  g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 xvfb xauth x11-utils
  libucl-dev zlib1g-dev libz-mingw-w64-dev
  googletest libbenchmark-dev libcli11-dev libpugixml-dev valgrind
  dpkg-dev ccache
)

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

# deb-src lines let scripts/fetch-ucl.sh fetch the ucl source package.
src_changed=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  if grep -q '^Types: deb$' "$f" && grep -q 'deb.debian.org' "$f"; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    src_changed=1
  fi
done
if [ -f /etc/apt/sources.list ] && grep -q '^deb http' /etc/apt/sources.list \
   && ! grep -q '^deb-src ' /etc/apt/sources.list; then
  sed -n 's/^deb \(http.*\)$/deb-src \1/p' /etc/apt/sources.list >> /etc/apt/sources.list
  src_changed=1
fi

if [ "$src_changed" = 1 ] || [ -n "$(missing_packages)" ] || ! apt-cache showsrc ucl 2>/dev/null | grep -q '^Package: ucl'; then
  apt-get update -q
fi
todo=$(missing_packages)
if [ -n "$todo" ]; then
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $todo
fi

# One compiler cache for the machine, outside any clone (cmake/CompilerCache.cmake).
mkdir -p /var/cache/tarvix/ccache
if [ ! -f /var/cache/tarvix/ccache/ccache.conf ]; then
  printf 'max_size = 20G\n' > /var/cache/tarvix/ccache/ccache.conf
fi

bash "$root/scripts/fetch-ucl.sh"
bash "$root/scripts/fetch-scintilla.sh"

# Wine runs 32-bit Windows programs through its 32-bit Linux loader. A kernel booted without
# 32-bit support ("32-bit emulation disabled") cannot run it: Wine then runs inside the small
# virtual machine of scripts/vm.sh (software emulation: slow, but complete). TARVIX_WINE_VM=0
# skips that, and the Windows tests are then skipped, saying why.
mkdir -p /var/cache/tarvix
if [ "$only64" = 1 ] && [ -f /var/cache/tarvix/wine-mode ]; then
  echo "setup: ready (64-bit programs run under 64-bit Wine)"
  exit 0
elif [ "$only64" = 1 ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "setup: ready (64-bit programs run under 64-bit Wine; the virtual machine for 32-bit ones is not built)"
  exit 0
fi
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo native > /var/cache/tarvix/wine-mode
elif [ "${TARVIX_WINE_VM:-1}" = 1 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap qemu-system-x86 >/dev/null
  bash "$root/scripts/vm.sh" build
  echo vm > /var/cache/tarvix/wine-mode
else
  echo none > /var/cache/tarvix/wine-mode
fi
case $(cat /var/cache/tarvix/wine-mode) in
  native) echo "setup: Windows programs run under Wine" ;;
  vm) echo "setup: Windows programs run under Wine in the virtual machine (slow)" ;;
  none) echo "setup: this kernel cannot run 32-bit code: Windows programs cannot run here" ;;
esac
echo "setup: ready"
