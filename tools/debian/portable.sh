#!/usr/bin/env bash
# The portable download: the program built by `./dev package` with the libraries that a bare
# Linux cannot be counted on to have in lib/ (found through the program's rpath, $ORIGIN/../lib),
# their Debian copyright files, the desktop entry and icons with a per-user install script, and a
# read-me of what the system must have, as PROGRAM-VERSION-linux-x86_64.tar.gz.
#   portable.sh BUILD OUT     BUILD: a configured build-package-* folder with its program built
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:?portable.sh BUILD OUT}"); out=$(realpath "${2:?portable.sh BUILD OUT}")
die() { echo "portable.sh: $*" >&2; exit 1; }
for t in patchelf objdump dpkg-query; do command -v $t >/dev/null || die "$t is not installed"; done

version=$(sed -n 's/^VESK_VERSION:[A-Z]*=v\{0,1\}//p' "$build/CMakeCache.txt")
[[ $version =~ ^[A-Za-z0-9._+-]+$ ]] || die "the version \"$version\" cannot be part of a file name"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/tree" --strip >/dev/null
prog=$(ls "$stage/tree/bin")
entry=$(ls "$stage/tree/share/applications/"*.desktop)
id=$(basename "$entry" .desktop)
name=$prog-$version-linux-x86_64
top=$stage/$name
mv "$stage/tree" "$top"
entry=$top/share/applications/$id.desktop
bin=$top/bin/$prog

# Never bundled: the C library (the program's floor, read below, is told instead), and the C++
# runtime, which every system has and whose newer versions keep the old symbols; another copy of
# either beside the system's breaks whatever else the process loads.
system='^(libc6|libstdc\+\+6|libgcc-s1)$'
# Opened by SDL at run time, not linked, so ldd does not list them: the X11 extensions it uses.
dlopened=(libXcursor.so.1 libXext.so.6 libXfixes.so.3 libXi.so.6 libXrandr.so.2 libXss.so.1 libxkbcommon.so.0)
libdir=/usr/lib/x86_64-linux-gnu
ownerOf() {  # ownerOf PATH: the Debian package that installed it (a merged /usr has two names)
  local p
  for p in "$1" "$(realpath "$1")" "${1#/usr}" "$(realpath "$1" | sed 's|^/usr||')"; do
    dpkg-query -S "$p" 2>/dev/null | head -n1 | cut -d: -f1 && return 0
  done
  return 1
}
mkdir -p "$top/lib" "$top/share/doc/$prog/licences"
declare -A owner=()
while read -r soname path; do
  pkg=$(ownerOf "$path") || die "$path belongs to no Debian package"
  [[ $pkg =~ $system ]] && continue
  cp -L "$path" "$top/lib/$soname"
  chmod 0644 "$top/lib/$soname"
  owner[$pkg]=1
done < <( { ldd "$bin"; for l in "${dlopened[@]}"; do echo "$l => $libdir/$l"; ldd "$libdir/$l"; done; } |
          awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}' | sort -u -k1,1)
strip --strip-unneeded "$top"/lib/*.so*
for pkg in "${!owner[@]}"; do
  f=/usr/share/doc/$pkg/copyright
  [ -f "$f" ] || die "$pkg has no copyright file"
  cp -L "$f" "$top/share/doc/$prog/licences/$pkg"
done
# The old DT_RPATH, not DT_RUNPATH: the loader also searches it for the libraries' own libraries
# and for what they open at run time.
patchelf --force-rpath --set-rpath '$ORIGIN/../lib' "$bin"
for l in "$top"/lib/*; do
  [ -z "$(patchelf --print-rpath "$l")" ] || patchelf --force-rpath --set-rpath '$ORIGIN' "$l"
done
left=""
while read -r soname path; do
  [[ $(ownerOf "$path") =~ $system ]] || left+=" $soname"
done < <(ldd "$bin" | awk '$2 == "=>" && $3 ~ /^\// && index($3, top) != 1 {print $1, $3}' top="$top/")
[ -z "$left" ] || die "the program still takes these from the system:$left"

# The floors: the newest symbol versions of the C and C++ libraries that anything here asks for.
floor() { objdump -T "$bin" "$top"/lib/* | grep -oE "\b$1_[0-9.]+" | sed "s/^$1_//" | sort -uV | tail -n1; }
glibc=$(floor GLIBC) cxx=$(floor GLIBCXX)
# The GCC that first shipped that libstdc++ symbol version.
case $cxx in
  3.4.30) gcc=12 ;; 3.4.29) gcc=11 ;; 3.4.28) gcc=10 ;; 3.4.2[6-7]) gcc=9 ;; 3.4.25) gcc=8 ;; 3.4.2[3-4]) gcc=7 ;;
  *) die "no GCC known for GLIBCXX_$cxx" ;;
esac
title=$(sed -n 's/^Name=//p' "$entry" | head -n1)
for f in README install.sh; do
  sed -e "s|@NAME@|$title|g; s|@VERSION@|$version|g; s|@PROGRAM@|$prog|g; s|@APP_ID@|$id|g" \
      -e "s|@GLIBC@|$glibc|g; s|@GCC@|$gcc|g" "$src/packaging/portable/$f.in" >"$top/$f"
done
chmod 0755 "$top/install.sh"
cp "$src/LICENSE" "$top/LICENSE"

mkdir -p "$out"
(cd "$stage" && tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$stage/$name.tar.gz" "$name")
mv -f "$stage/$name.tar.gz" "$out/$name.tar.gz.part"
mv -f "$out/$name.tar.gz.part" "$out/$name.tar.gz"
echo "portable.sh: $out/$name.tar.gz: $(ls "$top/lib" | wc -l) libraries, glibc $glibc, GCC $gcc, $(du -h "$out/$name.tar.gz" | cut -f1)" >&2
