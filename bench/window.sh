#!/usr/bin/env bash
# What the window costs, on an Xvfb of its own, measured from outside the programs: the real vesk
# on its start screen at rest and on its work screen during a real build (a loopback code host, a
# sample setup that prints step lines for half a minute), next to a GTK3 window with a progress
# bar pulsing 30 times a second and the same window at rest (bench/gtk_bar.py), the window shell
# alone (one frame then ticks; one frame then rests; a frame every tick) and a plain SDL2 window
# with SDL's defaults presenting every tick. Prints time to first frame, the program's and the X
# server's CPU share, and peak memory in one table, then vesk's work screen and start screen over
# the GTK3 rows.
#   Usage: bench/window.sh [SECONDS] [STARTS]
set -euo pipefail
cd "$(dirname "$0")/.."

secs=${1:-10}    # the CPU span of each row
starts=${2:-5}   # cold starts timed for the first-frame column
settle=2         # seconds between the first frame and the CPU span
build=${VESK_TOOLS:-build}
[ -f "$build/build.ninja" ] && cmake --build "$build" --target vesk vesk-window vesk-codehost
for f in vesk vesk-window vesk-codehost; do
  [ -x "$build/$f" ] || { echo "bench/window: $build/$f is missing; build it first (./dev bench window does)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "bench/window: Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
# python3-xlib is a Debian package: it is found by the system's interpreter.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import Xlib' 2>/dev/null || { echo "bench/window: python3-xlib is missing (./dev bench installs it)" >&2; exit 1; }
probe="$py bench/window_probe.py"
"$py" -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null ||
  { echo "bench/window: GTK3 for Python is missing (python3-gi, gir1.2-gtk-3.0: ./dev bench installs them)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench-window.XXXXXX")
xvfb_pid="" sampleHostPid=""
cleanup() {
  [ -n "$sampleHostPid" ] && kill "$sampleHostPid" 2>/dev/null && wait "$sampleHostPid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "bench/window: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY GDK_SCALE QT_SCALE_FACTOR

# The sample port from a loopback code host, its setup swapped for one that prints slowly; a
# scratch home whose state names a game folder that is there, so vesk opens on its start screen
# and -build starts at once.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
manifest=$(cache VESK_MANIFEST) commit=$(cache VESK_COMMIT)
source tools/sample_host.sh
startSampleHost "$build" "$manifest" "$commit" "$work"
repo=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["repo"])' "$manifest")
cp bench/slow_setup.sh "$work/hostroot/$repo/$commit/setup.sh"
export VESK_API_HOST=$VESK_CODE_HOST VESK_RAW_HOST=$VESK_CODE_HOST
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export TMPDIR=$work/tmp WINEPREFIX=$work/wine
mkdir -p "$HOME/game" "$XDG_CONFIG_HOME/vesk-launcher" "$TMPDIR"
touch "$HOME/game/$sampleGameFile"
printf '{"root": "%s", "game": "%s"}' "$HOME/vesk" "$HOME/game" >"$XDG_CONFIG_HOME/vesk-launcher/$sampleRepoName.json"

# The pixel each program shows at (10, 10) once its first frame is up: vesk's header band, and
# the gradient of vesk-window's test frame.
vesk_px=10,10=0b0e14 tool_px=10,10=020440 gtk_px=10,10=204060
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# firstFrame ROW PIXEL GRACE PROGRAM...: STARTS cold starts; the first frame as "median (min-max)",
# the medians of the time on a CPU and waiting for one until then, and the slowest poll period.
declare -A first onCpu runQ firstPoll
median() { sort -g | awk '{v[NR] = $1} END {printf "%.0f", v[int((NR + 1) / 2)]}'; }
firstFrame() {
  local row=$1 px=$2 grace=$3; shift 3
  local i out times=() cpus=() waits=() polls=()
  for ((i = 0; i < starts; i++)); do
    out=$($probe --pixel "$px" --grace "$grace" -- "$@")
    times+=("$(field first_frame_ms "$out")")
    cpus+=("$(field oncpu_ms "$out")")
    waits+=("$(field runq_ms "$out")")
    polls+=("$(field poll_ms "$out")")
  done
  first[$row]=$(printf '%s\n' "${times[@]}" | sort -g | awk '{v[NR] = $1} END {printf "%.0f (%.0f-%.0f)", v[int((NR + 1) / 2)], v[1], v[NR]}')
  onCpu[$row]=$(printf '%s\n' "${cpus[@]}" | median)
  runQ[$row]=$(printf '%s\n' "${waits[@]}" | median)
  firstPoll[$row]=$(printf '%s\n' "${polls[@]}" | sort -g | tail -n1)
}

# span ROW PIXEL GRACE PROGRAM...: one run with the CPU span; the figures line kept for the table.
declare -A spans
span() {
  local row=$1 px=$2 grace=$3; shift 3
  spans[$row]=$($probe --pixel "$px" --xserver "$xvfb_pid" --settle "$settle" --seconds "$secs" --grace "$grace" -- "$@")
}

tool="$build/vesk-window"
toolSecs=$((settle + secs + 2))  # the tool ends by itself after its own span
load() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg)$(sed -n 's/^some avg10=\([^ ]*\).*/, CPU pressure (some, 10 s) \1%/p' /proc/pressure/cpu 2>/dev/null)"; }
echo "display $DISPLAY (Xvfb 1920x1080x24), code host $VESK_CODE_HOST; ${secs}s CPU span per row, $starts cold starts per first-frame figure"
echo "machine: $(nproc) CPUs; at the start: $(load)"
firstFrame start "$vesk_px" 0 "$build/vesk"
firstFrame idle "$tool_px" 4 "$tool" --mode idle --seconds 2
firstFrame bare "$tool_px" 4 "$tool" --mode bare --seconds 2
span start "$vesk_px" 0 "$build/vesk"
span work "$vesk_px" 0 "$build/vesk" -build
span gtkbar "$gtk_px" 0 "$py" bench/gtk_bar.py --pulse
span gtkrest "$gtk_px" 0 "$py" bench/gtk_bar.py --rest
span idle "$tool_px" 5 "$tool" --mode idle --seconds "$toolSecs"
span rest "$tool_px" 5 "$tool" --mode rest --seconds "$toolSecs"
span every "$tool_px" 5 "$tool" --mode every --seconds "$toolSecs"
span bare "$tool_px" 5 "$tool" --mode bare --seconds "$toolSecs"

