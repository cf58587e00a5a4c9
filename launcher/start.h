// The start of the emulator in the launcher's place: its command tail, the
// search of the current directory and then PATH, and the texts of the errors.
#pragma once

#include <cstddef>

#include "platform/exec.h"

namespace tavik {

inline constexpr char PROGRAM_NAME[] = "TAVIK.EXE";
inline constexpr char ERROR_PREFIX[] = "Error in TAVIK.COM";
inline constexpr size_t MAX_PROGRAM_PATH = 260;  // bytes of one candidate name, its terminator included

// Joins `count` words into tail (room for plat::MAX_COMMAND_TAIL + 1 bytes),
// each after one blank: "" for no words, " a b" for a and b. False, with tail
// left empty, when the result would be longer than plat::MAX_COMMAND_TAIL.
bool build_command_tail(int count, const char* const* words, char* tail);

// Writes into out (capacity cap) the name under which `name` is looked for in
// the next directory of the PATH value *rest, and moves *rest past that
// directory. Directories are separated by any of `separators`; a backslash
// is put between directory and name unless the directory ends in "\" or "/".
// Empty entries, and entries too long for out, are passed over. False when
// no directory is left.
bool next_path_candidate(const char** rest, const char* separators, const char* name, char* out, size_t cap);

// Starts TAVIK.EXE in the launcher's place with the given argument words
// and the launcher's environment: first in the current directory, then in
// each directory of PATH, until a start fails for another reason than a
// missing file. Returns only when no start succeeded, with the error of the
// last attempt.
plat::ExecError start_emulator(int count, const char* const* words);

// The standard text of a start error, the same on every system.
const char* exec_error_text(plat::ExecError error);

}  // namespace tavik
