#!/usr/bin/env bash
# The real binary with -build under LC_ALL=C and a home folder whose name is not UTF-8 (byte
# 0xFF): the game found in that home's Steam library, built into that home's "vesk", and a second
# start that finds both again, byte for byte, instead of building into a look-alike folder.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
homeName=h$'\xff'me
source "$(dirname "$0")/headless_lib.sh"
export LC_ALL=C
home=$HOME

source "$src/tools/sample_host.sh"
startSampleHost "$tools" "$manifest" "$commit" "$scratch"
host=$sampleHostPid
name=$sampleRepoName
steamName=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["game"]["steam"])' "$manifest")
game=$home/.local/share/Steam/steamapps/common/$steamName
mkdir -p "$game"
touch "$game/$sampleGameFile"
stateFile=$XDG_CONFIG_HOME/vesk-launcher/$name.json
buildDir=$home/vesk/$name
# The homes in the scratch folder: a build into a look-alike path adds one ("h\uFFFDme").
homes() { ls -d "$scratch"/h*me | wc -l; }

timeout 120 "$bin" -build >"$scratch/out1" 2>&1; rc=$?
check "first build: exits 0 (was $rc)" test $rc -eq 0
check "first build: the launch script is in the home's vesk folder" test -f "$buildDir/Port (vesk).sh"
check "the state keeps the build root's bytes" grep -qF '"rootBytes":"'"$scratch"'/h%FFme/vesk"' "$stateFile"
check "the state keeps the game folder's bytes" grep -qF '"gameBytes":"'"$scratch"'/h%FFme/.local/' "$stateFile"
check "the state records the build" grep -qF "\"built\":\"$commit\"" "$stateFile"

timeout 120 "$bin" -build >"$scratch/out2" 2>&1; rc=$?
check "second build: exits 0 (was $rc)" test $rc -eq 0
newest=$(ls -t "$home/vesk/logs"/*.log | head -n1)
check "second build: it ran in the first one's folder" grep -qxF "building in: $buildDir" "$newest"
check "second build: it names the first one's launch script" grep -qF "$buildDir/Port (vesk).sh" "$scratch/out2"
check "no look-alike home was made beside the home" test "$(homes)" -eq 1

tally
