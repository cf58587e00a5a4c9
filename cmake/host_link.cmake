# How the host programs are linked. By default against the system's shared C
# library, with the C++ runtime and libgcc linked in: the programs then need
# nothing but libc6, which is what the Debian package declares. With
# QB_STATIC (the release-static preset, whose .tar.gz runs on any Linux of the
# architecture) wholly statically, which needs the toolchain's static C
# library. The sanitizer (address, thread) and fuzz builds keep the default
# link, which their runtimes need.
include(CheckCXXSourceCompiles)

option(QB_STATIC "Link the host programs wholly statically, the C library too" OFF)

set(QB_HOST_LINK_OPTIONS "")
if(NOT QB_DOS AND NOT QB_SANITIZE AND NOT QB_TSAN AND NOT QB_FUZZ)
  if(QB_STATIC)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles("#include <cstring>
int main(int argc, char** argv) { return static_cast<int>(std::strlen(argv[argc - 1])); }"
                              QB_HAVE_STATIC_LIBC)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT QB_HAVE_STATIC_LIBC)
      message(FATAL_ERROR "QB_STATIC needs a static C library (libc6-dev's libc.a)")
    endif()
    set(QB_HOST_LINK_OPTIONS -static)
  else()
    # --as-needed keeps libm, which nothing calls, out of the list of
    # libraries to load at each start.
    set(QB_HOST_LINK_OPTIONS -static-libstdc++ -static-libgcc -Wl,--as-needed)
  endif()
endif()

# Links one of the shipped programs the way above.
function(qb_host_program target)
  target_link_options(${target} PRIVATE ${QB_HOST_LINK_OPTIONS})
endfunction()
