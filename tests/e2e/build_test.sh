#!/usr/bin/env bash
# The real binary with -build: a game chosen before, sources from the loopback code host, the
# sample port's setup in a pseudo terminal, and the result in the state file and the logs.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
scratch=$(mktemp -d)
host=""
trap '[ -n "$host" ] && kill "$host"; rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config WINEPREFIX=$scratch/wine TMPDIR=$scratch/tmp
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$TMPDIR"
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name" >&2; fi
}

source "$src/tools/sample_host.sh"
startSampleHost "$tools" "$manifest" "$commit" "$scratch"
host=$sampleHostPid
name=$sampleRepoName srcdir=$sampleSourceDir
mkdir -p "$scratch/game" "$XDG_CONFIG_HOME/vesk-launcher"
touch "$scratch/game/$sampleGameFile"
printf '{"root": "%s", "game": "%s"}' "$scratch/root" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"

timeout 120 "$bin" -build >"$scratch/out" 2>&1; rc=$?
check "-build exits 0" test $rc -eq 0
check "the launch script was made" test -f "$scratch/root/$name/Port (vesk).sh"
check "the further source was unpacked" test -f "$scratch/root/$srcdir/tool.txt"
check "the state records the build" grep -q "\"built\":\"$commit\"" "$XDG_CONFIG_HOME/vesk-launcher/$name.json"
log=$(ls "$scratch/root/logs/$name"-*.log 2>/dev/null | head -n1)
check "the build log exists" test -n "$log"
check "the build log closes with exit code 0" grep -qE '^== exit code 0 after [0-9]+s$' "$log"
check "the program log has the setup line" grep -qF "setup exit 0:  (its output: $log)" "$XDG_CONFIG_HOME/vesk-launcher/launcher.log"
check "no temporary archive is left" test -z "$(ls -A "$TMPDIR")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
