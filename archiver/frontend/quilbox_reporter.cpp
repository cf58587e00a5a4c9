// The texts of quilbox, one row for each line it prints: the library's
// events and the front end's own lines.
#include "frontend/quilbox_reporter.h"

#include <cstddef>

#include "platform/console.h"

namespace qb {
namespace {

// Turns an event of the library or a line of the front end into formatted text on standard output
// or standard error. Both kinds share one number space of one-byte keys, and one constant table
// maps a key to its stream, its text and whether quiet drops it. The two member functions at the
// end compute the key and pass it, with the caller's arguments, to one lookup that does the
// printing. Checks at compile time tie the table to the two enumerations, so the lookup needs no
// path for a missing row. The only state that outlives a call is the reporter's quiet setting,
// which run_quilbox fills in after the options are parsed.
constexpr plat::Stream OUT = plat::Stream::out;
constexpr plat::Stream ERR = plat::Stream::err;

// The key of a row: one of the library's events, or one of the front end's
// lines, numbered after the events.
constexpr uint8_t key(Event e) { return static_cast<uint8_t>(e); }
// Shifts the front end's lines past the last event so that the two enumerations cannot collide:
// with the 55 events of the table, the line of value 0 gets key 55 and the line of value 4 gets
// key 59. The sum is computed as an int and then narrowed to a byte, which loses nothing while the
// bound on KEYS below holds.
constexpr uint8_t key(Line l) {
    return static_cast<uint8_t>(static_cast<uint8_t>(Event::count_) + static_cast<uint8_t>(l));
}
// Relies on count_ standing last in both enumerations, with the values before it running from 0
// without gaps. The keys are then exactly 0 to KEYS - 1.
constexpr size_t KEYS = static_cast<size_t>(Event::count_) + static_cast<size_t>(Line::count_);
// 256 is still allowed because the highest key is KEYS - 1, which is 255. With 257 keys the last
// one would wrap to 0 and select the text of the first event.
static_assert(KEYS <= 256, "every key fits its byte");

// Packed: six bytes in the DOS build, whose 64 KB data segment holds the table.
struct [[gnu::packed]] TextRow {
    // Made by one of the two key functions, never written as a bare number, so reordering an
    // enumeration renumbers the rows with it.
    uint8_t key;
    // A single bit tells only two streams apart, which is enough for OUT and ERR. It shares its
    // byte with the flag below, and the packing puts the pointer right after that byte with no
    // padding.
    plat::Stream to : 1;
    bool silenced : 1;  // -q leaves it out
    // A printf format. Its conversions must agree in number, order and type with what the callers
    // pass for this key, since the arguments travel as a va_list that is not checked against the
    // table. For example, archive_name_long takes a string and then an int, as name_archive passes
    // them.
    const char* text;
};

// Rows are found by key, so their order is free. Each text carries its own line breaks: many begin
// with one and end without, so the next message has to start the new line itself. Quiet is decided
// row by row and not by severity: not_an_archive is silenced although the run fails, and then only
// the exit code tells of it, while two_names_required and second_name_missing share one text but
// differ under quiet.
constexpr TextRow TEXTS[] = {
    {.key = key(Event::adding), .to = OUT, .silenced = true, .text = "\nAdding file %s"},
    {.key = key(Event::updating), .to = OUT, .silenced = true, .text = "\nUpdating file %s"},
    {.key = key(Event::deleted), .to = OUT, .silenced = true, .text = "\nDeleted: %s"},
    {.key = key(Event::extracted), .to = OUT, .silenced = true, .text = "\nExtracted: %s"},
    {.key = key(Event::listed), .to = OUT, .silenced = false, .text = "%s\n"},
    {.key = key(Event::update_not_found), .to = ERR, .silenced = true, .text = "\nFile %s not found"},
    {.key = key(Event::quick_not_found), .to = ERR, .silenced = true, .text = "\nFile %s is not found\n"},
    {.key = key(Event::own_archive),
     .to = ERR,
     .silenced = true,
     .text = "\nFile %s is the archive itself; it was not added"},
    {.key = key(Event::own_backup),
     .to = ERR,
     .silenced = true,
     .text = "\nFile %s is the archive's backup; it was not added"},
    {.key = key(Event::own_scratch),
     .to = ERR,
     .silenced = true,
     .text = "\nFile %s is a scratch file of the archive; it was not added"},
    {.key = key(Event::cannot_read), .to = ERR, .silenced = false, .text = "\nError: cannot read %s"},
    {.key = key(Event::changed_while_read),
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s changed while it was read; left out"},
    {.key = key(Event::folder_changed),
     .to = ERR,
     .silenced = false,
     .text = "\nError: the folder of %s changed after it was read; left out"},
    {.key = key(Event::not_regular), .to = ERR, .silenced = false, .text = "\nError: %s is not a regular file"},
    {.key = key(Event::no_disk_space),
     .to = OUT,
     .silenced = false,
     .text = "Not enough space on disk for this file\n"},
    {.key = key(Event::update_too_large),
     .to = OUT,
     .silenced = false,
     .text = "\nError: %s is too large to store (65,536 bytes or more)"},
    {.key = key(Event::quick_too_large),
     .to = OUT,
     .silenced = false,
     .text = "\n--- Error: %s is 65,536 bytes or more and was not stored"},
    {.key = key(Event::archive_full),
     .to = OUT,
     .silenced = false,
     .text = "\nError: %s cannot be added, the archive holds %u members"},
    {.key = key(Event::no_file_block), .to = OUT, .silenced = false, .text = "\n--- Error: insufficient memory :1"},
    {.key = key(Event::no_codec_buffer), .to = OUT, .silenced = false, .text = "\n--- Error: insufficient memory :2"},
    {.key = key(Event::codec_failed), .to = OUT, .silenced = false, .text = " --- Error: insufficient memory :3"},
    {.key = key(Event::no_codec_memory),
     .to = OUT,
     .silenced = false,
     .text = " --- Error: not enough memory to compress it; it was not stored"},
    {.key = key(Event::shared_data),
     .to = OUT,
     .silenced = false,
     .text = "\n--- Error: the data of %s is shared with another member; not replaced"},
    {.key = key(Event::no_table_room),
     .to = ERR,
     .silenced = true,
     .text = "\nNot enough memory to add %s, use the slow update\n"},
    {.key = key(Event::quick_no_directory),
     .to = ERR,
     .silenced = true,
     .text = "\nNot enough memory to read archive directory, use the slow update\n"},
    {.key = key(Event::rename_no_directory),
     .to = ERR,
     .silenced = true,
     .text = "\nNot enough memory to read archive directory\n"},
    {.key = key(Event::two_names_required), .to = ERR, .silenced = false, .text = "\nTwo filenames required\n"},
    {.key = key(Event::second_name_missing), .to = ERR, .silenced = true, .text = "\nTwo filenames required\n"},
    {.key = key(Event::unable_to_open), .to = ERR, .silenced = true, .text = "\nUnable to open %s\n"},
    {.key = key(Event::member_outside),
     .to = ERR,
     .silenced = false,
     .text = "\nError: a member lies outside the archive; %s was left as it was\n"},
    {.key = key(Event::dir_unreadable),
     .to = ERR,
     .silenced = false,
     .text = "\nError: the directory of %s could not be read\n"},
    {.key = key(Event::left_as_it_was), .to = ERR, .silenced = false, .text = "\nError: %s; %s was left as it was\n"},
    {.key = key(Event::write_failed), .to = ERR, .silenced = false, .text = "\nError: a write to %s failed\n"},
    {.key = key(Event::write_damaged),
     .to = ERR,
     .silenced = false,
     .text = "\nError: a write to %s failed; the archive is damaged\n"},
    {.key = key(Event::backup_failed),
     .to = ERR,
     .silenced = false,
     .text = "\nWarning: the backup copy %s could not be made\n"},
    {.key = key(Event::convert_refused),
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s cannot be converted (%s); it was left as it was\n"},
    {.key = key(Event::delete_not_found), .to = OUT, .silenced = false, .text = "\nFile not found: %s"},
    {.key = key(Event::not_in_archive), .to = ERR, .silenced = true, .text = "\nFile %s not found in %s"},
    {.key = key(Event::not_plain),
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s is not a plain file name; it was not extracted"},
    {.key = key(Event::is_the_archive),
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s is the archive being read; it was not extracted"},
    {.key = key(Event::entry_damaged),
     .to = ERR,
     .silenced = false,
     .text = "\nError: the entry of %s is damaged; it was not extracted"},
    {.key = key(Event::no_member_block),
     .to = OUT,
     .silenced = false,
     .text = "\nError: insufficient memory to extract %s"},
    {.key = key(Event::data_unreadable),
     .to = ERR,
     .silenced = false,
     .text = "\nError: the data of %s cannot be read; it was not extracted"},
    {.key = key(Event::no_expansion_room), .to = OUT, .silenced = false, .text = "\n--- Error: insufficient memory"},
    {.key = key(Event::expansion_failed), .to = OUT, .silenced = false, .text = "\nError: insufficient memory"},
    {.key = key(Event::data_damaged),
     .to = ERR,
     .silenced = false,
     .text = "\nError: the data of %s is damaged; it was not extracted"},
    {.key = key(Event::cannot_create), .to = ERR, .silenced = false, .text = "\nError: cannot create %s"},
    {.key = key(Event::cannot_write),
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot write %s (%s); the incomplete file was removed"},
    {.key = key(Event::scratch_is_archive),
     .to = ERR,
     .silenced = false,
     .text = "\nError: the archive %s has a scratch file's name; nothing was changed\n"},
    {.key = key(Event::scratch_is_link),
     .to = ERR,
     .silenced = false,
     .text = "\nError: the scratch file %s is a symbolic link; nothing was changed\n"},
    {.key = key(Event::scratch_other_name),
     .to = ERR,
     .silenced = false,
     .text = "\nError: the scratch file %s has another name too; nothing was changed\n"},
    {.key = key(Event::scratch_not_made),
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot create the scratch file %s; nothing was changed\n"},
    {.key = key(Event::backup_not_renamed),
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot rename %s to %s; it was left as it was\n"},
    {.key = key(Event::not_installed),
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot put the new archive in place; %s was left as it was\n"},
    {.key = key(Event::not_installed_moved),
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot put the new archive in place; the old one is %s, the new one %s\n"},
    // The front end's own lines.
    {.key = key(Line::missing_option), .to = ERR, .silenced = false, .text = "Error, missing option parameter\n"},
    {.key = key(Line::invalid_option), .to = ERR, .silenced = false, .text = "Error, invalid option: %c\n"},
    {.key = key(Line::missing_command),
     .to = ERR,
     .silenced = false,
     .text = "Error, missing information in option parameter\n"},
    {.key = key(Line::missing_archive), .to = ERR, .silenced = false, .text = "Error, missing library name\n"},
    {.key = key(Line::title),
     .to = ERR,
     .silenced = true,
     .text = "\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n"},
    {.key = key(Line::archive_name_long),
     .to = ERR,
     .silenced = false,
     .text = "Error, the archive name %s is longer than %d characters\n"},
    {.key = key(Line::link_target_long),
     .to = ERR,
     .silenced = false,
     .text = "Error, the name of the file %s leads to is longer than %d characters\n"},
    {.key = key(Line::too_many_names),
     .to = ERR,
     .silenced = true,
     .text = "Error, the number of files exceed the maximum allowed : %d"},
    {.key = key(Line::name_too_long),
     .to = ERR,
     .silenced = true,
     .text = "\nError, a file name is longer than %d characters\n"},
    {.key = key(Line::names_no_room),
     .to = ERR,
     .silenced = true,
     .text = "\nError, the file names do not fit in memory\n"},
    {.key = key(Line::lock_no_memory),
     .to = ERR,
     .silenced = false,
     .text = "\nError: there is not enough memory; nothing was done\n"},
    {.key = key(Line::cannot_lock),
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s cannot be locked against other runs; nothing was done\n"},
    {.key = key(Line::archive_unreadable),
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s could not be read; nothing was done\n"},
    {.key = key(Line::not_an_archive), .to = ERR, .silenced = true, .text = "File %s is not an archive file\n"},
    {.key = key(Line::old_format),
     .to = ERR,
     .silenced = true,
     .text = "File %s does not have the proper format\nUse -c option to convert to new format"},
    {.key = key(Line::archive_not_found), .to = ERR, .silenced = true, .text = "Library file %s not found\n"},
    {.key = key(Line::already_new), .to = ERR, .silenced = true, .text = "%s already in new format\n"},
    {.key = key(Line::completed), .to = ERR, .silenced = true, .text = "\nCommand completed successfully\n"},
};

// True when every event and every line has one row.
constexpr bool one_row_each() {
    // The count alone would accept one key given twice and another left out; the loops below rule
    // that out. As many rows as keys, all different and all within range, leave no key without its
    // row.
    if (sizeof TEXTS / sizeof TEXTS[0] != KEYS) return false;
    for (const TextRow& row : TEXTS) {
        for (const TextRow& other : TEXTS) {
            // The addresses are compared first because the inner loop also meets the outer loop's
            // own row, whose key is of course equal.
            if (&other != &row && other.key == row.key) return false;
        }
    }
    return true;
}
// Evaluated while compiling, so the pairwise search costs nothing at run time. An event or line
// added without its text, or a text left behind after its event is removed, stops the build here.
static_assert(one_row_each(), "one row for each event and each line of the front end");

// Prints the row of key k unless quiet silences it.
void print(uint8_t k, bool quiet, va_list args) {
    // A linear search is enough for a table this small, and it spares the rows from having to
    // follow the order of the enumerations.
    for (const TextRow& row : TEXTS) {
        if (row.key != k) continue;
        // Formatting uses up args, so a caller must not read from its va_list again after this
        // call; both callers below leave theirs alone. A silenced row never touches the arguments.
        if (!(quiet && row.silenced)) plat::con_vprintf(row.to, row.text, args);
        // Leaves after the first match, printed or silenced, since no later row can have the same
        // key.
        return;
    }
}

}  // namespace

// The va_list belongs to whoever started it, so it is not ended here.
void QuilboxReporter::report(Event e, va_list args) { print(key(e), quiet, args); }

// The arguments after l undergo the usual promotions of a variadic call: the char that
// parse_options passes with invalid_option arrives as an int, which is what %c reads. An argument
// of another width than its conversion expects would misread that value and those after it.
void QuilboxReporter::say(Line l, ...) {
    va_list args;
    va_start(args, l);
    print(key(l), quiet, args);
    // Must run in the function that called va_start. It is reached for silenced lines too, because
    // print returns normally either way.
    va_end(args);
}

}  // namespace qb
