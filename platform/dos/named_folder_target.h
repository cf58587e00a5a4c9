// The room a folder's path and a name in it take on DOS (named_folder.h):
// a DOS path holds at most 128 bytes, a name 12.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr uint16_t NAMED_PATH_BYTES = 144;

}  // namespace plat
