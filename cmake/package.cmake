# The program as a player installs it on Linux: install rules for the program alone (no tests or
# tools) with its desktop entry, icons, metainfo, manual page, changelog and licences, and CPack's
# .deb of them. `./dev package` builds vesk and vesk-desktop-files, then cpack.
include(GNUInstallDirs)

string(REGEX REPLACE "^v" "" VESK_DEB_VERSION "${VESK_VERSION}")
set(VESK_MAINTAINER "The vesk launcher developers <maintainers@vesk.invalid>" CACHE STRING
  "the package's maintainer, \"Name <address>\"")
# A package is built on the release it is for (tools/debian/build_deb.sh, in a chroot of it): the
# release goes into its version, so that each release's package is told apart and a newer
# release's sorts above ("0.1.0~deb12" < "0.1.0~deb13" < "0.1.0").
set(VESK_DEB_SUFFIX "" CACHE STRING "appended to the .deb's version, e.g. ~deb13; empty for none")
set(VESK_HOMEPAGE_URL "https://vesk.invalid/" CACHE STRING
  "the project's web page, for software centres; the default is a placeholder, as the maintainer's address is")
set(VESK_SCREENSHOT_URL "" CACHE STRING
  "the web address where the release publishes dist/*-screenshot.png; empty leaves the screenshot out of the metainfo")

# The manifest's title, its key matched without regard to case as the program reads it.
function(vesk_manifest_title out)
  file(READ ${VESK_MANIFEST} json)
  string(JSON n ERROR_VARIABLE err LENGTH "${json}")
  set(title "")
  if(NOT err)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON key MEMBER "${json}" ${i})
      string(TOLOWER "${key}" lower)
      if(lower STREQUAL "title")
        string(JSON title GET "${json}" "${key}")
      endif()
    endforeach()
  endif()
  set(${out} "${title}" PARENT_SCOPE)
endfunction()

if(VESK_ALL STREQUAL "true")
  set(VESK_DESKTOP_NAME "vesk all-games launcher")
  set(VESK_SUMMARY "Build native ports of games from your own copies")
  # Debian's lines are short: the first two are kept apart for it.
  set(desc1 "The vesk all-games launcher lists the games that have a native port,")
  set(desc2 "and builds the one you pick on your own computer, from your own copy.")
  set(shot 0)
  set(shotCaption "The list of games")
else()
  vesk_manifest_title(title)
  if(title STREQUAL "")
    set(title "your game")
  endif()
  set(VESK_DESKTOP_NAME "${title} vesk installer")
  set(VESK_SUMMARY "Build a native port of ${title} from your own copy")
  set(desc1 "The ${title} vesk installer builds a native port of the game")
  set(desc2 "on your own computer, from your own installed copy of it.")
  set(shot 3)  # a build under way, its output shown; no path of the machine that took it
  set(shotCaption "A build under way, with its output")
