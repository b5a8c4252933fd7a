#!/usr/bin/env bash
# The real program on screens of a handheld's size and smaller, and in a gamescope session: an
# Xvfb of each size, the window's place read back, the centred frame's pixels and a click through
# it; and screen shots that are the same whatever the screen.
set -u
bin=${VESK_BIN:?} src=${VESK_SOURCE:?}
source "$src/tests/e2e/window_lib.sh"

# No session bus: the folder dialog is the fake zenity.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vesk-test-bus
unset GAMESCOPE_WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
fakeTools "$scratch/fakes" zenity
export PATH="$scratch/fakes:$PATH" FAKE_ARGS=$scratch/args FAKE_OUT=$scratch/nowhere

# placed X Y W H: the window's inside is there (no window manager draws a frame here).
placed() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "$X,$Y,$WIDTH,$HEIGHT" = "$1,$2,$3,$4" ] && return 0
  echo "the window is at $X,$Y ${WIDTH}x$HEIGHT" >&2
  return 1
}
stop() { [ -n "$vesk" ] && kill "$vesk" 2>/dev/null && wait "$vesk" 2>/dev/null; vesk=""; }

# ---- a handheld's 1280x800 at a desktop scale of 1.5: lowered until all of it is on screen -----
startXvfb 1280x800x24
k=$(python3 -c 'print(800 / 580)')
if GDK_SCALE=1.5 QT_SCALE_FACTOR=1.5 launch handheld; then
  # 900 x 800/580 = 1241 wide, centred: 19 on the left.
  check "1280x800 at 1.5: the window lies wholly on the screen, as large as fits" placed 19 0 1241 800
  check "1280x800 at 1.5: drawn at the scale that fits, the main button at the bottom too" \
    shows --scale "$k" 62,167=$warn 642,505=$panel 44,538=$bg 860,560=$bg
  stop
else
  check "1280x800: the window opens" false
fi

# ---- 800x600: not even scale 1 fits; the window opens at 1 at the top left -------------------
startXvfb 800x600x24
if GDK_SCALE=1.5 launch small; then
  check "800x600 at 1.5: scale 1 at the top left" placed 0 0 900 580
  # The window runs past the screen, so the screen is what is read.
  root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
  check "800x600: drawn at 1, as far as the screen shows" $pixels check --window "$root" 62,167=$warn 642,505=$panel 799,570=$bg 10,590=000000
  stop
else
  check "800x600: the window opens" false
fi

# ---- gamescope: the whole screen, the frame centred at the largest scale, clicks mapped -------
startXvfb 1280x800x24
frame="--scale $k --origin 19,0"
if GAMESCOPE_WAYLAND_DISPLAY=gamescope-0 launch gamescope; then
  check "gamescope: the window is the whole screen" placed 0 0 1280 800
  check "gamescope: the bands left and right in the header's colour" \
    shows 0,0=$band 18,400=$band 5,799=$band 1261,400=$band 1279,799=$band
  check "gamescope: the frame between them" shows $frame 0,400=$bg 899,400=$bg 62,167=$warn 642,505=$panel
  # "Choose folder…" (674, 162, 170 × 40) in window units, through the frame's scale and place.
  rm -f "$FAKE_ARGS"
  xdotool mousemove --window "$wid" "$(python3 -c "print(round(19 + 700 * $k))")" "$(python3 -c "print(round(182 * $k))")"
  check "gamescope: the pointer over Choose folder lights it" shows $frame 680,170=$edgeLit
  xdotool click 1
  # An outside dialog would open behind gamescope's one window: the chooser is drawn in the frame.
  check "gamescope: a click on Choose folder opens the chooser in the window" shows $frame 40,520=$edge 160,506=$edge 280,506=$edge
  check "gamescope: no outside dialog was started" test ! -e "$FAKE_ARGS"
  # The band beside the frame is nothing to click: the frame's x 0 is at 19.
  xdotool mousemove --window "$wid" 5 "$(python3 -c "print(round(520 * $k))")" click 1
  sleep 1
  check "gamescope: a click in the band does nothing" shows $frame 40,520=$edge 160,506=$edge 280,506=$edge
  stop
else
  check "gamescope: the window opens" false
fi
if XDG_CURRENT_DESKTOP=gamescope launch gamescope-desktop; then
  check "XDG_CURRENT_DESKTOP=gamescope: the whole screen too" placed 0 0 1280 800
  stop
else
  check "XDG_CURRENT_DESKTOP=gamescope: the window opens" false
fi

# ---- screen shots: the same on a small screen, under gamescope and with no display -----------
GDK_SCALE=1.5 timeout 60 env -u DISPLAY "$bin" -shots "$scratch/headless" >/dev/null 2>&1
check "-shots without a display exits 0" test $? -eq 0
startXvfb 800x600x24
GDK_SCALE=1.5 timeout 60 "$bin" -shots "$scratch/small" >/dev/null 2>&1
check "-shots on an 800x600 screen exits 0" test $? -eq 0
GDK_SCALE=1.5 GAMESCOPE_WAYLAND_DISPLAY=gamescope-0 timeout 60 "$bin" -shots "$scratch/gamescope" >/dev/null 2>&1
check "-shots under gamescope exits 0" test $? -eq 0
n=0
for png in "$scratch/headless"/*.png; do
  name=${png##*/}
  n=$((n + 1))
  check "$name: the same on an 800x600 screen" $pixels compare "$png" "$scratch/small/$name"
  check "$name: the same under gamescope" $pixels compare "$png" "$scratch/gamescope/$name"
done
check "the screen shots were taken ($n)" test "$n" -ge 5
check "the first picture is 1350x870, the scale asked for" \
  test "$($pixels png-info "$scratch/headless/screen-1.png" | cut -d' ' -f1,2)" = "1350 870"

tally
