#!/usr/bin/env bash
# vesk.exe under Wine as a Windows user meets it. The window opens and draws its start screen
# although DISPLAY and WAYLAND_DISPLAY are gone from what the program sees (vesk-nodisplay.exe
# takes them out of its own environment before main, once Wine's X11 driver has connected; a
# Wine child started without DISPLAY could not reach the X server at all), carries the program's
# icon, and a close request ends it with status 0. From a console, -help and a bad flag are
# printed there with statuses 0 and 2, also when the program is started with no standard handles
# (as Windows starts a window program). A -shots folder named with é and 日本 gets the same
# pictures as a plain one.
set -u
src=${VESK_SOURCE:?} exe=${VESK_EXE:?} nodisplay=${VESK_NODISPLAY_EXE:?} tools=${VESK_TOOLS:?} icons=${VESK_ICONS:?}
: "${WINEPREFIX:?the Wine run sets a scratch WINEPREFIX}" "${DISPLAY:?the Wine run sets DISPLAY}"
scratch=$(mktemp -d)
vesk=""
cleanup() {
  [ -n "$vesk" ] && kill "$vesk" 2>/dev/null && wait "$vesk" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
pixels="/usr/bin/python3 $src/tests/e2e/pixels.py"
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name" >&2; fi
}
within() {  # within SECS COMMAND...: the command succeeds within SECS seconds
  local end=$((SECONDS + $1 + 1)); shift
  while ! "$@"; do ((SECONDS < end)) || return 1; sleep 0.1; done
}
gone() { ! kill -0 "$vesk" 2>/dev/null; }

# ---- the window, with no DISPLAY in the program's environment -----------------------------------
wine "$nodisplay" >"$scratch/nodisplay.out" 2>&1 &
vesk=$!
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
wid=$(timeout 60 xdotool search --sync --onlyvisible --pid "$vesk" --name "vesk installer" 2>/dev/null | head -n1)
[ -n "$wid" ] && within 20 settled
check "without DISPLAY the window opens ($(head -c 300 "$scratch/nodisplay.out"))" test -n "$wid"
if [ -n "$wid" ]; then
  # Wine draws the frame of an unmanaged window itself: a border on each side, a caption above,
  # and the 900x580 client area inside.
  read -r w h < <(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
  bx=$(((w - 900) / 2)) top=$((h - 580 - (w - 900) / 2))
  sized() { [ $((w - 900)) -ge 0 ] && [ $((w - 900)) -le 16 ] && [ $((w % 2)) = 0 ] && [ "$top" -ge "$bx" ] && [ "$top" -le 60 ]; }
  check "the window is 900x580 inside its frame (${w}x$h)" sized
  check "the start screen is drawn" $pixels check --window "$wid" --origin "$bx,$top" --wait 20 \
    62,167=e5b450 642,505=1a1f2b 10,300=10131a 896,576=10131a
  # Wine makes the window's icons from the program file's first icon (the class icon SDL
  # registers); its 16-pixel one it draws over again, so the large one is held to the picture.
  check "the window carries the program's icon" $pixels icon --window "$wid" "$icons/vesk-32.png"
  closed() {  # a close request to the window there is now, and its end within 5 s
    local w
    w=$(winNow)
    [ -n "$w" ] && $pixels close "$w" >/dev/null 2>&1
    within 5 gone
  }
  check "a close request ends it" within 30 closed
  if gone; then
    wait "$vesk"
    rc=$?
  else
    kill "$vesk" 2>/dev/null
    wait "$vesk" 2>/dev/null
    rc="still running after 30 s"
  fi
  vesk=""
  check "with status 0 (was $rc)" test "$rc" = 0
fi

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

echo "user: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
