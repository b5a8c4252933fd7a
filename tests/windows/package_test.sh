#!/usr/bin/env bash
# The download made from the test build's vesk.exe (the release build takes long; its making is
# the same): the zip's name and files, a stripped program that needs nothing but Windows, and the
# licence of every library linked into it, each recognised by its own words.
set -u
src=${VESK_SOURCE:?} exe=${VESK_EXE:?} version=${VESK_VERSION:?}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$src/tests/e2e/check_lib.sh"

name=vesk-$version-windows-x86_64
bash "$src/tools/windows/package.sh" --exe "$exe" --version "$version" --out "$scratch/dist" >"$scratch/out" 2>&1
check "package.sh makes the zip ($(tail -n 3 "$scratch/out" | tr '\n' ' '))" test $? -eq 0
zip=$scratch/dist/$name.zip
check "it is named $name.zip, and nothing else is left beside it" test "$(ls "$scratch/dist")" = "$name.zip"
unzip -q "$zip" -d "$scratch/x" 2>/dev/null
readsBack() { unzip -tq "$1" >/dev/null 2>&1; }
check "the zip reads back whole" readsBack "$zip"
top=$scratch/x/$name

want="README.txt LICENSE.txt vesk.exe"
for f in sdl2/LICENSE.txt sdl2/copyright cairo/COPYING cairo/COPYING-LGPL-2.1 cairo/COPYING-MPL-1.1 \
  cairo/copyright pixman/COPYING freetype/LICENSE.TXT freetype/FTL.TXT freetype/GPLv2.TXT freetype/copyright \
  harfbuzz/COPYING harfbuzz/copyright libpng/LICENSE libpng/copyright curl/COPYING curl/copyright \
  libzip/LICENSE libzip/copyright re2/LICENSE re2/copyright fmt/LICENSE.rst fmt/copyright json/LICENSE.MIT \
  json/copyright zlib/copyright mingw-w64-runtime/copyright gcc-runtime/copyright; do
  want+=" licences/$f"
done
# pixman's Debian changes may be missing from the archive (deps.sh then builds its upstream
# tarball alone), and with them its debian/copyright.
have=$(cd "$top" 2>/dev/null && find . -type f | sed 's|^\./||' | grep -vx 'licences/pixman/copyright' | sort | tr '\n' ' ')
check "the files: the program, the read-me, the licences" test "$have" = "$(echo $want | tr ' ' '\n' | sort | tr '\n' ' ')"

check "vesk.exe imports only Windows' own DLLs" /usr/bin/python3 "$src/tools/windows/check_exe.py" "$top/vesk.exe"
check "vesk.exe is stripped (smaller than the test build, no symbols)" \
  test "$(stat -c %s "$top/vesk.exe")" -lt "$(stat -c %s "$exe")"
check "vesk.exe has no symbol table" test -z "$(x86_64-w64-mingw32-nm "$top/vesk.exe" 2>/dev/null | head -n1)"
check "the read-me names the version and tells how to pass SmartScreen" \
  grep -q "vesk launcher $version for Windows" "$top/README.txt"
check "the read-me's SmartScreen steps" grep -q 'click "Run anyway"' "$top/README.txt"
check "the read-me has Windows line ends" grep -q $'\r$' "$top/README.txt"
check "the program's own licence: MIT, its authors" grep -q '^Copyright the vesk launcher authors' "$top/LICENSE.txt"
check "the read-me names the licence" grep -qF "MIT licence: see LICENSE.txt" "$top/README.txt"

# Each library's licence by words of its own.
words() {  # words LIB TEXT: the text is in one of the library's files
  check "$1's licence: \"$2\"" grep -rqiF -- "$2" "$top/licences/$1"
}
words sdl2 "This software is provided 'as-is'"
words cairo "GNU LESSER GENERAL PUBLIC LICENSE"
words cairo "MOZILLA PUBLIC LICENSE"
words pixman "Permission is hereby granted"
words freetype "The FreeType Project LICENSE"
words harfbuzz "HarfBuzz is licensed under the so-called \"Old MIT\" license"
words libpng "PNG Reference Library License"
words zlib "Jean-loup Gailly"
words curl "COPYRIGHT AND PERMISSION NOTICE"
words libzip "Redistribution and use in source and binary forms"
words re2 "Redistribution and use in source and binary forms"
words fmt "Permission is hereby granted"
words json "MIT License"
words mingw-w64-runtime "MinGW-w64"
words gcc-runtime "GCC RUNTIME LIBRARY EXCEPTION"

# A package that cannot be made leaves nothing behind: an unknown option, a missing program.
bash "$src/tools/windows/package.sh" --exe "$scratch/none.exe" --version "$version" --out "$scratch/none" \
  >"$scratch/err" 2>&1
check "a missing program: an error, no zip" test $? -ne 0 -a ! -e "$scratch/none"
check "a missing program: said so" grep -q "none.exe: no such file" "$scratch/err"

tally "package"
