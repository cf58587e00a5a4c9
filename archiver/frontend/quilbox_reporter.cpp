// The texts of quilbox's reporter, one row per event in the order of Event.
#include "frontend/quilbox_reporter.h"

#include "platform/console.h"

namespace qb {
namespace {

enum : uint8_t {
    OUT = 0,
    ERR = 1,    // standard error, not standard output
    QUIET = 2,  // not printed under -q
};

struct Line {
    const char* text;
    uint8_t how;
};

constexpr Line LINES[] = {
    {"\nAdding file %s", OUT | QUIET},
    {"\nUpdating file %s", OUT | QUIET},
    {"\nDeleted: %s", OUT | QUIET},
    {"\nExtracted: %s", OUT | QUIET},
    {"%s\n", OUT},
    {"\nFile %s not found", ERR | QUIET},
    {"\nFile %s is not found\n", ERR | QUIET},
    {"\nFile %s is the archive itself; it was not added", ERR | QUIET},
    {"\nFile %s is the archive's backup; it was not added", ERR | QUIET},
    {"\nFile %s is a scratch file of the archive; it was not added", ERR | QUIET},
    {"\nError: cannot read %s", ERR},
    {"\nError: %s is not a regular file", ERR},
    {"Not enough space on disk for this file\n", OUT},
    {"\nError: %s is too large to store (65,536 bytes or more)", OUT},
    {"\n--- Error: %s is 65,536 bytes or more and was not stored", OUT},
    {"\nError: %s cannot be added, the archive holds %u members", OUT},
    {"\n--- Error: insufficient memory :1", OUT},
    {"\n--- Error: insufficient memory :2", OUT},
    {" --- Error: insufficient memory :3", OUT},
    {"\n--- Error: the data of %s is shared with another member; not replaced", OUT},
    {"\nNot enough memory to add %s, use the slow update\n", ERR | QUIET},
    {"\nNot enough memory to read archive directory, use the slow update\n", ERR | QUIET},
    {"\nNot enough memory to read archive directory\n", ERR | QUIET},
    {"\nTwo filenames required\n", ERR},
    {"\nUnable to open %s\n", ERR | QUIET},
    {"\nError: a member lies outside the archive; %s was left as it was\n", ERR},
    {"\nError: %s; %s was left as it was\n", ERR},
    {"\nError: a write to %s failed\n", ERR},
    {"\nError: a write to %s failed; the archive is damaged\n", ERR},
    {"\nWarning: the backup copy %s could not be made\n", ERR},
    {"\nError: %s cannot be converted (%s); it was left as it was\n", ERR},
    {"\nFile not found: %s", OUT},
    {"\nFile %s not found in %s", ERR | QUIET},
    {"\nError: %s is not a plain file name; it was not extracted", ERR},
    {"\nError: %s is the archive being read; it was not extracted", ERR},
    {"\nError: the entry of %s is damaged; it was not extracted", ERR},
    {"\nError: insufficient memory to extract %s", OUT},
    {"\nError: the data of %s cannot be read; it was not extracted", ERR},
    {"\n--- Error: insufficient memory", OUT},
    {"\nError: insufficient memory", OUT},
    {"\nError: the data of %s is damaged; it was not extracted", ERR},
    {"\nError: cannot create %s", ERR},
    {"\nError: cannot write %s (the disk is full); the incomplete file was removed", ERR},
    {"\nError: cannot write %s (a write failed); the incomplete file was removed", ERR},
    {"\nError: the archive %s has a scratch file's name; nothing was changed\n", ERR},
    {"\nError: the scratch file %s is a symbolic link; nothing was changed\n", ERR},
    {"\nError: the scratch file %s has another name too; nothing was changed\n", ERR},
    {"\nError: cannot create the scratch file %s; nothing was changed\n", ERR},
    {"\nError: cannot rename %s to %s; it was left as it was\n", ERR},
    {"\nError: cannot put the new archive in place; %s was left as it was\n", ERR},
    {"\nError: cannot put the new archive in place; the old one is %s, the new one %s\n", ERR},
};
static_assert(sizeof LINES / sizeof LINES[0] == static_cast<size_t>(Event::count_), "one line per event");

}  // namespace

void QuilboxReporter::report(Event e, va_list args) {
    const Line& line = LINES[static_cast<uint8_t>(e)];
    if (quiet && (line.how & QUIET)) return;
    plat::con_vprintf(line.how & ERR ? plat::Stream::err : plat::Stream::out, line.text, args);
}

}  // namespace qb
