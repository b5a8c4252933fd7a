#!/usr/bin/env bash
# The all-games launcher and the update notice in the real window: the picker's tabs, rows,
# wheel, keys and typed filter read back pixel by pixel; picks answered by the loopback code host
# (no release, a late answer overtaken by a later pick, a game loaded, built and marked); and the
# single-game program's header announcing a newer release.
set -u
bin=${VESK_ALLGAMES_BIN:?} single=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"

# ---- the code host: a few games of the test catalog ---------------------------------------------
root=$scratch/hostroot hostLog=$scratch/host.log
# releases REPO JSON: the repository's release list, newest first.
# The program's kept lists are forgotten, so that the next lookup or update check asks at once.
releases() { mkdir -p "$root/$1" && printf '%s' "$2" >"$root/$1/releases.json" && rm -rf "$XDG_CONFIG_HOME/vesk-launcher/releases"; }
# delay REPO MS: its release list is answered MS milliseconds late; no MS: at once again.
delay() { if [ -n "${2:-}" ]; then printf '%s' "$2" >"$root/$1/releases.delay"; else rm -f "$root/$1/releases.delay"; fi; }
# published TAG: a list of one published release, after a draft of a later one.
published() {
  printf '[{"tag_name": "v9.0.0", "html_url": "https://example.invalid/draft", "draft": true},
{"tag_name": "%s", "html_url": "https://example.invalid/releases/%s", "draft": false}]' "$1" "$1"
}
picked=$src/tests/fixtures/e2e/picked/launcher.json
# Amber Ruñ has no release; Basalt Keep's release loads, but late; Cobalt Drift's release has no
# manifest, late too; Echo Quest is the game built here: its manifest, its port at the tag (the
# sample port's working setup) and its further source.
releases tq/amber-run '[]'
releases tq/basalt-keep "$(published v1.0.0)"
mkdir -p "$root/tq/basalt-keep/v1.0.0/launcher"
python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); m.update(title="Basalt Keep", repo="tq/basalt-keep"); print(json.dumps(m))' \
  "$picked" >"$root/tq/basalt-keep/v1.0.0/launcher/launcher.json"
releases tq/cobalt-drift "$(published v2.0.0)"
releases tq/echo-quest "$(published v1.2.0)"
mkdir -p "$root/tq/echo-quest/v1.2.0/launcher" "$root/tq/echo-tools/main"
cp "$picked" "$root/tq/echo-quest/v1.2.0/launcher/"
cp "$src/tests/fixtures/pipeline/quorvale/port/ok/setup.sh" "$root/tq/echo-quest/v1.2.0/"
cp -r "$src/tests/fixtures/pipeline/quorvale/tools/main/." "$root/tq/echo-tools/main/"

"$tools/vesk-codehost" --root "$root" --port 0 --log "$hostLog" >"$scratch/host.port" &
host=$!
within 10 test -s "$scratch/host.port" || { echo "FAIL: the code host did not start" >&2; exit 1; }
export VESK_CODE_HOST="http://127.0.0.1:$(head -n1 "$scratch/host.port")"
export VESK_API_HOST=$VESK_CODE_HOST VESK_RAW_HOST=$VESK_CODE_HOST
# asked PATH: the code host was asked for PATH (its log names the path, not the query).
asked() { grep -q "^GET $1 " "$hostLog"; }

# Echo Quest's game was chosen before, so its start screen finds it; its build folder is fresh.
game=$scratch/game buildRoot=$scratch/vesk
mkdir -p "$game" "$XDG_CONFIG_HOME/vesk-launcher"
touch "$game/echo.exe"
echoState=$XDG_CONFIG_HOME/vesk-launcher/echo-quest.json
printf '{"root": "%s", "game": "%s"}' "$buildRoot" "$game" >"$echoState"

