# Makes the DOS distribution: DIR/BASE.zip and DIR/BASE.img (a 1.44 MB
# diskette), each holding the programs and README.TXT, the text of README
# with CR LF line ends. Refuses a README with a line of 80 columns or more,
# or with a byte that is not printable ASCII (which reads the same in code
# page 437). Run by the dist target (cmake/dos.cmake) with -DREADME -DVERSION
# -DBIN_DIR -DPROGRAMS (names separated by commas) -DDIR -DBASE -DZIP
# -DMFORMAT -DMCOPY.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/readme-text.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/zip-stage.cmake)
set(stage ${DIR}/${BASE})
qb_readme_stage(${stage} ${README} ${VERSION} README.TXT)
string(REPLACE "," ";" programs "${PROGRAMS}")
set(members ${programs} README.TXT)
foreach(name ${programs})
  file(COPY_FILE ${BIN_DIR}/${name} ${stage}/${name})
endforeach()

# Fixed dates (the files', and through SOURCE_DATE_EPOCH those mtools
# writes) and volume serial: the same build gives the same bytes.
qb_zip_stage(${stage} ${ZIP} ${DIR}/${BASE}.zip ${members})
set(ENV{SOURCE_DATE_EPOCH} 946684800)
file(REMOVE ${DIR}/${BASE}.img)
execute_process(COMMAND ${MFORMAT} -C -f 1440 -N 51B00100 -v QUILBOX -i ${DIR}/${BASE}.img ::
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MCOPY} -m -i ${DIR}/${BASE}.img ${members} ::/
  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
