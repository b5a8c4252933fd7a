#!/usr/bin/env bash
# Download benchmark: a 1 GB body from vesk-codehost on loopback, fetched by the launcher's
# download code (vesk-fetch --download) and by curl -s -o. One run each; throughput and peak
# memory side by side.
#   bench/fetch.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for t in vesk-fetch vesk-codehost; do
  [ -x "$build/$t" ] || { echo "bench/fetch: build $build/$t first (./dev bench fetch)" >&2; exit 1; }
done

need=()
command -v curl >/dev/null || need+=(curl)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench-fetch.XXXXXX")
mkdir -p "$work/root"
"$build/vesk-codehost" --root "$work/root" --port 0 > "$work/port" &
host=$!
trap 'kill $host 2>/dev/null; wait $host 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(head -1 "$work/port")
bytes=$((1024 * 1024 * 1024))
url="http://127.0.0.1:$port/~gen=$bytes/bench/body.bin"

run() {  # name command...
  local name=$1; shift
  rm -f "$work/out"
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" 2>"$work/err" || { echo "$name failed:"; cat "$work/err"; exit 1; }
  local size; size=$(stat -c %s "$work/out")
  [ "$size" -eq "$bytes" ] || { echo "$name: got $size bytes, not $bytes"; exit 1; }
  read -r secs kb < "$work/time"
  awk -v n="$name" -v s="$secs" -v k="$kb" -v b="$bytes" \
    'BEGIN { printf "%-22s %8.2f s %9.0f MB/s %8.1f MB\n", n, s, b / s / 1e6, k / 1024 }'
  echo "$secs" > "$work/secs-${name%% *}"
}

printf "%-22s %10s %14s %11s\n" "tool" "wall" "throughput" "peak RSS"
run "vesk-fetch --download" "$build/vesk-fetch" --download "$url" "$work/out"
run "curl -s -o" curl -s -o "$work/out" "$url"
awk -v a="$(cat "$work/secs-vesk-fetch")" -v b="$(cat "$work/secs-curl")" \
  'BEGIN { printf "vesk-fetch / curl throughput: %.2f (target at least 0.9)\n", b / a }'
