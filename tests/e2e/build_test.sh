#!/usr/bin/env bash
# The real binary with -build: a game chosen before, sources from the loopback code host, the
# sample port's setup in a pseudo terminal, and the result in the state file and the logs.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$(dirname "$0")/headless_lib.sh"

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

# ---- a setup that asks a question: its terminal reports the end of input -----------------------
cat >"$samplePortDir/setup.sh" <<'SH'
#!/bin/sh
printf 'Install the tools? [y/N] '
read answer || echo "(no answer)"
printf '#!/bin/sh\n' > "Port (vesk).sh"
SH
printf '{"root": "%s", "game": "%s"}' "$scratch/root-ask" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
timeout 60 "$bin" -build >"$scratch/out-ask" 2>&1; rc=$?
check "a setup that reads its input goes on: -build exits 0 (was $rc)" test $rc -eq 0
check "it read the end of input" grep -qF "Install the tools? [y/N] (no answer)" "$scratch/out-ask"

# ---- stopped from the terminal: SIGINT and SIGTERM are the Cancel button ------------------------
cp "$src/tests/fixtures/e2e/slow/setup.sh" "$samplePortDir/setup.sh"
for sig in INT TERM; do
  root=$scratch/root-$sig dir=$scratch/root-$sig/$name
  printf '{"root": "%s", "game": "%s"}' "$root" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
  timeout 120 "$bin" -build >"$scratch/out-$sig" 2>"$scratch/err-$sig" &
  pid=$!
  check "SIG$sig: the setup runs" fileWithin 30 "$dir/child.pid"
  kill -$sig $pid
  wait $pid; rc=$?
  check "SIG$sig: status 3 (was $rc)" test $rc -eq 3
  check "SIG$sig: the terminal is told how to carry on" \
    grep -qxF "Stopped. Build again to carry on: finished steps are kept." "$scratch/err-$sig"
  log=$(ls "$root/logs/$name"-*.log 2>/dev/null | head -n1)
  check "SIG$sig: the build log closes with exit code -2" grep -qE '^== exit code -2 after [0-9]+s$' "$log"
  check "SIG$sig: the launcher's log has the stopped build" \
    grep -qF "setup exit -2: Stopped by the player (its output: $log)" "$XDG_CONFIG_HOME/vesk-launcher/launcher.log"
  check "SIG$sig: no setup process is left" within 10 noProcs "$dir"
done

# ---- its output closed mid-build: a pipe whose reader went, a terminal that was closed ----------
# The setup prints three lines, then waits for "go" before it prints more and ends well.
cat >"$samplePortDir/setup.sh" <<'SH'
#!/bin/sh
echo $$ > setup.pid
echo "[1/2] one"; echo two; echo three
while [ ! -e go ]; do sleep 0.05; done
i=1; while [ $i -le 50 ]; do echo "after $i"; i=$((i + 1)); done
printf '#!/bin/sh\n' > "Port (vesk).sh"
SH
root=$scratch/root-pipe dir=$scratch/root-pipe/$name
printf '{"root": "%s", "game": "%s"}' "$root" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
mkfifo "$scratch/pipe"
timeout 120 "$bin" -build >"$scratch/pipe" 2>"$scratch/err-pipe" &
pid=$!
head -n 3 <"$scratch/pipe" >/dev/null  # the reader goes after three lines, as `| head -3` does
touch "$dir/go"
wait $pid; rc=$?
check "a closed pipe: the build goes on to its end, status 0 (was $rc)" test $rc -eq 0
log=$(ls "$root/logs/$name"-*.log 2>/dev/null | head -n1)
check "a closed pipe: the setup ran to its end" grep -qx "after 50" "$log"
check "a closed pipe: the build log closes with exit code 0" grep -qE '^== exit code 0 after [0-9]+s$' "$log"
check "a closed pipe: the launcher's log has the setup line" \
  grep -qF "setup exit 0:  (its output: $log)" "$XDG_CONFIG_HOME/vesk-launcher/launcher.log"

# A terminal closed under the build: its session gets SIGHUP, which is the Cancel button.
cp "$src/tests/fixtures/e2e/slow/setup.sh" "$samplePortDir/setup.sh"
root=$scratch/root-hup dir=$scratch/root-hup/$name
printf '{"root": "%s", "game": "%s"}' "$root" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
rc=$(python3 - "$bin" "$dir/child.pid" <<'PY'
import os, pty, sys, time
pid, master = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "-build"])
for _ in range(1200):
    # Read what it prints, so that it never waits on a full terminal.
    try:
        os.set_blocking(master, False); os.read(master, 65536)
    except OSError:
        pass
    if os.path.exists(sys.argv[2]) and os.path.getsize(sys.argv[2]) > 0:
        break
    time.sleep(0.05)
os.close(master)  # the terminal goes: the kernel hangs up its session
_, status = os.waitpid(pid, 0)
print(os.waitstatus_to_exitcode(status))
PY
)
check "a closed terminal: status 3 (was $rc)" test "$rc" = 3
log=$(ls "$root/logs/$name"-*.log 2>/dev/null | head -n1)
check "a closed terminal: the build log closes with exit code -2" grep -qE '^== exit code -2 after [0-9]+s$' "$log"
check "a closed terminal: the launcher's log has the stopped build" \
  grep -qF "setup exit -2: Stopped by the player (its output: $log)" "$XDG_CONFIG_HOME/vesk-launcher/launcher.log"
check "a closed terminal: no setup process is left" within 10 noProcs "$dir"

# ---- two launchers on one build folder: the second one does not start ---------------------------
# Also when something stands at the old lock file's name (a folder, a link), or the first one's
# setup deletes what it finds there, as `git clean -xdf` does.
slowSetup=$(cat "$src/tests/fixtures/e2e/slow/setup.sh")
for case in plain folder link deleted; do
  root=$scratch/root-two-$case dir=$scratch/root-two-$case/$name
  printf '{"root": "%s", "game": "%s"}' "$root" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"
  mkdir -p "$dir"
  case $case in
    folder) mkdir "$dir/.vesk-build.lock" ;;
    link) ln -s "$scratch/elsewhere.lock" "$dir/.vesk-build.lock" ;;
  esac
  if [ "$case" = deleted ]; then
    printf '%s\n' '#!/bin/sh' 'rm -rf .vesk-build.lock' "$slowSetup" >"$samplePortDir/setup.sh"
  else
    cp "$src/tests/fixtures/e2e/slow/setup.sh" "$samplePortDir/setup.sh"
  fi
  timeout 120 "$bin" -build >"$scratch/out-first" 2>&1 &
  first=$!
  check "two launchers ($case): the first one's setup runs" fileWithin 30 "$dir/child.pid"
  read -r setupPid <"$dir/setup.pid"
  timeout 60 "$bin" -build >"$scratch/out-second" 2>"$scratch/err-second"; rc=$?
  check "two launchers ($case): the second one ends with status 3 (was $rc)" test $rc -eq 3
  check "two launchers ($case): the second one says why" \
    grep -qxF "No build started: Another vesk launcher is building in this folder." "$scratch/err-second"
  check "two launchers ($case): only one setup ran" test "$(cat "$dir/setup.pid")" = "$setupPid"
  check "two launchers ($case): one build log" test "$(ls "$root/logs" | wc -l)" -eq 1
  check "two launchers ($case): the lock is held while the first builds" sh -c '! flock -n "$1" true' - "$dir"
  check "two launchers ($case): nothing was made through the link" test ! -e "$scratch/elsewhere.lock"
  kill -TERM $first
  wait $first
  check "two launchers ($case): the lock goes with the first one's build" flock -n "$dir" true
done

tally
