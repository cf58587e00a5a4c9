# Packages made by CPack from the install rules (cmake/install.cmake). A
# build linked against the system's C library (the release preset) makes the
# Debian package, whose Depends dpkg-shlibdeps finds in the installed
# programs; a wholly static one (QB_STATIC, the release-static preset) makes
# the .tar.gz of the same tree, to unpack on any Linux of the architecture.
# scripts/package.sh makes both.
set(CPACK_PACKAGE_NAME quilbox)
# Each package's description, its summary the first line (CPack takes a
# summary of its own only for every package at once).
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "source-file archiver, adapter finder and emulator launcher\n"
  "quilbox keeps many source files in one compressed archive (LZW, 8.3 member\n"
  "names), and qbtool lists, tests, extracts and packs the same archives with\n"
  "long options; wexbrill finds the communication adapters fitted in a PC and\n"
  "returns them as a bit mask; tavik starts the Tavik terminal emulator\n"
  "unless it is already resident.")
# The project's address, not a person's: dist/changelog and dist/copyright
# name the same.
set(CPACK_PACKAGE_CONTACT "the quilbox developers <developers@quilbox.org>")
if(QB_STATIC)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# One Debian package a component: quilbox (the programs, the default
# component) and, where the build has the Python module, python3-quilbox.
# The .tar.gz holds every component in one tree.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME quilbox)
if(TARGET quilbox_native)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quilbox)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${QB_PYTHON_DEPENDS}")
  string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python module for quilbox archives\n"
    "The module quilbox reads and writes the archives of quilbox and qbtool\n"
    "from Python, in the manner of the standard library's zipfile: namelist,\n"
    "infolist, read, open, extract, extractall, test, write and writestr.\n"
    "Archives that qbtool packs give back their whole tree: folders, full\n"
    "paths, modes, times, links and a CRC-32 of every file.")
endif()
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
