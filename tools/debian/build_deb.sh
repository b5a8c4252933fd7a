#!/usr/bin/env bash
# The .deb of each Debian release, built on that release: in a chroot of it (chroot.sh build),
# so that shlibdeps names the library packages that release has. Each release's build folder is
# kept in build-deb/ (the chroot's overlay), so that a second run only builds what changed.
#   build_deb.sh OUT RELEASE:SUFFIX...   e.g. build_deb.sh dist bookworm:~deb12 trixie:~deb13
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
out=$(realpath "${1:?build_deb.sh OUT RELEASE:SUFFIX...}"); shift
[ $# -gt 0 ] || { echo "build_deb.sh: no release" >&2; exit 2; }
chroot=$src/tools/debian/chroot.sh
commit=$(sed -n 's/^VESK_COMMIT:[A-Z]*=//p' "$src/build-package-single/CMakeCache.txt" 2>/dev/null || true)
for rs in "$@"; do
  release=${rs%%:*} suffix=${rs#*:}
  [[ $suffix =~ ^~[a-z0-9.]+$ ]] || { echo "build_deb.sh: bad suffix \"$suffix\"" >&2; exit 2; }
  root=$(bash "$chroot" build "$release")
  # Keyed by the chroot's making too (its inode and time): a build folder is never laid over
  # another system than the one it was built on.
  upper=$src/build-deb/$(basename "$root")-$(stat -c %i-%Y "$root")
  mkdir -p "$upper" "$out"
  start=$SECONDS
  # Both programs, built as ./dev package builds them on this machine.
  bash "$chroot" run "$root" "$upper" --bind "$src" --bind "$out" -- bash -euc '
    src=$1 out=$2 suffix=$3 commit=$4
    for kind in single all; do
      dir=/build/$kind; mkdir -p "$dir"
      all=false; [ $kind = all ] && all=true
      cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_ALL=$all \
        -DVESK_DEB_SUFFIX="$suffix" ${commit:+-DVESK_COMMIT=$commit} >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log" >&2; exit 1; }
      cmake --build "$dir" -j "$(nproc)" --target vesk vesk-desktop-files
      rm -f "$dir"/*.deb
      (cd "$dir" && cpack -G DEB >/dev/null)
      cp "$dir"/*.deb "$out/"
    done' build "$src" "$out" "$suffix" "$commit"
  echo "build_deb.sh: $release's packages in $((SECONDS - start)) s" >&2
done
