#!/usr/bin/env bash
# The folder chooser drawn in the real window under gamescope's variable (no outside dialog is
# tried there, a fake zenity on PATH stays unused): a scratch home with two Steam libraries and a
# link that points out of it, the game chosen with the mouse, a typed path to a folder of 100,000
# folders scrolled to its end with the keyboard, and Escape back to the start screen.
set -u
bin=${VESK_BIN:?} src=${VESK_SOURCE:?} manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"

export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vesk-test-bus
fakeTools "$scratch/fakes" zenity
export PATH="$scratch/fakes:$PATH" FAKE_ARGS=$scratch/args FAKE_OUT=$scratch/nowhere
export GAMESCOPE_WAYLAND_DISPLAY=gamescope-0
accent=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["accent"].lstrip("#").lower())' "$manifest")

# Steam in its usual place naming a second library; the game in neither (it is not found), but
# in ~/Games; ~/Elsewhere a link out of home, which sorts before Games and must not be listed.
steam=$HOME/.local/share/Steam lib2=$scratch/lib2
mkdir -p "$steam/steamapps" "$lib2/steamapps/common"
printf '"libraryfolders"\n{\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' "$lib2" >"$steam/steamapps/libraryfolders.vdf"
game=$HOME/Games/Lantern
python3 - "$manifest" "$game" <<'EOF'
import json, os, sys
m = json.load(open(sys.argv[1]))
for req in m["game"]["files"]:
    name = req.split("|")[0].replace("?", "x").replace("*", "game")
    path = os.path.join(sys.argv[2], name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").close()
EOF
mkdir -p "$HOME/Games/Other"
ln -s /usr "$HOME/Elsewhere"
# 100,000 folders, in memory where the system has a memory file system.
bigRoot=$scratch
[ -d /dev/shm ] && bigRoot=$(mktemp -d /dev/shm/vesk-chooser-XXXXXX)
big=$bigRoot/big
mkdir -p "$big"
(cd "$big" && python3 -c 'import os
for i in range(100000): os.mkdir("f%06d" % i)')
cleanBig() { [ "$bigRoot" != "$scratch" ] && rm -rf "$bigRoot"; stopAll; }
trap cleanBig EXIT

# Under gamescope the window fills the screen; a screen of the frame's size shows it at scale 1.
startXvfb 900x580x24
chooser="40,520=$edge 160,506=$edge 280,506=$edge 664,506=$accent"
if launch chooser; then
  check "the game is not found at first" shows 62,167=$warn
  click 759 182  # Choose folder…
  check "Choose folder… opens the chooser in the window" shows $chooser
  check "no outside dialog was started" test ! -e "$FAKE_ARGS"
  # Home lists Games alone (.local is hidden, Elsewhere leads out): one row. Games has two
  # (Lantern, Other); Lantern none of its own. Each click waits for the list it leads to.
  check "home: one row" shows 300,240=$panel 300,270=$bg
  click 100 234
  check "Games: two rows" shows 300,240=$panel 300,270=$panel
  click 100 234
  check "Lantern: no rows" shows 300,240=$bg 300,270=$bg
  click 700 520
  check "the folder chosen with the mouse holds the game" shows 62,167=$good

  # The keyboard: a typed path, Go, End to the last of 100,000 folders, Escape twice.
  click 759 182  # Choose folder…
  check "the chooser again" shows $chooser
  xdotool type --delay 5 "$big"
  click 806 197  # Go
  # Read through: "Reading… N so far" beside the buttons has gone, the scroll bar at the top.
  check "the folder of 100,000 is read: its scroll bar at the top" shows 60 874,230=$edge 874,480=$bg \
    "470,500,650,540!~$dim"
  xdotool key End
  check "End: the scroll bar at the bottom" shows 874,230=$bg 874,480=$edge
  xdotool key Escape
  check "Escape with nothing typed goes back" shows 62,167=$good
  check "still no outside dialog" test ! -e "$FAKE_ARGS"
else
  check "the window opens" false
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
