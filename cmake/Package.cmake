# A Debian package of the install tree: `cpack -G DEB` in the build folder.
# packaging/build-deb makes it the way a distribution would, with the
# distribution's hardening flags and /usr as the prefix. With
# SOURCE_DATE_EPOCH set (build-deb sets it), CPack gives every archive
# member and every packaged file that time, writes the files in sorted
# order and owned by root.
set(KALMOR_MAINTAINER "Kalmor developers <developers@kalmor.github.io>")

# The package's version is the top entry of its changelog: this release of
# the program and the package's own revision of it.
set(KALMOR_DEB_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KALMOR_DEB_CHANGELOG})
file(STRINGS ${KALMOR_DEB_CHANGELOG} changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^kalmor \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with a 'kalmor (VERSION-REVISION)' entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's top entry is version ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: add an entry")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})

set(CPACK_PACKAGE_NAME kalmor)
set(CPACK_PACKAGE_VENDOR "Kalmor developers")
set(CPACK_PACKAGE_CONTACT "${KALMOR_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Russian word game: compose words from the letters of a long word")
set(CPACK_PACKAGE_DESCRIPTION
  "Each game draws a long task word and lays out one button per letter.
Compose shorter words from those letters: a dictionary word scores 3
points, a new word added to the dictionary scores 5. The computer answers
every word with one of its own; when it has none left, you have won.
A dictionary window lets you browse, delete and add words, and four MIDI
pieces play in the background.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KALMOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the program links come from dpkg-shlibdeps; the SoundFont
# that the synthesiser plays with, the fonts that stand in for the window
# fonts and Qt's Wayland platform, which Wayland desktops run the game on,
# are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm | timgm6mb-soundfont, fonts-liberation, qt6-wayland")
# The Wayland code reaches Qt's handles through its platform interface, whose
# layout only the same Qt release promises to keep: such a build needs that
# release, which Debian's Qt libraries provide as qt6-base-abi.
get_target_property(platform_definitions kalmor_desktop COMPILE_DEFINITIONS)
if("KALMOR_HAVE_WAYLAND" IN_LIST platform_definitions)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-base-abi (= ${Qt6Core_VERSION})")
endif()

# What a Debian package holds beyond the install tree (its changelog and
# lintian overrides), and the stripping of what plain strip leaves in the
# binaries, done on the staged tree before it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebStaging.cmake)
set(CPACK_KALMOR_CHANGELOG ${KALMOR_DEB_CHANGELOG})
set(CPACK_KALMOR_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides)
set(CPACK_KALMOR_STRIP ${CMAKE_STRIP})

include(CPack)
