#!/usr/bin/env bash
# Every way the real window can end while a build runs, on an Xvfb of its own: the window closed,
# SIGTERM, and the X server gone. Each stops the setup and leaves both closing lines, the build
# log's and the program log's, with why.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"

source "$src/tools/sample_host.sh"
startSampleHost "$tools" "$manifest" "$commit" "$scratch"
host=$sampleHostPid
name=$sampleRepoName
cp "$src/tests/fixtures/e2e/slow/setup.sh" "$samplePortDir/setup.sh"
mkdir -p "$scratch/game" "$XDG_CONFIG_HOME/vesk-launcher"
touch "$scratch/game/$sampleGameFile"
launcherLog=$XDG_CONFIG_HOME/vesk-launcher/launcher.log

# CASE:STATUS:WHY, the display's loss last, as it takes the test's X server along.
for row in "close:0:the window was closed" "term:0:the program was asked to quit" "display:1:the display was lost"; do
  IFS=: read -r case want why <<<"$row"
  root=$scratch/root-$case dir=$scratch/root-$case/$name
  printf '{"root": "%s", "game": "%s"}' "$root" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
  "$bin" -build >"$scratch/$case.out" 2>&1 &
  vesk=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --all --pid "$vesk" --name "$winName" 2>/dev/null | head -n1)
  check "$case: the window is there" test -n "$wid"
  check "$case: the setup runs" within 60 test -s "$dir/child.pid"
  case $case in
    close) closeWindow ;;
    term) kill -TERM "$vesk" ;;
    display) kill "$xvfb"; wait "$xvfb" 2>/dev/null; xvfb="" ;;
  esac
  check "$case: the program ends" exited 30
  check "$case: status $want (was $rc)" test "$rc" = "$want"
  log=$(ls "$root/logs/$name"-*.log 2>/dev/null | head -n1)
  check "$case: the build log closes with exit code -2 and why" \
    grep -qE "^== exit code -2 after [0-9]+s \($why\)$" "$log"
  check "$case: the program log has the stopped build" \
    grep -qF "setup exit -2: Stopped: $why (its output: $log)" "$launcherLog"
  check "$case: no setup process is left" within 10 noProcs "$dir"
done
check "display: the program log says the display was lost" grep -qF "the display was lost: the program ends with status 1" "$launcherLog"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
