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

# What the compiled-in manifest asks for: its repository, first game file and first source.
read -r repo name gamefile srcrepo srcref srcdir < <(python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
s = m["sources"][0]
print(m["repo"], m["repo"].rstrip("/").split("/")[-1], m["game"]["files"][0].split("|")[0], s["repo"], s["ref"], s["dir"])
' "$manifest")

root=$scratch/hostroot
mkdir -p "$root/$repo/$commit" "$root/$srcrepo/$srcref" "$scratch/game"
cp "$src/tests/fixtures/pipeline/quorvale/port/ok/setup.sh" "$root/$repo/$commit/"
cp "$src/tests/fixtures/pipeline/quorvale/tools/main/tool.txt" "$root/$srcrepo/$srcref/"
touch "$scratch/game/$gamefile"
mkdir -p "$XDG_CONFIG_HOME/vesk-launcher"
printf '{"root": "%s", "game": "%s"}' "$scratch/root" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"

"$tools/vesk-codehost" --root "$root" --port 0 >"$scratch/port" &
host=$!
for _ in $(seq 100); do [ -s "$scratch/port" ] && break; sleep 0.05; done
export VESK_CODE_HOST="http://127.0.0.1:$(head -n1 "$scratch/port")"

timeout 120 "$bin" -build >"$scratch/out" 2>&1; rc=$?
check "-build exits 0" test $rc -eq 0
check "the launch script was made" test -f "$scratch/root/$name/Port (vesk).sh"
check "the further source was unpacked" test -f "$scratch/root/$srcdir/tool.txt"
check "the state records the build" grep -q "\"built\": \"$commit\"" "$XDG_CONFIG_HOME/vesk-launcher/$name.json"
log=$(ls "$scratch/root/logs/$name"-*.log 2>/dev/null | head -n1)
check "the build log exists" test -n "$log"
check "the build log closes with exit code 0" grep -qE '^== exit code 0 after [0-9]+s$' "$log"
check "the program log has the setup line" grep -qF "setup exit 0:  (its output: $log)" "$XDG_CONFIG_HOME/vesk-launcher/launcher.log"
check "no temporary archive is left" test -z "$(ls -A "$TMPDIR")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
