// The programs read the machine's own memory. Linux lets only a privileged
// process open it; for any other no emulator can be resident.
#include "vectors_source.h"

namespace plat::host {

const char* vectors_memory_file() { return "/dev/mem"; }

}  // namespace plat::host
