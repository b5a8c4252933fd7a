#!/usr/bin/env bash
# The progress bar of a real CMake + Ninja build, in a real window on an Xvfb of its own: whether
# the launcher was started from a menu (no TERM) or from a terminal (TERM=xterm-256color), the
# bar's fill moves through several widths while the build runs, not only at its end. So it does
# for the same project built by CMake's Makefile generator with two jobs, which prints no counted
# steps, only percentages; and while a trickled download runs, through the sources' share of the
# bar (up to a tenth) first.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"
xwin="$py $src/tests/e2e/xwin.py"
for need in cmake ninja cc; do
  command -v "$need" >/dev/null || { echo "FAIL: $need is not installed (./dev test installs it)" >&2; exit 1; }
done

source "$src/tools/sample_host.sh"
startSampleHost "$tools" "$manifest" "$commit" "$scratch"
host=$sampleHostPid
name=$sampleRepoName
# The port is the C project: 25 Ninja steps, each compile waiting a little.
cp -r "$src/tests/fixtures/pipeline/quorvale/stepper/main/." "$samplePortDir/"
export SLOWCC_WAIT=0.1
game=$scratch/game
mkdir -p "$game" "$XDG_CONFIG_HOME/vesk-launcher"
touch "$game/$sampleGameFile"
# The bar's colours: the manifest's accent and its moving highlight (+50).
read -r accent glow < <(python3 -c '
import json, sys
v = int(json.load(open(sys.argv[1]))["accent"].lstrip("#"), 16)
c = [(v >> s) & 255 for s in (16, 8, 0)]
print(*("%02x%02x%02x" % tuple(min(x + d, 255) for x in c) for d in (0, 50)))
' "$manifest")

for term in unset xterm-256color make; do
  root=$scratch/root-$term
  export SLOWCC_TICKETS=$scratch/tickets-$term
  tickets=$SLOWCC_TICKETS
  mkdir -p "$tickets"
  printf '{"root": "%s", "game": "%s"}' "$root" "$game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
  case $term in
    unset) env -u TERM "$bin" -build >"$scratch/$term.out" 2>&1 & ;;
    make) STEPPER_MAKE=1 "$bin" -build >"$scratch/$term.out" 2>&1 & ;;
    *) TERM=$term "$bin" -build >"$scratch/$term.out" 2>&1 & ;;
  esac
  vesk=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --all --pid "$vesk" --name "$winName" 2>/dev/null | head -n1)
  check "TERM $term: the window is there" test -n "$wid"
  # The bar's middle row, read until the launch script is there (the build's last step). Each
  # compile waits for a ticket, handed out once the bar has shown something new since the last
  # one (or, where a compile ends with no new step line, a moment later): however many cores
  # the machine has and however busy it is, the build cannot outrun the eye that watches it.
  script="$root/$name/Stepper (vesk).sh" widthsFile=$scratch/widths-$term
  : >"$widthsFile"
  $xwin bar "$wid" 203 36 864 "$accent" "$glow" --until "$script" --for 120 >"$widthsFile" &
  reader=$!
  n=0
  while [ ! -e "$script" ] && kill -0 "$reader" 2>/dev/null; do
    seen=$(wc -l <"$widthsFile")
    touch "$tickets/ticket.$n"
    n=$((n + 1))
    within 2 sh -c '[ "$(wc -l <"$1")" -gt "$2" ] || [ -e "$3" ]' _ "$widthsFile" "$seen" "$script" || true
  done
  wait "$reader"
  widths=$(sort -un "$widthsFile" | awk '$1 > 20 && $1 < 800' | wc -l)
  echo "TERM $term: bar widths seen:" $(cat "$scratch/widths-$term")
  check "TERM $term: the bar moves through several widths before the end (saw $widths)" test "$widths" -ge 4
  check "TERM $term: the build is done" test -f "$root/$name/Stepper (vesk).sh"
  check "TERM $term: the setup was told TERM=dumb" grep -q "^terminal: dumb" "$root/logs/$name"-*.log
  closes "TERM $term"
done

# ---- a trickled download: the sources' share of the bar, before the setup's steps ----------------
unset SLOWCC_TICKETS  # this build goes at the host's pace
# It stalls once half-way, the connection held open: asked again from there, the build goes on to
# its end without a click.
head -c 1000000 /dev/urandom >"$samplePortDir/noise.bin"
export VESK_CODE_HOST="$VESK_CODE_HOST/~slow=4/~etag=1/~stall=500000/~stalls=1"  # 1 KiB every 4 ms: about 4 s
export VESK_STALL_MS=1000
root=$scratch/root-trickle
printf '{"root": "%s", "game": "%s"}' "$root" "$game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
"$bin" -build >"$scratch/trickle.out" 2>&1 &
vesk=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --all --pid "$vesk" --name "$winName" 2>/dev/null | head -n1)
check "trickle: the window is there" test -n "$wid"
$xwin bar "$wid" 203 36 864 "$accent" "$glow" --until "$root/$name/Stepper (vesk).sh" --for 60 >"$scratch/widths-trickle"
# 2 % of the bar is 16.6 pixels, the sources' tenth 82.8.
early=$(sort -un "$scratch/widths-trickle" | awk '$1 > 17 && $1 <= 83' | wc -l)
echo "trickle: bar widths seen:" $(cat "$scratch/widths-trickle")
check "trickle: the bar moves through the sources' share (saw $early widths)" test "$early" -ge 3
check "trickle: the build is done" test -f "$root/$name/Stepper (vesk).sh"
check "trickle: the stall was asked again from where it stopped" \
  grep -qF "no data from the code host; asking again from 500 kB (try 2 of 3)" \
  "$root/logs/$name"-*.log
closes "trickle"

tally