# ---- what the window shows ----------------------------------------------------------------------
start=d0342c echoAccent=2f9be0
title() { [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "$1" ]; }
key() { xdotool windowfocus --sync "$wid" key "$@"; }
# The picker, its list at the top: the tab row at y 110..142, the games as buttons 268 x 32 in three
# columns at x 36, 316 and 596, rows 38 apart from y 158 (a row's middle at 174 + 38 n).
tabsAll="40,126=$start 150,126=$edge 205,126=$edge 272,126=$edge 347,126=$edge"
tabGaps="142,126=$bg 197,126=$bg 263,126=$bg 339,126=$bg 430,110,864,142!~$edge"
tabLabels="46,115,132,137~$ink:20 150,115,190,137~$ink:10 205,115,255,137~$ink:10 \
272,115,330,137~$ink:10 347,115,418,137~$ink:10"
# The header: the start accent, the fallback title "quorvale vesks" (longer than "Echo Quest"), no
# "All games" button.
header="450,93=$start 240,22,272,50~$ink:20 740,65=$band"
row0="40,174=$edge 320,174=$edge 600,174=$edge 310,174=$bg"
# 35 games: 12 rows, 450 units, 68 more than the view: a bar 324 units high, 158..482 at the top.
allList="$row0 40,516=$edge 600,516=$edge 36,541,864,547!~$edge"
barTop="874,170=$edge 874,480=$edge 874,486=$bg"
noBar="870,150,880,545!~$edge"
noDots="36,158,864,540!~$good"
# The message line at y 548 ($noMessage: none): "Getting Amber Ruñ…" ends before x 200; its
# failure, which names the repository, runs past x 300, but not to 560 as a failure that names
# an address does.
getting="36,548,200,566~$warn:20 240,540,900,580!~$warn"
couldnt="300,548,420,566~$warn:20"
couldnt404="560,548,700,566~$warn:20"
# Echo Quest's start screen: found, the main button and strip in its accent, its title in the
# header, "All games" shown, cards where the picker was.
echoStart="62,167=$good 642,505=$echoAccent 450,93=$echoAccent 36,22,200,50~$ink:50 225,22,300,50!~$ink \
740,65=$edge 150,126=$panel 320,212=$panel"
echoDone="44,225=$echoAccent 620,217=$edge 620,271=$edge 620,325=$edge 740,65=$edge"
# Positions of games on the "All games" tab at the top (catalog order, three a row).
amber="170 174" basalt="450 174" cobalt="730 174" dune="170 212" echoQuest="450 212"

winName='Vesk launcher'
if launch picker; then
  xdotool mousemove --window "$wid" 450 10  # nothing lit under the pointer
  # ---- 1: the picker on start ----
  check "start: the window title" within 10 title "Vesk launcher v0.1.0"
  check "start: five tabs, All games in the accent, the others plain" shows $tabsAll $tabGaps $tabLabels $header
  check "start: rows of three, the list cut at y 540, the scroll bar at the top, no built mark" \
    shows $allList $barTop $noDots $noMessage

  # ---- 2: tabs ----
  click 383 126
  check "Arcade: its tab in the accent, three games in one row, no scroll bar" \
    shows 40,126=$edge 347,126=$start $row0 "36,194,864,545!~$edge" $noBar
  click 87 126
  check "All games again: the whole list and its bar" shows $tabsAll $allList $barTop

  # ---- 3: the wheel and the keys scroll by rows of 38 ----
  row0at0=$($pixels digest --window "$wid" 36,158,864,190)
  row1at0=$($pixels digest --window "$wid" 36,196,864,228)
  row2at0=$($pixels digest --window "$wid" 36,234,864,266)
  # The pointer rests between two columns, so that no game is lit.
  wheel 310 300
  check "one notch: the second row is where the first was, the bar moved down by 32" \
    shows "36,158,864,190#$row1at0" 874,185=$bg 874,195=$edge
  wheel 310 300
  check "a second notch stops at the list's end (68): the third row at y 166, the bar at the bottom" \
    shows "36,166,864,198#$row2at0" 874,210=$bg 874,536=$edge
  click 87 126
  check "a tab click takes the list back to its top" shows "36,158,864,190#$row0at0" $barTop
  key End
  check "End: the list's end" shows "36,166,864,198#$row2at0" 874,536=$edge
  # Rows half under the tab row or under the list's bottom edge answer only where they show:
  # the second row now lies at y 128..160, and at the top the eleventh at 538..570.
  click 170 150
  click 450 130
  check "the hidden part of a row scrolled under the tabs picks nothing" \
    stays 2 $noMessage "36,166,864,198#$row2at0"
  key Home
  check "Home: the top again" shows "36,158,864,190#$row0at0" $barTop
  click 170 555
  check "the hidden part of a row under the bottom edge picks nothing" stays 2 $noMessage $barTop

  # ---- 4: the typed filter ----
  xdotool windowfocus --sync "$wid" type 'RUNX'
  check "a filter nothing matches: its box at the right of the tabs, no games, no bar" \
    shows "760,126=$panel" "780,115,860,137~$ink:20" "300,158,864,545!~$edge" "36,190,300,545!~$edge" $noBar
  check "a filter nothing matches: the list says so" shows "36,164,280,186~$dim:20"
  key BackSpace
  # Case and accents are set aside: "RUN" finds Amber Ruñ too, five games in two rows.
  check "Backspace: RUN shows five games, Amber Ruñ among them" \
    shows $row0 40,212=$edge 320,212=$edge 600,212=$bg "36,232,864,545!~$edge" $noBar
  key Escape
  check "Escape: the filter gone, all games again" shows 760,126=$bg $allList $barTop

  # ---- 5: a game with no release ----
  delay tq/amber-run 3000
  click $amber
  check "a pick shows Getting TITLE… while the code host answers" shows $getting
  delay tq/amber-run
  check "no release: Couldn't get… in the message line" shows 20 $couldnt
  check "no release: the picker stays" shows $tabsAll $allList
  check "no release: the picker's window title stays" title "Vesk launcher v0.1.0"

  # ---- 6: two picks, the first answering last: only the second counts ----
  # Dune Rally has no repository on the code host: its failure names the release list's address
  # and 404 Not Found, a line much longer than Amber Ruñ's.
  delay tq/basalt-keep 2000
  click $basalt $dune
  check "the second pick's failure shows: Couldn't get Dune Rally: ADDRESS: 404 Not Found" \
    shows 20 $couldnt404 $tabsAll
  check "the first pick got its release in the end" within 30 asked /tq/basalt-keep/v1.0.0/launcher/launcher.json
  check "the first pick's late manifest loads nothing: the picker and the message stay" \
    stays 2 $tabsAll $allList $couldnt404
  check "still the picker's window title" title "Vesk launcher v0.1.0"

  # ---- 7: a late failure overtaken by a game that loads; the build; back to the picker ----
  delay tq/cobalt-drift 2000
  click $cobalt $echoQuest
  check "Echo Quest loads: its start screen in its accent" shows 20 $echoStart $noMessage
  check "Echo Quest loads: the window title names it" within 10 title "Echo Quest — vesk launcher v0.1.0"
  check "the first pick's missing manifest was asked for" within 30 asked /tq/cobalt-drift/v2.0.0/launcher/launcher.json
  check "its late failure shows nothing: the start screen stays without a message" \
    stays 2 $echoStart $noMessage
  click 749 505
  check "Build my vesk: the done screen" shows 60 $echoDone $noMessage
  check "the build fetched the game's port at its release's tag" asked /tq/echo-quest/archive/v1.2.0.zip
  check "the state records the tag as built" grep -q '"built":"v1.2.0"' "$echoState"
  check "the port's launch script is in the build folder" test -f "$buildRoot/echo-quest/Port (vesk).sh"
  click 799 65
  check "All games: the picker, in the start accent" shows 20 $tabsAll $header $allList
  check "All games: the launcher's window title again" within 10 title "Vesk launcher v0.1.0"
  check "Echo Quest's row carries the built mark, no other row does" \
    shows 330,212=$good "36,158,300,540!~$good" "36,230,864,540!~$good" "600,158,864,540!~$good"

  closes "the launcher"
