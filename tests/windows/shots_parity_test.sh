#!/usr/bin/env bash
# The Windows program's screen shots under Wine next to the Linux program's, at scale 1: the same
# pictures, the same size and format, and the same pixels except the few texts that differ by
# system (paths, and the note the manifest gives each system), which must still be drawn.
set -u
exe=${VESK_EXE:?} lin=${VESK_LINUX_BIN:?} src=${VESK_SOURCE:?}
: "${WINEPREFIX:?the Wine run sets a scratch WINEPREFIX}"
scratch=$(mktemp -d)
ownPrefixMade=""
cleanup() {
  [ -n "$ownPrefixMade" ] && endPrefix
  rm -rf "$scratch"
}
trap cleanup EXIT
# The pictures follow the display's scale on Windows as they follow the desktop's on Linux: the
# Windows program takes its shots in a prefix of its own at 100 %.
. "$src/tests/windows/own_prefix.sh"
pixels="python3 $src/tests/e2e/pixels.py"
source "$src/tests/e2e/check_lib.sh"
source "$src/tests/e2e/palette.sh"

(
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config TMPDIR=$scratch/tmp
  unset DISPLAY WAYLAND_DISPLAY GDK_SCALE QT_SCALE_FACTOR
  mkdir -p "$HOME" "$TMPDIR"
  timeout 60 "$lin" -shots "$scratch/linux" && "${lin%/*}/vesk-scenes" >"$scratch/scenes"
) >"$scratch/linux.out" 2>&1
check "the Linux program takes its shots" test $? -eq 0
ownPrefix "$scratch/wine" 96 && ownPrefixMade=1
check "a prefix at 100 %" test -n "$ownPrefixMade"
# Wine sees the Linux root as drive Z:.
timeout 120 wine "$exe" -shots "Z:$scratch/windows" >"$scratch/windows.out" 2>&1
check "vesk.exe takes its shots under Wine" test $? -eq 0
names() { (cd "$1" 2>/dev/null && ls | tr '\n' ' '); }
check "the same pictures" test "$(names "$scratch/windows")" = "$(names "$scratch/linux")"
check "one picture for each scene of the series" test "$(ls "$scratch/linux" 2>/dev/null | wc -l)" -eq "$(cat "$scratch/scenes")"

# The texts that differ by system: on the start screens the game's folder, the build folder and
# the note; on the done screen the "Built in" line; in the folder chooser the folder's path. Each is left out of the comparison but must
# hold text in both pictures.
game=56,186,660,212 build=56,292,660,316 note=32,370,868,445 built=36,152,600,176 path=44,182,734,212
for n in $(cd "$scratch/linux" 2>/dev/null && ls | sed -n 's/^screen-\([0-9]*\)\.png$/\1/p'); do
  a=$scratch/linux/screen-$n.png b=$scratch/windows/screen-$n.png
  case $n in
    0 | 1) skip=(--skip $build --skip $note); [ "$n" = 0 ] && skip+=(--skip $game) ;;
    4) skip=(--skip $built) ;;
    6) skip=(--skip $path) ;;
    *) skip=() ;;
  esac
  # Font hinting may round a glyph's edge differently: a pixel off by a little, or a few hundred
  # (a thousandth of the picture) off by more, is let pass. A missing control is thousands.
  check "screen-$n: equal pixels outside the system's own texts" \
    $pixels compare "$a" "$b" "${skip[@]}" --within 16 --allow 500
  for ((i = 1; i < ${#skip[@]}; i += 2)); do
    for f in "$a" "$b"; do
      check "screen-$n: text in ${skip[i]} of ${f#$scratch/}" $pixels check --png "$f" "${skip[i]}~$dim:20"
    done
  done
done

tally "shots parity"
