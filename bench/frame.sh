#!/usr/bin/env bash
# Drawing kit frame benchmark: CPU time to record, rasterise and skip one typical frame at
# k = 1, 1.5 and 2 (bench/frame.cpp, built here against the build's draw and base libraries).
#   bench/frame.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for lib in vesk_draw vesk_base; do
  [ -f "$build/lib$lib.a" ] || { echo "bench/frame: build $build/lib$lib.a first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench-frame.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -DNDEBUG -Isrc $(pkg-config --cflags cairo harfbuzz freetype2 fmt) \
  bench/frame.cpp "$build/libvesk_draw.a" "$build/libvesk_base.a" \
  $(pkg-config --libs cairo harfbuzz freetype2 fmt) -o "$work/frame"
"$work/frame" "${VESK_FONT_DIR:-/usr/share/fonts/truetype/dejavu}"
