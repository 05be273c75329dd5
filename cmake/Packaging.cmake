# `cpack -G DEB` in a build folder makes a Debian package of what `cmake --install` puts in
# place; the libraries it needs are found by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_PACKAGE_NAME kelshow)
set(CPACK_PACKAGE_VENDOR "kelshow developers")
set(CPACK_PACKAGE_CONTACT "kelshow developers <kelshow@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Slideshow player (kelviewer) and show tool (kelshow)")
set(CPACK_PACKAGE_DESCRIPTION "Plays slideshows packed as .KlShow containers or appended to the player: slides with animated objects, transitions, music and video, in a window or full screen. kelshow packs, inspects, renders and exports shows.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Fonts with the metrics shows are made for, and xdg-open for documents and web pages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, xdg-utils, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_GENERATOR DEB)
include(CPack)
