// qbtool: the subcommands and what they share — the parsed command line,
// opening an archive, and printing names and numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/format/archive.h"
#include "archive/names/archive_name.h"
#include "archive/run/report.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/filesys.h"

namespace qbt {

inline constexpr int EXIT_OK = 0;       // all well
inline constexpr int EXIT_PROBLEM = 1;  // a problem was found or something was refused
inline constexpr int EXIT_USAGE = 2;    // a usage error, or not an archive

// A DOS command line (127 characters) holds far fewer operands.
#ifndef QBTOOL_MAX_OPERANDS
#define QBTOOL_MAX_OPERANDS 1024
#endif
inline constexpr uint16_t MAX_OPERANDS = QBTOOL_MAX_OPERANDS;
inline constexpr uint16_t PATH_CHARS = 260;  // a path qbtool builds (a folder and a name)

// A subcommand's command line after its options were taken out.
struct Args {
    const char* command = nullptr;
    bool json = false;                 // list --json
    bool members = false;              // list --members
    bool flat = false;                 // extract --flat, pack --flat
    bool force = false;                // extract --force
    bool to_stdout = false;            // extract --stdout
    bool strict = false;               // test --strict
    bool dry_run = false;              // pack --dry-run
    bool unique = false;               // pack --unique
    bool no_backup = false;            // pack --no-backup
    bool store = false;                // pack --store
    bool quiet = false;                // pack, add, delete -q
    bool verbose = false;              // pack, add, delete -v
    const char* directory = nullptr;   // extract -d DIR
    const char* files_from = nullptr;  // pack --files-from=FILE ("-": standard input)
    uint16_t count = 0;                // operands: the archive first, then names or folders
    const char* operand[MAX_OPERANDS] = {};
};

struct Workspace;

// The whole run of qbtool in the caller's workspace, which it clears first;
// returns the exit code.
int run_qbtool(int argc, char** argv, Workspace* w);

// The parts of the help that differ between the targets: the entries of
// pack, add and delete in the list of commands (empty where there are
// none), and the lines after
// the options (what a target cannot do), ended by a null.
extern const char PACK_HELP[];
extern const char* const TARGET_HELP[];

// The subcommands, each given the command line a (that of w) and the
// workspace of the run.
int run_list(const Args& a, Workspace* w);
int run_test(const Args& a, Workspace* w);
int run_extract(const Args& a, Workspace* w);
int run_pack(const Args& a, Workspace* w);
int run_add(const Args& a, Workspace* w);
int run_delete(const Args& a, Workspace* w);

// An archive opened for reading, with its layout told, under a shared lock
// that keeps runs that change it off until close_archive.
struct OpenArchive {
    qb::ArchiveNames names;
    uint32_t tail_fill = 0;  // the bytes after the trailer (detect_layout)
    plat::FileLock* lock = nullptr;
    plat::File* file = nullptr;
    qb::Layout layout = qb::Layout::not_archive;
    uint32_t length = 0;  // of the file, in bytes
};

// Takes the lock of kind on the archive at path against other runs of the
// programs, waiting for one that holds a lock in the way; on a terminal one
// line says that it waited. False, after one line, when the lock cannot be
// had.
bool lock_archive(const char* command, const char* path, plat::LockKind kind, plat::FileLock** lock);

// Locks (shared) and opens the archive named arg (".arc" added when it holds
// no dot) and tells its layout. A run that had to wait for another says so
// on a terminal. False, after one line on standard error, when it cannot be
// locked or opened or is not an archive (a pipe or a device included: never
// read); the caller ends with EXIT_USAGE.
bool open_archive(const char* command, const char* arg, OpenArchive* a);

// Closes the archive and releases its lock.
void close_archive(OpenArchive* a);

// The members of an archive of the old text-headed layout, one header at a
// time, through the archive library's header reader.
struct OldScan {
    qb::TextReader reader;
    uint32_t length = 0;  // of the file
};

enum class OldStep : uint8_t { member, end, damaged };

struct OldItem {
    qb::OldMember m;
    uint32_t offset = 0;  // of the member's first byte
    const char* damage = "";
};

void old_scan_begin(OpenArchive* a, OldScan* s);

// The next member, its bytes passed over. damaged (with the reason in
// item->damage) for a header that cannot be read or bytes that run past the
// end of the file; the scan cannot go on after it.
OldStep old_scan_next(OldScan* s, OldItem* item);

// Writes "qbtool COMMAND: " and a formatted message on standard error.
void complain(const char* command, const char* format, ...) __attribute__((format(printf, 2, 3)));

// qbtool's words for what the archive library reports while a subcommand
// has it put a new archive in place (install_archive, complete_rebuild): each failure one
// complaint of the command. qbtool reports its files itself, and no other
// event of the library's commands comes from its calls.
class ToolReporter final : public qb::Reporter {
public:
    const char* command = "";  // the subcommand that complains

    void report(qb::Event e, va_list args) override;
};

// A member name made safe to print: control bytes, bytes from 0x7F up and
// the backslash as \xNN; an empty name as "(empty name)". out holds at least
// SHOWN_NAME_CHARS bytes.
inline constexpr size_t SHOWN_NAME_CHARS = 4 * qb::ENTRY_NAME_BYTES + 16;
const char* shown_name(const char* name, char* out);

// A path made safe to print in cap bytes: control bytes, 0x7F and the
// backslash as \xNN (the bytes of a UTF-8 name are kept).
const char* shown_path(const char* path, char* out, size_t cap);

// Whether text is well-formed UTF-8: no overlong form, no surrogate,
// nothing past U+10FFFF.
bool is_utf8(std::string_view text);

// Writes "key":"text","key_encoding":"utf-8" on standard output, text as a
// JSON string: as it is where it is UTF-8, otherwise ("bytes") each byte
// from 0x80 up as the code point of its value, \u0080 to \u00ff, which a
// reader takes back to that byte. Either way '"', '\' and the control bytes
// are escaped.
void print_json_text(const char* key, std::string_view text);

// Decimal text of v, with a comma between each group of three digits.
const char* grouped(uint32_t v, char* out);  // out holds 16 bytes

// The percentage of length saved by storing stored bytes, rounded towards
// zero; negative when the stored form is longer. 0 when length is 0.
int32_t saved_percent(uint32_t length, uint32_t stored);

// Says, for each name given after the archive (operand 1 on) that matched
// marks as having picked nothing, that there is no such what in archive.
// True when there was one.
bool named_nothing(const Args& a, const bool* matched, const char* what, const char* archive);

// Joins a folder and a name with a slash, which every target takes as a
// separator. False when the result would not fit PATH_CHARS.
bool join_path(char* out, const char* dir, const char* name);

// What became of a file the walk found that fs_open_scanned (or an open as
// strict) refused with err, for the line that leaves it out.
const char* not_opened_after_walk(plat::FileError err);

}  // namespace qbt
