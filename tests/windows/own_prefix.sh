# Sourced by the Wine tests that need a display scale other than the run's (150 %): a Wine prefix
# of their own, made as tools/windows/wine_test.sh makes the run's (the same user, so the same
# Unicode profile, and windows the X server's alone), with its own wineserver.
#   ownPrefix DIR DPI   makes the prefix in DIR at DPI (96 is 100 %) and exports WINEPREFIX
#   endPrefix           stops that prefix's wineserver and waits for it
ownPrefix() {
  export WINEPREFIX=$1
  mkdir -p "$WINEPREFIX"
  wine wineboot -i >/dev/null 2>&1 || return 1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || return 1
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$2" /f >/dev/null 2>&1 || return 1
  wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
    /t REG_DWORD /d "$2" /f >/dev/null 2>&1
}
endPrefix() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
}
