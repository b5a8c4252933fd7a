#!/usr/bin/env bash
# The real program in a real window, used as a person would: an Xvfb of its own, clicks through
# xdotool, what the window shows read back pixel by pixel, builds served by the loopback code
# host, and the setup's processes looked for after Cancel and after the window is closed.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"

source "$src/tools/sample_host.sh"
startSampleHost "$tools" "$manifest" "$commit" "$scratch"
host=$sampleHostPid
name=$sampleRepoName
gameName=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["game"]["name"])' "$manifest")
# The port the code host serves next: a setup of this test's fixtures or the pipeline's.
port() { cp "$1" "$samplePortDir/setup.sh"; }
okPort=$src/tests/fixtures/e2e/ok/setup.sh slowPort=$src/tests/fixtures/e2e/slow/setup.sh
failPort=$src/tests/fixtures/pipeline/quorvale/port/fail3/setup.sh

game=$scratch/game
mkdir -p "$game" "$XDG_CONFIG_HOME/vesk-launcher"
touch "$game/$sampleGameFile"
stateFile=$XDG_CONFIG_HOME/vesk-launcher/$name.json
# useRoot DIR: the game chosen before, building under DIR (a fresh root shows the start screen).
useRoot() { printf '{"root": "%s", "game": "%s"}' "$1" "$game" >"$stateFile"; }

noProcsWithin() {  # noProcsWithin SECS DIR
  within "$1" noProcs "$2" && return 0
  echo "still running in $2:" $(procsIn "$2") >&2
  return 1
}


# ---- a long setup: the work screen, details, Cancel, and the window closed mid-build ------------
root1=$scratch/root1 dir1=$scratch/root1/$name
useRoot "$root1"
port "$slowPort"
if launch slow; then
  check "start: the game is found, the main button enabled, no message" shows $startFound $noMessage
  check "the window carries the program's icon (_NET_WM_ICON)" \
    $pixels icon --window "$wid" "$VESK_TOOLS/icons/vesk-128.png"
  # A button under the pointer is lit (its colour raised by 24), and only while it is there.
  xdotool mousemove --window "$wid" 700 182
  check "the pointer over Choose folder lights it" shows 680,170=$edgeLit 642,505=$accent
  xdotool mousemove --window "$wid" 700 505
  check "over the main button: it is lit, Choose folder is not" shows 642,505=$accentLit 680,170=$edge
  xdotool mousemove --window "$wid" 450 10
  click 749 505
  check "Build my vesk: the work screen, details hidden" shows $work $detailsHidden
  check "the setup runs" fileWithin 30 "$dir1/setup.pid"
  # [3/5]: two of five steps finished, so the bar's accent ends at 36 + 828 x 2/5 = 367.
  check "the bar shows step 3 of 5" shows 30 "36,198,360,208~$accent:100" "375,198,864,208!~$accent" \
    "375,198,864,208!~$accentGlow" 600,203=$panel
  # A click acts when the button goes down, once however long it is held.
  xdotool mousemove --window "$wid" 116 538 mousedown 1
  check "Show details acts on the button going down: the dark panel with the setup's lines" \
    shows 712,538=$edge 44,538=$edgeLit $detailsShown "52,268,600,500~$dim:100"
  for n in 1 2 3 4 5; do
    sleep 0.1
    check "held down for several ticks, details stay shown ($n)" shows 0 $detailsShown
  done
  xdotool mouseup 1 mousemove --window "$wid" 450 10
  check "letting go does nothing more" shows 0 $detailsShown
  click 116 538
  check "Hide details: the panel is gone" shows $work $detailsHidden
  check "no message while building" shows $noMessage
  click 784 538
  check "Cancel: back on the start screen with the message in warn" shows $startFound $message
  check "Cancel: no setup process is left" noProcsWithin 30 "$dir1"
  check "the stopped build is logged as cancelled" within 10 grep -q "setup exit -2: Stopped by the player" \
    "$XDG_CONFIG_HOME/vesk-launcher/launcher.log"

  # Built again and closed by the window manager while the setup runs.
  rm -f "$dir1/setup.pid"
  click 749 505
  check "building again: the work screen" shows $work
  check "building again: the setup runs" fileWithin 30 "$dir1/setup.pid"
  check "building again: the setup is still running" test -n "$(procsIn "$dir1")"
  closes "closed mid-build"
  # Nothing of the setup outlives the program.
  check "closed mid-build: no setup process is left" test -z "$(procsIn "$dir1")"
