#!/usr/bin/env bash
# The packages as a player gets them (run by `./dev test --package` as root, not by CTest: it
# installs into the system): each .deb's files, control fields, lintian, desktop entry and
# metainfo, for every Debian release built; this machine's release's both installed side by side
# with apt-get and run from /usr/bin, their windows' class under Xvfb; then removed with nothing
# left; the portable archive's contents and its run from an empty folder. package_fresh.sh runs
# them on fresh systems of each release.
#   package_check.sh DIST     DIST holds what `./dev package` made
set -u
dist=$(realpath "${1:?package_check.sh DIST}")
src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/tests/e2e/window_lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "FAIL: installs packages, so it runs as root" >&2; exit 1; }
for need in lintian appstreamcli desktop-file-validate dpkg-deb apt-get; do
  command -v "$need" >/dev/null || { echo "FAIL: $need is not installed (./dev test --package installs it)" >&2; exit 1; }
done

# name program app-id of each package; the version is the program's, without its "v".
packages=("vesk vesk io.vesk.Launcher" "vesk-all-games vesk-all-games io.vesk.AllGames")
sizes="16 22 24 32 48 64 128 256 512"
# The .deb of a package for this machine's release (its version ends in ~debN).
here=~deb$(. /etc/os-release && echo "${VERSION_ID%%.*}")
debOf() { ls "$dist/$1"_*"$here"_amd64.deb 2>/dev/null | head -n1; }
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

# The files a package holds, one a line, in the form dpkg -L gives.
expectedFiles() {  # expectedFiles PACKAGE PROGRAM APPID
  local s
  {
    echo "/usr/bin/$2"
    echo "/usr/share/applications/$3.desktop"
    echo "/usr/share/metainfo/$3.metainfo.xml"
    echo "/usr/share/icons/hicolor/scalable/apps/$3.svg"
    for s in $sizes; do echo "/usr/share/icons/hicolor/${s}x$s/apps/$3.png"; done
    echo "/usr/share/man/man1/$2.1.gz"
    echo "/usr/share/doc/$1/changelog.gz"
    echo "/usr/share/doc/$1/copyright"
  } | sort
}

# execOf ENTRY: the program an entry's Exec key names, its escapes undone as a menu undoes them
# (the key's own escapes, then the quoting, then %%).
execOf() {
  "$py" - "$1" <<'PY'
import re, sys
line = next(l for l in open(sys.argv[1], encoding="utf-8") if l.startswith("Exec="))[5:].rstrip("\n")
s = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), line)
assert s.startswith('"') and s.endswith('"'), s
print(re.sub(r'\\([\\"`$])', r"\1", s[1:-1]).replace("%%", "%"))
PY
}

# ---- each .deb as built, of every release ------------------------------------------------------
for p in "${packages[@]}"; do
  read -r pkg prog id <<<"$p"
  check "$pkg: a .deb in dist/ for this machine's release ($here)" test -n "$(debOf "$pkg")"
  for deb in "$dist/$pkg"_*_amd64.deb; do
    [ -f "$deb" ] || continue
    version=$(dpkg-deb -f "$deb" Version)
    tag="$pkg $version" w=$scratch/$pkg-$version
    check "$tag: the version names a Debian release" grep -qE '^[0-9][^~]*~deb[0-9]+$' <<<"$version"
    check "$tag: the .deb's name" test "${deb##*/}" = "${pkg}_${version}_amd64.deb"
    # Only what a player needs: no tests, tools or build files.
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort >"$w.files"
    check "$tag: the file list" diff -u <(expectedFiles "$pkg" "$prog" "$id") "$w.files"
    check "$tag: section and priority" test "$(dpkg-deb -f "$deb" Section)/$(dpkg-deb -f "$deb" Priority)" = utils/optional
    depends=$(dpkg-deb -f "$deb" Depends)
    # shlibdeps names the library packages of the release it was built on.
    case $version in
      *~deb12) libs="libzip4 libre2-9 libfmt9 libcurl4" ;;
      *) libs="libzip5 libre2-11(-absl[0-9]+)? libfmt10 libcurl4t64" ;;
    esac
    for lib in libc6 libsdl2-2.0-0 libcairo2 libdbus-1-3 libfontconfig1 libfribidi0 ca-certificates $libs; do
      check "$tag: depends on $lib" grep -qE "(^|, )$lib( |,|$)" <<<"$depends"
    done
    check "$tag: recommends" test "$(dpkg-deb -f "$deb" Recommends)" = \
      "zenity | kdialog, xdg-utils, xdg-user-dirs, libdecor-0-plugin-1-cairo, fonts-noto-core, fonts-noto-cjk"
    check "$tag: suggests the build tools" test "$(dpkg-deb -f "$deb" Suggests)" = "build-essential, cmake, ninja-build, git"
    check "$tag: a long description" test "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3

    # lintian: no error, and each warning left is explained in the README.
    lintian --tag-display-limit 0 "$deb" >"$w.lintian" 2>&1
    check "$tag: no lintian error" bash -c "! grep -E '^E: ' '$w.lintian'"
    while read -r t; do
      check "$tag: lintian warning $t is explained in the README" grep -qF "\`$t\`" "$src/README.md"
    done < <(awk '$1 == "W:" {print $3}' "$w.lintian" | sort -u)
    cat "$w.lintian"

    root=$w.root
    dpkg-deb -x "$deb" "$root"
    check "$tag: desktop entry valid" desktop-file-validate "$root/usr/share/applications/$id.desktop"
    metainfo=$root/usr/share/metainfo/$id.metainfo.xml
    appstreamcli validate --pedantic --no-net "$metainfo" >"$w.appstream" 2>&1
    check "$tag: metainfo valid, even to the pedantic" test $? -eq 0
    # The one pedantic remark, on the id's capitals, is explained in the README.
    check "$tag: no other remark on the metainfo" \
      test -z "$(grep -E '^[EWIP]: ' "$w.appstream" | grep -v ': cid-contains-uppercase-letter ')"
    cat "$w.appstream"
    for text in '<project_license>MIT</project_license>' '<content_rating type="oars-1.1"' \
                "<launchable type=\"desktop-id\">$id.desktop</launchable>"; do
      check "$tag: the metainfo has $text" grep -qF "$text" "$metainfo"
    done
    check "$tag: the copyright names the MIT (Expat) licence" grep -qx 'License: Expat' "$root/usr/share/doc/$pkg/copyright"
    # One release, told the same in the three places that name it.
    check "$tag: the changelog's version" test "$(zcat "$root/usr/share/doc/$pkg/changelog.gz" | head -n1)" = \
      "$pkg ($version) unstable; urgency=medium"
    check "$tag: the metainfo's newest release" grep -qF "<release version=\"${version%~deb*}\"" \
      <(grep -m1 '<release ' "$metainfo")
    zcat "$root/usr/share/man/man1/$prog.1.gz" >"$w.man"
    for text in 'SH "EXIT STATUS"' 'SH ENVIRONMENT' 'SH FILES' 'SH "WITHOUT A DISPLAY"' '\-shots' '\-version' \
                'launcher.log' 'VESK_CODE_HOST' "Usage of $prog:"; do
      check "$tag: the manual page has $text" grep -qF -- "$text" "$w.man"
    done
  done
