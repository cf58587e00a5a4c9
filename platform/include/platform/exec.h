// Starting a program in the caller's place: the program takes over the
// process, its console and its environment, and the caller never runs again.
#pragma once

#include <cstdint>

namespace plat {

// The longest command tail a program can be given, its leading blank
// included (the tail lives in a 128-byte field with its length and a CR).
inline constexpr uint16_t MAX_COMMAND_TAIL = 125;

enum class ExecError : uint8_t {
    not_found,   // no such file, or a directory of its name that does not exist
    access,      // the file or its directory may not be used
    no_memory,   // not enough memory to load it
    too_long,    // a command tail longer than MAX_COMMAND_TAIL
    bad_format,  // not a program this system can start
    other,       // any other failure
};

// Starts the program named by the DOS name `program` (resolved as files.h
// describes) in place of the caller, with the command tail `tail` (as a DOS
// command line hands it over: "" or the words each after one blank) and a
// copy of the caller's environment. The console is written out first.
// Returns only when the start failed, with the reason. Where the system
// has already given up the caller's memory when the load fails, the process
// ends with exit code 255 after a one-line message naming the cause instead
// of returning.
ExecError exec_in_place(const char* program, const char* tail);

// The characters that separate the directories of the PATH variable on
// this system.
const char* exec_path_separators();

}  // namespace plat
