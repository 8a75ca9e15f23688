#!/usr/bin/env bash
# Runs a command as root in a brand-new Debian 12 root, with a directory of
# inputs copied to /srv/kv7143-test (readable by every user) and the command
# started there:
#   debian12-root.sh INPUT_DIR 'command line'
# The base root (debootstrap, minbase, from the mirror this machine's apt
# uses) is made once and kept in
# ${KV_CACHE_DIR:-$HOME/.cache/kv7143-upgrade}/debian12-root; each run works on
# a copy of it, removed afterwards unless KV_KEEP_ROOT=1. The packages apt
# downloads are kept beside it, in apt-archives/, for the next run.
# Needs root. The root's mounts and processes live in a mount and PID
# namespace of their own: they end with the command, whatever it leaves.
# Its /dev holds no serial device.
source "$(dirname "$0")/../loud-errors.sh"
usage="usage: debian12-root.sh INPUT_DIR 'command line'"
inputs=$(cd "${1:?$usage}" && pwd)
command=${2:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
cache=${KV_CACHE_DIR:-$HOME/.cache/kv7143-upgrade}
base=$cache/debian12-root
archives=$cache/apt-archives

if [ "$(id -u)" -ne 0 ]; then
  echo "debian12-root: needs root" >&2
  exit 1
fi
bash "$here/../install-missing.sh" debootstrap

if [ ! -x "$base/bin/bash" ]; then
  mirror=$(grep -h -m1 -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list \
             2>/dev/null | head -n1 |
           sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//; s/[[:space:]].*$//' ||
           true)
  mirror=${mirror:-http://deb.debian.org/debian}
  echo "== Making the Debian 12 base root from $mirror, once: $base"
  mkdir -p "$cache"
  rm -rf "$base.partial"
  if ! debootstrap --variant=minbase bookworm "$base.partial" "$mirror" > "$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    echo "debian12-root: debootstrap failed (all of it in $cache/debootstrap.log)" >&2
    exit 1
  fi
  mv "$base.partial" "$base"
fi

work=$(mktemp -d /var/tmp/kv7143-debian12-XXXXXX)
cleanup() {
  if [ "${KV_KEEP_ROOT:-0}" = 1 ]; then
    echo "# root kept at $work/root (rm -rf it when done)"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
cp -a "$base" "$work/root"
cp -a "$inputs" "$work/root/srv/kv7143-test"
chmod -R a+rX "$work/root/srv/kv7143-test"
cp /etc/resolv.conf "$work/root/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$archives/partial"

# The new mount namespace's mounts are kept from reaching the others: made
# private, which a chroot cannot do to its root, not being a mount point. In
# a chroot whose namespace has no shared mount (as in a root made like this one)
# leaving the propagation as it is comes to the same.
propagation=private
if ! unshare --mount --propagation private true 2>/dev/null; then
  if grep -q ' shared:' /proc/self/mountinfo; then
    echo "debian12-root: in a chroot whose mounts are shared with other namespaces:" \
      "run it in a mount namespace of its own (unshare --mount)" >&2
    exit 1
  fi
  propagation=unchanged
fi
unshare --mount --pid --fork --propagation "$propagation" bash -c '
  set -Ee
  trap "echo \"debian12-root: FAILED preparing the root: \$BASH_COMMAND\" >&2" ERR
  r=$1 archives=$2 command=$3
  mount -t proc proc "$r/proc"
  mount -t sysfs sys "$r/sys"
  mount -t tmpfs -o mode=755 dev "$r/dev"
  for n in null zero full random urandom tty ptmx; do touch "$r/dev/$n"; mount --bind "/dev/$n" "$r/dev/$n"; done
  mkdir -p "$r/dev/pts" "$r/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$r/dev/pts"
  mount --bind "$r/dev/pts/ptmx" "$r/dev/ptmx"
  mount -t tmpfs shm "$r/dev/shm"
  mount -t tmpfs tmp "$r/tmp"
  ln -sf /proc/self/fd "$r/dev/fd"
  mount --bind "$archives" "$r/var/cache/apt/archives"
  exec chroot "$r" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /srv/kv7143-test && $command"
' _ "$work/root" "$archives" "$command"
