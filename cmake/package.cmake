# Packages made by CPack from the install rules (cmake/install.cmake): a
# Debian package, whose dependencies dpkg-shlibdeps finds in the installed
# programs, and a .tar.gz of the same tree. "cmake --workflow --preset
# package" (scripts/package.sh) builds both into build/release.
set(CPACK_PACKAGE_NAME quilbox)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "source-file archiver, adapter finder and emulator launcher")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "quilbox keeps many source files in one compressed archive (LZW, 8.3 member\n"
  "names); wexbrill finds the communication adapters fitted in a PC and\n"
  "returns them as a bit mask; tavik starts the Tavik terminal emulator\n"
  "unless it is already resident.")
set(CPACK_PACKAGE_CONTACT "the quilbox developers")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
