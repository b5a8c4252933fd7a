#!/usr/bin/env bash
# The Windows build's tests under Wine: CTest in BUILD (whose tests run through the toolchain's
# emulator, wine) with an X display, a Wine prefix and a wineserver of their own, all stopped and
# removed on exit. Tests labelled nowine need what Wine does not give (see tests/CMakeLists.txt).
# The prefix is a Windows user's as the program must work for one: a profile folder whose name is
# outside the ANSI code page and has a blank (C:\users\Jürgen 日本, so %USERPROFILE%, %APPDATA%,
# %LOCALAPPDATA%, %TEMP% and the known folders all lie under it), and a display at 150 %.
#   wine_test.sh BUILD [CTEST ARGS...]
set -euo pipefail

build=${1:?"usage: wine_test.sh BUILD [CTEST ARGS...]"}
shift

say() { echo "wine test: $*" >&2; }

xvfb=""
prefix=""
cleanup() {
  set +e
  if [ -n "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
    WINEPREFIX=$prefix wineserver -w 2>/dev/null
    rm -rf "$prefix"
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display no one holds. Another server may take the number between the look and the start,
# so ours counts only while it is still running once the socket is there.
for n in $(seq 90 189); do
  { [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; } && continue
  # Large enough for the window at 150 % (1350x870 and Wine's frame): the program lowers its
  # scale to fit a smaller screen.
  Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb" 2>/dev/null && break
    sleep 0.05
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
    export DISPLAY=":$n"
    break
  fi
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[ -n "$xvfb" ] || { say "no free X display"; exit 1; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vesk-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all
# Wine names the profile after the Unix user: $USER, read by every Wine process at its start
# (WINEUSERNAME is what Wine 8 sets from it, not read). A run that had the plain Unix user's ASCII
# name would never meet a program or test that takes a path through the ANSI code page. The name
# goes from UTF-8 into Wine, so the locale's character set must be UTF-8.
export USER=${VESK_WINE_USER:-"Jürgen 日本"} LC_ALL=C.UTF-8
export LOGNAME=$USER
# No Mono or Gecko: nothing here uses them, and their installers would wait for a click. No
# menu builder: it would turn the Start menu links the tests write into the host's own menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
start=$(date +%s)
wineserver -p
wine wineboot -i >/dev/null 2>&1
# Windows that the desktop's window manager does not manage: Xvfb has none.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# A display at 150 % (144 DPI), as a laptop's is by default. Wine takes the user's value first and
# the machine's when there is none; both say the same. A test that needs 100 % sets it in a
# prefix of its own.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
  /t REG_DWORD /d 144 /f >/dev/null 2>&1
say "prefix ready in $(( $(date +%s) - start ))s (display $DISPLAY, user $USER, 144 DPI)"

# Wine itself now and then fails a process start under load ("Internal error" from CreateProcess,
# seen once in a parallel run of the batch-file cases, never alone): a test that fails gets one
# more try, named here with its first failure left in the output. More than one such test is more
# than that odd start, and fails the run.
failedLog=$build/Testing/Temporary/LastTestsFailed.log
rm -f "$failedLog"
if ctest --test-dir "$build" --output-on-failure -LE nowine "$@"; then
  exit 0
fi
[ -s "$failedLog" ] || { say "ctest failed before any test did"; exit 1; }
mapfile -t retried < <(cut -d: -f2- "$failedLog")
for t in "${retried[@]}"; do
  say "second try: $t"
done
ctest --test-dir "$build" --output-on-failure -LE nowine --rerun-failed "$@" || exit 1
if [ ${#retried[@]} -gt 1 ]; then
  say "${#retried[@]} tests needed a second try (at most one may)"
  exit 1
fi
