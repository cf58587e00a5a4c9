// The room a folder's path and a name in it take on Windows
// (named_folder.h): the longest name the backend passes to the system
// (win.h's MAX_WIDE_NAME units), each unit at most three bytes of UTF-8.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr uint16_t NAMED_PATH_BYTES = 3 * 260;

}  // namespace plat
