# Sourced by every shell test: the tally of checks and its last word. `check NAME CONDITION...`
# runs the condition and counts it, naming a failure on stderr; `tally [WHAT]` says the counts and
# is the script's status, so it comes last.
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name" >&2; fi
}
tally() {  # tally [WHAT]
  echo "${1:+$1: }$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
