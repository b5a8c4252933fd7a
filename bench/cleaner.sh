#!/usr/bin/env bash
# Console output cleaner benchmark: ~100 MB of real terminal recordings (tests/fixtures/tty,
# concatenated over and over in a temp folder) through vesk-clean in 4096-byte chunks, Debian's
# ansifilter and npm's strip-ansi, with the limit beside them: `vesk-clean --scan`, the same reads
# and chunks looked through once (line feeds counted), and `wc -l`. Throughput, peak memory and
# the ratios against the goals side by side.
#   bench/cleaner.sh [BUILD_DIR] [MEGABYTES]   (defaults: build, 100)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mb=${2:-100}
tool="$build/vesk-clean"
[ -x "$tool" ] || { echo "bench/cleaner: build $tool first (./dev bench cleaner)" >&2; exit 1; }
fixtures=tests/fixtures/tty
ls "$fixtures"/*.raw >/dev/null 2>&1 || { echo "bench/cleaner: no recordings in $fixtures" >&2; exit 1; }

need=()
command -v ansifilter >/dev/null || need+=(ansifilter)
[ -x /usr/bin/time ] || need+=(time)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench-cleaner.XXXXXX")
trap 'rm -rf "$work"' EXIT

stream="$work/stream.raw"
: >"$stream"
while [ "$(stat -c %s "$stream")" -lt $((mb * 1000 * 1000)) ]; do
  cat "$fixtures"/*.raw >>"$stream"
done
size=$(stat -c %s "$stream")

npm install --silent --no-audit --no-fund --prefix "$work/npm" strip-ansi >/dev/null
# strip-ansi cleans strings: each chunk as it arrives, bytes kept one to one.
cat >"$work/npm/strip.mjs" <<'JS'
import stripAnsi from 'strip-ansi';
process.stdin.on('data', (c) => process.stdout.write(Buffer.from(stripAnsi(c.toString('latin1')), 'latin1')));
JS

# run NAME COMMAND...: the best wall time of three runs, and that run's peak RSS.
declare -A secs rss
run() {
  local name=$1; shift
  local best="" best_rss=""
  for _ in 1 2 3; do
    local t0 t1 kb
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" <"$stream" >/dev/null
    t1=$(date +%s%N)
    kb=$(tail -1 "$work/rss")
    if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); best_rss=$kb; fi
  done
  secs[$name]=$best
  rss[$name]=$best_rss
}

run vesk-clean "$tool" --chunk 4096
run ansifilter ansifilter
run strip-ansi node "$work/npm/strip.mjs"
run "plain scan" "$tool" --chunk 4096 --scan
run "wc -l" wc -l

awk -v size="$size" 'BEGIN { printf "input: %.1f MB of terminal recordings; vesk-clean fed in 4096-byte chunks\n", size / 1e6 }'
printf '%-12s %10s %12s %14s %14s\n' tool MB/s "peak RSS" "vs ansifilter" "vs plain scan"
for name in vesk-clean ansifilter strip-ansi "plain scan" "wc -l"; do
  awk -v name="$name" -v size="$size" -v ns="${secs[$name]}" -v kb="${rss[$name]}" -v base="${secs[ansifilter]}" \
    -v limit="${secs[plain scan]}" \
    'BEGIN { printf "%-12s %10.1f %9.1f MB %13.1fx %13.2fx\n", name, size / 1e6 / (ns / 1e9), kb / 1024, base / ns, ns / limit }'
done
awk -v size="$size" -v ns="${secs[vesk-clean]}" -v kb="${rss[vesk-clean]}" -v limit="${secs[plain scan]}" 'BEGIN {
  printf "vesk-clean: %.2f GB/s (goal at least 1.5), %.2fx the plain scan'"'"'s time (goal at most 3), peak %.1f MB (goal at most 4)\n",
    size / 1e9 / (ns / 1e9), ns / limit, kb / 1024 }'
