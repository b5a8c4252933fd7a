# Sourced by the end-to-end tests of the program without a display: a scratch home with its
# configuration, Wine prefix and temporary folders inside it, the tally of checks, and an exit
# trap that stops $host (a loopback code host the test may start) and removes the scratch folder.
# A test may name the home folder inside the scratch folder first: homeName.
scratch=$(mktemp -d)
host=""
trap '[ -n "$host" ] && kill "$host"; rm -rf "$scratch"' EXIT
export HOME=$scratch/${homeName:-home} XDG_CONFIG_HOME=$scratch/config WINEPREFIX=$scratch/wine TMPDIR=$scratch/tmp
unset DISPLAY WAYLAND_DISPLAY GDK_SCALE QT_SCALE_FACTOR
mkdir -p "$HOME" "$TMPDIR"
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
