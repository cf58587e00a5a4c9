# The DOS backend of the platform layer, with the start-up code and the small
# runtime every DOS program links. The product code links the platform
# layer's library names (plat_system, plat_bus_host, plat_vectors_devmem); in
# this build each of them is the DOS backend.
enable_language(ASM)

set(_dos ${CMAKE_CURRENT_LIST_DIR})

add_library(plat_dos STATIC
  ${_dos}/start.S
  ${_dos}/crt.cpp
  ${_dos}/runtime.cpp
  ${_dos}/../common/crc32_table.cpp
  ${_dos}/clock.cpp
  ${_dos}/console.cpp
  ${_dos}/../common/console.cpp
  ${_dos}/files.cpp
  ${_dos}/filesys.cpp
  ${_dos}/../common/device_names.cpp
  ${_dos}/interrupt.cpp
  ${_dos}/../common/whole_file.cpp
  ${_dos}/../common/named_folder.cpp
  ${_dos}/memory.cpp
  ${_dos}/process.cpp
  ${_dos}/shell.cpp
  ${_dos}/copy_line.cpp
  ${_dos}/command.cpp
  ${_dos}/exec.cpp
  ${_dos}/cp437.cpp
  ${_dos}/vectors.cpp
  ${_dos}/bus.cpp
)
target_include_directories(plat_dos PUBLIC include dos/include PRIVATE dos)
target_link_libraries(plat_dos PUBLIC plat_format)
target_compile_options(plat_dos PRIVATE ${QB_PRODUCT_FLAGS})
# The runtime's own loops must not be turned back into calls of themselves.
set_source_files_properties(${_dos}/runtime.cpp PROPERTIES COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)

add_library(plat_system ALIAS plat_dos)
add_library(plat_bus_host ALIAS plat_dos)
add_library(plat_vectors_devmem ALIAS plat_dos)
