# Sourced by the scripts that run Windows programs: the project's own Wine prefix, quiet
# Wine, and a display (Xvfb) when none is set.
tarvix_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TARVIX_CACHE_DIR=${TARVIX_CACHE_DIR:-$tarvix_root/.cache}
# 32-bit Windows programs (the default) and 64-bit ones each have a prefix of their own:
# a 64-bit prefix needs no 32-bit code, so it works where the kernel runs none.
if [ "${TARVIX_WINE_BITS:-32}" = 64 ]; then
  export WINEPREFIX=${TARVIX_WINEPREFIX64:-$TARVIX_CACHE_DIR/wine64}
  export WINEARCH=win64
  tarvix_wine=/usr/lib/wine/wine64
else
  export WINEPREFIX=${TARVIX_WINEPREFIX:-$TARVIX_CACHE_DIR/wine}
  export WINEARCH=win32
  tarvix_wine=wine
fi
# Locks stay on a local disk: a shared folder may not lock.
tarvix_locks=${TARVIX_LOCK_DIR:-$TARVIX_CACHE_DIR}
export WINEDEBUG=${TARVIX_WINEDEBUG:--all}
# No Mono or Gecko installers: nothing here needs .NET or a browser engine.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# A prefix, once made, is kept for the machine (beside its other state, outside the clone) as
# an archive named after the Wine that made it: a fresh clone unpacks it in seconds, where
# making it again takes minutes in the virtual machine.
tarvix_saved_prefix() {
  local version
  # 32-bit programs run in the virtual machine's Wine there; 64-bit ones always in the host's.
  if [ "${TARVIX_WINE_BITS:-32}" != 64 ] && [ "$(cat /var/cache/tarvix/wine-mode 2>/dev/null)" = vm ]; then
    version=$(dpkg-query --admindir="${TARVIX_VM_DIR:-/var/cache/tarvix/vm}/root/var/lib/dpkg" -W -f='${Version}' wine 2>/dev/null)
    version="vm-$version"
  else
    version=$(dpkg-query -W -f='${Version}' wine 2>/dev/null)
  fi
  echo "${TARVIX_PREFIX_STORE:-/var/cache/tarvix/wine-prefixes}/$(basename "$WINEPREFIX")-${version//[^A-Za-z0-9.+-]/_}.tar"
}

tarvix_restore_prefix() {
  [ -f "$WINEPREFIX/.tarvix-ready" ] && return 0
  local saved
  saved=$(tarvix_saved_prefix)
  [ -f "$saved" ] || return 0
  mkdir -p "$TARVIX_CACHE_DIR" "$tarvix_locks"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.tarvix-ready" ]; then
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      tar -xf "$saved" -C "$WINEPREFIX" || rm -rf "$WINEPREFIX"
    fi
  ) 9>"$tarvix_locks/$(basename "$WINEPREFIX").lock"
}

tarvix_save_prefix() {
  [ -f "$WINEPREFIX/.tarvix-ready" ] || return 0
  local saved
  saved=$(tarvix_saved_prefix)
  [ -f "$saved" ] && return 0
  mkdir -p "$(dirname "$saved")"
  tar -cf "$saved.$$" -C "$WINEPREFIX" . && mv "$saved.$$" "$saved" || rm -f "$saved.$$"
}

# Creates the prefix once. Concurrent callers wait for the first.
tarvix_wine_prefix() {
  mkdir -p "$TARVIX_CACHE_DIR" "$tarvix_locks"
  [ -n "${TARVIX_IN_VM:-}" ] || tarvix_restore_prefix
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.tarvix-ready" ]; then
      echo "wine: creating the prefix in $WINEPREFIX (once; slow where 32-bit code is emulated)" >&2
      rm -rf "$WINEPREFIX"
      "$tarvix_wine" wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine: could not create the prefix in $WINEPREFIX" >&2
        exit 1
      fi
      touch "$WINEPREFIX/.tarvix-ready"
      [ -n "${TARVIX_IN_VM:-}" ] || tarvix_save_prefix
    fi
  ) 9>"$tarvix_locks/$(basename "$WINEPREFIX").lock"
  # In the virtual machine every start of Wine's services costs most of a minute: keep one
  # server (and the services) up for the machine's life.
  if [ -n "${TARVIX_IN_VM:-}" ]; then
    wineserver -p 2>/dev/null || true
  fi
}

# Starts Xvfb on a free display when no display is set; it stays up for later callers.
tarvix_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  mkdir -p "$TARVIX_CACHE_DIR" "$tarvix_locks"
  local number=99 file="$TARVIX_CACHE_DIR/xvfb.display"
  (
    flock 8
    if [ -f "$file" ] && DISPLAY=":$(cat "$file")" xdpyinfo >/dev/null 2>&1; then
      exit 0
    fi
    while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
    # Without the lock's descriptor: a server that kept it would hold the lock for its life.
    nohup Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 8>&- &
    for _ in $(seq 1 100); do
      DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    echo "$number" > "$file"
  ) 8>"$tarvix_locks/xvfb.lock"
  DISPLAY=":$(cat "$file")"
  export DISPLAY
}
