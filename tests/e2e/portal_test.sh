#!/usr/bin/env bash
# The folder dialog through the desktop portal, in the real program's window: a fake portal on a
# private session bus answers "Choose folder…" and "Change…" with folders whose names hold blanks
# and non-ASCII letters; no zenity or kdialog is on PATH.
set -u
bin=${VESK_BIN:?} src=${VESK_SOURCE:?} manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"

field() { $py -c 'import json, sys; m = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$manifest" "$1"; }
gameName=$(field 'm["game"]["name"]')
gameFile=$(field 'm["game"]["files"][0].split("|")[0]')
name=$(field 'm["repo"].split("/")[1]')
game="$scratch/Spiele/Über das Spiel"
mkdir -p "$game/$(dirname "$gameFile")" "$scratch/root" "$scratch/Neuer Ort ü"
touch "$game/$gameFile"
mkdir -p "$XDG_CONFIG_HOME/vesk-launcher"
printf '{"root": "%s"}' "$scratch/root" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
uri() { $py -c 'import sys, urllib.parse; print("file://" + urllib.parse.quote(sys.argv[1]))' "$1"; }

# The fake runs while its input is open; its first line is the bus's address.
mkfifo "$scratch/portal.in"
FAKE_PORTAL_LOG=$scratch/portal.log FAKE_PORTAL_URI=$(uri "$game") \
  dbus-run-session --dbus-daemon=/usr/bin/dbus-daemon -- $py "$src/tests/fixtures/platform/fake-portal.py" \
  <"$scratch/portal.in" >"$scratch/portal.addr" 2>"$scratch/portal.err" &
portal=$!
exec 7>"$scratch/portal.in"
fileWithin 20 "$scratch/portal.addr" || cat "$scratch/portal.err" >&2
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/portal.addr")
# Nothing but the system's own folders on PATH: no other dialog can answer.
export PATH=/usr/bin:/bin

calls() { $py -c '
import json, sys
for line in open(sys.argv[1]):
    c = json.loads(line)
    o = c["options"]
    print(c["title"], o.get("directory"), o.get("current_folder", "").rstrip("\0"), sep="|")' "$scratch/portal.log"; }

if launch portal; then
  check "no game yet: the warn dot" shows $startMissing
  click 759 182
  check "the portal's folder: found, no message" shows $startFound $noMessage
  check "the portal was asked for a folder with the game's title" \
    test "$(calls | head -n1)" = "The folder $gameName is installed in|True|"
  # The fake gives the same folder again; the dialog opens in the build root chosen before.
  click 759 308
  secondCall() { test "$(calls | sed -n 2p)" = "Where to build it|True|$scratch/root"; }
  check "Change… asks the portal, starting in the build root" within 10 secondCall
  closes "portal run"
else
  check "the window opens" false
fi
exec 7>&-
check "the fake portal ends with its input" within 20 bash -c "! kill -0 $portal 2>/dev/null"
wait "$portal" 2>/dev/null

tally
