# Sourced by every shell test: the tally of checks and its last word, and the processes working
# in a folder. `check NAME CONDITION...` runs the condition and counts it, naming a failure on
# stderr; `tally [WHAT]` says the counts and is the script's status, so it comes last.
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name" >&2; fi
}
tally() {  # tally [WHAT]
  echo "${1:+$1: }$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# within SECS COMMAND...: the command succeeds within SECS seconds, tried every 50 ms: a wait for
# what the program shows, with SECS only as the bound on a program that never shows it.
within() {
  local end=$((SECONDS + $1 + 1)); shift
  while ! "$@"; do ((SECONDS < end)) || return 1; sleep 0.05; done
}
fileWithin() { within "$1" test -s "$2"; }  # fileWithin SECS FILE

# procsIn DIR: the live processes working in DIR or below it (a zombie has ended). The state is
# the field after the command's name, which is in parentheses and may hold blanks.
procsIn() {
  local p stat
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/cwd" 2>/dev/null)" in "$1"|"$1"/*)
      stat=$(cat "$p/stat" 2>/dev/null) || continue
      stat=${stat##*) }
      [ "${stat%% *}" = Z ] || echo "${p#/proc/}" ;;
    esac
  done
}
noProcs() { [ -z "$(procsIn "$1")" ]; }
