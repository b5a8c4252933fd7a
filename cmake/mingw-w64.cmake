# Cross toolchain for the Windows program: mingw-w64 (x86_64, posix threads) from Debian, the
# static libraries that tools/windows/deps.sh builds, and a program that needs no DLL beside it.
# The prefix comes from -DVESK_WINDOWS_PREFIX=..., else the environment, else deps.sh --prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
# The -posix compilers: std::thread and std::mutex need winpthreads.
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_ASM_COMPILER ${_triple}-gcc-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VESK_WINDOWS_PREFIX)
  if(DEFINED ENV{VESK_WINDOWS_PREFIX})
    set(VESK_WINDOWS_PREFIX "$ENV{VESK_WINDOWS_PREFIX}")
  else()
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tools/windows/deps.sh --prefix
      OUTPUT_VARIABLE VESK_WINDOWS_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "the Windows libraries are not built: run tools/windows/deps.sh")
    endif()
  endif()
endif()
# try_compile projects read this file again; hand them the prefix too.
set(ENV{VESK_WINDOWS_PREFIX} "${VESK_WINDOWS_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESK_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${VESK_WINDOWS_PREFIX} /usr/${_triple})
set(CMAKE_PREFIX_PATH ${VESK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: mingw's libz.dll.a would otherwise win over libz.a. The platform's
# rules, read after this file, set the suffixes again; the project include sets them back.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static.cmake)
set(ZLIB_LIBRARY /usr/${_triple}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${_triple}/include CACHE PATH "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# pkg-config sees the cross prefix only, never the host's folders, and gives the flags of a
# static link (Libs.private and Requires.private too).
set(ENV{PKG_CONFIG_LIBDIR} "${VESK_WINDOWS_PREFIX}/lib/pkgconfig:${VESK_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE FILEPATH "")
set(PKG_CONFIG_ARGN --static CACHE STRING "")

# Tests and tools run under Wine (Debian's wine starts a 64-bit program with wine64).
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE FILEPATH "")
