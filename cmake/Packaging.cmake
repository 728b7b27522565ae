# The Debian package, made by CPack from the install tree of cmake/Install.cmake:
#   cpack -G DEB   (in the build folder)  ->  vesk_<version>_<arch>.deb
# The dependencies are found by dpkg-shlibdeps from the libraries the programs are linked with,
# so they name the Qt 6 runtime packages and the C and C++ runtimes, nothing of the build.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The VESK maintainers")
set(CPACK_PACKAGE_CONTACT "The VESK maintainers <vesk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stretching of 8-bit grey-tone images, on the desktop and file to file")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description; CPack puts the summary line before it and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VESK opens raw grey-tone images (with a small descriptor file giving their size) and
8-bit bitmaps, shows them with zoom and a readout of the grey tone under the pointer,
and runs the Vesk stretching: every pixel becomes the sum of itself and its 4 or 8
neighbours, and the sums are stretched back onto the grey scale, linearly or with a
percentage of the darkest and brightest pixels saturated, so that faint structure
stands out. The result can be saved as a raw image or a bitmap; a histogram and a
count of the grey tones are shown for either image.

vesk-batch does the same work from file to file, for scripts, and the Python module vesk
on numpy arrays.")
if(VESK_BUILD_PYTHON)
# The Python module is built for the system's Python 3 and reads and gives numpy arrays; the
# programs need neither, so they are recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3 (>= 3.11), python3 (<< 3.12), python3-numpy")
# Python leaves compiled copies of the module beside it when root imports it: they go with it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/prerm.in ${PROJECT_BINARY_DIR}/debian/prerm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# Only what cmake/Install.cmake installs goes in: the build's own tools and tests install nothing.
include(CPack)
