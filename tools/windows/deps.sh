#!/usr/bin/env bash
# The Windows program's libraries: Debian's source packages (versions.txt) cross-built with
# mingw-w64 as static libraries into a cache folder, reused while the versions, this recipe and
# the toolchain stay the same. Prints the folder (the prefix the toolchain file points at).
#   deps.sh            install what is missing, build what is not cached, print the prefix
#   deps.sh --prefix   print the prefix; fails when it is not built
# VESK_JOBS sets the build's parallelism (default: 2 on an idle machine, else 1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake
versions=$here/versions.txt

PKGS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
      wine wine64 meson ninja-build cmake make pkg-config python3 perl unicode-data dpkg-dev
      xz-utils)

say() { echo "windows deps: $*" >&2; }
die() { say "$*"; exit 1; }

# need PACKAGE...: installs those not installed, asking dpkg once for the lot.
need() {
  local -A have=()
  local status name p missing=()
  while read -r status name; do
    [ "$status" = installed ] && have[$name]=1
  done < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "$@" 2>/dev/null || true)
  for p in "$@"; do
    [ -n "${have[$p]:-}" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
apt_get() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}

# The cache has two keys. The request key covers what was asked for: versions.txt, this recipe,
# the toolchain files and the cross compiler's packages. The built key covers the source package
# versions actually unpacked, which differ from versions.txt when the archive no longer serves a
# pinned one. The prefix is windows-REQUEST-BUILT; a later run with the same request finds it
# without asking the archive again.
request_key() {
  {
    cat "$versions" "$here/deps.sh" "$toolchain" "$root/cmake/mingw-w64-static.cmake"
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
      libz-mingw-w64-dev unicode-data 2>/dev/null || true
  } | sha256sum | cut -c1-16
}

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/vesk

# built_prefix: prints the finished prefix for this request, if there is one.
built_prefix() {
  local d
  for d in "$cache_root/windows-$request"-*/; do
    [ -f "$d.complete" ] && { echo "${d%/}"; return 0; }
  done
  return 1
}

request=$(request_key)
if [ "${1:-}" = --prefix ]; then
  built_prefix
  exit
fi
[ $# -eq 0 ] || die "usage: deps.sh [--prefix]"
built_prefix && exit 0

need "${PKGS[@]}"
# The key names the toolchain's packages, which may have just been installed.
request=$(request_key)
built_prefix && exit 0

# One build of the libraries at a time (the source packages are shared by every key): a second
# run, from another clone's suite, waits for the first, which holds the lock until it is done
# or dies, and then finds its prefix.
mkdir -p "$cache_root"
exec 9>>"$cache_root/windows.lock"
if ! flock -n 9; then
  say "another run is building these libraries; waiting for it"
  waited=$(date +%s)
  flock 9
  say "waited $(( $(date +%s) - waited ))s"
fi
built_prefix && exit 0

sources=$cache_root/sources   # downloaded Debian source packages, shared by every key
work=$cache_root/windows-$request.work   # unpacked sources and build trees; removed when all is built
logs=$work/logs               # moved into the prefix when all is built
# Left by a run that was killed half-way: its trees may be half unpacked or half built. What it
# finished is stamped in the prefix and is not built again.
[ -e "$work" ] && { say "removing a half-made $work"; rm -rf "$work"; }
mkdir -p "$sources" "$work" "$logs"
start=$(date +%s)

# ---- Debian source packages ------------------------------------------------------------------

# Adds deb-src entries for the suites of this machine's release that the binary entries name,
# unless some deb-src entry exists already. Sets deb_src_added when it wrote one.
deb_src_added=""
add_deb_src() {
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  if grep -qsE '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' "${lists[@]}"; then
    return 0
  fi
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "cannot tell this system's release (VERSION_CODENAME in /etc/os-release)"
  local one deb822
  one=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' |
        grep -E "[[:space:]]$codename(-[a-z]+)?([[:space:]]|\$)" || true)
  deb822=$(for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && cat "$f" && echo; done | awk -v rel="$codename" '
    BEGIN { RS = ""; FS = "\n" }
    {
      types = 0; suites = 0; off = 0; out = ""
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^#/) continue
        if (line ~ /^Types:/) { if (line ~ /[: \t]deb([ \t]|$)/) types = 1; line = "Types: deb-src" }
        if (line ~ /^Suites:/ && (line " ") ~ ("[: \t]" rel "(-[a-z]+)?[ \t]")) suites = 1
        if (line ~ /^Enabled:[ \t]*no/) off = 1
        out = out line "\n"
      }
      if (types && suites && !off) printf "%s\n", out
    }')
  [ -n "$one$deb822" ] || die "no Debian $codename entries in /etc/apt/sources.list*: cannot add deb-src"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if [ -n "$deb822" ]; then
    printf '%s' "$deb822" | $sudo tee /etc/apt/sources.list.d/vesk-deb-src.sources >/dev/null
    say "added deb-src entries: /etc/apt/sources.list.d/vesk-deb-src.sources"
  fi
  if [ -n "$one" ]; then
    printf '%s\n' "$one" | $sudo tee /etc/apt/sources.list.d/vesk-deb-src.list >/dev/null
    say "added deb-src entries: /etc/apt/sources.list.d/vesk-deb-src.list"
  fi
  deb_src_added=1
}

