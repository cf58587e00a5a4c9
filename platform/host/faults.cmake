# The fault-injecting backend: an object library that, linked into a test
# build of a program, replaces the system-call table's entries at start-up.
# Never linked into the programs themselves.
add_library(plat_faults OBJECT ${CMAKE_CURRENT_LIST_DIR}/faults.cpp)
target_include_directories(plat_faults PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(plat_faults PUBLIC plat_system)

# The kinds and the counts file, for the tests that drive the faulty builds.
add_library(plat_faults_info INTERFACE)
target_include_directories(plat_faults_info INTERFACE ${CMAKE_CURRENT_LIST_DIR})
