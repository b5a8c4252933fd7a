# Sourced by the end-to-end tests of the real window: a scratch home, an Xvfb of the test's own,
# the tally of checks (check_lib.sh), the palette and the screens' signatures (palette.sh,
# screens.sh, when the test sets manifest), waits bounded by time, and the program's window found, read back and
# clicked. The test sets src (the source tree) first; the exit trap stops $vesk, $host and $xvfb.
scratch=$(mktemp -d)
xvfb="" host="" vesk=""
stopAll() {
  [ -n "$vesk" ] && kill "$vesk" 2>/dev/null
  [ -n "$host" ] && kill "$host" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap stopAll EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export WINEPREFIX=$scratch/wine TMPDIR=$scratch/tmp
unset WAYLAND_DISPLAY GDK_SCALE QT_SCALE_FACTOR
# Under AddressSanitizer the program's exit status carries leaks; SDL's own are not the program's.
export LSAN_OPTIONS="suppressions=$src/tests/fixtures/e2e/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
mkdir -p "$HOME" "$TMPDIR"
source "$src/tests/e2e/check_lib.sh"

# python3-xlib is a Debian package: it is found by the system's interpreter.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
for need in Xvfb xdotool desktop-file-validate; do
  command -v "$need" >/dev/null || { echo "FAIL: $need is not installed (./dev test installs it)" >&2; exit 1; }
done
"$py" -c 'import Xlib' 2>/dev/null || { echo "FAIL: python3-xlib is not installed (./dev test installs it)" >&2; exit 1; }
pixels="$py $src/tests/e2e/pixels.py"

# startXvfb [GEOMETRY]: an X server of the screen size given (1920x1080x24 unless given) in place
# of the one before; it picks a free display itself and writes its number.
startXvfb() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -f "$scratch/display"
  Xvfb -displayfd 3 -screen 0 "${1:-1920x1080x24}" -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  [ -s "$scratch/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$scratch/display")
}
startXvfb

source "$src/tests/e2e/palette.sh"
[ -n "${manifest:-}" ] && source "$src/tests/e2e/screens.sh"


# ---- the program and its window ----------------------------------------------------------------
# launch TAG: starts $bin (its output in $scratch/TAG.out) and finds its window, whose title
# holds $winName.
winName='vesk installer'
wid=""
launch() {
  "$bin" >"$scratch/$1.out" 2>&1 &
  vesk=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --all --pid "$vesk" --name "$winName" 2>/dev/null | head -n1)
  [ -n "$wid" ] || echo "no window for $1" >&2
  [ -n "$wid" ]
}
# shows [SECS] CHECK...: the window shows all of it within SECS seconds (10 unless given).
shows() {
  local secs=10
  if [[ $1 =~ ^[0-9]+$ ]]; then secs=$1; shift; fi
  [ -n "$wid" ] && $pixels check --window "$wid" --wait "$secs" "$@"
}
# click X Y [X Y]...: left clicks at window units (X, Y), one straight after the other, then the
# pointer goes to the empty header band, so that no button is left lit by hovering.
click() {
  local steps=()
  while [ $# -ge 2 ]; do steps+=(mousemove --window "$wid" "$1" "$2" click 1); shift 2; done
  xdotool "${steps[@]}" mousemove --window "$wid" 450 10
}
# wheel X Y: one notch of the wheel down with the pointer at (X, Y), then back to the header band.
wheel() { xdotool mousemove --window "$wid" "$1" "$2" click 5 mousemove --window "$wid" 450 10; }
# stays SECS CHECK...: the window keeps showing all of it for about SECS seconds (for a thing that
# must not happen, looked for once what would cause it has come).
stays() {
  local end=$((SECONDS + $1)); shift
  while ((SECONDS < end)); do $pixels check --window "$wid" "$@" || return 1; sleep 0.1; done
}
# exited SECS: the program ended within SECS seconds; its status is in $rc.
rc=""
gone() { ! kill -0 "$vesk" 2>/dev/null; }
exited() {
  if ! within "$1" gone; then rc=running; return 1; fi
  wait "$vesk"; rc=$?
  vesk=""
}
closeWindow() { $pixels close "$wid"; }
# closes NAME: the window closed as a person closes it, the program ends and says all went well.
closes() {
  closeWindow
  check "$1: the program ends when closed" exited 30
  check "$1: exit status 0 (was $rc)" test "$rc" = 0
}
# ---- a game to build -----------------------------------------------------------------------------
# hostGame: the loopback code host serving the sample port as $manifest's sources (with $tools and
# $commit), and the game installed in $game ($scratch/game) with the file the manifest asks for.
# Sets host (stopped by the exit trap), name (the build folder's), stateFile (the launcher's
# record of this game, not yet written) and what startSampleHost sets; `port SETUP` serves
# another setup script next, `useRoot DIR` writes a record of the game building under DIR.
hostGame() {
  source "$src/tools/sample_host.sh"
  startSampleHost "$tools" "$manifest" "$commit" "$scratch"
  host=$sampleHostPid name=$sampleRepoName
  game=$scratch/game
  mkdir -p "$game" "$XDG_CONFIG_HOME/vesk-launcher"
  touch "$game/$sampleGameFile"
  stateFile=$XDG_CONFIG_HOME/vesk-launcher/$name.json
}
port() { cp "$1" "$samplePortDir/setup.sh"; }
useRoot() { printf '{"root": "%s", "game": "%s"}' "$1" "$game" >"$stateFile"; }

# fakeTools DIR NAME...: the fake desktop tool as each NAME in DIR (it writes its arguments to
# $FAKE_ARGS and answers $FAKE_OUT).
fakeTools() {
  local dir=$1 tool; shift
  mkdir -p "$dir"
  for tool in "$@"; do
    cp "$src/tests/fixtures/after/fake-tool.sh" "$dir/$tool"
    chmod +x "$dir/$tool"
  done
}
