# Fresh Debian chroots to try the tree and its package in, for
# scripts/deb-try-chroot and scripts/try-fresh (sourced, not run; as root).
#
# chroot_release ARG    sets release (bookworm, trixie) from 12, 13 or the
#                       code name
# chroot_fresh ROOT     makes ROOT afresh, a copy of the pristine
#                       $CHROOT_BASE (default ROOT-base; debootstrapped,
#                       minbase, from deb.debian.org when missing), with the
#                       release's apt sources
# in_root ROOT CMD...   runs CMD as root inside ROOT
# chroot_end ROOT       ends whatever still runs inside ROOT

mirror=http://deb.debian.org/debian

chroot_release() {
  case "$1" in
    12 | bookworm) release=bookworm ;;
    13 | trixie) release=trixie ;;
    *) echo "unknown Debian release $1 (12, 13, bookworm or trixie)" >&2
       return 2 ;;
  esac
}

chroot_fresh() {
  local root=$1 base=${CHROOT_BASE:-$1-base}
  if [ ! -x "$base/usr/bin/apt-get" ] ||
     [ "$(cat "$base/etc/pipkin-try-release" 2>/dev/null)" != "$release" ]; then
    echo "== debootstrap --variant=minbase $release into $base"
    rm -rf "$base"
    debootstrap --variant=minbase "$release" "$base" "$mirror" \
      >"$base.log" 2>&1 || { tail -n 20 "$base.log" >&2; return 1; }
    echo "$release" >"$base/etc/pipkin-try-release"
  fi
  echo "== fresh chroot $root (Debian $(cat "$base/etc/debian_version")) from $base"
  chroot_end "$root"
  rm -rf "$root"
  cp -a "$base" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  rm -f "$root"/etc/apt/sources.list.d/*
  cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror $release main
deb $mirror $release-updates main
deb http://security.debian.org/debian-security $release-security main
SOURCES
}

# Each command runs with the chroot as the root of a mount namespace of its
# own (pivot_root, not chroot(2)): the kernel refuses user namespaces to a
# chrooted process, and the engine's bubblewrap sandbox needs them, as on
# an installed system. The chroot has the machine's /tmp: an X server's
# sockets are also abstract ones of the network namespace, which the chroot
# shares with the machine, so that an X server started in the chroot must
# see the machine's lock files to take a display number of its own.
in_root() {
  unshare --mount --fork bash -c '
    set -e
    root=$1; shift
    mount --make-rprivate /
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t sysfs sys "$root/sys"
    mount --bind /tmp "$root/tmp"
    cd "$root"
    mkdir -p .old-root
    pivot_root . .old-root
    umount -l /.old-root
    rmdir /.old-root
    cd /
    exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
      DEBIAN_FRONTEND=noninteractive "$@"' in-root "$@"
}

# The processes whose root is the chroot's: SIGTERM, and SIGKILL to those
# still there 10 s later.
chroot_end() {
  [ -d "$1" ] || return 0
  local root_id signal proc left
  root_id=$(stat -c %d:%i "$1")
  for signal in TERM KILL; do
    for attempt in $(seq 50); do
      left=""
      for proc in /proc/[0-9]*; do
        if [ "$(stat -L -c %d:%i "$proc/root/" 2>/dev/null)" = "$root_id" ]; then
          left="$left ${proc#/proc/}"
        fi
      done
      [ -n "$left" ] || return 0
      [ "$attempt" -eq 1 ] && kill "-$signal" $left 2>/dev/null
      sleep 0.2
    done
  done
  echo "-- still running in $1:$left" >&2
}