else
  check "the window opens" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- a double click on the main button: one build, and it goes on -------------------------------
# The second click lands on the work screen where its Cancel now is (the two overlap at y 518..532).
rootDbl=$scratch/root-double dirDbl=$scratch/root-double/$name
useRoot "$rootDbl"
port "$slowPort"
if launch double; then
  check "double click: the start screen at rest" shows $startFound
  sleep 1.5
  xdotool mousemove --window "$wid" 749 525 click --repeat 2 --delay 80 1 mousemove --window "$wid" 450 10
  check "double click on Build my vesk: the work screen" shows $work
  check "double click: the second click did not cancel the build" stays 2 $work $noMessage
  check "double click: the setup runs" fileWithin 30 "$dirDbl/setup.pid"
  check "double click: one build, one log" test "$(ls "$rootDbl/logs" | wc -l)" -eq 1
  closes "double click"
else
  check "the window opens" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- a good build: done screen, play, shortcuts, Rebuild ---------------------------------------
root2=$scratch/root2 dir2=$scratch/root2/$name
useRoot "$root2"
port "$okPort"
# The desktop folder lookup answers a folder of the scratch home, so entries go there too.
fakes=$scratch/fakes
mkdir -p "$HOME/Desktop"
fakeTools "$fakes" xdg-user-dir xdg-open
args=$scratch/fake.args
# asked TEXT...: the last fake tool run was given these lines (its name, its arguments).
asked() { [ "$(cat "$args" 2>/dev/null)" = "$(printf '%s\n' "$@" end)" ]; }
if PATH=$fakes:$PATH FAKE_OUT=$HOME/Desktop FAKE_ARGS=$args launch ok; then
  check "start screen before the build" shows $startFound
  click 749 505
  check "the build ends on the done screen" shows 60 $done_ $noMessage
  check "the state records the build" grep -q "\"built\":\"$commit\"" "$stateFile"
  check "nothing played before the click" test ! -e "$dir2/played"
  click 246 225
  check "the play button runs the launch script" fileWithin 30 "$dir2/played"
  check "the launch script ran in its own folder" test "$(cat "$dir2/played" 2>/dev/null)" = "$dir2"
  check "playing keeps the done screen" shows $done_ $noMessage
  click 739 217
  check "Add shortcuts: the message says where they are" shows $done_ $message
  entries=("$XDG_DATA_HOME"/applications/*.desktop)
  check "one menu entry for the one launch script" test ${#entries[@]} -eq 1 -a -f "${entries[0]}"
  for e in "${entries[@]}" "$HOME"/Desktop/*.desktop; do
    check "$(basename "$e") passes desktop-file-validate" desktop-file-validate "$e"
    check "$(basename "$e") starts the launch script" grep -qF "Exec=/bin/sh \"$dir2/Port (vesk).sh\"" "$e"
  done
  check "the entry is on the desktop too" test -f "$HOME/Desktop/$(basename "${entries[0]}")"
  rm -f "$args"
  click 739 271
  check "Open the build folder: the desktop's opener gets the build folder" within 10 asked xdg-open "$dir2"
  steamList=$HOME/.local/share/Steam/userdata/5/config/shortcuts.vdf
  mkdir -p "$(dirname "$steamList")"
  click 739 325
  check "Add to Steam: the message says what was done" shows $done_ $message
  check "Add to Steam: the player's list starts the launch script" within 10 /usr/bin/python3 -c '
import sys, vdf
e = vdf.binary_loads(open(sys.argv[1], "rb").read())["shortcuts"]["0"]
sys.exit(e["LaunchOptions"] != "\"" + sys.argv[2] + "\"")' "$steamList" "$dir2/Port (vesk).sh"
  click 739 379
  check "Rebuild: back on the start screen, the game still found" shows $startFound
  closes "closed with no build"
  # Started again over a build folder that has a launch script: the done screen at once.
  if launch again; then
    check "started again after a build: the done screen" shows $done_ $noMessage
    closeWindow
    exited 30
  fi
else
  check "the window opens" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- a failing setup: the fail screen, its log, Back, and Try again builds anew -----------------
root3=$scratch/root3 dir3=$scratch/root3/$name
useRoot "$root3"
port "$failPort"
if PATH=$fakes:$PATH FAKE_ARGS=$args launch fail; then
  click 749 505
  check "a setup that exits 3 ends on the fail screen" shows 60 $fail "600,470=$logpanel"
  check "the fail screen shows the reason and the output" shows "36,160,600,180~$ink:30" \
    "52,230,600,300~$dim:30"
  rm -f "$args"
  click 288 538
  log3=$(ls "$root3/logs/$name"-*.log 2>/dev/null | head -n1)
  check "Open the log: the opener gets this build's log" within 10 asked xdg-open "$log3"
  check "the log holds the setup's last words" grep -qF "Setup stopped: the tools did not install" "$log3"
  click 116 538
  check "Back: the start screen" shows $startFound
  click 749 505
  check "built again, it fails again" shows 60 $fail
  port "$okPort"  # the next download brings a setup that works
  click 764 538
  check "Try again builds anew and ends on the done screen" shows 60 $done_
  check "the new build made the launch script" test -f "$dir3/Port (vesk).sh"
  closes "fail run"
else
  check "the window opens" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- the folder dialog: a fake zenity answers with a folder ------------------------------------
rm -f "$stateFile"
# The answer comes from a file, so that one run can give two; the arguments land in $FAKE_ARGS.
cat >"$fakes/zenity" <<EOF
#!/bin/sh
FAKE_OUT=\$(cat "$scratch/answer")
. "$src/tests/fixtures/after/fake-tool.sh"
EOF
chmod +x "$fakes/zenity"
mkdir -p "$scratch/empty"
echo "$scratch/empty" >"$scratch/answer"
if PATH=$fakes:$PATH FAKE_ARGS=$scratch/zenity.args launch choose; then
  check "nothing found: the warn dot and the main button disabled" shows $startMissing $noMessage
  click 759 182
  check "a folder without the game: a message, still not found" shows $startMissing $message
  check "the dialog was asked for a folder with the game's title" \
    test "$(tr '\n' ' ' <"$scratch/zenity.args" 2>/dev/null)" = "zenity --file-selection --directory --title=The folder $gameName is installed in end "
  echo "$game" >"$scratch/answer"
  click 759 182
  check "the game's folder: found, the main button enabled, the message gone" shows $startFound $noMessage
  # The window sleeps at rest but still looks at the game folder: the game uninstalled and back
  # shows with nobody touching the window.
  mv "$game/$sampleGameFile" "$scratch/game-file-aside"
  check "the game's file gone meanwhile: not found, with no input" shows 5 $startMissing
  mv "$scratch/game-file-aside" "$game/$sampleGameFile"
  check "the game's file back: found again, with no input" shows 5 $startFound
  closes "choose run"
else
  check "the window opens" false
fi

# Screen shots taken with a display are those taken without one, even with the pointer resting
# where the window opens (the middle of the screen: the done scene's second Play button).
xdotool mousemove 960 540
timeout 60 "$bin" -shots "$scratch/shots-display" >/dev/null 2>&1
(unset DISPLAY; timeout 60 "$bin" -shots "$scratch/shots-none" >/dev/null 2>&1)
for n in 0 4; do
  check "screen-$n with a display and the pointer over it is the one without a display" \
    $pixels compare "$scratch/shots-display/screen-$n.png" "$scratch/shots-none/screen-$n.png"
done

tally
