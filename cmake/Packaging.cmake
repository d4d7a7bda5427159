# Debian package: cpack -G DEB in the build folder.
# The shared libraries the programs link come from dpkg-shlibdeps, so the
# dependencies follow what the binaries really use (Qt, LibRaw, the image
# decoder library). Qt loads its image plugins at run time where no linker
# sees them: those packages are listed by hand.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME "quorvane")
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Duplicate photo finder")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane finds duplicate photo files in the folders you choose and helps you
get rid of them: preview, move to the trash, delete, copy, move, rename and
export the list. Includes quorvane-scan, the same scan from a terminal.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvane.example.org/")
set(CPACK_PACKAGE_CONTACT "Quorvane maintainers <maintainers@quorvane.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The linked decoders (LibRaw, ImageMagick, libheif, libde265, dav1d, libjxl,
# libjpeg-turbo) and SQLite (the similar search's signature cache) come from
# shlibdeps; Qt's image plugins (TIFF, WebP, ...) and its SVG module are loaded
# at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-image-formats-plugins, libexiv2-27")
# Opening the guide, web pages and folders goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

set(CPACK_GENERATOR "DEB")
include(CPack)