source_lists_ready=""
# Makes sure apt knows the source packages, running apt-get update at most once.
ready_sources() {
  [ -n "$source_lists_ready" ] && return 0
  local first
  first=$(awk '!/^#/ && NF { split($2, a, "="); print a[1]; exit }' "$versions")
  add_deb_src
  if [ -n "$deb_src_added" ] || [ -z "$(apt-cache showsrc "$first" 2>/dev/null)" ]; then
    apt_get update -qq
  fi
  source_lists_ready=1
}

# unpack LIB: the library's source tree at $work/src/LIB (sets $src). Fetches the pinned version,
# else the newest the archive serves; when only Debian's changes are missing from the archive,
# the upstream tarball (checked by apt against the signed index) is used alone.
declare -A used=()
unpack() {
  local lib=$1 spec pkg pinned
  spec=$(awk -v l="$lib" '$1 == l { print $2 }' "$versions")
  [ -n "$spec" ] || die "$lib is not in $versions"
  pkg=${spec%%=*} pinned=${spec#*=}
  src=$work/src/$lib
  if [ -f "$src.version" ]; then
    used[$lib]="$pkg $(cat "$src.version")"
    return 0
  fi
  ready_sources
  local v tries=("$pinned") served
  served=$(apt-cache showsrc "$pkg" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -ruV)
  for v in $served; do [ "$v" = "$pinned" ] || tries+=("$v"); done
  rm -rf "$src"
  mkdir -p "$work/src"
  for v in "${tries[@]}"; do
    local bare=${v#*:} upstream dsc orig
    upstream=${bare%-*}
    dsc=$sources/${pkg}_$bare.dsc
    (cd "$sources" && apt_get source --download-only -qq "$pkg=$v") >>"$logs/$lib.log" 2>&1 || true
    if [ -f "$dsc" ] && dpkg-source -x "$dsc" "$src" >>"$logs/$lib.log" 2>&1; then
      :
    elif orig=$(ls "$sources/${pkg}_$upstream.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -1) && [ -n "$orig" ]; then
      rm -rf "$src" && mkdir -p "$src"
      tar -xf "$orig" -C "$src" --strip-components=1
      say "$lib: the archive does not serve Debian's changes of $pkg $v; building its upstream tarball"
    else
      continue
    fi
    [ "$v" = "$pinned" ] || say "$lib: $pkg $pinned is not served any more; using $v (update $versions)"
    echo "$v" >"$src.version"
    used[$lib]="$pkg $v"
    return 0
  done
  die "$lib: cannot fetch the source package $pkg (tried ${tries[*]}); see $logs/$lib.log"
}

# ---- building -----------------------------------------------------------------------------------

# Every source first: the versions actually unpacked name the prefix the libraries are built into
# (their .pc files and CMake packages record it).
libs=$(awk '!/^#/ && NF { print $1 }' "$versions")
for lib in $libs; do unpack "$lib"; done
built=$(for lib in $libs; do echo "$lib ${used[$lib]}"; done | sha256sum | cut -c1-16)
prefix=$cache_root/windows-$request-$built
mkdir -p "$prefix/stamps"

export VESK_WINDOWS_PREFIX=$prefix
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$prefix/share/pkgconfig
export PKG_CONFIG_PATH=""
unset PKG_CONFIG_SYSROOT_DIR
CC=$triple-gcc-posix
CXX=$triple-g++-posix

# Two jobs only while the machine is otherwise idle: it is shared.
build_jobs() {
  if [ -n "${VESK_JOBS:-}" ]; then echo "$VESK_JOBS"; return; fi
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  awk -v l="$load" 'BEGIN { print (l < 1.0) ? 2 : 1 }'
}

cmake_lib() {  # cmake_lib [cmake args...], for $src into $prefix
  local b=$work/build/$lib
  nice -n 10 cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVESK_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  nice -n 10 cmake --build "$b" -j "$(build_jobs)"
  nice -n 10 cmake --install "$b"
}

meson_lib() {  # meson_lib [meson options...]
  local b=$work/build/$lib
  rm -rf "$b"
  nice -n 10 meson setup "$b" "$src" --cross-file "$work/cross.ini" --prefix "$prefix" \
    --libdir lib --buildtype release --default-library static -Dprefer_static=true "$@"
  nice -n 10 ninja -C "$b" -j "$(build_jobs)"
  nice -n 10 meson install -C "$b" --no-rebuild
}

# pc_add FILE FIELD TEXT: appends TEXT to a .pc file's field (Cflags, Libs), made if missing.
pc_add() {
  local f=$prefix/lib/pkgconfig/$1
  if grep -q "^$2:" "$f"; then
    sed -i "s|^$2:.*|& $3|" "$f"
  else
    echo "$2: $3" >>"$f"
  fi
}

build_libpng() {
  cmake_lib -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
}

build_freetype() {
  cmake_lib -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_HARFBUZZ=ON
}

build_harfbuzz() {
  meson_lib -Dfreetype=enabled -Dglib=disabled -Dgobject=disabled -Dcairo=disabled \
    -Dchafa=disabled -Dicu=disabled -Dgraphite2=disabled -Dgdi=disabled -Ddirectwrite=disabled \
    -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled -Dbenchmark=disabled
}

build_pixman() {
  meson_lib -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled -Dtests=disabled
}

# cairo 1.16 builds with autotools only. Debian's patches touch configure.ac and Makefile.am in
# ways a static Windows build does not need, so the shipped configure is kept: the generated
# files are made newer than their inputs, and only src/ is built. On Windows cairo's locks are
# critical sections that only its DllMain makes ready; a static library has none, and the first
# FreeType face then waits for ever on a lock never set up. A constructor in the file that
# defines the locks (linked wherever one is used) readies them before main.
build_cairo() {
  local b=$work/build/$lib t
  if ! grep -q _cairo_mutex_static_init "$src/src/cairo-mutex.c"; then
    cat >>"$src/src/cairo-mutex.c" <<'EOF'

#if CAIRO_MUTEX_IMPL_WIN32 && CAIRO_WIN32_STATIC_BUILD
static void __attribute__((constructor)) _cairo_mutex_static_init (void) { CAIRO_MUTEX_INITIALIZE (); }
#endif
EOF
  fi
  t=$(date +%s)
  touch -d "@$t" "$src/aclocal.m4"
  find "$src" \( -name Makefile.in -o -name configure -o -name config.h.in \) \
    -exec touch -d "@$((t + 1))" {} +
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" && nice -n 10 "$src/configure" --host=$triple --prefix="$prefix" \
    --enable-static --disable-shared --enable-win32 --enable-win32-font --enable-ft --disable-fc \
    --enable-png --disable-xlib --disable-xlib-xrender --disable-xcb --disable-quartz \
    --disable-gobject --disable-script --disable-ps --disable-pdf --disable-svg \
    --disable-interpreter --disable-trace --disable-symbol-lookup --disable-valgrind \
    --disable-gtk-doc --disable-full-testing \
    CC="$CC" PKG_CONFIG="pkg-config --static" \
    CFLAGS="-O2 -DCAIRO_WIN32_STATIC_BUILD" LIBS="-lssp")
  nice -n 10 make -C "$b/src" -j "$(build_jobs)"
  nice -n 10 make -C "$b/src" install
  # A program linking the static cairo needs these, and the define that drops dllimport.
  local pc
  for pc in cairo.pc cairo-win32.pc cairo-ft.pc; do
    [ -f "$prefix/lib/pkgconfig/$pc" ] || continue
    pc_add "$pc" Cflags -DCAIRO_WIN32_STATIC_BUILD
  done
  pc_add cairo.pc Libs.private "-lgdi32 -lmsimg32 -lssp"
}

build_sdl2() {
  cmake_lib -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
}

build_curl() {
  cmake_lib -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF \
    -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  pc_add libcurl.pc Cflags -DCURL_STATICLIB
}

build_libzip() {
  cmake_lib -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF
  pc_add libzip.pc Cflags -DZIP_STATIC
}

# Debian's RE2 source leaves out the generated Unicode tables: they are made again from the
# unicode-data package, as Debian's own build does. Its CMake build installs no re2.pc.
build_re2() {
  if [ ! -f "$src/re2/unicode_groups.cc" ]; then
    sed -i 's/^from six.moves import urllib$/import urllib.request/' "$src/re2/unicode.py"
    (cd "$src" &&
      perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
      python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
      python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
  fi
  cmake_lib -DRE2_BUILD_TESTING=OFF
  cat >"$prefix/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: re2
Description: RE2 regular expressions
Version: ${used[re2]##* }
Cflags: -I\${includedir}
Libs: -L\${libdir} -lre2
Libs.private: -pthread
EOF
}

build_fmt() {
  cmake_lib -DFMT_TEST=OFF -DFMT_DOC=OFF
}

build_json() {
  cmake_lib -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_gtest() {
  cmake_lib -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# One header; the tests' loopback code host serves with it.
build_httplib() {
  install -m 644 "$src/httplib.h" "$prefix/include/httplib.h"
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include

Name: cpp-httplib
Description: HTTP server and client in one header
Version: ${used[httplib]##* }
Cflags: -I\${includedir}
Libs: -lws2_32
EOF
}

# zlib is Debian's libz-mingw-w64-dev; its .pc would add the cross root's folders, which the
# compiler already searches (and which must not come first), so ours names the library only.
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
Name: zlib
Description: zlib compression library (libz-mingw-w64-dev)
Version: $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
Libs: -lz
Cflags:
EOF

cat >"$work/cross.ini" <<EOF
[binaries]
c = '$CC'
cpp = '$CXX'
ar = '$triple-gcc-ar-posix'
strip = '$triple-strip'
windres = '$triple-windres'
pkgconfig = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF

for lib in $libs; do
  src=$work/src/$lib
  if [ -f "$prefix/stamps/$lib" ]; then
    continue
  fi
  say "building $lib (${used[$lib]})"
  t0=$(date +%s)
  if ! (set -x; "build_$lib") >>"$logs/$lib.log" 2>&1; then
    say "$lib failed to build; the end of $logs/$lib.log:"
    tail -n 40 "$logs/$lib.log" >&2
    exit 1
  fi
  echo "${used[$lib]} $(( $(date +%s) - t0 ))s" >"$prefix/stamps/$lib"
done

{
  echo "# library source-package version build-seconds"
  for lib in $libs; do echo "$lib $(cat "$prefix/stamps/$lib")"; done
} >"$prefix/versions"
rm -rf "$prefix/logs"
mv "$logs" "$prefix/logs"
rm -rf "$work"
touch "$prefix/.complete"
say "built in $(( $(date +%s) - start ))s: $prefix"
echo "$prefix"
