#!/usr/bin/env bash
# What a screen reader costs the window at rest: vesk on its start screen on an Xvfb of its own
# with a private session and accessibility bus, its CPU time over SECONDS without a reader, then
# with an AT-SPI client (pyatspi) that has read the whole tree once and stays attached.
#   Usage: bench/reader.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-10}
build=${VESK_TOOLS:-build}
[ -f "$build/build.ninja" ] && cmake --build "$build" --target vesk vesk-codehost
py=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench-reader.XXXXXX")
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus") XDG_RUNTIME_DIR=$work/run
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
manifest=$(cache VESK_MANIFEST) commit=$(cache VESK_COMMIT)
source tools/sample_host.sh
startSampleHost "$build" "$manifest" "$commit" "$work"
pids+=("$sampleHostPid")
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME/game" "$XDG_CONFIG_HOME/vesk-launcher" "$TMPDIR"
touch "$HOME/game/$sampleGameFile"
printf '{"root": "%s", "game": "%s"}' "$HOME/vesk" "$HOME/game" >"$XDG_CONFIG_HOME/vesk-launcher/$sampleRepoName.json"

# cpu PID: its user + system time in clock ticks.
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
rest() {
  local a b
  a=$(cpu "$1"); sleep "$secs"; b=$(cpu "$1")
  awk -v t=$((b - a)) -v hz="$hz" -v s="$secs" 'BEGIN {printf "%.2f %% of a core (%d ticks of 1/%d s in %d s)\n", 100 * t / hz / s, t, hz, s}'
}
"$build/vesk" >"$work/vesk.out" 2>&1 &
vesk=$!
pids+=($vesk)
xdotool search --sync --onlyvisible --pid "$vesk" --name "vesk installer" >/dev/null
sleep 2
echo "at rest, no reader:     $(rest "$vesk")"
"$py" -c '
import sys, time, gi
gi.require_version("Atspi", "2.0")
import pyatspi
d = pyatspi.Registry.getDesktop(0)
for _ in range(200):
    apps = [d.getChildAtIndex(i) for i in range(d.childCount)]
    apps = [a for a in apps if a is not None and a.name == "vesk"]
    if apps and apps[0].getChildAtIndex(0).childCount > 0:
        break
    time.sleep(0.05)
f = apps[0].getChildAtIndex(0)
print("reader read", f.childCount, "things", flush=True)
time.sleep(3600)
' &
pids+=($!)
sleep 3
echo "at rest, reader attached: $(rest "$vesk")"
