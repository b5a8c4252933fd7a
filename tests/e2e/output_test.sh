#!/usr/bin/env bash
# The setup's output read back in the real window: the work screen's details panel and the fail
# screen's log panel scrolled with the wheel and the keys, new output below a scrolled-back view,
# the scroll bar, and Ctrl+C putting the build log on the clipboard (read back with xclip).
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"
command -v xclip >/dev/null || { echo "FAIL: xclip is not installed (./dev test installs it)" >&2; exit 1; }
hostGame
port "$src/tests/fixtures/e2e/output/setup.sh"
root=$scratch/root dir=$scratch/root/$name
useRoot "$root"

rowsPy="$py $src/tests/e2e/panel_rows.py"
# The work screen's details panel: 14 rows from y 268; the fail screen's log panel below a
# one-line reason: 12 rows from y 232.
workRows=(268 14) failRows=(232 12)
rowsNow() { $rowsPy rows "$wid" "$@"; }
# shifted TOP N SHIFT ROWS...: the panel shows ROWS moved by SHIFT rows (within 5 seconds).
shifted() { within 5 $rowsPy shifted "$wid" "$@"; }
# steady TOP N: the rows' ends, once two reads a little apart agree.
steady() {
  local a b
  a=$(rowsNow "$@")
  for _ in $(seq 50); do
    sleep 0.2
    b=$(rowsNow "$@")
    [ "$a" = "$b" ] && { echo "$a"; return; }
    a=$b
  done
  echo "$a"
}
key() { xdotool key --window "$wid" "$@"; }
wheelUp() { xdotool mousemove --window "$wid" "$1" "$2" click 4 mousemove --window "$wid" 450 10; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
clipboardIs() { cmp -s <(clipboard) "$1"; }
# The scroll bar: at the panel's right edge, in the colour of the window's edges.
barShown() { shows "852,260,857,500~$edge:8"; }
barHidden() { shows "852,260,857,500!~$edge"; }

if launch output; then
  click 749 505     # Build my vesk
  click 116 538     # Show details
  check "the setup printed its lines" within 60 test -e "$dir/waiting"
  check "the details panel is shown" shows "600,450=$logpanel"
  rest=($(steady "${workRows[@]}"))
  check "at rest the newest line is at the bottom, the line being received below it" \
    test "${rest[12]}" != - -a "${rest[13]}" = -
  check "at rest: no scroll bar" barHidden

  # The wheel: three rows a notch, over the panel only.
  wheelUp 450 230
  sleep 0.5
  check "the wheel above the panel moves nothing" shifted "${workRows[@]}" 0 "${rest[@]}"
  wheelUp 450 400
  check "a wheel notch over the panel shows three older rows" shifted "${workRows[@]}" 3 "${rest[@]}"
  check "scrolled back: the scroll bar shows" barShown
  key Down Down Down
  check "Down three times: back at the newest rows" shifted "${workRows[@]}" 0 "${rest[@]}"
  check "back at rest: the scroll bar is gone" barHidden

  # Pages (the rows shown but one), Home and End.
  key Prior
  check "Page Up: 13 rows back" shifted "${workRows[@]}" 13 "${rest[@]}"
  key Next Next Up Up
  check "Page Down twice (the second stops at the end), Up twice: 2 rows back" \
    shifted "${workRows[@]}" 2 "${rest[@]}"
  key Home
  check "Home: the setup's first lines are shown" within 5 $rowsPy first "$wid" "${workRows[@]}" "${rest[@]}"
  key End
  check "End: the newest rows again" shifted "${workRows[@]}" 0 "${rest[@]}"

  # Ctrl+C: the build log so far, and the message line says so.
  log=$(ls "$root/logs/$name"-*.log 2>/dev/null | head -n1)
  check "the build has its log" test -s "$log"
  check "no message before Ctrl+C" shows "36,540,900,580!~$warn"
  key ctrl+c
  check "Ctrl+C: the message line says the log is on the clipboard" shows $message
  check "Ctrl+C on the work screen: the clipboard holds the build log" within 5 clipboardIs "$log"
  grep -q '^L0300=' <(clipboard)
  check "the clipboard has the setup's last line" test $? = 0

  # New output: a view scrolled back stays on its rows, one at the end follows.
  key Prior
  check "Page Up before new output" shifted "${workRows[@]}" 13 "${rest[@]}"
  touch "$dir/go"
  check "the setup goes on printing" within 10 grep -q '^T0005' "$log"
  sleep 1
  check "scrolled back, new output leaves the rows where they are" shifted "${workRows[@]}" 13 "${rest[@]}"
  key End
  sleep 0.5
  a=$(rowsNow "${workRows[@]}")
  sleep 1.5
  b=$(rowsNow "${workRows[@]}")
  check "at the end the panel follows new output" test "$a" != "$b"
  check "... and its last text row is a new line" test "$(echo "$b" | awk '{print $13}')" != "${rest[12]}"

  # The fail screen: its log panel scrolls and copies too.
  touch "$dir/stop"
  check "the setup fails: the fail screen" shows 15 "36,120,300,150~$bad:50"
  failRest=($(steady "${failRows[@]}"))
  check "the fail screen's tail has twelve lines" test "${failRest[11]}" != -
  check "no scroll bar at rest" barHidden
  wheelUp 450 180
  sleep 0.5
  check "the wheel over the reason moves nothing" shifted "${failRows[@]}" 0 "${failRest[@]}"
  wheelUp 450 300
  check "a wheel notch over the log panel: three rows back" shifted "${failRows[@]}" 3 "${failRest[@]}"
  check "the fail screen shows its scroll bar" barShown
  key Next Prior Down Down Down Down Down Down Down Down Down
  check "Page Down, Page Up (eleven rows) and Down nine times: two rows back" \
    shifted "${failRows[@]}" 2 "${failRest[@]}"
  key End
  check "End: the tail again" shifted "${failRows[@]}" 0 "${failRest[@]}"
  printf 'not the log' | xclip -selection clipboard
  key ctrl+c
  check "Ctrl+C on the fail screen: the whole log, its end line included" within 5 clipboardIs "$log"
  grep -q '^== exit code 1' <(clipboard)
  check "the copied log ends with the build's end" test $? = 0
  key Escape
  check "Escape leaves the fail screen" shows "62,167=$good"
  printf 'not the log' | xclip -selection clipboard
  key ctrl+c
  sleep 0.5
  check "Ctrl+C on the start screen copies nothing" test "$(clipboard)" = "not the log"
  closes "output"
else
  check "the window opened" false
fi

tally "output"
