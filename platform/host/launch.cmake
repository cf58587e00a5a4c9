# The launcher's services: the start in place and code page 437 output join
# the host library; the vector table is a library of its own so that a test
# build can link a memory image in place of the machine's memory.
target_sources(plat_system PRIVATE host/exec.cpp host/cp437.cpp)

foreach(kind devmem image)
  add_library(plat_vectors_${kind} STATIC host/vectors.cpp host/vectors_${kind}.cpp)
  target_include_directories(plat_vectors_${kind} PRIVATE host)
  target_link_libraries(plat_vectors_${kind} PUBLIC plat_system)
  target_compile_options(plat_vectors_${kind} PRIVATE ${QB_PRODUCT_FLAGS})
endforeach()
