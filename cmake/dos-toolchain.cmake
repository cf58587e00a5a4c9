# Cross build of the suite as real-mode DOS executables for a 386 or later.
# g++ -m16 writes 16-bit code with 32-bit operand and address prefixes; the
# small model's layout and the MZ header come from platform/dos/dos.ld, and
# objcopy turns the linked ELF file into the .EXE (see cmake/dos.cmake).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(QB_DOS ON CACHE BOOL "Build the DOS executables" FORCE)

# -march=i386 keeps out cmov and the like, which a 386 (and DOSBox's
# real-mode core) does not run.
set(_qb_dos_cpu "-m16 -march=i386 -mpreferred-stack-boundary=2")
set(_qb_dos_code "-ffreestanding -fno-builtin -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${_qb_dos_cpu} ${_qb_dos_code}")
set(CMAKE_CXX_FLAGS_INIT "${_qb_dos_cpu} ${_qb_dos_code} -fno-exceptions -fno-rtti")
set(CMAKE_ASM_FLAGS_INIT "${_qb_dos_cpu}")

get_filename_component(_qb_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,-T,${_qb_root}/platform/dos/dos.ld")

# Libraries in one group: the platform layer and the start-up code call
# into each other and into the program.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
