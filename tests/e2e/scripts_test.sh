#!/usr/bin/env bash
# The real binary's start screen (-shots, no display) with the home folder named in other
# scripts: two names of one length in a script must not look alike (as rows of boxes would),
# and a right-to-left word must read right to left. Needs fonts-noto-cjk and fonts-noto-core.
set -u
bin=${VESK_BIN:?} src=${VESK_SOURCE:?}
source "$(dirname "$0")/headless_lib.sh"
pixels="python3 $src/tests/e2e/pixels.py"
# The build folder's line on the start screen (screen-0), window units: it shows the home.
row=56,288,660,316

# shot NAME: the digest of the build folder's line with HOME named NAME.
shot() {
  local home=$scratch/homes/$1 out=$scratch/shots/$RANDOM$RANDOM
  mkdir -p "$home"
  HOME=$home timeout 60 "$bin" -shots "$out" >/dev/null 2>"$scratch/stderr" || {
    echo "-shots failed for $1: $(cat "$scratch/stderr")" >&2
    return 1
  }
  $pixels digest --png "$out/screen-0.png" $row
}

# SCRIPT A B: two names of the same length.
while read -r script a b; do
  da=$(shot "$a") db=$(shot "$b")
  check "$script: $a and $b drawn apart" test -n "$da" -a -n "$db" -a "$da" != "$db"
done <<'NAMES'
Japanese ゲーム ひらが
Chinese 游戏 中文
Korean 게임 한국
Greek Παιχνίδι Ελληνικά
Cyrillic Игры Папа
Arabic العربية ألعابنا
Hebrew משחקים ישראלי
NAMES

# Arabic letters apart (so that no joining changes their shapes): drawn right to left, they look
# like the same letters reversed under a left-to-right override, and unlike them unreversed.
lro=$'\u202d' pdf=$'\u202c'
word="ب ت ث" reversed="ث ت ب"
rtl=$(shot "$word") over=$(shot "$lro$reversed$pdf") ltr=$(shot "$lro$word$pdf")
check "an Arabic folder reads right to left" test -n "$rtl" -a "$rtl" = "$over"
check "and not left to right" test -n "$ltr" -a "$rtl" != "$ltr"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
