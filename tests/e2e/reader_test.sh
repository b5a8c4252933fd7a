#!/usr/bin/env bash
# A screen reader reads the real window: a private session bus and accessibility bus (at-spi2's
# launcher and registry), the launcher on an Xvfb of its own, and an AT-SPI client that finds it,
# reads the start screen, moves the focus with Tab and by itself, presses "Build my vesk" through
# its action, follows the progress, and reads the fail screen's reason.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"
launcher=/usr/libexec/at-spi-bus-launcher
for need in dbus-daemon "$launcher" /usr/libexec/at-spi2-registryd; do
  command -v "$need" >/dev/null || { echo "FAIL: $need is not installed (./dev test installs it)" >&2; exit 1; }
done
"$py" -c 'import pyatspi' 2>/dev/null || { echo "FAIL: python3-pyatspi is not installed (./dev test installs it)" >&2; exit 1; }

# The session bus of this test alone; the launcher starts the accessibility bus beside it.
dbus-daemon --session --nofork --print-address=3 3>"$scratch/bus" >/dev/null 2>&1 &
busPid=$!
fileWithin 10 "$scratch/bus" || { echo "FAIL: no session bus" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus")
export XDG_RUNTIME_DIR=$scratch/run
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
"$launcher" --launch-immediately >"$scratch/launcher.out" 2>&1 &
launcherPid=$!
# ownerPid BUS NAME: the process that owns NAME on the bus (--session, or --bus=ADDRESS).
ownerPid() {
  dbus-send "$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$2" 2>/dev/null | awk '{print $2}'
}
# The launcher the session bus starts when a reader asks for a bus after the first one went.
again=""
trap 'kill $launcherPid $again $busPid 2>/dev/null; stopAll' EXIT
hasBus() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; }
check "the accessibility bus is up" within 20 hasBus

hostGame
log=$XDG_CONFIG_HOME/vesk-launcher/launcher.log
# left N: the launcher has seen its last reader go N times: its frames tell nothing more.
left() { [ "$(grep -c 'screen readers: the last reader left' "$log" 2>/dev/null)" -ge "$1" ]; }
n=0
for phase in start fail; do
  useRoot "$scratch/root-$phase"
  port "$src/tests/fixtures/e2e/reader/$([ $phase = start ] && echo steps.sh || echo fails.sh)"
  check "$phase: the window opens" launch "$phase"
  "$py" "$src/tests/e2e/reader_client.py" "$wid" "$phase" >"$scratch/client-$phase.out" 2>&1
  status=$?
  cat "$scratch/client-$phase.out"
  check "$phase: every reader check held" test "$status" = 0
  n=$((n + 1))
  check "$phase: the reader's going is seen" within 10 left $n
  if [ "$phase" = start ]; then
    "$py" "$src/tests/e2e/reader_client.py" "$wid" again >"$scratch/client-again.out" 2>&1
    status=$?
    cat "$scratch/client-again.out"
    check "a reader comes back after the last one left" test "$status" = 0
    n=$((n + 1))
  fi
  closes "$phase"
done
# A careless client: a folder whose name is not UTF-8 read, a build folder in Japanese read by
# characters, calls of wrong shapes, a storm of
# presses with another button's press in the same frame: one build, no chooser over it. Then
# clients that ask once and quit at once: each is seen to go, and the frames tell nothing more.
mkdir -p "$HOME/$(printf 'J\xfcrgen')" "$HOME/Jürgen 日本"
hostileRoot="$scratch/Jürgen 日本"
useRoot "$hostileRoot"
port "$src/tests/fixtures/e2e/reader/steps.sh"
check "hostile: the window opens" launch hostile
"$py" "$src/tests/e2e/reader_hostile.py" start >"$scratch/client-hostile.out" 2>&1
status=$?
cat "$scratch/client-hostile.out"
check "hostile: every check held" test "$status" = 0
check "hostile: one build ran" test "$(ls "$hostileRoot/logs" 2>/dev/null | wc -l)" = 1
n=$((n + 1))
check "hostile: the client's going is seen" within 10 left $n
# The registry killed: the one started for the next reader knows no application until the
# window tells it of itself again.
a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
registry=$(ownerPid --bus="$a11y" org.a11y.atspi.Registry)
check "hostile: the registry is found" test -n "$registry"
[ -n "$registry" ] && kill "$registry"
n=$((n + 1))
"$py" "$src/tests/e2e/reader_hostile.py" find
check "hostile: a reader after the registry came back finds the window" test $? = 0
"$py" "$src/tests/e2e/reader_hostile.py" hit 20
n=$((n + 1))
check "hostile: clients that asked once and quit at once are seen to go" within 10 left $n
closes hostile
# The all-games program: the picker's tabs and list, a game chosen. The code host has no such
# game, so the message line says what it answered.
useRoot "$scratch/root-pick"
bin=${VESK_ALLGAMES_BIN:?} winName='Vesk launcher'
check "pick: the window opens" launch pick
"$py" "$src/tests/e2e/reader_client.py" "$wid" pick >"$scratch/client-pick.out" 2>&1
status=$?
cat "$scratch/client-pick.out"
check "pick: every reader check held" test "$status" = 0
# The accessibility bus goes away under the window: it goes on, and closes as it should.
kill $(pgrep -P "$launcherPid") "$launcherPid" 2>/dev/null
check "pick: the lost accessibility bus is seen" within 10 grep -q "the accessibility bus closed" "$log"
# A reader that starts now asks the session for a bus, which starts a new one: the window
# joins it and is read there.
"$py" "$src/tests/e2e/reader_hostile.py" find
check "pick: a reader on the accessibility bus started again finds the window" test $? = 0
again=$(ownerPid --session org.a11y.Bus)
closes pick
tally
