# The DOS build's helpers. qb_dos_image(TARGET NAME [STACK_BYTES n]) makes
# bin/NAME (an MZ executable) from the linked ELF file of TARGET; the stack
# takes the rest of the 64 KB data segment unless STACK_BYTES is given.
set(QB_DOS_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${QB_DOS_BIN_DIR})

function(qb_dos_image target name)
  cmake_parse_arguments(D "" "STACK_BYTES" "" ${ARGN})
  if(D_STACK_BYTES)
    target_link_options(${target} PRIVATE "-Wl,--defsym=__stack_bytes=${D_STACK_BYTES}")
  endif()
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/dos/dos.ld)
  add_custom_command(OUTPUT ${QB_DOS_BIN_DIR}/${name}
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${QB_DOS_BIN_DIR}/${name}
    DEPENDS ${target}
    COMMENT "DOS executable ${name}"
    VERBATIM)
  add_custom_target(${target}_image ALL DEPENDS ${QB_DOS_BIN_DIR}/${name})
endfunction()

# The programs users get, as DOS executables; QB_DOS_PROGRAMS names them in
# the order of the distribution. A new program of the distribution is one
# more pair here.
function(qb_dos_programs)
  set(names)
  foreach(pair "quilbox;QUILBOX.EXE" "qbtool;QBTOOL.EXE" "wexbrill;WEXBRILL.EXE" "tavik;TAVIK.COM")
    list(GET pair 0 target)
    list(GET pair 1 name)
    qb_dos_image(${target} ${name})
    list(APPEND names ${name})
  endforeach()
  set(QB_DOS_PROGRAMS ${names} PARENT_SCOPE)
endfunction()

# The distribution (target dist, part of the build): QB_DOS_ZIP and
# QB_DOS_FLOPPY, a 1.44 MB diskette image, each holding the programs of
# QB_DOS_PROGRAMS and README.TXT, made from dist/README.TXT by
# dist/dos-dist.cmake. Needs zip, and mtools for the diskette.
function(qb_dos_distribution)
  find_program(QB_ZIP zip)
  find_program(QB_MFORMAT mformat)
  find_program(QB_MCOPY mcopy)
  if(NOT QB_ZIP OR NOT QB_MFORMAT OR NOT QB_MCOPY)
    message(STATUS "zip or mtools not found: no DOS distribution")
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/dist)
  set(base quilbox-dos-${PROJECT_VERSION})
  set(zip ${dir}/${base}.zip)
  set(floppy ${dir}/${base}.img)
  set(files)
  foreach(name ${QB_DOS_PROGRAMS})
    list(APPEND files ${QB_DOS_BIN_DIR}/${name})
  endforeach()
  string(REPLACE ";" "," programs "${QB_DOS_PROGRAMS}")
  add_custom_command(OUTPUT ${zip} ${floppy}
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/dist/README.TXT -DVERSION=${PROJECT_VERSION}
            -DBIN_DIR=${QB_DOS_BIN_DIR} -DPROGRAMS=${programs} -DDIR=${dir} -DBASE=${base}
            -DZIP=${QB_ZIP} -DMFORMAT=${QB_MFORMAT} -DMCOPY=${QB_MCOPY} -P ${PROJECT_SOURCE_DIR}/dist/dos-dist.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/dist/README.TXT ${PROJECT_SOURCE_DIR}/dist/dos-dist.cmake
            ${PROJECT_SOURCE_DIR}/dist/readme-text.cmake ${PROJECT_SOURCE_DIR}/dist/zip-stage.cmake
    COMMENT "DOS distribution ${base}.zip and ${base}.img"
    VERBATIM)
  add_custom_target(dist ALL DEPENDS ${zip} ${floppy})
  set(QB_DOS_ZIP ${zip} PARENT_SCOPE)
  set(QB_DOS_FLOPPY ${floppy} PARENT_SCOPE)
endfunction()
