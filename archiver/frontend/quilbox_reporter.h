// quilbox's words: every line the program prints, for the library's events
// and the front end's own alike, is one row of one table that gives its
// text, the stream it goes to and whether -q silences it.
#pragma once

#include "archive/run/report.h"

namespace qb {

// The front end's own lines, with the arguments each takes.
enum class Line : uint8_t {
    missing_option,      // (none): the first argument is not an option group
    invalid_option,      // the letter, as a char: no command or flag has it
    missing_command,     // (none): the option group names no command
    missing_archive,     // (none): no archive name follows the options
    title,               // (none)
    archive_name_long,   // name, the most characters
    link_target_long,    // name, the most characters: the name of the file it leads to
    too_many_names,      // the most names
    name_too_long,       // the most characters
    names_no_room,       // (none): the name list does not fit in memory
    lock_no_memory,      // (none): no memory for the lock
    cannot_lock,         // archive
    archive_unreadable,  // archive: a read failed while its layout was told
    not_an_archive,      // archive
    old_format,          // archive: of the old layout, for a command that needs the current one
    archive_not_found,   // archive: there is none, and the command does not make one
    already_new,         // archive: the convert is given one of the current layout
    completed,           // (none): the command succeeded
    count_               // the number of lines
};

class QuilboxReporter final : public Reporter {
public:
    bool quiet = false;  // -q: the progress lines and the notes on names are left out

    void report(Event e, va_list args) override;

    // Prints the front end's line l, its arguments after it.
    void say(Line l, ...);
};

}  // namespace qb
