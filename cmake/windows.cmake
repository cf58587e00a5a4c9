# The Windows build's helpers. qb_windows_distribution() makes the zip users
# take (target dist, part of the build): QB_WINDOWS_ZIP, holding quilbox.exe,
# qbtool.exe, README.txt (dist/README-windows.txt with CR LF line ends) and
# LICENSE, made by dist/windows-dist.cmake. Needs zip.
function(qb_windows_distribution)
  find_program(QB_ZIP zip)
  if(NOT QB_ZIP)
    message(STATUS "zip not found: no Windows distribution")
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/dist)
  set(base quilbox-windows-x86_64-${PROJECT_VERSION})
  set(zip ${dir}/${base}.zip)
  set(license ${PROJECT_SOURCE_DIR}/LICENSE)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/dist/README-windows.txt -DVERSION=${PROJECT_VERSION}
            -DLICENSE=${license} -DPROGRAMS=$<TARGET_FILE:quilbox>,$<TARGET_FILE:qbtool> -DDIR=${dir}
            -DBASE=${base} -DZIP=${QB_ZIP} -P ${PROJECT_SOURCE_DIR}/dist/windows-dist.cmake
    DEPENDS quilbox qbtool ${PROJECT_SOURCE_DIR}/dist/README-windows.txt ${PROJECT_SOURCE_DIR}/dist/windows-dist.cmake
            ${PROJECT_SOURCE_DIR}/dist/readme-text.cmake ${PROJECT_SOURCE_DIR}/dist/zip-stage.cmake
    COMMENT "Windows distribution ${base}.zip"
    VERBATIM)
  add_custom_target(dist ALL DEPENDS ${zip})
  set(QB_WINDOWS_ZIP ${zip} PARENT_SCOPE)
endfunction()
