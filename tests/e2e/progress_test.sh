#!/usr/bin/env bash
# The progress bar of a real CMake + Ninja build, in a real window on an Xvfb of its own: whether
# the launcher was started from a menu (no TERM) or from a terminal (TERM=xterm-256color), the
# bar's fill moves through several widths while the build runs, not only at its end; and while a
# trickled download runs, through the sources' share of the bar (up to a tenth) first.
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
export SLOWCC_WAIT=0.4
# Two compiles at a time, whatever the core count: the steps then come in pairs, not in one or two
# batches on a machine with many cores (or under a sanitizer, where the rest of the build is slow).
export CMAKE_BUILD_PARALLEL_LEVEL=2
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

for term in unset xterm-256color; do
  root=$scratch/root-$term
  printf '{"root": "%s", "game": "%s"}' "$root" "$game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
  if [ "$term" = unset ]; then env -u TERM "$bin" -build >"$scratch/$term.out" 2>&1 & else TERM=$term "$bin" -build >"$scratch/$term.out" 2>&1 & fi
  vesk=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --all --pid "$vesk" --name "$winName" 2>/dev/null | head -n1)
  check "TERM $term: the window is there" test -n "$wid"
  # The bar's middle row, read until the launch script is there (the build's last step).
  $xwin bar "$wid" 203 36 864 "$accent" "$glow" --until "$root/$name/Stepper (vesk).sh" --for 60 >"$scratch/widths-$term"
  widths=$(sort -un "$scratch/widths-$term" | awk '$1 > 20 && $1 < 800' | wc -l)
  echo "TERM $term: bar widths seen:" $(cat "$scratch/widths-$term")
  check "TERM $term: the bar moves through several widths before the end (saw $widths)" test "$widths" -ge 4
  check "TERM $term: the build is done" test -f "$root/$name/Stepper (vesk).sh"
  check "TERM $term: the setup was told TERM=dumb" grep -q "^terminal: dumb" "$root/logs/$name"-*.log
  closes "TERM $term"
done

# ---- a trickled download: the sources' share of the bar, before the setup's steps ----------------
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

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
