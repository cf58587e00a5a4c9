# The PC bus (ports.h). plat_bus_host reaches the real ports where the process
# is granted them; a test build links a simulated PC in its place instead.
add_library(plat_bus_host STATIC ${CMAKE_CURRENT_LIST_DIR}/bus.cpp)
target_link_libraries(plat_bus_host PUBLIC plat_system)
target_compile_options(plat_bus_host PRIVATE ${QB_PRODUCT_FLAGS})
