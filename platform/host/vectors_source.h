// Where the host backend of vectors.h finds real-mode memory: a file whose
// byte at position A is the byte at linear address A. Which file is chosen at
// link time: the machine's physical memory for the programs, a memory image
// made by a test for the test builds.
#pragma once

namespace plat::host {

// The file to read, or null when there is none.
const char* vectors_memory_file();

}  // namespace plat::host
