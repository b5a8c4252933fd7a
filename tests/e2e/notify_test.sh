#!/usr/bin/env bash
# Word at a build's end, in a real window on an Xvfb of its own and with a private session bus
# where a fake notification service listens: a build that ends while the window lacks the focus
# sets the window's urgency hint until it is focused again and sends one notification, done or
# failed; a build that ends in a focused window does neither; without a notification service the
# build ends as usual.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
if [ -z "${VESK_PRIVATE_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is not installed (./dev test installs it)" >&2; exit 1; }
  VESK_PRIVATE_BUS=1 exec dbus-run-session --config-file="$src/tests/fixtures/e2e/session-bus.conf" -- bash "$0" "$@"
fi
source "$src/tests/e2e/window_lib.sh"
svc=""
trap '[ -n "$svc" ] && kill "$svc" 2>/dev/null; stopAll' EXIT
"$py" -c 'import dbus, gi' 2>/dev/null || { echo "FAIL: python3-dbus or python3-gi is not installed (./dev test installs them)" >&2; exit 1; }
xwin="$py $src/tests/e2e/xwin.py"

hostGame
title=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["title"])' "$manifest")
programLog=$XDG_CONFIG_HOME/vesk-launcher/launcher.log

# Ports that wait until told to go on (a file "go"), then succeed or fail.
cp "$src/tests/fixtures/e2e/wait/setup.sh" "$scratch/ok.sh"
cat >"$scratch/fail.sh" <<'SH'
#!/bin/sh
touch waiting
while [ ! -e go ]; do sleep 0.1; done
echo "Setup stopped: the test said so"
exit 3
SH

notes=$scratch/notes
: >"$notes"
startService() {
  rm -f "$scratch/ready"
  "$py" "$src/tests/e2e/fake_notifications.py" "$notes" "$scratch/ready" &
  svc=$!
  within 10 test -e "$scratch/ready" || echo "the fake notification service did not start" >&2
}
notesCount() { wc -l <"$notes"; }
urgent() { $xwin urgent "$wid"; }
notUrgent() { ! $xwin urgent "$wid"; }
exitLines() { cat "$programLog" 2>/dev/null | grep -c "setup exit"; }
endedSince() { test "$(exitLines)" -gt "$1"; }  # endedSince N: more than N builds have ended

# buildTo TAG PORT FOCUS: a build with -build in a window, the window focused (yes) or not (no)
# while the setup waits, then the setup let go on; returns once the build has ended.
buildTo() {
  local tag=$1 port=$2 focus=$3 root=$scratch/root-$1 before
  cp "$port" "$samplePortDir/setup.sh"
  printf '{"root": "%s", "game": "%s"}' "$root" "$game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
  before=$(exitLines)
  "$bin" -build >"$scratch/$tag.out" 2>&1 &
  vesk=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --all --pid "$vesk" --name "$winName" 2>/dev/null | head -n1)
  check "$tag: the window is there" test -n "$wid"
  check "$tag: the setup runs" within 30 test -e "$root/$name/waiting"
  if [ "$focus" = yes ]; then $xwin focus "$wid"; else $xwin unfocus; fi
  sleep 0.5  # the window learns of the focus on its next tick
  check "$tag: no urgency while the build runs" notUrgent
  touch "$root/$name/go"
  check "$tag: the build ends" within 30 endedSince "$before"
  sleep 1  # time for a notification that must not come
}

startService
buildTo done-unfocused "$scratch/ok.sh" no
check "done, unfocused: one notification (got $(notesCount))" test "$(notesCount)" -eq 1
check "done, unfocused: it says the game is ready" grep -qxF "vesk installer	$title is ready to play	" "$notes"
check "done, unfocused: the window asks for attention" urgent
$xwin focus "$wid"
check "done, unfocused: the urgency goes once the window has the focus" within 5 notUrgent
closes "done, unfocused"

buildTo fail-unfocused "$scratch/fail.sh" no
check "failed, unfocused: a second notification (got $(notesCount))" test "$(notesCount)" -eq 2
check "failed, unfocused: it says the build stopped" grep -qxF "vesk installer	The build of $title stopped	" "$notes"
check "failed, unfocused: the window asks for attention" urgent
closes "failed, unfocused"

buildTo done-focused "$scratch/ok.sh" yes
check "done, focused: no notification (got $(notesCount))" test "$(notesCount)" -eq 2
check "done, focused: no urgency" notUrgent
closes "done, focused"

kill "$svc"; wait "$svc" 2>/dev/null; svc=""
buildTo no-service "$scratch/ok.sh" no
check "no service: the launcher runs on" kill -0 "$vesk"
check "no service: the window still asks for attention" urgent
check "no service: the log says there was no notification" grep -q "no notification: Notify: .*org.freedesktop.Notifications" "$programLog"
closes "no service"

tally