endif()
set(VESK_DESCRIPTION "${desc1} ${desc2}")
set(VESK_PACKAGE ${VESK_PROGRAM})
set(VESK_SCREENSHOTS "")
if(VESK_SCREENSHOT_URL)
  set(VESK_SCREENSHOTS "
  <screenshots>
    <screenshot type=\"default\">
      <image>${VESK_SCREENSHOT_URL}</image>
      <caption>${shotCaption}</caption>
    </screenshot>
  </screenshots>")
endif()

set(pkgdir ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/launcher.desktop.in ${pkgdir}/${VESK_APP_ID}.desktop @ONLY)
configure_file(packaging/launcher.metainfo.xml.in ${pkgdir}/${VESK_APP_ID}.metainfo.xml @ONLY)
configure_file(packaging/launcher.h2m.in ${pkgdir}/${VESK_PROGRAM}.h2m @ONLY)
configure_file(packaging/changelog.in ${pkgdir}/changelog @ONLY)

# Debian wants both compressed, and without a time stamp so that a rebuild gives the same bytes.
add_custom_command(OUTPUT ${pkgdir}/changelog.gz
  COMMAND gzip -9nkf ${pkgdir}/changelog
  DEPENDS ${pkgdir}/changelog
  COMMENT "changelog.gz")
# The manual page from the program's own usage. Found on PATH, the program is called by its bare
# name, which is then what its usage shows. The version is given, not read: the build identifier
# after it would not fit the page's footer.
find_program(VESK_HELP2MAN help2man)
add_custom_command(OUTPUT ${pkgdir}/${VESK_PROGRAM}.1.gz
  COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:vesk>:$ENV{PATH}"
    ${VESK_HELP2MAN} --no-info --section=1 --name=${VESK_SUMMARY}
    "--source=vesk launcher ${VESK_VERSION}" --version-string=${VESK_VERSION}
    --include=${pkgdir}/${VESK_PROGRAM}.h2m --output=${pkgdir}/${VESK_PROGRAM}.1 ${VESK_PROGRAM}
  COMMAND gzip -9nf ${pkgdir}/${VESK_PROGRAM}.1
  DEPENDS vesk ${pkgdir}/${VESK_PROGRAM}.h2m
  COMMENT "manual page ${VESK_PROGRAM}.1"
  VERBATIM)
# The picture for the metainfo, taken by the program's own screen-shot mode: headless, with a home
# of its own so that nothing of the builder's is read or written.
add_custom_command(OUTPUT ${pkgdir}/screenshot.png
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${pkgdir}/shots
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pkgdir}/shots/home ${pkgdir}/shots/tmp
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=GDK_SCALE
    --unset=QT_SCALE_FACTOR HOME=${pkgdir}/shots/home XDG_CONFIG_HOME=${pkgdir}/shots/home/config
    TMPDIR=${pkgdir}/shots/tmp $<TARGET_FILE:vesk> -shots ${pkgdir}/shots/out
  COMMAND ${CMAKE_COMMAND} -E copy ${pkgdir}/shots/out/screen-${shot}.png ${pkgdir}/screenshot.png
  DEPENDS vesk
  COMMENT "screenshot"
  VERBATIM)

set(VESK_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(icon_pngs)
foreach(size IN LISTS VESK_ICON_SIZES)
  vesk_icon_png(png ${size})
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${VESK_APP_ID}.png)
endforeach()
add_custom_target(vesk-desktop-files DEPENDS ${icon_pngs} ${pkgdir}/changelog.gz
  ${pkgdir}/${VESK_PROGRAM}.1.gz ${pkgdir}/screenshot.png)

if(NOT VESK_PROGRAM STREQUAL "vesk")
  set_target_properties(vesk PROPERTIES OUTPUT_NAME ${VESK_PROGRAM})
endif()
install(TARGETS vesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VESK_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${VESK_APP_ID}.svg)
install(FILES ${pkgdir}/${VESK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkgdir}/${VESK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkgdir}/${VESK_PROGRAM}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkgdir}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VESK_PACKAGE})
# `install` builds what it installs, not the whole tree of tests and tools.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The portable archive is tools/debian/portable.sh's: it brings the libraries too.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VESK_PACKAGE})
set(CPACK_PACKAGE_VERSION ${VESK_DEB_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${VESK_DEB_VERSION}${VESK_DEB_SUFFIX})
set(CPACK_PACKAGE_FILE_NAME ${VESK_PACKAGE}-${VESK_DEB_VERSION}-linux-x86_64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VESK_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${desc1}
${desc2}
It finds the installed game in your Steam libraries, in a Wine prefix or in
a folder you pick, downloads the port's sources, runs the port's own setup
while showing its progress, and then offers to play, to put shortcuts in the
menu and on the desktop, and to open the build folder. Nothing of the game is
downloaded or uploaded, and the game folder is only read.")
set(CPACK_PACKAGE_CONTACT "${VESK_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries shlibdeps finds: every download is HTTPS, which a system without the CA
# certificates (an install with --no-install-recommends) cannot check.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
# The folder dialog, opening folders and addresses, the desktop folder for shortcuts, the title
# bar that GNOME's Wayland leaves to the program, and the faces text falls back to for the
# scripts the built-in ones lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "zenity | kdialog, xdg-utils, xdg-user-dirs, libdecor-0-plugin-1-cairo, fonts-noto-core, fonts-noto-cjk")
# What a port's setup builds with on Linux.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "build-essential, cmake, ninja-build, git")
# It builds and starts games, but is not one itself.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
