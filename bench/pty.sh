#!/usr/bin/env bash
# Throughput of the pseudo-terminal host: a child writes 200 MB of progress-bar output (carriage
# return redraws, colours, erase-line) that vesk-pty reads and cleans, next to script(1) running the
# same child. Prints MB/s and peak memory side by side.   Usage: bench/pty.sh [MB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

mb=${1:-200}
runs=${2:-3}
build=${VESK_TOOLS:-build}
pty="$build/vesk-pty"
[ -x "$pty" ] || { echo "bench/pty: $pty is missing; build it first (./dev bench pty does)" >&2; exit 1; }

need=()
[ -x /usr/bin/time ] || need+=(time)
command -v script >/dev/null || need+=(bsdutils)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One MiB of what a downloader or compiler prints: a bar redrawn in place, a finished line now
# and then.
python3 - "$work/block" <<'EOF'
import sys
out = bytearray()
i = 0
while len(out) < 1 << 20:
    pct = i % 101
    bar = "#" * (pct // 4) + "." * (25 - pct // 4)
    out += f"\r\x1b[32m[{bar}]\x1b[0m {pct:3d}% \x1b[1mfetching\x1b[0m part-{i:06d}.bin\x1b[K".encode()
    if pct == 100:
        out += f"\r\n\x1b]0;step {i}\x07[{i % 9 + 1}/9] done part-{i:06d}\r\n".encode()
    i += 1
open(sys.argv[1], "wb").write(bytes(out[: 1 << 20]))
EOF
child="i=0; while [ \$i -lt $mb ]; do cat '$work/block'; i=\$((i+1)); done"

# measure NAME COMMAND...: best of RUNS; sets secs and kb.
measure() {
  local best_s="" best_kb=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    local el rss
    el=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
    el=$(echo "$el" | awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
    if [ -z "$best_s" ] || awk -v a="$el" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$el; fi
    [ "$rss" -gt "$best_kb" ] && best_kb=$rss
  done
  secs=$best_s
  kb=$best_kb
}

echo "child: ${mb} MiB of progress-bar output; best of $runs runs; peak RSS is the largest seen"
printf '%-34s %10s %10s %12s\n' tool seconds "MB/s" "peak RSS"
measure "$pty" -- sh -c "$child"
ours_s=$secs
printf '%-34s %10.2f %10.1f %9d KB\n' "vesk-pty (Start/Read/Cleaner)" "$secs" "$(awk -v m="$mb" -v s="$secs" 'BEGIN { print m * 1.048576 / s }')" "$kb"
measure script -q -c "$child" /dev/null
peer_s=$secs
printf '%-34s %10.2f %10.1f %9d KB\n' "script -q -c ... /dev/null" "$secs" "$(awk -v m="$mb" -v s="$secs" 'BEGIN { print m * 1.048576 / s }')" "$kb"
awk -v a="$ours_s" -v b="$peer_s" 'BEGIN { printf "vesk-pty throughput / script throughput: %.2f (target at least 0.80)\n", b / a }'
