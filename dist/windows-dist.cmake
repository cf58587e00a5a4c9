# Makes the Windows distribution DIR/BASE.zip: the programs, README.txt (the
# text of README with CR LF line ends, as Windows' own editors want it) and
# LICENSE. Refuses a README with a line of 80 columns or more or a byte that
# is not printable ASCII. Run by the dist target (cmake/windows.cmake) with
# -DREADME -DVERSION -DLICENSE -DPROGRAMS (paths separated by commas) -DDIR
# -DBASE -DZIP.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/readme-text.cmake)
qb_readme_text(${README} ${VERSION} text)

set(stage ${DIR}/${BASE})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(WRITE ${stage}/README.txt "${text}")
file(COPY_FILE ${LICENSE} ${stage}/LICENSE)
set(members README.txt LICENSE)
string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(path ${programs})
  get_filename_component(name ${path} NAME)
  file(COPY_FILE ${path} ${stage}/${name})
  list(APPEND members ${name})
endforeach()

# Fixed dates and no extra zip fields: the same build gives the same bytes.
foreach(name ${members})
  execute_process(COMMAND touch -d "2000-01-01 00:00:00" ${stage}/${name} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE ${DIR}/${BASE}.zip)
execute_process(COMMAND ${ZIP} -q -X -D ${DIR}/${BASE}.zip ${members}
  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
