#!/usr/bin/env bash
# The packages where a player meets them: on fresh minimal systems (debootstrap minbase) of each
# Debian release, never on the machine that built them. The portable archive with only what its
# read-me asks for installed; each release's metainfo and .debs read by that release's AppStream
# and lintian; its .debs installed with apt, run, and purged leaving nothing. Run by `./dev test --package` as root after package_check.sh; the chroots are kept in
# ~/.cache/vesk/chroots, each test's changes in a scratch overlay (tools/debian/chroot.sh).
#   package_fresh.sh DIST     DIST holds what `./dev package` made
set -u
dist=$(realpath "${1:?package_fresh.sh DIST}")
src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/tests/e2e/window_lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "FAIL: makes chroots, so it runs as root" >&2; exit 1; }
chroot=$src/tools/debian/chroot.sh
# release suffix of its .debs
releases=("bookworm ~deb12" "trixie ~deb13")
packages=("vesk vesk io.vesk.Launcher" "vesk-all-games vesk-all-games io.vesk.AllGames")
# Nothing leaves the machine: the update check asks a port where nothing listens.
env=(HOME=/root/home XDG_CONFIG_HOME=/root/home/.config TMPDIR=/tmp VESK_CODE_HOST=http://127.0.0.1:9
     VESK_API_HOST=http://127.0.0.1:9 VESK_RAW_HOST=http://127.0.0.1:9)

# inside UPPER COMMAND...: COMMAND in the fresh system whose changes UPPER holds.
inside() { local up=$1; shift; bash "$chroot" run "$base" "$up" --bind "$dist" -- "$@"; }
# aptIn UPPER ARGS...: apt-get install in it; with lists too old for the mirror, once more after
# fetching new ones.
aptIn() {
  local up=$1; shift
  inside "$up" apt-get install -y -qq --no-install-recommends "$@" >"$scratch/apt.out" 2>&1 && return 0
  inside "$up" apt-get update -qq >>"$scratch/apt.out" 2>&1 &&
    inside "$up" apt-get install -y -qq --no-install-recommends "$@" >>"$scratch/apt.out" 2>&1 && return 0
  cat "$scratch/apt.out" >&2
  return 1
}
# runsIn TAG UPPER PROG: -version, -shots and the window of PROG (a path inside the system);
# its files are read back through UPPER, where the system's changes are.
runsIn() {
  local tag=$1 up=$2 prog=$3 out rc
  out=$(inside "$up" env "${env[@]}" "$prog" -version 2>&1); rc=$?
  check "$tag: -version exits 0 ($out)" test $rc -eq 0
  check "$tag: -version says the version" grep -qxE "vesk launcher v[^ ]+ \([0-9a-f]{40}\)" <<<"$out"
  inside "$up" env "${env[@]}" "$prog" -shots /root/shots >"$scratch/shots.out" 2>&1
  check "$tag: -shots writes its pictures" test -s "$up/upper/root/shots/screen-0.png" || cat "$scratch/shots.out" >&2
  rm -rf "$up/upper/root/shots"
  # The window on this machine's Xvfb, through the system's /tmp/.X11-unix.
  printf 'exec bash %q run %q %q -- env %s %q\n' "$chroot" "$base" "$up" "${env[*]}" "$prog" >"$scratch/in-chroot"
  bin="bash $scratch/in-chroot"
  if launch "$tag"; then
    class=$(xprop -id "$wid" WM_CLASS)
    check "$tag: the window's class is the entry's name ($class)" test "$class" = "WM_CLASS(STRING) = \"$id\", \"$id\""
    check "$tag: the window's icon is the packaged icon" $pixels icon --window "$wid" "$icons"/*x*/apps/"$id".png
    closes "$tag"
  else
    check "$tag: a window under Xvfb" false
    cat "$scratch/$tag.out" >&2
    [ -n "$vesk" ] && kill "$vesk" 2>/dev/null && wait "$vesk"
    vesk=""
  fi
}
launch() {  # as window_lib's, for a command with arguments
  $bin >"$scratch/$1.out" 2>&1 &
  vesk=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --all --pid "$vesk" --name "$winName" 2>/dev/null | head -n1)
  [ -n "$wid" ]
}