done

# ---- installed side by side, run from /usr/bin ---------------------------------------------------
debs=()
for p in "${packages[@]}"; do read -r pkg _ _ <<<"$p"; d=$(debOf "$pkg"); [ -n "$d" ] && debs+=("$d"); done
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$scratch/apt.out" 2>&1
check "apt-get installs both packages" test $? -eq 0 || cat "$scratch/apt.out" >&2
for p in "${packages[@]}"; do
  read -r pkg prog id <<<"$p"
  check "$pkg: installed" installed "$pkg"
  check "$pkg: the program is in /usr/bin" test "$(command -v "$prog")" = "/usr/bin/$prog"
  dpkg -L "$pkg" >"$scratch/$pkg.installed" 2>/dev/null
  out=$("/usr/bin/$prog" --version 2>&1); rc=$?
  check "$pkg: --version exits 0" test $rc -eq 0
  check "$pkg: --version says vesk launcher and the version" grep -qxE "vesk launcher v[^ ]+ \([0-9a-f]{40}\)" <<<"$out"
  check "$pkg: the menu entry" test -f "/usr/share/applications/$id.desktop"
  check "$pkg: the entry starts the program" grep -qx "Exec=$prog" "/usr/share/applications/$id.desktop"
  check "$pkg: the entry's icon is in the hicolor theme" \
    test -f "/usr/share/icons/hicolor/scalable/apps/$id.svg" -a -f "/usr/share/icons/hicolor/48x48/apps/$id.png"
  check "$pkg: the entry names the icon" grep -qx "Icon=$id" "/usr/share/applications/$id.desktop"
  check "$pkg: the entry names the window class" grep -qx "StartupWMClass=$id" "/usr/share/applications/$id.desktop"
  (unset DISPLAY WAYLAND_DISPLAY; TMPDIR=$scratch/tmp "/usr/bin/$prog" -shots "$scratch/$pkg.shots" >/dev/null 2>&1)
  check "$pkg: -shots from /usr/bin writes its pictures" test -s "$scratch/$pkg.shots/screen-0.png"
done
check "the single-game run takes every screen" test -s "$scratch/vesk.shots/screen-5.png"

# The window as a dock sees it: its class is the desktop entry's name. The update check asks a
# port where nothing listens, so that nothing leaves the machine.
export VESK_CODE_HOST=http://127.0.0.1:9 VESK_API_HOST=http://127.0.0.1:9 VESK_RAW_HOST=http://127.0.0.1:9
windowIcon() {  # windowIcon APPID: the pictures of _NET_WM_ICON equal the hicolor PNGs of their sizes
  $pixels icon --window "$wid" /usr/share/icons/hicolor/*x*/apps/"$1".png
}
for p in "${packages[@]}"; do
  read -r pkg prog id <<<"$p"
  installed "$pkg" || continue
  bin=/usr/bin/$prog winName=vesk
  [ "$pkg" = vesk-all-games ] && winName='Vesk launcher'
  if launch "$pkg"; then
    class=$(xprop -id "$wid" WM_CLASS)
    check "$pkg: the window's class is the entry's name ($class)" \
      test "$class" = "WM_CLASS(STRING) = \"$id\", \"$id\""
    check "$pkg: the window's icon is the installed icon" windowIcon "$id"
    closeWindow
    check "$pkg: closes with status 0" exited 30
    check "$pkg: status 0" test "$rc" = 0
  else
    check "$pkg: a window under Xvfb" false
    [ -n "$vesk" ] && kill "$vesk" 2>/dev/null && wait "$vesk"
    vesk=""
  fi
