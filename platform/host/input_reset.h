// For test harnesses that put a new standard input in place (the fuzz target
// of the names read from standard input); the programs never need it.
#pragma once

namespace plat::host {

// Forgets what the host console read ahead of standard input and that its
// end was seen, so that the next con_read_line reads descriptor 0 afresh.
void con_reset_input();

}  // namespace plat::host