else
  check "the launcher's window opens" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- 8: the single-game program's update notice --------------------------------------------------
bin=$single winName='vesk installer'
repo=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["repo"])' "$manifest")
fakes=$scratch/fakes args=$scratch/fake.args
fakeTools "$fakes" xdg-open
listAsked() { grep -c "^GET /repos/$repo/releases " "$hostLog"; }
# "v0.2.0 is out: download" is 175 units wide in regular 15, so the button spans x 657..864.
notice="661,65=$edge 860,65=$edge 653,65=$band 868,65=$band 670,55,850,76~$ink:30"
noNotice="600,46,864,84!~$edge 600,46,864,84!~$ink"

# A draft, then v0.2.0: the draft is passed over, v0.2.0 announced.
releases "$repo" "$(published v0.2.0)"
asks=$(listAsked)
if PATH=$fakes:$PATH FAKE_ARGS=$args launch notice; then
  check "a newer release: the notice at the header's right" shows 20 $notice
  check "the update check asked for the manifest's repository" test "$(listAsked)" -gt "$asks"
  click 780 65
  check "a click opens the release's page" \
    within 10 test "$(cat "$args" 2>/dev/null)" = "$(printf '%s\n' xdg-open https://example.invalid/releases/v0.2.0 end)"
  check "the notice stays after the click" shows $notice
  closes "notice run"
else
  check "the window opens (notice)" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# A draft, then the running version: nothing to announce.
releases "$repo" "$(published v0.1.0)"
asks=$(listAsked)
if launch nonotice; then
  check "the update check asked again" within 20 test "$(listAsked)" -gt "$asks"
  check "the running version is the newest: no notice in the header" stays 2 $noNotice
  closes "no-notice run"
else
  check "the window opens (no notice)" false
fi

tally
