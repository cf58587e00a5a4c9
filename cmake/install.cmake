# Install rules. qb_install_program(TARGET) is the one line a program's list
# file adds: the program goes to bin, its manual page man/TARGET.1 to
# share/man/man1, and the program joins the list (global property
# QB_PROGRAMS) that the install and package tests check.
include(GNUInstallDirs)

set(QB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quilbox)

function(qb_install_program target)
  # The DOS executables are images made after the link (cmake/dos.cmake), not
  # programs of this system to install.
  if(QB_DOS)
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/${target}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set_property(GLOBAL APPEND PROPERTY QB_PROGRAMS ${target})
endfunction()

if(NOT QB_DOS)
  file(GLOB qb_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${qb_docs} DESTINATION ${QB_DOC_DIR})
endif()
