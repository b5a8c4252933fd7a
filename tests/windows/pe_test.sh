#!/usr/bin/env bash
# vesk.exe as Windows and Explorer read it before it runs: a GUI program, the manifest with each
# setting, the icon in every size as the first icon group, the version details, and only
# Windows' own DLLs among its imports.
set -u
src=${VESK_SOURCE:?} exe=${VESK_EXE:?}
exec /usr/bin/python3 "$src/tools/windows/check_exe.py" "$exe" --resources "${VESK_VERSION:?}" "${VESK_COMMIT:?}" \
  "${VESK_ICON_SIZES:?}"
