#!/usr/bin/env bash
# A screen reader reads vesk.exe's window under Wine through UI Automation (vesk-uia-client, on
# uiautomationcore's node functions: what Wine 8 answers). The window found by its title; the
# start screen's buttons, texts and headings with their states; Tab's ring read back as the
# keyboard focus; "Build my vesk" pressed from the keyboard brings the work screen's progress
# bar, an element held across that change of screen is refused, and the fail
# screen's reason is read; closed, it ends with status 0. What Wine lacks (patterns, SetFocus, rectangles, events, the COM
# client) is asked once and must still be missing: when a newer Wine has it, this test says so.
set -u
exe=${VESK_EXE:?} src=${VESK_SOURCE:?} tools=${VESK_TOOLS:?} manifest=${VESK_BUILD_MANIFEST:?}
: "${WINEPREFIX:?the Wine run sets a scratch WINEPREFIX}" "${DISPLAY:?the Wine run sets DISPLAY}"
client=$tools/vesk-uia-client.exe
scratch=$(mktemp -d)
vesk="" hostPid=""
xvfb=""
cleanup() {
  [ -n "$vesk" ] && kill "$vesk" 2>/dev/null && wait "$vesk" 2>/dev/null
  [ -n "$hostPid" ] && kill "$hostPid" 2>/dev/null && wait "$hostPid" 2>/dev/null
  [ "$WINEPREFIX" = "$scratch/wine" ] && endPrefix
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
source "$src/tests/e2e/check_lib.sh"
# A display and a prefix of its own, at the run's 150 %: the keys it types go to the X focus,
# which the other tests' windows on a shared display would take (and their pictures would get
# its ring), and the saved state written below (a game found) must reach no other test's window.
for n in $(seq 190 289); do
  { [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; } && continue
  Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  up() { [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb" 2>/dev/null; }  # up, or gone
  within 5 up
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
    export DISPLAY=":$n"
    break
  fi
  wait "$xvfb" 2>/dev/null
  xvfb=""
done
. "$src/tests/windows/own_prefix.sh"
if [ -z "$xvfb" ] || ! ownPrefix "$scratch/wine" 144; then
  check "a display and a prefix of its own" false
  tally reader
  exit
fi

# A code host on loopback that takes each connection and says nothing until it is told to go
# (the file `release` appears), then closes them all: the build waits on its first download
# while the work screen is read, then fails. It ends by itself after two minutes.
/usr/bin/python3 - "$scratch" >"$scratch/host.port" 2>"$scratch/host.err" <<'EOF' &
import os, socket, sys, time
work = sys.argv[1]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
s.settimeout(0.1)
print(s.getsockname()[1], flush=True)
held, end = [], time.monotonic() + 120
while time.monotonic() < end and not os.path.exists(os.path.join(work, "release")):
    try:
        held.append(s.accept()[0])
    except socket.timeout:
        pass
for c in held:
    c.close()
EOF
hostPid=$!
fileWithin 10 "$scratch/host.port"
export VESK_CODE_HOST="http://127.0.0.1:$(head -n1 "$scratch/host.port")"
export VESK_API_HOST=$VESK_CODE_HOST VESK_RAW_HOST=$VESK_CODE_HOST

# The game found where the saved state says it is, the build's root a scratch folder.
read -r repo gameFile < <(/usr/bin/python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
print(m["repo"].rstrip("/").split("/")[-1], m["game"]["files"][0].split("|")[0])' "$manifest")
mkdir -p "$scratch/game" "$scratch/root"
touch "$scratch/game/$gameFile"
appdata="$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/vesk-launcher"
mkdir -p "$appdata"
/usr/bin/python3 -c 'import json, sys; print(json.dumps({"root": sys.argv[1], "game": sys.argv[2]}))' \
  "$(winepath -w "$scratch/root")" "$(winepath -w "$scratch/game")" >"$appdata/$repo.json"

wine "$exe" >"$scratch/vesk.out" 2>&1 &
vesk=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --pid "$vesk" --name "vesk installer" 2>/dev/null | head -n1)
check "the window opens ($(head -c 300 "$scratch/vesk.out"))" test -n "$wid"
[ -n "$wid" ] || { tally reader; exit; }
title=$(xdotool getwindowname "$wid")

ask() { timeout 60 wine "$client" "$@" 2>>"$scratch/client.err" | tr -d '\r'; }
tree() { ask tree "$title" >"$scratch/tree"; }
# has LINE...: the window's tree, read now, has every LINE (a whole line's start).
has() {
  tree || return 1
  local l
  for l in "$@"; do grep -qF -- "$l" "$scratch/tree" || return 1; done
}
# The first frames tell once a reader has asked: the tree fills within a few reads. The game is
# looked for as the window opens, so the screen that has found it may come a moment later.
check "the window is found by its title and named by it" within 30 has "window|$title" "50000|Build my vesk|"
check "the start screen's buttons with their names and states" within 30 has \
  "50000|Change…|enabled=true|focusable=true|focused=false" \
  "50000|Build my vesk|enabled=true|focusable=true|focused=false"
cp "$scratch/tree" "$scratch/start-tree"
check "its headings are text of heading level 1" grep -qE '^50020\|YOUR GAME\|.*\|level=80051\|' "$scratch/tree"
check "a plain text is text without a level" grep -qE '^50020\|Nothing from the game is downloaded or shared\.\|enabled=true\|focusable=false\|.*\|level=-\|' "$scratch/tree"

# Tab moves the ring; the reader reads it as the keyboard focus. Wine takes only the X server's
# own key events, which go to the window that has the X focus: the other tests' windows on the
# same display may take it, so it is taken back before each key.
key() {
  local _
  for _ in $(seq 20); do
    xdotool windowfocus --sync "$wid" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] && { xdotool key "$1"; return 0; }
    sleep 0.1
  done
  return 1
}
firstFocused() { tree && grep -m1 '^50000|' "$scratch/tree" | grep -q "focused=true"; }
key Tab
check "Tab's ring is the first button's keyboard focus" within 20 firstFocused

# What Wine 8's UI Automation does not do: each asked once (the probe never calls a function
# Wine lacks outright, which would end it).
# A read that crosses a new tree meets the old tree's elements gone, so it is read again.
probed() { ask probe "$title" "Build my vesk" >"$scratch/probe" && grep -qxF "parent of first $title" "$scratch/probe"; }
check "the probe reads the window's children and their parent" within 30 probed
check "Wine 8 has no CUIAutomation class (a newer Wine may: ask it of the COM client then)" \
  grep -qxF "com create 80040154" "$scratch/probe"
ask events "$title" >"$scratch/events"
check "Wine 8 adds no event handler (UiaAddEvent: E_NOTIMPL)" grep -qxF "add event 80004001" "$scratch/events"
check "Wine 8 gives no bounding rectangle (E_NOTIMPL)" grep -qF "|rect=!80004001|" "$scratch/tree"

# "Build my vesk" pressed from the keyboard, its ring read back first: the work screen comes with
# its progress bar, the download waits on the host, and once the host hangs up the fail screen
# tells why.
# Each Tab is followed by the frame that shows it before the next is typed: a reader that reads
# slower than the keys come would otherwise be a step behind and Tab past the button.
focusedName() { tree && grep "^50000|.*|focused=true|" "$scratch/tree" | cut -d'|' -f2; }
movedFrom() { [ "$(focusedName)" != "$1" ]; }
buildFocused() { [ "$(focusedName)" = "Build my vesk" ]; }
for _ in $(seq 10); do
  was=$(focusedName)
  [ "$was" = "Build my vesk" ] && break
  key Tab
  within 20 movedFrom "$was"
done
check "the ring reaches Build my vesk" buildFocused
# The button held while it is pressed says it is gone once the work screen is shown: the
# provider answers UIA_E_ELEMENTNOTAVAILABLE, which Windows hands the client and Wine 8 turns
# into an empty name. Either way it is not taken for what the new screen has in its place.
ask held "$title" "Build my vesk" >"$scratch/held" &
heldPid=$!
within 30 grep -q holding "$scratch/held"
key Return
check "the work screen comes with its progress bar" within 30 has "50012|"
wait "$heldPid"
check "an element of the screen before is refused as not available ($(tail -n1 "$scratch/held"))" \
  grep -qxE "held element's name (!80040201|-)" "$scratch/held"
cp "$scratch/tree" "$scratch/work-tree"
touch "$scratch/release"
check "the fail screen comes" within 60 has "50000|Try again|"
reason=$(grep -m1 -i "127.0.0.1\|connect\|server\|download" "$scratch/tree")
check "the fail screen's reason is read as text ($reason)" grep -q '^50020|' <<<"$reason"

# The window closed after a reader has held its elements: the providers are let go of first, and
# the program ends as it always does.
gone() { ! kill -0 "$vesk" 2>/dev/null; }
/usr/bin/python3 "$src/tests/e2e/pixels.py" close "$wid" >/dev/null 2>&1
check "a close request ends it" within 30 gone
rc=timeout
gone && { wait "$vesk"; rc=$?; vesk=""; }
check "with status 0 (was $rc)" test "$rc" = 0
[ "$failed" -gt 0 ] && { echo "--- start tree:"; cat "$scratch/start-tree" 2>/dev/null; echo "--- last tree:"; cat "$scratch/tree"; echo "--- work tree:"; cat "$scratch/work-tree" 2>/dev/null; echo "--- probe:"; cat "$scratch/probe"; cat "$scratch/client.err" | head -20; } >&2
tally reader
