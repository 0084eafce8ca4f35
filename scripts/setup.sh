#!/usr/bin/env bash
# Prepares a Debian bookworm machine (as root) to build and test Tarvix.
# Idempotent: a second run only checks what is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  g++-mingw-w64-i686 wine wine32:i386 xvfb xauth
  libucl-dev zlib1g-dev libz-mingw-w64-dev
  googletest libbenchmark-dev libcli11-dev
  dpkg-dev python3
)

have_all() {
  dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -vc 'install ok installed' | grep -qx 0
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

# deb-src lines are needed to fetch the ucl source package for the Windows build.
enable_deb_src() {
  local changed=0 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Types: deb$' "$f" && grep -q 'deb.debian.org' "$f"; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"; changed=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb http' /etc/apt/sources.list \
     && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    sed -n 's/^deb \(http.*\)$/deb-src \1/p' /etc/apt/sources.list >> /etc/apt/sources.list; changed=1
  fi
  echo $changed
}
src_changed=$(enable_deb_src)

need_update=0
if [ "$src_changed" = 1 ] || ! have_all || ! apt-cache showsrc ucl >/dev/null 2>&1 \
   || ! apt-cache showsrc ucl 2>/dev/null | grep -q '^Package: ucl'; then
  need_update=1
fi
if [ "$need_update" = 1 ]; then
  apt-get update -q
fi
if ! have_all; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${packages[@]}"
fi
echo "setup: packages ready"
