#!/usr/bin/env bash
# The Windows download: vesk-<version>-windows-x86_64.zip holding the stripped vesk.exe, a short
# read-me and the licence texts of every library linked into it, taken from the Debian source
# packages the library build fetched (zlib and the compiler's runtime from Debian's installed
# cross-toolchain packages). The zip is checked before it is put in place.
#   package.sh [--exe EXE --version V] [--out DIR]
# Without --exe the program is built for release in build-windows-release/; DIR defaults to dist/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
triple=x86_64-w64-mingw32
say() { echo "windows package: $*" >&2; }
die() { say "$*"; exit 1; }

exe="" out=$root/dist version=""
while [ $# -gt 0 ]; do
  case $1 in
    --exe) exe=${2:?"--exe needs a file"}; shift 2 ;;
    --version) version=${2:?"--version needs a name"}; shift 2 ;;
    --out) out=${2:?"--out needs a folder"}; shift 2 ;;
    *) die "usage: package.sh [--exe EXE --version V] [--out DIR]" ;;
  esac
done
[ -z "$exe" ] || [ -n "$version" ] || die "--exe needs --version: the name the program was built with"

prefix=$(bash "$here/deps.sh" ${exe:+--prefix}) || die "the Windows libraries are not built: run tools/windows/deps.sh"
sources=$(dirname "$prefix")/sources

if [ -z "$exe" ]; then
  b=$root/build-windows-release
  if [ -f "$b/CMakeCache.txt" ] && ! grep -qx "VESK_WINDOWS_PREFIX:[A-Z]*=$prefix" "$b/CMakeCache.txt"; then
    rm -rf "$b"
  fi
  # Optimised as the tested build is (-O2), without its debugging information: GCC 12's -O3
  # warns falsely about std::string copies (-Wrestrict), and the tests did not run that code.
  [ -f "$b/build.ninja" ] || cmake -S "$root" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DVESK_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  cmake --build "$b" -j "$(nproc)" --target vesk
  exe=$b/vesk.exe
  version=$(sed -n 's/^VESK_VERSION:[A-Z]*=//p' "$b/CMakeCache.txt")
fi
[ -f "$exe" ] || die "$exe: no such file"
[[ $version =~ ^[A-Za-z0-9._+-]+$ ]] || die "the version \"$version\" cannot be part of a file name"

name=vesk-$version-windows-x86_64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top=$stage/$name
mkdir -p "$top/licences"
$triple-strip -o "$top/vesk.exe" "$exe"
# Notepad of Windows 10 before 1809 shows a file of bare line feeds as one line.
awk -v v="$version" '{ gsub(/@VERSION@/, v); printf "%s\r\n", $0 }' "$root/packaging/windows/README.txt" >"$top/README.txt"
awk '{ printf "%s\r\n", $0 }' "$root/LICENSE" >"$top/LICENSE.txt"

# licence LIB FILE...: the upstream files (paths inside the source tree) and Debian's copyright of
# the source package deps.sh built LIB from. Every named file must be there.
licence() {
  local lib=$1; shift
  local pkg ver bare upstream orig deb dir=$top/licences/$lib f
  read -r pkg ver < <(awk -v l="$lib" '$1 == l { print $2, $3 }' "$prefix/versions")
  [ -n "$pkg" ] || die "$lib is not among the built libraries ($prefix/versions)"
  bare=${ver#*:} upstream=${bare%-*}
  orig=$(ls "$sources/${pkg}_$upstream.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -1) ||
    die "$lib: no source of $pkg $upstream in $sources"
  mkdir -p "$dir" "$stage/src/$lib"
  # One pass over the tarball, whose top folder has no fixed name.
  tar -xf "$orig" -C "$stage/src/$lib" --strip-components=1 --wildcards --no-wildcards-match-slash \
    "${@/#/*/}" 2>/dev/null || true
  for f in "$@"; do
    [ -f "$stage/src/$lib/$f" ] || die "$lib: $f is not in $orig"
    cp "$stage/src/$lib/$f" "$dir/${f##*/}"
  done
  deb=$sources/${pkg}_$bare.debian.tar.xz
  if [ -f "$deb" ]; then
    tar -xOf "$deb" debian/copyright >"$dir/copyright" || die "$lib: no debian/copyright in $deb"
  fi
}
# installed LIB PACKAGE: Debian's copyright of an installed package.
installed() {
  local f=/usr/share/doc/$2/copyright
  [ -f "$f" ] || die "$1: $f is missing (Debian package $2)"
  mkdir -p "$top/licences/$1"
  cp "$f" "$top/licences/$1/copyright"
}
licence sdl2 LICENSE.txt
licence cairo COPYING COPYING-LGPL-2.1 COPYING-MPL-1.1
licence pixman COPYING
licence freetype LICENSE.TXT docs/FTL.TXT docs/GPLv2.TXT
licence harfbuzz COPYING
licence libpng LICENSE
licence curl COPYING
licence libzip LICENSE
licence re2 LICENSE
licence fmt LICENSE.rst
licence json LICENSE.MIT
installed zlib libz-mingw-w64-dev
installed mingw-w64-runtime mingw-w64-x86-64-dev
installed gcc-runtime gcc-mingw-w64-base

# The program must stand alone: nothing but Windows' own DLLs.
/usr/bin/python3 "$root/tools/windows/check_exe.py" "$top/vesk.exe" || die "$top/vesk.exe needs more than Windows"

mkdir -p "$out"
zip_tmp=$stage/$name.zip
(cd "$stage" && TZ=UTC zip -q -X -9 -r "$zip_tmp" "$name")
mv -f "$zip_tmp" "$out/$name.zip.part"
mv -f "$out/$name.zip.part" "$out/$name.zip"
say "$(du -h "$top/vesk.exe" | cut -f1) vesk.exe; $out/$name.zip"
echo "$out/$name.zip"