# The work row is only a work row when the build was still running at the end of the span.
logs=("$HOME"/vesk/logs/*.log)
steps=$(grep -c "^\[[0-9]*/60\]" "${logs[0]}" 2>/dev/null || true)

printf '\n%-44s %-16s %6s %6s %7s %8s %8s %8s  %s\n' "" "first frame ms" "on cpu" "runq" "mapped" "cpu" "X cpu" "VmHWM" "exit"
printf '%-44s %-16s %6s %6s %7s %8s %8s %8s\n' "" "median (min-max)" "ms" "ms" "ms" "% core" "% core" "MB"
row() {  # row NAME KEY
  local s=${spans[$2]} f c q
  f=${first[$2]:-"$(field first_frame_ms "$s" | awk '{printf "%.0f (1 run)", $1}')"}
  c=${onCpu[$2]:-"$(field oncpu_ms "$s" | awk '{printf "%.0f", $1}')"}
  q=${runQ[$2]:-"$(field runq_ms "$s" | awk '{printf "%.0f", $1}')"}
  printf '%-44s %-16s %6s %6s %7.0f %8.2f %8.2f %8.1f  %s\n' "$1" "$f" "$c" "$q" "$(field mapped_ms "$s")" \
    "$(field cpu_pct "$s")" "$(field xserver_cpu_pct "$s")" "$(awk -v k="$(field vmhwm_kb "$s")" 'BEGIN { print k / 1024 }')" \
    "$(field exit "$s")"
}
echo "our program"
row "  vesk, start screen at rest" start
row "  vesk -build, work screen, bar moving" work
echo "the GTK3 peer (python3-gi)"
row "  GTK3 progress bar pulsing 30/s" gtkbar
row "  GTK3 window at rest" gtkrest
echo "the floor"
row "  window shell, one frame then ticks (idle)" idle
row "  window shell, one frame then rests (rest)" rest
row "  window shell, a frame every tick (every)" every
row "  bare SDL2 window, SDL defaults, every tick" bare

# Our program over its GTK3 peer in the same run: below 1 is less CPU than GTK's.
ratio() { awk -v a="$(field cpu_pct "${spans[$1]}")" -v b="$(field cpu_pct "${spans[$2]}")" \
  'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "- (the GTK3 row used no measurable CPU)" }'; }
echo
echo "vesk work screen / GTK3 progress bar: $(ratio work gtkbar) (CPU % of a core, goal <= 1)"
echo "vesk start screen / GTK3 window at rest: $(ratio start gtkrest)"
echo
echo "machine at the end: $(load)"
echo "targets: work screen <= 2% of a core and <= the GTK3 bar, start screen at rest <= 0.2%, VmHWM <= 32 MB,"
echo "  first frame < 200 ms"
echo "cpu: utime+stime of the process (all its threads, not its children) from /proc/PID/stat over ${secs}s,"
echo "  starting ${settle}s after the first frame; resolution 1/$(getconf CLK_TCK) s of CPU = $(awk -v s="$secs" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", 100 / hz / s }')% over the span. X cpu: the Xvfb process over the same span."
echo "first frame: from just before fork+exec to the first time the window's pixel (10,10) reads as the"
echo "  program's first frame through the X server (python3-xlib GetImage every 2 ms; resolution: the mean"
echo "  poll period, at worst $(printf '%s\n' "${firstPoll[@]}" | sort -g | tail -n1) ms). on cpu / runq: until then, the program's time on a CPU and"
echo "  waiting in a run queue for one (/proc/PID/task/*/schedstat); the rest is sleep (the first tick) and"
echo "  waits on the X server. mapped: when the window became viewable. VmHWM: /proc/PID/status at the span's end."
echo "work row: $steps of the sample setup's 60 step lines were in the build log when vesk was closed (the build ran throughout)"
echo "idle/rest/every: the window shell of src/window alone; bare: SDL's default renderer (OpenGL through Mesa),"
echo "  whose first window is mapped and then replaced by one for OpenGL (mapped is the first one's)"
