# Packages made by CPack from the install rules (cmake/install.cmake). A
# build linked against the system's C library (the release preset) makes the
# Debian packages, one for each install component, whose Depends
# dpkg-shlibdeps finds in what they install: quilbox (the programs),
# libquilbox0 (the shared library) and libquilbox-dev (its header, static
# library and pkg-config file); a wholly static one (QB_STATIC, the
# release-static preset) makes the .tar.gz of the programs, to unpack on any
# Linux of the architecture. scripts/package.sh makes both.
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
# component), libquilbox0 and libquilbox-dev (the C library's runtime and
# development parts) and, where the build has the Python module,
# python3-quilbox. The .tar.gz holds every component in one tree.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME quilbox)
if(NOT QB_STATIC)
  list(APPEND CPACK_COMPONENTS_ALL runtime development)
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquilbox0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file of a package with a shared library, and its ldconfig
# trigger in place of CPack's maintainer scripts that call ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/libquilbox0/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_ldconfig.cmake)
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "library for reading and writing quilbox archives\n"
  "libquilbox reads, tests, extracts and writes the archives of quilbox and\n"
  "qbtool from C: a tree's paths, modes, times and links, every byte\n"
  "checked, through the same code as qbtool. This package holds the shared\n"
  "library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquilbox-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquilbox0 (= ${PROJECT_VERSION}), libdeflate-dev")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "library for reading and writing quilbox archives (development files)\n"
  "libquilbox reads, tests, extracts and writes the archives of quilbox and\n"
  "qbtool from C. This package holds the header quilbox.h, the static\n"
  "library and the pkg-config file a program is built with.")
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
