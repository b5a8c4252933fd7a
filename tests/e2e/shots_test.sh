#!/usr/bin/env bash
# The real binary with -shots and no display at all: one PNG per sample scene of the shipped
# manifest, their format and size at scale 1 and 2, and the key pixels of every scene; and the
# all-games launcher's one picture, its picker.
set -u
bin=${VESK_BIN:?} allgames=${VESK_ALLGAMES_BIN:?} src=${VESK_SOURCE:?} manifest=${VESK_BUILD_MANIFEST:?}
source "$(dirname "$0")/headless_lib.sh"
source "$src/tests/e2e/palette.sh"
source "$src/tests/e2e/screens.sh"  # the manifest's accent, and accentGlow the progress bar's highlight
pixels="python3 $src/tests/e2e/pixels.py"

# How many pictures the series takes, from the screen table, and their names as ls lists them.
shots=$("${VESK_SCENES:?}") choiceShots=$("${VESK_CHOICES_SCENES:?}")
pictures() { local n; for ((n = 0; n < $1; n++)); do printf 'screen-%d.png\n' "$n"; done | sort | tr '\n' ' '; }

# A folder that does not exist yet (with its parents) and a stale picture that must be replaced.
out=$scratch/shots/one/two
timeout 60 "$bin" -shots "$out" >"$scratch/stdout" 2>"$scratch/stderr"; rc=$?
check "-shots exits 0" test $rc -eq 0
check "nothing on stderr" test ! -s "$scratch/stderr"
check "exactly $shots pictures, screen-0 on" test "$(cd "$out" 2>/dev/null && ls | tr '\n' ' ')" = "$(pictures "$shots")"
for ((n = 0; n < shots; n++)); do
  check "screen-$n.png is 900x580, 8-bit truecolour without alpha, not interlaced" \
    test "$($pixels png-info "$out/screen-$n.png" 2>&1)" = "900 580 8 2 0"
done

# Every scene has the frame: the header band, the accent strip at y 92..96, the body below it.
frame="10,10=$band 450,91=$band 450,93=$accent 880,95=$accent 450,100=$bg"
scene() {  # scene N NAME CHECK...: the frame's checks and the scene's own on screen-N.png
  local n=$1 name=$2; shift 2
  check "screen-$n ($name)" $pixels check --png "$out/screen-$n.png" $frame "$@"
}
scene 0 "start, found" 62,167=$good 450,230=$panel 642,505=$accent "56,190,600,204~$dim:20" \
  "636,480,862,530~$white:30"
scene 1 "start, not found" 62,167=$warn 642,505=$panel
scene 2 "work, details hidden" 600,203=$panel 200,203=$accent 115,203=$accentGlow 600,400=$bg 44,538=$edge \
  "36,120,400,150~$ink:50"
scene 3 "work, details shown" 600,203=$panel 200,203=$accent 600,450=$logpanel 44,262=$logpanel \
  "52,268,560,400~$dim:50" 44,538=$edge
scene 4 "done" 44,225=$accent 44,297=$accent 44,369=$bg 620,217=$edge 620,271=$edge 620,325=$edge \
  "36,120,300,150~$ink:50"
scene 5 "fail" "36,120,300,150~$bad:50" 600,470=$logpanel 672,538=$accent 216,538=$edge 44,538=$edge
# Four folders in the list's panel rows, the rest of the list empty, Choose in the accent.
scene 6 "folder chooser" 40,240=$panel 40,330=$panel 40,360=$bg 664,506=$accent 40,520=$edge \
  "48,186,700,210~$ink:50" "50,230,400,340~$ink:50"
# The found scene's sample game: the manifest's first file, made in the temporary folder's library.
sample=$(python3 -c 'import json,sys; g=json.load(open(sys.argv[1]))["game"]; print(g["steam"] + "/" + g["files"][0].split("|")[0])' "$manifest")
check "the sample game is made under TMPDIR" test -f "$TMPDIR/SteamLibrary/steamapps/common/$sample"

# A second run over the same folder overwrites the pictures (a stale one is replaced whole).
printf 'not a picture' >"$out/screen-0.png"
timeout 60 "$bin" -shots "$out" >/dev/null 2>&1; rc=$?
check "a second run exits 0" test $rc -eq 0
check "an existing picture is overwritten" test "$($pixels png-info "$out/screen-0.png" 2>&1)" = "900 580 8 2 0"

# A link in the folder is replaced by the picture, never written through; what it points at stays.
out5=$scratch/linked
mkdir -p "$out5"
printf 'keep me' >"$scratch/victim.txt"
ln -s "$scratch/victim.txt" "$out5/screen-0.png"
timeout 60 "$bin" -shots "$out5" >/dev/null 2>&1; rc=$?
check "a link in the folder: exits 0 (was $rc)" test $rc -eq 0
check "a link in the folder: its target is untouched" test "$(cat "$scratch/victim.txt")" = "keep me"
check "a link in the folder: replaced by the picture" \
  test ! -L "$out5/screen-0.png" -a "$($pixels png-info "$out5/screen-0.png" 2>&1)" = "900 580 8 2 0"

# Pictures that cannot be written: named on stderr with the reason, status 1, and never a
# truncated picture or a temporary file left behind. A file size limit stands for a full disk.
out6=$scratch/limited
# 35 KiB: the simpler scenes fit (about 27 and 32 KiB), the others (40 KiB and more) do not.
(trap '' XFSZ; ulimit -f 35; exec timeout 60 "$bin" -shots "$out6") >/dev/null 2>"$scratch/stderr6"; rc=$?
check "over the file size limit: status 1 (was $rc)" test $rc -eq 1
check "over the file size limit: stderr names the pictures and why" \
  grep -qE '^  screen-3\.png: .*File too large$' "$scratch/stderr6"
