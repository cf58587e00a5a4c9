# How the host programs are linked. Statically where the toolchain has a
# static C library: a run then maps no shared objects and resolves no
# symbols before main, which is most of the start-up of a program this small.
# Otherwise the C++ runtime and libgcc at least are linked in. The sanitizer
# (address, thread) and fuzz builds keep the default link, which their runtimes need.
include(CheckCXXSourceCompiles)

set(QB_HOST_LINK_OPTIONS "")
if(NOT QB_DOS AND NOT QB_SANITIZE AND NOT QB_TSAN AND NOT QB_FUZZ)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles("#include <cstring>
int main(int argc, char** argv) { return static_cast<int>(std::strlen(argv[argc - 1])); }"
                            QB_HAVE_STATIC_LIBC)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(QB_HAVE_STATIC_LIBC)
    set(QB_HOST_LINK_OPTIONS -static)
  else()
    set(QB_HOST_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  endif()
endif()

# Links one of the shipped programs the way above.
function(qb_host_program target)
  target_link_options(${target} PRIVATE ${QB_HOST_LINK_OPTIONS})
endfunction()
