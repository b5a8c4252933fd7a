#!/usr/bin/env bash
# ./dev run: the launcher on a demo that works offline: a loopback code host serving the sample
# port, and a scratch home holding a demo game folder, so nothing of the real home is touched.
# With no display it renders the screen shots instead. Arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VESK_BUILD_DIR:-build}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-demo-XXXXXX")
sampleHostPid=""
trap '[ -n "$sampleHostPid" ] && kill "$sampleHostPid" 2>/dev/null; rm -rf "$work"' EXIT
source tools/sample_host.sh
startSampleHost "$build" "$(cache VESK_MANIFEST)" "$(cache VESK_COMMIT)" "$work"
echo "dev run: code host at $VESK_CODE_HOST" >&2

# The scratch home: a game folder the launcher was pointed at before, and a build root beside it.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export WINEPREFIX=$work/wine
mkdir -p "$HOME/game" "$XDG_CONFIG_HOME/vesk-launcher"
touch "$HOME/game/$sampleGameFile"
printf '{"root": "%s", "game": "%s"}' "$HOME/vesk" "$HOME/game" >"$XDG_CONFIG_HOME/vesk-launcher/$sampleRepoName.json"

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shots=${VESK_SHOTS:-$PWD/$build/shots}
  "$build/vesk" -shots "$shots"
  echo "dev run: no display; the screens are in $shots" >&2
  exit 0
fi
"$build/vesk" "$@"
