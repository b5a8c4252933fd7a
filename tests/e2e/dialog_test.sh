#!/usr/bin/env bash
# The folder dialogs of the real window on an Xvfb of its own, played by a zenity that stays open
# until it is ended: a burst of clicks on each button opens one dialog, and the dialogs still open
# when the window is closed end with the program.
set -u
bin=${VESK_BIN:?} src=${VESK_SOURCE:?}
source "$src/tests/e2e/window_lib.sh"

# The dialog writes its pid and its title, then waits as a person who has not answered yet.
fakes=$scratch/fakes dialogs=$scratch/dialogs
mkdir -p "$fakes"
cat >"$fakes/zenity" <<EOF
#!/bin/sh
printf '%s %s\n' \$\$ "\$3" >>"$dialogs"
exec /bin/sleep 600
EOF
chmod +x "$fakes/zenity"
touch "$dialogs"
opened() { grep -c -- "--title=$1\$" "$dialogs"; }  # opened TITLE: how many such dialogs started
# stillOne TITLE: no second such dialog comes. An absence shows nothing to wait for, so it is
# looked for over two seconds: the burst's other presses, had they started dialogs, start them at once.
stillOne() { ! within 2 test "$(opened "$1")" -ne 1; }
alive() { local p; for p in "$@"; do kill -0 "$p" 2>/dev/null && return 0; done; return 1; }
allGone() { ! alive "$@"; }

if PATH=$fakes:$PATH launch dialogs; then
  # The game is not found: "Choose folder…" sits lower; "Change…" is the build folder's.
  gameName=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["game"]["name"])' "${VESK_BUILD_MANIFEST:?}")
  for button in "759 182:The folder $gameName is installed in" "759 308:Where to build it"; do
    read -r x y <<<"${button%%:*}"
    title=${button#*:}
    click $x $y $x $y $x $y $x $y $x $y
    check "$title: five clicks open a dialog" within 10 test "$(opened "$title")" -ge 1
    check "$title: ... and only one (saw $(opened "$title"))" stillOne "$title"
  done
  pids=($(awk '{print $1}' "$dialogs"))
  check "both dialogs are open before the window closes" alive "${pids[@]}"
  closes "dialogs open"
  check "the dialogs end with the program" within 10 allGone "${pids[@]}"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
else
  check "the window opens" false
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
