# The launcher's icon in every size a system asks for, made at build time from packaging/vesk.svg
# (rsvg-convert from librsvg2-bin, icotool from icoutils), so that no picture is kept by hand.
#   vesk_icon_png(OUT SIZE)      OUT names ${CMAKE_BINARY_DIR}/icons/vesk-SIZE.png
#   vesk_icon_ico(OUT SIZE...)   OUT names ${CMAKE_BINARY_DIR}/icons/vesk.ico holding those sizes
find_program(VESK_RSVG_CONVERT rsvg-convert REQUIRED)
set(VESK_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/vesk.svg)

function(vesk_icon_png out size)
  set(png ${CMAKE_BINARY_DIR}/icons/vesk-${size}.png)
  get_property(made GLOBAL PROPERTY VESK_ICON_RULE_${size})
  if(NOT made)  # one rule per size, however many users ask for it
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
      COMMAND ${VESK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VESK_ICON_SVG}
      DEPENDS ${VESK_ICON_SVG}
      COMMENT "icon ${size}x${size}")
    set_property(GLOBAL PROPERTY VESK_ICON_RULE_${size} ON)
  endif()
  set(${out} ${png} PARENT_SCOPE)
endfunction()

function(vesk_icon_ico out)
  find_program(VESK_ICOTOOL icotool REQUIRED)
  set(pngs)
  foreach(size IN LISTS ARGN)
    vesk_icon_png(png ${size})
    list(APPEND pngs ${png})
  endforeach()
  set(ico ${CMAKE_BINARY_DIR}/icons/vesk.ico)
  add_custom_command(OUTPUT ${ico}
    COMMAND ${VESK_ICOTOOL} -c -o ${ico} ${pngs}
    DEPENDS ${pngs}
    COMMENT "icon vesk.ico")
  set(${out} ${ico} PARENT_SCOPE)
endfunction()
