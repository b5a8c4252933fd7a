#!/usr/bin/env bash
# vesk.exe under Wine with the profile C:\users\Jürgen 日本 (the run's user): the start screen's
# build folder line takes its 日本 from the face in the Fonts folder under the name Windows gives
# Microsoft YaHei, msyh.ttc. Without it the line has boxes; with a CJK face it does not, and with
# another CJK face in its place the letters change with it. In a prefix of its own at 100 %, so
# that the run's prefix keeps its Fonts folder. VESK_KEEP_SHOTS=DIR keeps the three start screens
# there to look at.
set -u
exe=${VESK_EXE:?} src=${VESK_SOURCE:?}
: "${WINEPREFIX:?the Wine run sets a scratch WINEPREFIX}"
scratch=$(mktemp -d)
ownPrefixMade=""
cleanup() {
  [ -n "$ownPrefixMade" ] && endPrefix
  rm -rf "$scratch"
}
trap cleanup EXIT
. "$src/tests/windows/own_prefix.sh"
pixels="python3 $src/tests/e2e/pixels.py"
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name" >&2; fi
}
sans=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
serif=/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc
check "fonts-noto-cjk is installed" test -f "$sans" -a -f "$serif"
check "the profile's name has CJK letters ($USER)" eval '[[ $USER == *日本* ]]'
ownPrefix "$scratch/wine" 96 && ownPrefixMade=1
check "a prefix at 100 %" test -n "$ownPrefixMade"
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
rm -f "$fonts/msyh.ttc"

# shot NAME: the digest of the build folder's line (window units) on the start screen.
shot() {
  local out=$scratch/$1
  timeout 120 wine "$exe" -shots "Z:$out" >"$scratch/$1.out" 2>&1 || {
    echo "shots ($1) failed: $(head -c 300 "$scratch/$1.out")" >&2
    return 1
  }
  [ -n "${VESK_KEEP_SHOTS:-}" ] && cp "$out/screen-0.png" "$VESK_KEEP_SHOTS/fonts-$1.png"
  $pixels digest --png "$out/screen-0.png" 56,288,660,316
}
none=$(shot none)
cp "$sans" "$fonts/msyh.ttc"
withSans=$(shot sans)
cp "$serif" "$fonts/msyh.ttc"
withSerif=$(shot serif)
check "the start screen is taken each time" test -n "$none" -a -n "$withSans" -a -n "$withSerif"
check "a CJK face in the Fonts folder draws the profile's letters" test "$withSans" != "$none"
check "they are that face's letters" test "$withSerif" != "$withSans" -a "$withSerif" != "$none"

echo "fonts: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
