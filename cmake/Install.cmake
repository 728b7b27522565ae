# What `cmake --install` puts on a machine: the two programs, the desktop entry, the program icon
# (SVG and PNGs rendered from it), the manual pages and the sample images. The Debian package is
# made from exactly this tree (cmake/Packaging.cmake).

include(GNUInstallDirs)

set(VESK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VESK_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/program.svg)
set(VESK_ICON_SIDES 16 32 48 256)
set(VESK_ICON_THEME_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

install(TARGETS vesk vesk-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${VESK_PACKAGING_DIR}/vesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon: the drawing itself for any size, and fixed sizes for the places that want pixels.
# The PNGs are rendered from the same SVG by a small Qt program, so they never drift from it.
install(FILES ${VESK_ICON_SVG} DESTINATION ${VESK_ICON_THEME_DIR}/scalable/apps RENAME vesk.svg)

add_executable(vesk_render_icon ${VESK_PACKAGING_DIR}/RenderIcon.cpp)
target_link_libraries(vesk_render_icon PRIVATE Qt6::Gui Qt6::Svg)
# A tool of the build, never shipped: built without the sanitizers of a sanitizer build, whose
# leak reports from inside Qt at its exit would otherwise fail the build itself.
set_property(TARGET vesk_render_icon PROPERTY COMPILE_OPTIONS -Wall -Wextra -Wpedantic)
set_property(TARGET vesk_render_icon PROPERTY LINK_OPTIONS "")

set(vesk_icon_pngs)
foreach(side IN LISTS VESK_ICON_SIDES)
  set(png ${PROJECT_BINARY_DIR}/icons/${side}x${side}/vesk.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${side}x${side}
    COMMAND vesk_render_icon ${VESK_ICON_SVG} ${png} ${side}
    DEPENDS vesk_render_icon ${VESK_ICON_SVG}
    COMMENT "Rendering the program icon at ${side} x ${side}"
    VERBATIM)
  list(APPEND vesk_icon_pngs ${png})
  install(FILES ${png} DESTINATION ${VESK_ICON_THEME_DIR}/${side}x${side}/apps)
endforeach()

# Manual pages are installed compressed, as Debian's policy asks (gzip -n: no name or time in
# the header, so the package is the same from one build to the next).
find_program(VESK_GZIP gzip REQUIRED)
set(vesk_man_pages)
foreach(page vesk.1 vesk-batch.1)
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${VESK_PACKAGING_DIR}/${page} ${PROJECT_BINARY_DIR}/man/${page}
    COMMAND ${VESK_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${page}
    DEPENDS ${VESK_PACKAGING_DIR}/${page}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND vesk_man_pages ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Part of the default build, so that an install after a plain build finds them.
add_custom_target(vesk_install_files ALL DEPENDS ${vesk_icon_pngs} ${vesk_man_pages})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vesk/samples
  FILES_MATCHING PATTERN "*.raw" PATTERN "*.txt" PATTERN "*.bmp")
