# Install rules. qb_install_program(TARGET) is the one line a program's list
# file adds: the program goes to bin, stripped, its manual page man/TARGET.1
# to share/man/man1 compressed, its bash completion dist/completion/TARGET
# (where there is one) to share/bash-completion/completions, and the program
# joins the list (global property QB_PROGRAMS) that the install and package
# tests check.
include(GNUInstallDirs)

# Every rule that names no component installs the programs' part, the
# quilbox package; the library's parts name theirs (capi/CMakeLists.txt).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)

# Installing and packing take the tree as it was built and build nothing
# (make install and cpack otherwise first make every target). The suite's
# package test packs the build it runs in, beside tests that start the same
# programs: a relink there while they run fails their starts (ETXTBSY,
# EACCES, ENOENT) and puts new programs under test binaries built from older
# sources.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# What is installed belongs to the programs' package unless its rule names
# another component (cmake/package.cmake makes a package of each).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)

set(QB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quilbox)
set(QB_COMPLETION_DIR ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
set(QB_MAN_BUILD_DIR ${CMAKE_BINARY_DIR}/man)

# gzip -9n: the best compression, and no name or time stamp in the header, so
# that the same page gives the same bytes in every build.
function(qb_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "gzip ${output}")
endfunction()

function(qb_install_program target)
  # The DOS executables are images made after the link (cmake/dos.cmake), not
  # programs of this system to install.
  if(QB_DOS)
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The symbol tables and the compilers' notes (.comment, .note) are of no use
  # to a user; the build tree keeps them for debugging.
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\" COMMAND_ERROR_IS_FATAL ANY)")
  set(page ${QB_MAN_BUILD_DIR}/${target}.1.gz)
  qb_gzip(${PROJECT_SOURCE_DIR}/man/${target}.1 ${page})
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(completion ${PROJECT_SOURCE_DIR}/dist/completion/${target})
  if(EXISTS ${completion})
    install(FILES ${completion} DESTINATION ${QB_COMPLETION_DIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY QB_PROGRAMS ${target})
endfunction()

# The documents: this project's README and docs/, the licence as a Debian
# copyright file, and the changelog, compressed as Debian keeps it.
if(NOT QB_DOS)
  file(MAKE_DIRECTORY ${QB_MAN_BUILD_DIR})
  file(GLOB qb_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${qb_docs} ${PROJECT_SOURCE_DIR}/dist/copyright
          DESTINATION ${QB_DOC_DIR})
  set(qb_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  qb_gzip(${PROJECT_SOURCE_DIR}/dist/changelog ${qb_changelog})
  add_custom_target(changelog ALL DEPENDS ${qb_changelog})
  install(FILES ${qb_changelog} DESTINATION ${QB_DOC_DIR})
endif()
