// The DOS build's quilbox takes no --help or --version: its command line is
// the one DOS users have always typed.
#include "frontend/frontend.h"

namespace qb {

bool answer_gnu_option(const char*, int*) { return false; }

}  // namespace qb
