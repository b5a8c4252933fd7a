#!/usr/bin/env bash
# Frame benchmark: every screen-shot scene drawn through the program's Draw at k = 1, 1.5 and 2
# (bench/frame.cpp, the CMake target vesk-bench-frame, built here in the build folder).
#   bench/frame.sh [FRAMES]   (default 300; VESK_TOOLS names the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VESK_TOOLS:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vesk-bench-frame
echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/vesk-bench-frame" "$@"