for r in "${releases[@]}"; do
  read -r release suffix <<<"$r"
  start=$SECONDS
  base=$(bash "$chroot" base "$release") || { check "$release: a minimal system" false; continue; }

  # ---- the portable archive, with what its read-me asks for --------------------------------------
  for p in "${packages[@]}"; do
    read -r pkg prog id <<<"$p"
    winName=vesk; [ "$pkg" = vesk-all-games ] && winName='Vesk launcher'
    tgz=$(ls "$dist/$pkg"-[0-9]*-linux-x86_64.tar.gz 2>/dev/null | head -n1)
    check "$pkg: a portable archive" test -n "$tgz"
    [ -n "$tgz" ] || continue
    top=$(basename "$tgz" .tar.gz) up=$scratch/$release-$pkg-portable tag="$release $pkg portable"
    need=$(tar -xzf "$tgz" -O "$top/README" | sed -n 's/^ *sudo apt install //p')
    check "$tag: the read-me says what to install ($need)" test -n "$need"
    check "$tag: installs what the read-me asks" aptIn "$up" $need
    inside "$up" tar -xzf "$tgz" -C /root
    icons=$up/upper/root/$top/share/icons/hicolor
    runsIn "$tag" "$up" "/root/$top/bin/$prog"
    # The menu entry of the install script starts this program, from a folder with a space.
    inside "$up" mv "/root/$top" "/root/My Apps"
    inside "$up" env HOME=/root sh "/root/My Apps/install.sh" >/dev/null
    e=$up/upper/root/.local/share/applications/$id.desktop
    check "$tag: install.sh makes the menu entry" test -f "$e"
    check "$tag: the entry starts the unpacked program" grep -qxF "Exec=\"/root/My Apps/bin/$prog\"" "$e"
    check "$tag: the entry is valid" desktop-file-validate "$e"
    check "$tag: install.sh puts the icon in the user's theme" \
      test -f "$up/upper/root/.local/share/icons/hicolor/48x48/apps/$id.png"
    inside "$up" env HOME=/root sh "/root/My Apps/install.sh" --remove >/dev/null
    check "$tag: --remove takes the entry and icons away" \
      test -z "$(inside "$up" find /root/.local/share -type f)"
    rm -rf "$up"
  done

  # ---- the metainfo and the .debs, as that release's AppStream and lintian read them -------------
  up=$scratch/$release-appstream
  # package_check.sh has read them with this machine's lintian already.
  lint=lintian
  [ "$release" = "$(. /etc/os-release && echo "$VERSION_CODENAME")" ] && lint=""
  check "$release: AppStream${lint:+ and lintian} install" aptIn "$up" appstream $lint
  for p in "${packages[@]}"; do
    read -r pkg _ id <<<"$p"
    d=$(ls "$dist/$pkg"_*"$suffix"_amd64.deb 2>/dev/null | head -n1)
    [ -n "$d" ] || continue
    out=$(inside "$up" sh -c 'dpkg-deb -x "$1" /tmp/x && appstreamcli validate --pedantic --no-net "/tmp/x/usr/share/metainfo/$2.metainfo.xml"' \
          validate "$d" "$id" 2>&1)
    check "$release $pkg: the metainfo passes AppStream's pedantic check ($out)" test $? -eq 0
    check "$release $pkg: no error or warning on it" test -z "$(grep -E '^[EW]: ' <<<"$out")"
    [ -n "$lint" ] || continue
    out=$(inside "$up" lintian --tag-display-limit 0 "$d" 2>/dev/null)
    check "$release $pkg: no lintian error ($out)" test -z "$(grep -E '^E: ' <<<"$out")"
    while read -r t; do
      check "$release $pkg: lintian warning $t is explained in the README" grep -qF "\`$t\`" "$src/README.md"
    done < <(awk '$1 == "W:" {print $3}' <<<"$out" | sort -u)
  done
  rm -rf "$up"

  # ---- the release's .debs, with apt -------------------------------------------------------------
  debs=() up=$scratch/$release-deb
  for p in "${packages[@]}"; do
    read -r pkg _ _ <<<"$p"
    d=$(ls "$dist/$pkg"_*"$suffix"_amd64.deb 2>/dev/null | head -n1)
    check "$release $pkg: a .deb" test -n "$d"
    [ -n "$d" ] && debs+=("$d")
  done
  check "$release: apt installs both .debs" aptIn "$up" "${debs[@]}"
  check "$release: the CA certificates come with them" \
    test "$(inside "$up" dpkg-query -W -f='${db:Status-Status}' ca-certificates 2>/dev/null)" = installed
  for p in "${packages[@]}"; do
    read -r pkg prog id <<<"$p"
    winName=vesk; [ "$pkg" = vesk-all-games ] && winName='Vesk launcher'
    tag="$release $pkg .deb"
    inside "$up" dpkg -L "$pkg" >"$scratch/$pkg.installed" 2>/dev/null
    check "$tag: installed" test -s "$scratch/$pkg.installed"
    icons=$up/upper/usr/share/icons/hicolor
    runsIn "$tag" "$up" "/usr/bin/$prog"
  done
  names=()
  for p in "${packages[@]}"; do read -r pkg _ _ <<<"$p"; names+=("$pkg"); done
  inside "$up" apt-get purge -y -qq "${names[@]}" >"$scratch/apt.out" 2>&1
  check "$release: apt purges both" test $? -eq 0 || cat "$scratch/apt.out" >&2
  for pkg in "${names[@]}"; do
    check "$release $pkg: purged, not even its configuration left" \
      test -z "$(inside "$up" dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -v '^not-installed$')"
    # Each file it had is gone; folders other packages share may stay.
    left=$(inside "$up" sh -c 'while read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done' <"$scratch/$pkg.installed")
    check "$release $pkg: no file left ($left)" test -z "$left"
    check "$release $pkg: no folder of its own left" test -z "$(inside "$up" ls -d "/usr/share/doc/$pkg" 2>/dev/null)"
  done
  rm -rf "$up"
  echo "package_fresh: $release in $((SECONDS - start)) s"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
