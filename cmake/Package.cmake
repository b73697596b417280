# The Debian package of what `cmake --install` installs: cpack -G DEB makes
# calvaro_<version>_<arch>.deb, its Depends taken from the libraries the
# program really links (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME calvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "inspector of files and folders, in Italian")
set(CPACK_PACKAGE_DESCRIPTION
    "Calvaro shows a file's folder, name, extension, size, three dates and
eight attribute flags, the library modules (.DLL and .OCX names) found
anywhere in its bytes, and nine texts of its version resource; for a folder,
its own total size, the total of its whole tree and its flags. It scans raw
bytes in overlapping windows instead of parsing executable formats, so any
file can be inspected. The window and its texts are in Italian.")
set(CALVARO_PACKAGE_MAINTAINER "Calvaro maintainers <maintainers@calvaro.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${CALVARO_PACKAGE_MAINTAINER})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's labels ask for Arial's widths; without a font of those widths
# their texts run under the neighbouring controls.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
set(CPACK_STRIP_FILES ON)
include(CPack)
