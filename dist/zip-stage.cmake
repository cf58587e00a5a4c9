# qb_zip_stage(STAGE ZIP_TOOL ARCHIVE MEMBERS...): gives the members in the
# folder STAGE a fixed date and zips them, in that order and with no extra
# zip fields, into ARCHIVE (replaced), so that the same build gives the same
# bytes.
function(qb_zip_stage stage zip archive)
  foreach(name ${ARGN})
    execute_process(COMMAND touch -d "2000-01-01 00:00:00" ${stage}/${name} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(REMOVE ${archive})
  execute_process(COMMAND ${zip} -q -X -D ${archive} ${ARGN} WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
