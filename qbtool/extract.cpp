#include "tool.h"
namespace qbt { int run_extract(const Args&) { return 2; } }
