#!/usr/bin/env bash
# Fresh Debian systems for the packages: minimal chroots (debootstrap minbase) of a release, kept
# in ~/.cache/vesk/chroots between runs, and commands run in a throw-away copy of one of them.
#   chroot.sh base RELEASE              prints the folder of RELEASE's bare system (made when missing)
#   chroot.sh build RELEASE             the same with what building the program needs installed
#   chroot.sh run ROOT UPPER [--bind DIR]... -- COMMAND...
#       COMMAND as root inside ROOT, seen through an overlay whose changes go to UPPER (empty for
#       a fresh system, or one a run before left: ROOT itself is never written), with /proc, /dev, /sys and the X server's sockets
#       (/tmp/.X11-unix) of this machine; each DIR is bound at the same path. apt's lists and
#       downloaded packages are kept per release in the cache, so that a second run downloads
#       nothing. The mounts live in a mount namespace of the command's own, so they go when it
#       ends, however it ends; COMMAND keeps the process (exec all the way), so its id is the
#       command's.
set -euo pipefail
cache=${VESK_CHROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk/chroots}
mirror=${VESK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# Building the program in a chroot: the Debian packages of ./dev's PKGS that the build reads, and
# those that make and check a package.
BUILD_PKGS=(cmake ninja-build g++ pkg-config libfmt-dev nlohmann-json3-dev libsdl2-dev libcairo2-dev
            libharfbuzz-dev libfreetype-dev fonts-dejavu-core libcurl4-openssl-dev libzip-dev libre2-dev
            libgtest-dev libgmock-dev libcpp-httplib-dev libx11-dev libdbus-1-dev librsvg2-bin
            icoutils python3 dpkg-dev file help2man xz-utils ca-certificates libfontconfig-dev
            libfribidi-dev zlib1g-dev)

die() { echo "chroot.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "makes and enters chroots, so it runs as root"

# inside ROOT COMMAND...: COMMAND in ROOT itself, with /proc and /dev, for making a cached system.
inside() {
  local root=$1; shift
  unshare -m --propagation private bash -c '
    root=$1; shift
    mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount -t sysfs sys "$root/sys"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"' inside "$root" "$@"
}

# made NAME MAKER...: the cached folder NAME, made by MAKER DIR into a temporary folder first and
# renamed when whole, so that a run stopped mid-way leaves no half system to be taken as made.
made() {
  local name=$1; shift
  local dir=$cache/$name
  if [ ! -d "$dir" ]; then
    mkdir -p "$cache"
    rm -rf "$dir.tmp"
    "$@" "$dir.tmp" >"$cache/$name.log" 2>&1 || die "making $name failed; see $cache/$name.log"
    mv "$dir.tmp" "$dir"
  fi
  echo "$dir"
}

makeBase() {  # makeBase RELEASE DIR
  debootstrap --variant=minbase "$1" "$2" "$mirror"
  # Nothing of this machine's: the chroot's own name server file is a copy, made once.
  cp /etc/resolv.conf "$2/etc/resolv.conf"
  inside "$2" apt-get clean
}
makeBuild() {  # makeBuild BASE DIR
  cp -a "$1" "$2"
  inside "$2" apt-get update -qq
  inside "$2" apt-get install -y -qq --no-install-recommends "${BUILD_PKGS[@]}"
  inside "$2" apt-get clean
}

cmd=${1:-}
case "$cmd" in
  base)
    made "${2:?chroot.sh base RELEASE}-base" makeBase "$2"
    ;;
  build)
    base=$("$0" base "${2:?chroot.sh build RELEASE}")
    # A new list of packages is a new system.
    key=$(printf '%s\n' "${BUILD_PKGS[@]}" | sha256sum | cut -c1-12)
    made "$2-build-$key" makeBuild "$base"
    ;;
  run)
    root=${2:?chroot.sh run ROOT UPPER ...}; upper=${3:?chroot.sh run ROOT UPPER ...}; shift 3
    binds=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
      [ "$1" = --bind ] || die "run: unknown option $1"
      d=$(realpath "$2"); shift 2
      [[ $d != *=* ]] || die "run: a folder with = in its name cannot be bound: $d"
      binds+=("$d=$d")
    done
    [ "${1:-}" = -- ] || die "run: no command"
    shift
    release=$(. "$root/etc/os-release" && echo "$VERSION_CODENAME")
    apt=$cache/apt-$release
    mkdir -p "$upper/upper" "$upper/work" "$upper/root" "$apt/lists" "$apt/archives"
    binds+=("$apt/lists=/var/lib/apt/lists" "$apt/archives=/var/cache/apt/archives")
    exec unshare -m --propagation private bash -c '
      set -e
      lower=$1 upper=$2 nb=$3; shift 3
      binds=("${@:1:$nb}"); shift "$nb"
      r=$upper/root
      mount -t overlay overlay -o "lowerdir=$lower,upperdir=$upper/upper,workdir=$upper/work" "$r"
      mount -t proc proc "$r/proc"
      mount --rbind /dev "$r/dev"
      mount -t sysfs sys "$r/sys"
      mount -t tmpfs tmp "$r/tmp"
      if [ -d /tmp/.X11-unix ]; then mkdir -p "$r/tmp/.X11-unix"; mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix"; fi
      for b in "${binds[@]}"; do
        from=${b%%=*} to=${b#*=}
        mkdir -p "$r$to"; mount --bind "$from" "$r$to"
      done
      exec chroot "$r" env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive ${DISPLAY:+DISPLAY=$DISPLAY} "$@"' \
      run "$root" "$upper" "${#binds[@]}" "${binds[@]}" "$@"
    ;;
  *)
    sed -n '4,14p' "$0" >&2
    exit 2
    ;;
esac
