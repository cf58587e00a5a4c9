// Test builds read a memory image instead of the machine's memory: the file
// named by PLAT_SIM_MEMORY, laid out from linear address 0 (the vector table
// first). Without that variable the table cannot be read, as for a process
// without access to physical memory.
#include <cstdlib>

#include "vectors_source.h"

namespace plat::host {

const char* vectors_memory_file() { return std::getenv("PLAT_SIM_MEMORY"); }

}  // namespace plat::host
