#!/usr/bin/env bash
# The real window pushed as a careless user would: a held Enter and bursts of clicks on the
# buttons that start something, a setup that prints 50 MB without a line feed while its output
# is shown, and a build folder chosen in a dialog that was open before the build started.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"
hostGame

# Fakes of the desktop's tools that count their runs; the opener takes a second to answer.
fakes=$scratch/fakes
mkdir -p "$fakes"
printf '#!/bin/sh\necho "$1" >> "%s"\nexit 1\n' "$scratch/userdirs" >"$fakes/xdg-user-dir"
printf '#!/bin/sh\necho "$1" >> "%s"\nsleep 1\n' "$scratch/opened" >"$fakes/xdg-open"
chmod +x "$fakes"/*
lines() { if [ -e "$1" ]; then wc -l <"$1"; else echo 0; fi; }
now() { date +%s.%N; }
# atMost COUNT START END EVERY: COUNT is no more than one per EVERY seconds from START to END, + 1.
atMost() { python3 -c 'import sys; c,a,b,e=map(float,sys.argv[1:]); sys.exit(0 if 1 <= c <= (b-a)/e+1 else 1)' "$@"; }
# storm SECS X Y: clicks at window unit (X, Y), about fifty a second, for SECS seconds.
storm() {
  local end; end=$(python3 -c "import time; print(time.time() + $1)")
  xdotool mousemove --window "$wid" "$2" "$3"
  while python3 -c "import sys, time; sys.exit(time.time() >= $end)"; do xdotool click --repeat 10 --delay 20 1; done
  xdotool mousemove --window "$wid" 450 10
}

# ---- Play, Add shortcuts and Open: one start per press, at most one per half second -------------
root1=$scratch/root1
mkdir -p "$root1/$name"
printf '#!/bin/sh\necho started >> "%s"\n' "$scratch/started" >"$root1/$name/Count (vesk).sh"
useRoot "$root1"
if PATH=$fakes:$PATH launch presses; then
  check "a build folder with a launch script: the done screen" shows $done_
  # The focus moves to Play once the window has taken the keyboard.
  xdotool windowfocus --sync "$wid"; sleep 0.5; xdotool key Tab; sleep 0.5
  xdotool keydown Return; sleep 3; xdotool keyup Return
  sleep 1
  check "Enter held for 3 s on Play: one game started (was $(lines "$scratch/started"))" \
    test "$(lines "$scratch/started")" -eq 1
  : >"$scratch/started"
  t0=$(now); xdotool key --delay 50 --repeat 30 Return; t1=$(now)
  sleep 1
  n=$(lines "$scratch/started")
  check "30 presses of Enter: at most one start per half second (was $n)" atMost "$n" "$t0" "$t1" 0.5
  : >"$scratch/started"
  t0=$(now); storm 3 246 225; t1=$(now)
  sleep 1
  n=$(lines "$scratch/started")
  check "a 3 s click storm on Play: at most one start per half second (was $n)" atMost "$n" "$t0" "$t1" 0.5
  t0=$(now); storm 2 739 217; t1=$(now)
  sleep 1
  n=$(lines "$scratch/userdirs")
  check "a click storm on Add shortcuts: at most one run per half second (was $n)" atMost "$n" "$t0" "$t1" 0.5
  t0=$(now); storm 3 739 271; t1=$(now)
  sleep 2
  n=$(lines "$scratch/opened")
  # The opener answers after a second: the presses meanwhile and half a second after are one.
  check "a click storm on Open the build folder: none while the opener works (was $n)" atMost "$n" "$t0" "$t1" 1.5
  closes "presses"
else
  check "the window opens" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- 50 MB without a line feed, the details shown: memory stays small, the log keeps it all -----
root2=$scratch/root2 dir2=$scratch/root2/$name
useRoot "$root2"
port "$src/tests/fixtures/e2e/long/setup.sh"
hwm() { awk '/^VmHWM/ {print $2}' "/proc/$vesk/status"; }
if launch long; then
  click 749 505
  check "the long build: the work screen" shows $work
  click 116 538
  check "its details are shown" shows "600,450=$logpanel"
  check "the 50 MB line is read to its end" within 60 test -e "$dir2/printed"
  log=$(ls "$root2/logs/$name"-*.log 2>/dev/null | head -n1)
  check "the build log holds every byte of the line" within 60 \
    test "$(stat -c %s "$log" 2>/dev/null)" -gt 50000000
  check "the line shows in the details" shows "52,268,840,300~$dim:50"
  touch "$dir2/go"
  check "the build ends on the fail screen" shows 30 $fail
  m=$(hwm)
  # The program takes about 35 MB; the line held whole and measured each frame took gigabytes.
  # Under ASan its shadow memory and the quarantine of freed blocks add about a hundred more.
  limit=150
  [ -n "${ASAN_OPTIONS:-}" ] && limit=400
  check "peak memory stays under $limit MB (was ${m} kB)" test "$m" -lt $((limit * 1000))
  check "the log's line is whole: 50,000,000 x between its line feeds" \
    python3 -c 'import sys; sys.exit(0 if b"x" * 50000000 + b"\n" in open(sys.argv[1], "rb").read() else 1)' "$log"
  closes "long"
else
  check "the window opens" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- a build folder chosen in a dialog opened before the build: the build keeps its folder ------
root3=$scratch/root3 dir3=$scratch/root3/$name other=$scratch/other
mkdir -p "$other"
useRoot "$root3"
port "$src/tests/fixtures/e2e/wait/setup.sh"
printf '#!/bin/sh\nwhile [ ! -e "%s" ]; do sleep 0.1; done\necho "%s"\n' "$scratch/answer" "$other" >"$fakes/zenity"
chmod +x "$fakes/zenity"
if PATH=$fakes:$PATH launch change; then
  check "change: the start screen" shows $startFound
  click 759 308  # Change…: the dialog opens and waits
  click 749 505  # Build my vesk
  check "change: the build runs" within 30 test -e "$dir3/waiting"
  touch "$scratch/answer"
  check "the folder answered mid-build is refused with a message" shows $work $message
  touch "$dir3/go"
  check "the build ends on the done screen" shows 30 $done_
  check "its launch script is in the folder it built" test -f "$dir3/Port (vesk).sh"
  check "the state keeps that folder and records the build" \
    python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); sys.exit(0 if s["root"] == sys.argv[2] and s["built"] else 1)' \
    "$stateFile" "$root3"
  closes "change"
else
  check "the window opens" false
fi

tally
