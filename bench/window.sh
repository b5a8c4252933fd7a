#!/usr/bin/env bash
# What the window costs while it runs, on an Xvfb of its own: the shell ticking with an unchanged
# frame (nothing presented), the shell presenting every tick, and a plain SDL2 window with SDL's
# defaults presenting every tick. Prints time to first frame, the window's CPU share and the X
# server's, and peak memory, side by side.   Usage: bench/window.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

secs=${1:-10}
build=${VESK_TOOLS:-build}
tool="$build/vesk-window"
[ -x "$tool" ] || { echo "bench/window: $tool is missing; build it first (./dev bench window does)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "bench/window: Xvfb is missing (Debian package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "bench/window: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY GDK_SCALE QT_SCALE_FACTOR

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # utime + stime, in clock ticks
hz=$(getconf CLK_TCK)

echo "display $DISPLAY, ${secs}s per mode"
printf '%-8s %14s %10s %12s %14s\n' mode first_frame_ms cpu_pct xvfb_cpu_pct peak_rss_mb
for mode in idle every bare; do
  x0=$(ticks "$xvfb_pid")
  line=$("$tool" --mode "$mode" --seconds "$secs" --since "$(date +%s%N)")
  x1=$(ticks "$xvfb_pid")
  first=$(sed -n 's/.*first_frame_ms=\([^ ]*\).*/\1/p' <<<"$line")
  cpu=$(sed -n 's/.*cpu_pct=\([^ ]*\).*/\1/p' <<<"$line")
  rss=$(sed -n 's/.*peak_rss_kb=\([^ ]*\).*/\1/p' <<<"$line")
  xcpu=$(awk -v d=$((x1 - x0)) -v hz="$hz" -v w="$secs" 'BEGIN { printf "%.2f", 100 * d / hz / w }')
  printf '%-8s %14s %10s %12s %14s\n' "$mode" "$first" "$cpu" "$xcpu" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')"
done
echo "idle: one frame, then ticks only; every: the shell presents each tick; bare: SDL2 defaults (OpenGL through Mesa), each tick"
echo "xvfb_cpu_pct spans the whole run of the mode, start-up included"