check "over the file size limit: a failed picture is missing, not truncated" test ! -e "$out6/screen-3.png"
check "over the file size limit: no temporary file is left" \
  test -z "$(ls -A "$out6" 2>/dev/null | grep -vxE 'screen-[0-9]+\.png')"
for f in "$out6"/*; do
  [ -e "$f" ] || continue
  check "over the file size limit: $(basename "$f") is a whole picture" \
    test "$($pixels png-info "$f" 2>&1)" = "900 580 8 2 0"
done
printf 'a file' >"$scratch/notafolder"
timeout 60 "$bin" -shots "$scratch/notafolder" >/dev/null 2>"$scratch/stderr7"; rc=$?
check "a file in the folder's place: status 1 (was $rc)" test $rc -eq 1
check "a file in the folder's place: all $shots pictures named" \
  test "$(grep -cE '^  screen-[0-9]+\.png: ' "$scratch/stderr7")" -eq "$shots"
check "a file in the folder's place: the file is untouched" test "$(cat "$scratch/notafolder")" = "a file"

# At scale 2 the pictures are in device pixels: twice the window in each direction.
out2=$scratch/shots2
GDK_SCALE=2 timeout 60 "$bin" -shots "$out2" >/dev/null 2>&1; rc=$?
check "-shots at GDK_SCALE=2 exits 0" test $rc -eq 0
check "$shots pictures at scale 2" test "$(ls "$out2" 2>/dev/null | wc -l)" -eq "$shots"
for ((n = 0; n < shots; n++)); do
  check "screen-$n.png at scale 2 is 1800x1160" test "$($pixels png-info "$out2/screen-$n.png" 2>&1)" = "1800 1160 8 2 0"
done
check "screen-0 at scale 2" $pixels check --png "$out2/screen-0.png" --scale 2 $frame 62,167=$good 642,505=$accent
check "screen-4 at scale 2" $pixels check --png "$out2/screen-4.png" --scale 2 $frame 44,225=$accent 44,297=$accent

# A program built with a manifest of its own: optional components make one more picture, the
# choose screen with the first, fifth and ninth ticked, before the folder chooser's; a requirement in a subfolder is not made,
# so the first picture reports the game as not found.
choices=${VESK_CHOICES_BIN:?}
cmf=$src/tests/fixtures/e2e/choices-launcher.json
caccent=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["accent"].lstrip("#"))' "$cmf")
cframe="10,10=$band 450,93=$caccent 450,100=$bg"
for k in 1 2; do
  outc=$scratch/choices$k
  GDK_SCALE=$k timeout 60 "$choices" -shots "$outc" >/dev/null 2>&1; rc=$?
  check "choices program at scale $k exits 0" test $rc -eq 0
  check "$choiceShots pictures at scale $k, one more than without choices" \
    test "$(cd "$outc" 2>/dev/null && ls | tr '\n' ' ')" = "$(pictures "$choiceShots")" -a "$choiceShots" -eq $((shots + 1))
  check "choices screen-0 at scale $k: not found" $pixels check --png "$outc/screen-0.png" --scale $k $cframe 62,167=$warn
  # Tick boxes: cards 36 + 277 * column, 180 + 64 * row; the box's lower left corner.
  check "choices screen-6 at scale $k: every fourth choice ticked" $pixels check --png "$outc/screen-6.png" --scale $k \
    $cframe 54,216=$caccent 331,216=$edge 331,280=$caccent 608,344=$caccent 54,408=$edge 700,540=$caccent
done
check "choices pictures at scale 2 are 1800x1160" test "$($pixels png-info "$scratch/choices2/screen-6.png" 2>&1)" = "1800 1160 8 2 0"

# The all-games launcher has one scene, the picker over its catalog (35 games, the test catalog):
# five tabs with "All games" in the start accent, rows of three cut at y 540, the scroll bar.
start=d0342c
picker="450,93=$start 40,126=$start 150,126=$edge 142,126=$bg 430,110,864,142!~$edge 740,65=$band \
40,174=$edge 320,174=$edge 600,174=$edge 310,174=$bg 40,516=$edge 36,541,864,547!~$edge \
874,170=$edge 874,480=$edge 874,486=$bg 36,158,864,540!~$good 36,540,900,580!~$warn"
out3=$scratch/shots3
timeout 60 "$allgames" -shots "$out3" >/dev/null 2>"$scratch/stderr3"; rc=$?
check "all-games -shots exits 0" test $rc -eq 0
check "all-games: nothing on stderr" test ! -s "$scratch/stderr3"
check "all-games: exactly one picture, screen-0" test "$(cd "$out3" 2>/dev/null && ls | tr '\n' ' ')" = "screen-0.png "
check "all-games: screen-0.png is 900x580, 8-bit truecolour without alpha, not interlaced" \
  test "$($pixels png-info "$out3/screen-0.png" 2>&1)" = "900 580 8 2 0"
check "all-games: the picker" $pixels check --png "$out3/screen-0.png" $picker
out4=$scratch/shots4
GDK_SCALE=2 timeout 60 "$allgames" -shots "$out4" >/dev/null 2>&1; rc=$?
check "all-games -shots at GDK_SCALE=2: one picture of 1800x1160" \
  test "$rc $(ls "$out4" 2>/dev/null | tr '\n' ' ')$($pixels png-info "$out4/screen-0.png" 2>&1)" = "0 screen-0.png 1800 1160 8 2 0"
check "all-games: the picker at scale 2" $pixels check --png "$out4/screen-0.png" --scale 2 $picker

tally
