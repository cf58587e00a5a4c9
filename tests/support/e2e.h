// Test support: fresh temporary directories, byte helpers, and running a
// built program with given arguments and standard input, capturing standard
// output, standard error and the exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace tsup {

namespace fs = std::filesystem;

// A directory under the system's temporary folder, removed with everything in
// it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names of the regular files and links in the directory (not recursive), sorted.
    std::vector<std::string> files() const;
    // Every file below the directory, by relative path, with its bytes.
    std::map<std::string, std::string> snapshot() const;

private:
    fs::path path_;
};

// What quilbox --version and qbtool --version print after their name and
// version: the copyright of LICENSE and the licence's name.
inline const std::string NOTICE =
    "Copyright (c) 2026 the quilbox developers\n"
    "Released under the MIT licence: free to use, change and share, with no warranty.\n";

struct RunResult {
    int exit_code = -1;  // the exit status, or 128 + signal when killed by one
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string stdin_bytes;
    // Extra environment entries "NAME=value"; with replace_env the program
    // gets only these.
    std::vector<std::string> env;
    bool replace_env = false;
    int timeout_seconds = 120;
    // Standard output is a pipe whose reader has already gone, with SIGPIPE
    // at its default action, as in "program | true"; out stays empty.
    bool stdout_reader_gone = false;
    // Limits the program starts under, 0 for none: the longest file it may
    // write (ulimit -f, with SIGXFSZ at its default action, as a shell
    // leaves it) and its address space (ulimit -v), in bytes.
    uint64_t file_size_limit = 0;
    uint64_t address_space_limit = 0;
    // Of descriptors 0, 1 and 2, those the program starts with closed (out
    // and err then stay empty for 1 and 2).
    std::vector<int> closed;
};

// The program started for exe: where the environment variable QB_PROGRAM_DIR
// names a directory that holds a program of exe's file name (a runner that
// starts another build of it, as the Windows suite's start the .exe under
// Wine), that one; else exe itself. run and TerminalRun start this one.
std::string program(const std::string& exe);

// Runs exe with args (argv[1] on) in directory cwd.
RunResult run(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
              const RunOptions& opts = {});

// A program run with standard output and standard error on one
// pseudo-terminal in raw mode, so that its bytes reach the test unchanged, and
// standard input from a pipe that the test feeds.
class TerminalRun {
public:
    TerminalRun(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd);
    ~TerminalRun();  // kills the program if it still runs
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Reads the terminal until `text` has appeared on it; false when it has
    // not within timeout_ms.
    bool wait_for(const std::string& text, int timeout_ms);
    void send(const std::string& bytes);
    void close_input();
    // Reads the terminal until the program has ended and returns its exit
    // status (128 + signal when killed by one, -1 when it had to be killed).
    int finish(int timeout_seconds = 60);
    // Everything that has appeared on the terminal so far.
    const std::string& screen() const { return screen_; }

private:
    // Reads what is there within timeout_ms; false once the terminal is closed.
    bool read_some(int timeout_ms);

    int pid_ = -1;
    int master_ = -1;
    int input_ = -1;
    std::string screen_;
};

// Bytes from a table of values 0 to 255.
std::string bytes(std::initializer_list<int> values);

// n bytes that do not compress, the same for the same seed.
std::string noise(size_t n, uint32_t seed = 7);

// Reads or writes a whole file.
std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);

// Printable form of bytes for failure messages (escapes for non-printing bytes).
std::string show(const std::string& bytes);

}  // namespace tsup
