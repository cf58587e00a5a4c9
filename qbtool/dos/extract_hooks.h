// The DOS build's extract has no library caller: nothing to set.
#pragma once

namespace qbt {

struct ExtractHooks {};

}  // namespace qbt
