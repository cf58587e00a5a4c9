// Host backend of the start in place: execve of the resolved program, given
// the words of the command tail as a DOS program's start-up code splits them.
#include "platform/exec.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "as_started.h"
#include "path.h"
#include "platform/console.h"

extern char** environ;

namespace plat {
namespace {

// Words at blanks and tabs; a double quote opens or closes a part in which
// blanks belong to the word, and is itself dropped ("" is an empty word).
std::vector<std::string> split_tail(const char* tail) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (const char* p = tail; *p; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

ExecError from_errno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR: return ExecError::not_found;
    case EACCES:
    case EPERM: return ExecError::access;
    case ENOMEM: return ExecError::no_memory;
    case E2BIG: return ExecError::too_long;
    case ENOEXEC: return ExecError::bad_format;
    default: return ExecError::other;
    }
}

}  // namespace

ExecError exec_in_place(const char* program, const char* tail) {
    if (std::strlen(tail) > MAX_COMMAND_TAIL) return ExecError::too_long;
    std::string path = host::resolve_existing(program);
    std::vector<std::string> words = split_tail(tail);
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // What the caller wrote must come out before the program's own output.
    con_flush(Stream::out);
    con_flush(Stream::err);
    host::SignalsAsStarted as_started;
    ::execve(path.c_str(), argv.data(), environ);
    return from_errno(errno);
}

// Linux separates PATH entries with ":"; ";" is taken too, so that a PATH
// written the DOS way is read the same.
const char* exec_path_separators() { return ";:"; }

}  // namespace plat
