# Makes the Windows distribution DIR/BASE.zip: the programs, README.txt (the
# text of README with CR LF line ends, as Windows' own editors want it) and
# LICENSE. Refuses a README with a line of 80 columns or more or a byte that
# is not printable ASCII. Run by the dist target (cmake/windows.cmake) with
# -DREADME -DVERSION -DLICENSE -DPROGRAMS (paths separated by commas) -DDIR
# -DBASE -DZIP.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/readme-text.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/zip-stage.cmake)
set(stage ${DIR}/${BASE})
qb_readme_stage(${stage} ${README} ${VERSION} README.txt)
file(COPY_FILE ${LICENSE} ${stage}/LICENSE)
set(members README.txt LICENSE)
string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(path ${programs})
  get_filename_component(name ${path} NAME)
  file(COPY_FILE ${path} ${stage}/${name})
  list(APPEND members ${name})
endforeach()

qb_zip_stage(${stage} ${ZIP} ${DIR}/${BASE}.zip ${members})
