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

# The three programs as DOS executables.
function(qb_dos_programs)
  qb_dos_image(quilbox QUILBOX.EXE)
  qb_dos_image(wexbrill WEXBRILL.EXE)
  qb_dos_image(tavik TAVIK.COM)
  qb_dos_image(qbtool QBTOOL.EXE)
endfunction()
