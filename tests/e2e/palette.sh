# Sourced by the tests that read pixels back: the screens' colours, read from where the program
# has them (src/draw/draw.h, src/screens/screens.h), as shell variables of the same names, each
# rrggbb: $bg, $panel, $ink, $headerBand, ... The test sets src (the source tree) first.
eval "$(sed -n 's/^inline constexpr Rgba \([A-Za-z]*\) = rgb(0x\([0-9a-fA-F]\{6\}\));.*$/\1=\2/p' \
  "$src/src/draw/draw.h" "$src/src/screens/screens.h")"
for need in bg panel edge ink dim good warn bad white headerBand logPanel; do
  [ -n "${!need:-}" ] || { echo "FAIL: the colour $need is not in draw.h or screens.h" >&2; exit 1; }
done
# lit RRGGBB D: the colour with D added to red, green and blue, each held within 0..255, as
# lighten() does (a hovered button: +24; the progress bar's highlight: +50).
lit() {
  local v=$((16#$1)) d=$2 out="" s c
  for s in 16 8 0; do
    c=$(((v >> s & 255) + d)); ((c > 255)) && c=255; ((c < 0)) && c=0
    out+=$(printf '%02x' "$c")
  done
  echo "$out"
}
band=$headerBand logpanel=$logPanel edgeLit=$(lit "$edge" 24)
