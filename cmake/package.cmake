# The Debian package: `cpack -G DEB` in the build directory. The libraries it links are found by
# dpkg-shlibdeps (Qt, libxcb and whatever else the binary needs); what it runs is named here.
set(TALMIRA_PACKAGE_CONTACT "Talmira developers <talmira@talmira.invalid>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME talmira)
set(CPACK_PACKAGE_VERSION "${TALMIRA_APP_VERSION}")
set(CPACK_PACKAGE_VENDOR "Talmira")
set(CPACK_PACKAGE_CONTACT "${TALMIRA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Read copied text aloud")
set(CPACK_PACKAGE_DESCRIPTION
    "Talmira watches the clipboard: every new text copied in another program appears in its
window and is spoken at once through espeak-ng, with the chosen voice and rate. A regular
expression can cut the text down first; used patterns are offered again.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TALMIRA_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our say is a shell script over espeak-ng. The xcb platform plugin comes with libqt6gui6 and
# the update check's TLS backend with libqt6network6, both among the linked libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "espeak-ng")

include(CPack)
