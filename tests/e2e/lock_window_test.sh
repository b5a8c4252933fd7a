#!/usr/bin/env bash
# Two launchers on one build folder, the second in a real window on an Xvfb of its own: while the
# first one builds (followed in the terminal), "Build my vesk" in the second one starts nothing and
# its message line says why; once the first has ended, the second builds.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"
hostGame
port "$src/tests/fixtures/e2e/wait/setup.sh"
root=$scratch/root
useRoot "$root"
logsAre() { test "$(ls "$root/logs" | wc -l)" -eq "$1"; }  # logsAre N: N build logs so far

env -u DISPLAY "$bin" -build >"$scratch/first.out" 2>&1 &
first=$!
check "the first launcher's setup runs" within 30 test -e "$root/$name/waiting"
check "the second launcher's window opens" launch second
check "it shows the start screen" shows $startFound
click 642 505
check "Build my vesk: the message line says another launcher builds there" shows "$message" $startFound
check "no second setup ran: one build log" logsAre 1
touch "$root/$name/go"
wait "$first"; rc=$?
check "the first launcher's build is done (status $rc)" test "$rc" -eq 0
sleep 1  # the Build button takes one press per half second
click 642 505
check "once it has ended, the second one builds: a second build log" within 30 logsAre 2
closes "second launcher"

tally
