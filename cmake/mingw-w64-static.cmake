# Read once project() has loaded the platform's rules (see mingw-w64.cmake): those rules list
# the DLL import libraries (libz.dll.a) before the static archives, and a static program wants
# the archives.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
