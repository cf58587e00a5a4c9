// The process: its end with an exit code, and the environment.
#pragma once

namespace plat {

// Writes out the console and ends the program with the given exit code.
[[noreturn]] void proc_exit(int code);

// The value of an environment variable, or null.
const char* proc_getenv(const char* name);

}  // namespace plat
