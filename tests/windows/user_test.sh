#!/usr/bin/env bash
# vesk.exe under Wine as a Windows user meets it. The run's prefix has a Unicode profile (every
# way of asking for the user's folders leads into it) and a display at 150 %. The window opens at
# 150 % and, in a prefix of its own, at 100 %, and draws its start screen at that scale although
# DISPLAY and WAYLAND_DISPLAY are gone from what the program sees (vesk-nodisplay.exe takes them
# out of its own environment before main, once Wine's X11 driver has connected; a Wine child
# started without DISPLAY could not reach the X server at all), carries the program's icon at
# that scale, and a close request ends it with status 0. From a console, -help and a bad flag
# are printed there with statuses 0 and 2, also when the program is started with no standard
# handles (as Windows starts a window program). A -shots folder named with é and 日本 gets the
# same pictures as a plain one. VESK_KEEP_SHOTS=DIR keeps the window's pictures there to look at.
set -u
profileExe=${VESK_PROFILE_EXE:?} src=${VESK_SOURCE:?} exe=${VESK_EXE:?} nodisplay=${VESK_NODISPLAY_EXE:?} tools=${VESK_TOOLS:?} icons=${VESK_ICONS:?}
: "${WINEPREFIX:?the Wine run sets a scratch WINEPREFIX}" "${DISPLAY:?the Wine run sets DISPLAY}"
scratch=$(mktemp -d)
vesk=""
cleanup() {
  [ -n "$vesk" ] && kill "$vesk" 2>/dev/null && wait "$vesk" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
pixels="/usr/bin/python3 $src/tests/e2e/pixels.py"
source "$src/tests/e2e/check_lib.sh"
within() {  # within SECS COMMAND...: the command succeeds within SECS seconds
  local end=$((SECONDS + $1 + 1)); shift
  while ! "$@"; do ((SECONDS < end)) || return 1; sleep 0.1; done
}
gone() { ! kill -0 "$vesk" 2>/dev/null; }

# ---- the user's profile -------------------------------------------------------------------------
# The run's user has a profile folder named outside the ANSI code page, with a blank, and every
# way a program asks for the user's folders leads into it.
check "the user's name ($USER) is not ASCII and has a blank" eval 'LC_ALL=C grep -q "[^ -~]" <<<"$USER" && [[ $USER == *" "* ]]'
LC_ALL=C.UTF-8 timeout 60 wine "$profileExe" 2>&1 | tr -d '\r' >"$scratch/profile.out"
profile="C:\\users\\$USER"
for want in "USERPROFILE=$profile" "APPDATA=$profile\\AppData\\Roaming" "LOCALAPPDATA=$profile\\AppData\\Local" \
  "TMP=$profile\\Temp" "Profile=$profile" "RoamingAppData=$profile\\AppData\\Roaming" \
  "LocalAppData=$profile\\AppData\\Local" "Desktop=$profile\\Desktop"; do
  check "$want (was $(grep -m1 "^${want%%=*}=" "$scratch/profile.out"))" grep -qxF "$want" "$scratch/profile.out"
done

# ---- the window, with no DISPLAY in the program's environment -----------------------------------
# The program's window as X sees it now: Wine may replace the X window it mapped first with
# another while the program sets its window up (a busy machine shows it), so the id is looked up
# again until it stays the same, and again before the close request.
winNow() { xdotool search --onlyvisible --pid "$vesk" --name "vesk installer" 2>/dev/null | tail -n1; }
settled() {
  local w
  sleep 1
  w=$(winNow)
  [ -n "$w" ] && [ "$w" = "$wid" ] && xwininfo -id "$w" >/dev/null 2>&1 && return 0
  wid=$w
  return 1
}
# windowAt PERCENT: the window opened in the current prefix, whose display is at PERCENT: its
# 900x580 units that many times as large, the start screen drawn at that scale, the icon of that
# size, and a close request ending it with status 0.
windowAt() {
  local pc=$1 k W H icon
  k=$(awk "BEGIN { print $pc / 100 }") W=$((900 * pc / 100)) H=$((580 * pc / 100)) icon=$icons/vesk-$((32 * pc / 100)).png
  wine "$nodisplay" >"$scratch/nodisplay.out" 2>&1 &
  vesk=$!
  # Looked for again and again rather than with --sync: a window Wine replaces during the search
  # ends xdotool with an X error and no answer.
  opened() { wid=$(winNow); [ -n "$wid" ]; }
  wid=""
  within 60 opened && within 20 settled
  check "$pc %: without DISPLAY the window opens ($(head -c 300 "$scratch/nodisplay.out"))" test -n "$wid"
  [ -n "$wid" ] || return
  # Wine draws the frame of an unmanaged window itself: a border on each side, a caption above,
  # and the client area inside.
  sized() { [ $((w - W)) -ge 0 ] && [ $((w - W)) -le 24 ] && [ $(((w - W) % 2)) = 0 ] && [ "$top" -ge "$bx" ] && [ "$top" -le 90 ]; }
  # The size once the window has settled at it: on a busy machine Wine may still replace the
  # window it showed first (at the program's first size) a moment later.
  sizedNow() {
    settled || return 1
    read -r w h < <(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
    bx=$(((w - W) / 2)) top=$((h - H - (w - W) / 2))
    sized
  }
  w=0 h=0 bx=0 top=0
  within 20 sizedNow
  check "$pc %: the window is ${W}x$H inside its frame (${w}x$h)" sized
  # Each read asks for the window there is now: even a window that stayed a second may still be
  # replaced by Wine on a loaded machine, and a read of the old one is refused.
  drawn() {
    settled || return 1
    $pixels check --window "$wid" --origin "$bx,$top" --scale "$k" --wait 5 \
      62,167=e5b450 642,505=1a1f2b 10,300=10131a 896,576=10131a
  }
  check "$pc %: the start screen is drawn at that scale" within 30 drawn
  $pixels save --window "$wid" "$scratch/window-$pc.png" >/dev/null 2>&1 && [ -n "${VESK_KEEP_SHOTS:-}" ] &&
    cp "$scratch/window-$pc.png" "$VESK_KEEP_SHOTS/"
  # Wine makes the window's icons from the program file's first icon (the class icon SDL
  # registers) at the display's scale; its small one it draws over again, so the large one is
  # held to the picture.
  iconNow() { settled && $pixels icon --window "$wid" "$icon"; }
  check "$pc %: the window carries the program's icon" within 20 iconNow
  closed() {  # a close request to the window there is now, and its end within 5 s
    local w
    w=$(winNow)
    [ -n "$w" ] && $pixels close "$w" >/dev/null 2>&1
    within 5 gone
  }
  check "$pc %: a close request ends it" within 30 closed
  if gone; then
    wait "$vesk"
    rc=$?
  else
    kill "$vesk" 2>/dev/null
    wait "$vesk" 2>/dev/null
    rc="still running after 30 s"
  fi
  vesk=""
  check "$pc %: with status 0 (was $rc)" test "$rc" = 0
}
# The run's prefix is at 150 %; then the same at 100 % in a prefix of its own.
windowAt 150
runPrefix=$WINEPREFIX
. "$src/tests/windows/own_prefix.sh"
if ownPrefix "$scratch/wine" 96; then
  windowAt 100
  endPrefix
else
  check "a prefix at 100 %" false
fi
export WINEPREFIX=$runPrefix

# ---- the console -------------------------------------------------------------------------------
# cmd in a terminal, as a user types it.
cd "$(dirname "$exe")" || exit 1
consoleRun() {  # consoleRun ARGS: vesk.exe ARGS from cmd in a terminal; the text in $out, status in $rc
  timeout 60 script -qec "wine cmd /c \"vesk.exe $*\"" /dev/null >"$scratch/console.out" 2>&1
  rc=$?
  out=$(tr -d '\r' <"$scratch/console.out")
}
consoleRun -help
check "cmd: -help prints the usage" grep -qF "render each screen into this folder as a PNG, then quit" <<<"$out"
check "cmd: -help ends 0 (was $rc)" test "$rc" = 0
consoleRun -nosuch
check "cmd: a bad flag prints the error" grep -qF "flag provided but not defined: -nosuch" <<<"$out"
check "cmd: a bad flag ends 2 (was $rc)" test "$rc" = 2
# No standard handles at all, in a console of another program's (the pty host's): the program
# finds the console itself.
timeout 60 wine "$tools/vesk-pty.exe" -- "Z:$exe" -nosuch >"$scratch/pty.out" 2>&1
rc=$?
out=$(tr -d '\r' <"$scratch/pty.out")
check "no handles: a bad flag prints the error ($(head -c 300 <<<"$out"))" grep -qF "flag provided but not defined: -nosuch" <<<"$out"
check "no handles: a bad flag ends 2 (was $rc)" test "$rc" = 2

# ---- a -shots folder outside the ANSI code page --------------------------------------------------
plain=$scratch/plain uni="$scratch/Bilder é 日本"
LC_ALL=C.UTF-8 timeout 120 wine "$exe" -shots "Z:$plain" >"$scratch/plain.out" 2>&1
check "shots into a plain folder" test $? -eq 0
LC_ALL=C.UTF-8 timeout 120 wine "$exe" -shots "Z:$uni" >"$scratch/uni.out" 2>&1
check "shots into \"Bilder é 日本\" ($(head -c 300 "$scratch/uni.out"))" test $? -eq 0
names() { (cd "$1" 2>/dev/null && ls | tr '\n' ' '); }
check "six pictures or more" test "$(ls "$plain" 2>/dev/null | wc -l)" -ge 6
check "the same pictures in both ($(names "$uni"))" test "$(names "$uni")" = "$(names "$plain")"
for f in "$plain"/*.png; do
  check "${f##*/} is the same in both" cmp -s "$f" "$uni/${f##*/}"
done
check "no folder with the name mangled" test "$(ls "$scratch" | grep -c '^Bilder')" = 1

tally "user"
