// The names a command line gives to pick paths of an archive's tree: a path
// (a file, or a folder and everything below it), or a shell pattern. A
// pattern without '/' is matched against the last part of each path, as a
// file search by name does; one with '/' against the whole path. Either way
// a folder that a selector picks brings everything below it. The commands
// that read a tree and the one that deletes from it pick paths here alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace qbt {

// True when the selector picks path (parts joined by '/', no leading or
// trailing '/'). A selector's trailing '/'s are ignored. It is a pattern
// when it holds '*', '?' or '[': '*' matches any run of bytes and '?' any
// one byte, neither of them a '/'; "[...]" one byte of the set (ranges
// "a-z", "!" or "^" first for the bytes outside it); '\' takes the next
// byte as it is. Any other selector names a path, byte for byte.
bool selects(std::string_view selector, std::string_view path);

// True when any of the count selectors picks path, or when there are none.
// Each that does has its flag in matched set (when matched is not null), so
// that the caller can name the ones that picked nothing.
bool any_selects(const char* const* selectors, uint16_t count, std::string_view path, bool* matched);

}  // namespace qbt
