// Host backend of the start in place: execve of the resolved program, given
// the words of the command tail as a DOS program's start-up code splits them.
#include "platform/exec.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "as_started.h"
#include "path.h"
#include "platform/console.h"

extern char** environ;

namespace plat {
namespace {

// A command tail's words, in a buffer of their own: each word terminated in
// bytes, and argv pointing at them after the program (no memory from the
// heap, which may have none to give).
struct TailWords {
    char bytes[MAX_COMMAND_TAIL + 1];
    char* argv[MAX_COMMAND_TAIL / 2 + 3];  // the program, a word for every two bytes at most, null
};

// Words at blanks and tabs; a double quote opens or closes a part in which
// blanks belong to the word, and is itself dropped ("" is an empty word).
// The tail is at most MAX_COMMAND_TAIL bytes.
void split_tail(const char* tail, char* program, TailWords* w) {
    size_t used = 0;
    size_t count = 0;
    w->argv[count++] = program;
    bool in_word = false;
    bool quoted = false;
    for (const char* p = tail; *p; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            if (!in_word) w->argv[count++] = w->bytes + used;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) w->bytes[used++] = '\0';
            in_word = false;
        } else {
            if (!in_word) w->argv[count++] = w->bytes + used;
            w->bytes[used++] = c;
            in_word = true;
        }
    }
    if (in_word) w->bytes[used++] = '\0';
    w->argv[count] = nullptr;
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
    host::HostPath path = host::resolve_existing(program);
    TailWords words;
    split_tail(tail, path.text, &words);
    // What the caller wrote must come out before the program's own output.
    con_flush(Stream::out);
    con_flush(Stream::err);
    host::SignalsAsStarted as_started;
    ::execve(path.c_str(), words.argv, environ);
    return from_errno(errno);
}

// Linux separates PATH entries with ":"; ";" is taken too, so that a PATH
// written the DOS way is read the same.
const char* exec_path_separators() { return ";:"; }

}  // namespace plat
