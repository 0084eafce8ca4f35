#!/usr/bin/env bash
# A small Debian virtual machine (qemu, software emulation) that runs Wine for kernels that
# cannot execute 32-bit code at all. Windows programs of the 32-bit build run there; the
# folder holding the project (and ../shared) is shared at the same path, so every path the
# build uses is valid inside.
#
#   vm.sh build            build the machine's disk once (kept in $TARVIX_VM_DIR)
#   vm.sh start            boot it unless it runs; returns when it takes commands
#   vm.sh run DIR CMD...   run CMD in DIR inside, with this shell's WINE*/DISPLAY/TARVIX*
#                          variables; prints its output, exits with its exit code
#   vm.sh stop
#
# Commands travel through a spool folder on the shared disk: the host writes NAME.req (a
# shell script), the machine's agent runs it and writes NAME.out, NAME.err and NAME.rc.
set -euo pipefail
# Needs the packages debootstrap and qemu-system-x86.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vm_dir=${TARVIX_VM_DIR:-/var/cache/tarvix/vm}
share=$(dirname "$root")
# The shared folder is mounted over the machine's own path: never over the folders its
# display and Wine keep sockets in, nor over its whole file system.
case "$share" in / | /tmp | /var/tmp | /run | /dev/shm) share=$root ;; esac
cache=${TARVIX_CACHE_DIR:-$root/.cache}
spool="$cache/vm"
pidfile="$spool/qemu.pid"
image_version=4

log() { echo "vm: $*" >&2; }

build() {
  if [ -f "$vm_dir/ready-$image_version" ]; then
    return 0
  fi
  mkdir -p "$vm_dir"
  local tree="$vm_dir/root"
  if [ ! -x "$tree/usr/lib/wine/wine" ]; then
    log "building the machine's root file system in $tree (once)"
    rm -rf "$tree"
    debootstrap --variant=minbase --include=ca-certificates bookworm "$tree" http://deb.debian.org/debian >/dev/null
    chroot "$tree" /bin/sh -c 'dpkg --add-architecture i386 && apt-get update -q >/dev/null &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        linux-image-amd64 initramfs-tools kmod wine wine32:i386 xvfb xauth x11-utils procps util-linux >/dev/null &&
      apt-get clean'
  fi
  install -m 755 "$root/scripts/vm-guest-init" "$tree/tarvix-init"
  # The pread fix for Wine's 32-bit processes; an empty library of the same name keeps the
  # 64-bit ones quiet about a preload of the wrong class.
  mkdir -p "$tree/usr/local/lib/i386-linux-gnu" "$tree/usr/local/lib/x86_64-linux-gnu"
  gcc -m32 -O2 -shared -fPIC -nostdlib -o "$tree/usr/local/lib/i386-linux-gnu/libtarvix-fullread.so" \
    "$root/scripts/vm-fullread.c"
  gcc -shared -nostdlib -x c /dev/null -o "$tree/usr/local/lib/x86_64-linux-gnu/libtarvix-fullread.so"
  cp -L "$tree/vmlinuz" "$vm_dir/vmlinuz"
  cp -L "$tree/initrd.img" "$vm_dir/initrd.img"
  rm -f "$vm_dir/rootfs.img"
  mkfs.ext4 -q -F -L tarvixvm -d "$tree" "$vm_dir/rootfs.img" 4G
  touch "$vm_dir/ready-$image_version"
  log "machine ready in $vm_dir"
}

running() {
  [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

start() {
  build
  mkdir -p "$spool"
  exec 7>"$spool/start.lock"
  flock 7
  if running && [ -f "$spool/agent.ready" ]; then
    return 0
  fi
  if ! running; then
    rm -f "$spool"/agent.ready "$spool"/*.req "$spool"/*.run
    log "booting (software emulation; about a minute)"
    "${TARVIX_QEMU:-qemu-system-x86_64}" -machine q35 -accel tcg,thread=multi,tb-size=1024 -cpu "${TARVIX_QEMU_CPU:-Nehalem}" -smp 2 -m 6144 \
      -kernel "$vm_dir/vmlinuz" -initrd "$vm_dir/initrd.img" \
      -append "console=ttyS0 root=/dev/vda rw init=/tarvix-init tarvix.share=$share tarvix.spool=$spool quiet" \
      -drive "file=$vm_dir/rootfs.img,if=virtio,format=raw,snapshot=on" \
      -virtfs "local,path=$share,mount_tag=share,security_model=passthrough,id=share" \
      -nic none -display none -serial "file:$spool/console.log" \
      -daemonize -pidfile "$pidfile" 7>&-
  fi
  local waited=0
  until [ -f "$spool/agent.ready" ]; do
    if ! running; then
      log "the machine stopped while booting; its console:"
      tail -n 30 "$spool/console.log" >&2 || true
      exit 1
    fi
    if [ "$waited" -ge 600 ]; then
      log "no agent after 600 s; its console:"
      tail -n 30 "$spool/console.log" >&2 || true
      exit 1
    fi
    sleep 1
    waited=$((waited + 1))
  done
  exec 7>&-
}

stop() {
  if running; then
    touch "$spool/agent.stop"
    for _ in $(seq 1 30); do running || break; sleep 1; done
    running && kill "$(cat "$pidfile")" 2>/dev/null || true
  fi
  rm -f "$pidfile" "$spool/agent.ready" "$spool/agent.stop"
}

run() {
  local dir=$1
  shift
  start
  local name
  name="$(date +%s%N)-$$-$RANDOM"
  {
    echo "#!/bin/sh"
    local var
    for var in $(compgen -e | grep -E '^(WINE|TARVIX|DISPLAY$)'); do
      printf 'export %s=%q\n' "$var" "${!var}"
    done
    printf 'cd %q || exit 127\n' "$dir"
    printf 'exec'
    printf ' %q' "$@"
    printf '\n'
  } > "$spool/$name.tmp"
  mv "$spool/$name.tmp" "$spool/$name.req"
  # The caller may be stopped (a test's time limit); the request is then withdrawn.
  trap 'rm -f "$spool/$name.req"; touch "$spool/$name.cancel"; exit 143' INT TERM
  until [ -f "$spool/$name.rc" ]; do
    if ! running; then
      log "the machine stopped while running: $*"
      exit 1
    fi
    sleep 0.2
  done
  cat "$spool/$name.out"
  cat "$spool/$name.err" >&2
  local rc
  rc=$(cat "$spool/$name.rc")
  rm -f "$spool/$name".*
  exit "$rc"
}

case "${1:-}" in
  build) build ;;
  start) start ;;
  stop) stop ;;
  run) shift; run "$@" ;;
  *) echo "usage: vm.sh build|start|stop|run DIR CMD..." >&2; exit 2 ;;
esac
