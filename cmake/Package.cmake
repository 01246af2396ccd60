# A Debian package of the install tree: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME kalmor)
set(CPACK_PACKAGE_VENDOR "Kalmor developers")
set(CPACK_PACKAGE_CONTACT "Kalmor developers <kalmor@localhost>")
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

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kalmor developers <kalmor@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the program links come from dpkg-shlibdeps; the SoundFont
# that the synthesiser plays with and the fonts that stand in for the
# window fonts are read at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm | timgm6mb-soundfont, fonts-liberation")

include(CPack)