done

# ---- removed: nothing of it is left ------------------------------------------------------------
pkgs=()
for p in "${packages[@]}"; do read -r pkg _ _ <<<"$p"; pkgs+=("$pkg"); done
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${pkgs[@]}" >"$scratch/apt.out" 2>&1
check "apt-get removes both packages" test $? -eq 0 || cat "$scratch/apt.out" >&2
for pkg in "${pkgs[@]}"; do
  check "$pkg: not installed, not even its configuration" \
    test -z "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -v '^not-installed$')"
  left=$(while read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done <"$scratch/$pkg.installed")
  check "$pkg: no file left ($left)" test -z "$left"
  check "$pkg: no folder of its own left" test ! -e "/usr/share/doc/$pkg"
done

# ---- the portable archive, from an empty folder ------------------------------------------------
for p in "${packages[@]}"; do
  read -r pkg prog id <<<"$p"
  tgz=$(ls "$dist/$pkg"-*-linux-x86_64.tar.gz 2>/dev/null | head -n1)
  check "$pkg: a portable archive" test -n "$tgz"
  [ -n "$tgz" ] || continue
  here=$scratch/$pkg.unpacked
  mkdir -p "$here"
  tar -xzf "$tgz" -C "$here"
  top=$here/$(basename "$tgz" .tar.gz)
  for f in "bin/$prog" "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
           "share/icons/hicolor/256x256/apps/$id.png" "share/doc/$pkg/copyright" README LICENSE install.sh \
           lib/libSDL2-2.0.so.0 lib/libre2.so.9 lib/libcurl.so.4 lib/libXcursor.so.1; do
    check "$pkg: the archive holds $f" test -f "$top/$f"
  done
  check "$pkg: the program finds its libraries beside it" test "$(patchelf --print-rpath "$top/bin/$prog")" = '$ORIGIN/../lib'
  check "$pkg: no C library or C++ runtime of this machine's in it" \
    test -z "$(ls "$top/lib" | grep -E '^(libc|libm|libpthread|libdl|librt|ld-linux.*|libstdc\+\+|libgcc_s)\.so')"
  # Each library's Debian package and its copyright file, under that package's name.
  for l in "$top"/lib/*; do
    owner=$(dpkg-query -S "*/x86_64-linux-gnu/*${l##*/}" 2>/dev/null | grep -E "/${l##*/}$" | head -n1 | cut -d: -f1)
    check "$pkg: ${l##*/} comes with its licence ($owner)" test -n "$owner" -a -s "$top/share/doc/$pkg/licences/$owner"
  done
  check "$pkg: the read-me names the C library's floor" grep -qE 'GNU C library 2\.[0-9]+ or later' "$top/README"
  (cd "$here" && unset DISPLAY WAYLAND_DISPLAY && TMPDIR=$scratch/tmp "$top/bin/$prog" -shots shots >/dev/null 2>&1)
  check "$pkg: -shots from the unpacked archive" test -s "$here/shots/screen-0.png"
  # The install script's entry names the program wherever it was unpacked, whatever the folder's
  # name, and replaces a link at the entry's place instead of writing through it.
  for name in 'My Apps' 'a "b" $c `d` 100% \e' 'Über 日本'; do
    d=$scratch/$pkg.names/$name data=$scratch/$pkg.data
    mkdir -p "$d" "$data/applications"
    cp -a "$top" "$d/"
    echo outside >"$scratch/outside"
    ln -sfn "$scratch/outside" "$data/applications/$id.desktop"
    XDG_DATA_HOME=$data sh "$d/${top##*/}/install.sh" >/dev/null
    e=$data/applications/$id.desktop
    check "$pkg ($name): install.sh writes the entry" test -f "$e" -a ! -L "$e"
    check "$pkg ($name): the link's target is untouched" test "$(cat "$scratch/outside")" = outside
    check "$pkg ($name): the entry is valid" desktop-file-validate "$e"
    check "$pkg ($name): Exec names the unpacked program" test "$(execOf "$e")" = "$d/${top##*/}/bin/$prog"
    XDG_DATA_HOME=$data sh "$d/${top##*/}/install.sh" --remove >/dev/null
    # update-desktop-database, where it is, leaves its cache of the folder.
    check "$pkg ($name): --remove leaves no file" test -z "$(find "$data" -type f ! -name mimeinfo.cache)"
    rm -rf "$scratch/$pkg.names" "$data"
  done
done

tally
