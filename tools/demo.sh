#!/usr/bin/env bash
# ./dev run: the launcher against a loopback code host that serves a sample port, so that a build
# can be tried without the network. Arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VESK_BUILD_DIR:-build}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
work=$(mktemp -d)
sampleHostPid=""
trap '[ -n "$sampleHostPid" ] && kill "$sampleHostPid" 2>/dev/null; rm -rf "$work"' EXIT
source tools/sample_host.sh
startSampleHost "$build" "$(cache VESK_MANIFEST)" "$(cache VESK_COMMIT)" "$work"
echo "dev run: code host at $VESK_CODE_HOST" >&2
"$build/vesk" "$@"
