# The Windows backend of the platform layer, on the Win32 API. The product
# code links the host's library name plat_system; in this build it is the
# Windows backend. A Windows program's memory is flat, as on the host, so the
# view over a block and the workers' declarations are the host's
# (host/include, platform/CMakeLists.txt); code page 437 goes out through the host's UTF-8 table, which
# the console turns into the console's own characters.
set(_win ${CMAKE_CURRENT_LIST_DIR})

add_library(plat_win STATIC
  ${_win}/arguments.cpp
  ${_win}/checksum.cpp
  ${_win}/clock.cpp
  ${_win}/console.cpp
  ${_win}/../flat/buffered_console.cpp
  ${_win}/../common/console.cpp
  ${_win}/../host/cp437.cpp
  ${_win}/files.cpp
  ${_win}/../flat/buffered_calls.cpp
  ${_win}/filesys.cpp
  ${_win}/../common/device_names.cpp
  ${_win}/interrupt.cpp
  ${_win}/memory.cpp
  ${_win}/../flat/flat_blocks.cpp
  ${_win}/../flat/flat_large.cpp
  ${_win}/names.cpp
  ${_win}/../flat/file_keys.cpp
  ${_win}/process.cpp
  ${_win}/../common/whole_file.cpp
  ${_win}/../common/named_folder.cpp
  ${_win}/tree.cpp
  ${_win}/workers.cpp
)
target_include_directories(plat_win PUBLIC include host/include PRIVATE win)
# zlib's CRC-32 from the MinGW build of zlib, linked in whole.
find_path(QB_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
find_library(QB_ZLIB_STATIC NAMES libz.a REQUIRED)
target_include_directories(plat_win PRIVATE ${QB_ZLIB_INCLUDE_DIR})
target_link_libraries(plat_win PUBLIC plat_format shell32 PRIVATE ${QB_ZLIB_STATIC})
target_compile_options(plat_win PRIVATE ${QB_PRODUCT_FLAGS})
# Wide-character Win32 calls throughout; no Windows header min/max macros.
target_compile_definitions(plat_win PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
# The program's main receives its arguments in UTF-8 (arguments.cpp).
target_link_options(plat_win INTERFACE -Wl,--wrap=main)

add_library(plat_system ALIAS plat_win)
