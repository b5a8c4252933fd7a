# Sourced by ./dev run and the end-to-end tests: serves the sample port as the compiled-in
# manifest's sources, from a loopback code host.
#   startSampleHost TOOLS_DIR MANIFEST COMMIT WORK
# lays out WORK/hostroot, starts vesk-codehost, points VESK_CODE_HOST, VESK_API_HOST and
# VESK_RAW_HOST at it (so the update check asks it too, never the real host) and sets sampleHostPid
# (the caller stops it). Also sets sampleRepoName, sampleSourceDir, sampleGameFile and
# samplePortDir: the build folder's name, the further source's folder, the game file the manifest
# asks for, and the folder the port's own archive is served from (a test puts its setup there).
startSampleHost() {
  local tools=$1 manifest=$2 commit=$3 work=$4
  local here repo srcrepo srcref
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  read -r repo sampleRepoName sampleGameFile srcrepo srcref sampleSourceDir < <(python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
s = m["sources"][0]
print(m["repo"], m["repo"].rstrip("/").split("/")[-1], m["game"]["files"][0].split("|")[0], s["repo"], s["ref"], s["dir"])
' "$manifest")
  local root=$work/hostroot
  samplePortDir=$root/$repo/$commit
  mkdir -p "$samplePortDir" "$root/$srcrepo/$srcref"
  cp "$here/tests/fixtures/pipeline/quorvale/port/ok/setup.sh" "$root/$repo/$commit/"
  cp -r "$here/tests/fixtures/pipeline/quorvale/tools/main/." "$root/$srcrepo/$srcref/"
  "$tools/vesk-codehost" --root "$root" --port 0 >"$work/host.port" &
  sampleHostPid=$!
  for _ in $(seq 100); do [ -s "$work/host.port" ] && break; sleep 0.05; done
  VESK_CODE_HOST="http://127.0.0.1:$(head -n1 "$work/host.port")"
  export VESK_CODE_HOST VESK_API_HOST=$VESK_CODE_HOST VESK_RAW_HOST=$VESK_CODE_HOST
}
