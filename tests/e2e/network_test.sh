#!/usr/bin/env bash
# The real binary with -build against hosts a real network has: one that stalls with the
# connection held open (the build goes on by itself), one whose certificate is its own, and a
# build root on a small disk of its own (a tmpfs in a mount namespace) that the download, the
# unpack or the setup fills: each failure said in the program's words, naming the folder.
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} commit=${VESK_BUILD_COMMIT:?}
manifest=${VESK_BUILD_MANIFEST:?}
source "$(dirname "$0")/headless_lib.sh"

source "$src/tools/sample_host.sh"
startSampleHost "$tools" "$manifest" "$commit" "$scratch"
host=$sampleHostPid
name=$sampleRepoName
base=$VESK_CODE_HOST
mkdir -p "$scratch/game" "$XDG_CONFIG_HOME/vesk-launcher"
touch "$scratch/game/$sampleGameFile"
useRoot() { printf '{"root": "%s", "game": "%s"}' "$1" "$scratch/game" >"$XDG_CONFIG_HOME/vesk-launcher/$name.json"; }
# Incompressible, so that the port's archive weighs what its files do.
head -c 3000000 /dev/urandom >"$samplePortDir/noise.bin"

# ---- a stall half-way, the connection held open: asked again from the byte reached ----------------
useRoot "$scratch/root-stall"
export VESK_STALL_MS=1000
start=$(date +%s%N)
VESK_CODE_HOST="$base/~etag=1/~stall=1000000/~stalls=1" timeout 120 "$bin" -build >"$scratch/out-stall" 2>&1; rc=$?
took=$((($(date +%s%N) - start) / 1000000))
check "a stalled download goes on by itself: -build exits 0 (was $rc)" test $rc -eq 0
log=$(ls "$scratch/root-stall/logs/$name"-*.log 2>/dev/null | head -n1)
check "the build log says it asked again from where it was" \
  grep -qE "no data from the code host; asking again from 1\.0 MB \(try 2 of 3\)" "$log"
check "the port was built" test -f "$scratch/root-stall/$name/Port (vesk).sh"
check "no archive is left beside the build" test -z "$(ls -A "$scratch/root-stall" | grep '^\.vesk-')"
echo "a build with one stall of ${VESK_STALL_MS} ms took ${took} ms"
unset VESK_STALL_MS

# ---- a certificate the host made itself ----------------------------------------------------------
if command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/key.pem" -out "$scratch/cert.pem" -subj /CN=127.0.0.1 \
    -days 1 2>/dev/null
  openssl s_server -accept 127.0.0.1:0 -cert "$scratch/cert.pem" -key "$scratch/key.pem" -www \
    >"$scratch/tls.out" 2>&1 </dev/null &
  tls=$!
  for _ in $(seq 100); do grep -q '^ACCEPT' "$scratch/tls.out" && break; sleep 0.05; done
  port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$scratch/tls.out")
  useRoot "$scratch/root-tls"
  VESK_CODE_HOST="https://127.0.0.1:$port" timeout 60 "$bin" -build >"$scratch/out-tls" 2>&1; rc=$?
  kill $tls
  check "a self-signed certificate stops the build (status $rc)" test $rc -eq 3
  check "and says the certificate did not verify" grep -qF \
    "The build stopped: The code host's certificate (127.0.0.1:$port) could not be verified, so nothing was downloaded." \
    "$scratch/out-tls"
else
  echo "FAIL: openssl is not installed (./dev test installs it)" >&2
  failed=$((failed + 1))
fi

# ---- a small disk of its own as the build root -----------------------------------------------------
# onDisk SIZE ROOT: -build with ROOT on a new tmpfs of SIZE, in a mount namespace of its own.
onDisk() {
  local size=$1 root=$2
  mkdir -p "$root"
  useRoot "$root"
  unshare -rm sh -c 'mount -t tmpfs -o size="$1" tmpfs "$2" && shift 2 && exec "$@"' sh "$size" "$root" \
    timeout 60 "$bin" -build
}
if unshare -rm true 2>/dev/null; then
  # The archive (3 MB) does not fit on 1 MB: said before a byte is written.
  onDisk 1m "$scratch/small" >"$scratch/out-small" 2>&1; rc=$?
  check "a download that cannot fit stops the build (status $rc)" test $rc -eq 3
  check "and says how much the disk has and the download needs" grep -qE \
    "The build stopped: The disk holding $scratch/small has 1\.0 MB free; quorvale/[a-z-]+ needs 3\.0 MB\." \
    "$scratch/out-small"
  # The archive fits on 5 MB, its unpacked files beside it do not.
  onDisk 5m "$scratch/mid" >"$scratch/out-mid" 2>&1; rc=$?
  check "an unpack that fills the disk stops the build (status $rc)" test $rc -eq 3
  check "and names the full disk" grep -qE "The build stopped: The disk holding $scratch/mid is full \([0-9.]+ (kB|MB) free\)\." \
    "$scratch/out-mid"
  # A setup that fills the disk: its own error, and ours naming the disk.
  rm "$samplePortDir/noise.bin"
  cat >"$samplePortDir/setup.sh" <<'SH'
#!/bin/sh
dd if=/dev/zero of=filler bs=64k 2>/dev/null
echo "cc: cannot write object file: No space left on device"
exit 1
SH
  onDisk 8m "$scratch/setup" >"$scratch/out-setup" 2>&1; rc=$?
  check "a setup that fills the disk stops the build (status $rc)" test $rc -eq 3
  check "and the reason names the full disk" grep -qE \
    "The build stopped: The disk holding $scratch/setup is full \([0-9.]+ (kB|MB) free\)\." "$scratch/out-setup"
else
  echo "FAIL: no mount namespace for a small disk (unshare -rm)" >&2
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
