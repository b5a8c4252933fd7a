#!/usr/bin/env bash
# ./dev run: the launcher against a loopback code host that serves a sample port, so that a build
# can be tried without the network. Arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VESK_BUILD_DIR:-build}
commit=$(sed -n 's/^VESK_COMMIT:STRING=//p' "$build/CMakeCache.txt")
repo=$(sed -n 's/^ *"repo": "\(quorvale\/[^"]*\)",$/\1/p' data/game/launcher.json | head -n1)
root=$(mktemp -d)
trap 'kill "$host" 2>/dev/null || true; rm -rf "$root"' EXIT
mkdir -p "$root/$repo/$commit" "$root/quorvale/vesktools/main"
cp tests/fixtures/pipeline/quorvale/port/ok/setup.sh "$root/$repo/$commit/"
cp -r tests/fixtures/pipeline/quorvale/tools/main/. "$root/quorvale/vesktools/main/"
"$build/vesk-codehost" --root "$root" --port 0 >"$root/port" &
host=$!
for _ in $(seq 50); do [ -s "$root/port" ] && break; sleep 0.1; done
export VESK_CODE_HOST="http://127.0.0.1:$(head -n1 "$root/port")"
echo "dev run: code host at $VESK_CODE_HOST" >&2
"$build/vesk" "$@"
