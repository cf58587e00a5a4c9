#include "tool.h"
namespace qbt { int run_pack(const Args&) { return 2; } }
