#!/usr/bin/env bash
# The real binary before the window: help, version, bad flags, and the start-up failure path.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?}
source "$(dirname "$0")/headless_lib.sh"
log=$XDG_CONFIG_HOME/vesk-launcher/launcher.log

# Asked for, the usage goes to standard output (`-help | head -1`), and nothing to stderr.
for args in "-h" "-help" "--help"; do
  "$bin" $args >"$scratch/out" 2>"$scratch/err"; rc=$?
  check "$args exits 0" test $rc -eq 0
  check "$args: the usage's first line on stdout" test "$(head -n1 "$scratch/out")" = "Usage of $bin:"
  check "$args: nothing on stderr" test ! -s "$scratch/err"
  for text in "render each screen into this folder as a PNG, then quit" \
              "start building at once (the game found or chosen before)" \
              "the all-games launcher: open on the list of games"; do
    check "$args prints: $text" grep -qF "$text" "$scratch/out"
  done
done
for args in "-nosuch" "-shots" "-build=maybe"; do
  "$bin" $args 2>"$scratch/err" >"$scratch/out"; rc=$?
  check "$args exits 2" test $rc -eq 2
  check "$args: nothing on stdout" test ! -s "$scratch/out"
  check "$args prints the usage" grep -qF "Usage of" "$scratch/err"
done
# Both modes, and before anything else: a packager's or a user's first question.
for b in "$bin" "${VESK_ALLGAMES_BIN:?}"; do
  for args in "-version" "--version" "-all --version"; do
    "$b" $args >"$scratch/out" 2>"$scratch/err"; rc=$?
    check "$args exits 0 (${b##*/})" test $rc -eq 0
    check "$args prints the version line (${b##*/})" \
      grep -qxE "vesk launcher v[^ ]+ \(${VESK_BUILD_COMMIT:?}\)" "$scratch/out"
    check "$args prints one line and nothing on stderr (${b##*/})" \
      test "$(wc -l <"$scratch/out")" -eq 1 -a ! -s "$scratch/err"
  done
done
"$bin" -h >"$scratch/out"
check "the usage lists -version" grep -qE '^  -version$' "$scratch/out"
check "no log line for help, version or bad flags" test ! -e "$log"

# A program built with a manifest that is not JSON: two lines, the error on stderr, status 1.
"$tools/vesk-badmanifest" 2>"$scratch/err"; rc=$?
check "bad manifest exits 1" test $rc -eq 1
check "bad manifest leaves two log lines" test "$(wc -l <"$log")" -eq 2
check "the start line comes first" grep -qE '^[0-9-]{10}T[0-9:]{8}(Z|[+-][0-9:]{5}) start .*vesk-badmanifest v' <(head -n1 "$log")
check "then the stopped line" grep -qE ' stopped: launcher.json: .*parse error' <(tail -n1 "$log")
check "the error on stderr" grep -qF "launcher.json: " "$scratch/err"

tally
