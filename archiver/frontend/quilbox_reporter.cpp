// The texts of quilbox, one row for each line it prints: the library's
// events and the front end's own lines.
#include "frontend/quilbox_reporter.h"

#include "platform/console.h"

namespace qb {
namespace {

constexpr plat::Stream OUT = plat::Stream::out;
constexpr plat::Stream ERR = plat::Stream::err;

struct TextRow {
    Event event = Event::count_;  // the event it words, or count_ for a line of the front end
    Line line = Line::count_;     // the front end's line it is, or count_ for an event
    plat::Stream to = ERR;
    bool silenced = false;  // -q leaves it out
    const char* text = "";
};

constexpr TextRow TEXTS[] = {
    {.event = Event::adding, .to = OUT, .silenced = true, .text = "\nAdding file %s"},
    {.event = Event::updating, .to = OUT, .silenced = true, .text = "\nUpdating file %s"},
    {.event = Event::deleted, .to = OUT, .silenced = true, .text = "\nDeleted: %s"},
    {.event = Event::extracted, .to = OUT, .silenced = true, .text = "\nExtracted: %s"},
    {.event = Event::listed, .to = OUT, .silenced = false, .text = "%s\n"},
    {.event = Event::update_not_found, .to = ERR, .silenced = true, .text = "\nFile %s not found"},
    {.event = Event::quick_not_found, .to = ERR, .silenced = true, .text = "\nFile %s is not found\n"},
    {.event = Event::own_archive,
     .to = ERR,
     .silenced = true,
     .text = "\nFile %s is the archive itself; it was not added"},
    {.event = Event::own_backup,
     .to = ERR,
     .silenced = true,
     .text = "\nFile %s is the archive's backup; it was not added"},
    {.event = Event::own_scratch,
     .to = ERR,
     .silenced = true,
     .text = "\nFile %s is a scratch file of the archive; it was not added"},
    {.event = Event::cannot_read, .to = ERR, .silenced = false, .text = "\nError: cannot read %s"},
    {.event = Event::changed_while_read,
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s changed while it was read; left out"},
    {.event = Event::not_regular, .to = ERR, .silenced = false, .text = "\nError: %s is not a regular file"},
    {.event = Event::no_disk_space, .to = OUT, .silenced = false, .text = "Not enough space on disk for this file\n"},
    {.event = Event::update_too_large,
     .to = OUT,
     .silenced = false,
     .text = "\nError: %s is too large to store (65,536 bytes or more)"},
    {.event = Event::quick_too_large,
     .to = OUT,
     .silenced = false,
     .text = "\n--- Error: %s is 65,536 bytes or more and was not stored"},
    {.event = Event::archive_full,
     .to = OUT,
     .silenced = false,
     .text = "\nError: %s cannot be added, the archive holds %u members"},
    {.event = Event::no_file_block, .to = OUT, .silenced = false, .text = "\n--- Error: insufficient memory :1"},
    {.event = Event::no_codec_buffer, .to = OUT, .silenced = false, .text = "\n--- Error: insufficient memory :2"},
    {.event = Event::codec_failed, .to = OUT, .silenced = false, .text = " --- Error: insufficient memory :3"},
    {.event = Event::no_codec_memory,
     .to = OUT,
     .silenced = false,
     .text = " --- Error: not enough memory to compress it; it was not stored"},
    {.event = Event::shared_data,
     .to = OUT,
     .silenced = false,
     .text = "\n--- Error: the data of %s is shared with another member; not replaced"},
    {.event = Event::no_table_room,
     .to = ERR,
     .silenced = true,
     .text = "\nNot enough memory to add %s, use the slow update\n"},
    {.event = Event::quick_no_directory,
     .to = ERR,
     .silenced = true,
     .text = "\nNot enough memory to read archive directory, use the slow update\n"},
    {.event = Event::rename_no_directory,
     .to = ERR,
     .silenced = true,
     .text = "\nNot enough memory to read archive directory\n"},
    {.event = Event::two_names_required, .to = ERR, .silenced = false, .text = "\nTwo filenames required\n"},
    {.event = Event::second_name_missing, .to = ERR, .silenced = true, .text = "\nTwo filenames required\n"},
    {.event = Event::unable_to_open, .to = ERR, .silenced = true, .text = "\nUnable to open %s\n"},
    {.event = Event::member_outside,
     .to = ERR,
     .silenced = false,
     .text = "\nError: a member lies outside the archive; %s was left as it was\n"},
    {.event = Event::dir_unreadable,
     .to = ERR,
     .silenced = false,
     .text = "\nError: the directory of %s could not be read\n"},
    {.event = Event::left_as_it_was, .to = ERR, .silenced = false, .text = "\nError: %s; %s was left as it was\n"},
    {.event = Event::write_failed, .to = ERR, .silenced = false, .text = "\nError: a write to %s failed\n"},
    {.event = Event::write_damaged,
     .to = ERR,
     .silenced = false,
     .text = "\nError: a write to %s failed; the archive is damaged\n"},
    {.event = Event::backup_failed,
     .to = ERR,
     .silenced = false,
     .text = "\nWarning: the backup copy %s could not be made\n"},
    {.event = Event::convert_refused,
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s cannot be converted (%s); it was left as it was\n"},
    {.event = Event::delete_not_found, .to = OUT, .silenced = false, .text = "\nFile not found: %s"},
    {.event = Event::not_in_archive, .to = ERR, .silenced = true, .text = "\nFile %s not found in %s"},
    {.event = Event::not_plain,
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s is not a plain file name; it was not extracted"},
    {.event = Event::is_the_archive,
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s is the archive being read; it was not extracted"},
    {.event = Event::entry_damaged,
     .to = ERR,
     .silenced = false,
     .text = "\nError: the entry of %s is damaged; it was not extracted"},
    {.event = Event::no_member_block,
     .to = OUT,
     .silenced = false,
     .text = "\nError: insufficient memory to extract %s"},
    {.event = Event::data_unreadable,
     .to = ERR,
     .silenced = false,
     .text = "\nError: the data of %s cannot be read; it was not extracted"},
    {.event = Event::no_expansion_room, .to = OUT, .silenced = false, .text = "\n--- Error: insufficient memory"},
    {.event = Event::expansion_failed, .to = OUT, .silenced = false, .text = "\nError: insufficient memory"},
    {.event = Event::data_damaged,
     .to = ERR,
     .silenced = false,
     .text = "\nError: the data of %s is damaged; it was not extracted"},
    {.event = Event::cannot_create, .to = ERR, .silenced = false, .text = "\nError: cannot create %s"},
    {.event = Event::cannot_write,
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot write %s (%s); the incomplete file was removed"},
    {.event = Event::scratch_is_archive,
     .to = ERR,
     .silenced = false,
     .text = "\nError: the archive %s has a scratch file's name; nothing was changed\n"},
    {.event = Event::scratch_is_link,
     .to = ERR,
     .silenced = false,
     .text = "\nError: the scratch file %s is a symbolic link; nothing was changed\n"},
    {.event = Event::scratch_other_name,
     .to = ERR,
     .silenced = false,
     .text = "\nError: the scratch file %s has another name too; nothing was changed\n"},
    {.event = Event::scratch_not_made,
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot create the scratch file %s; nothing was changed\n"},
    {.event = Event::backup_not_renamed,
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot rename %s to %s; it was left as it was\n"},
    {.event = Event::not_installed,
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot put the new archive in place; %s was left as it was\n"},
    {.event = Event::not_installed_moved,
     .to = ERR,
     .silenced = false,
     .text = "\nError: cannot put the new archive in place; the old one is %s, the new one %s\n"},
    // The front end's own lines.
    {.line = Line::missing_option, .to = ERR, .silenced = false, .text = "Error, missing option parameter\n"},
    {.line = Line::invalid_option, .to = ERR, .silenced = false, .text = "Error, invalid option: %c\n"},
    {.line = Line::missing_command,
     .to = ERR,
     .silenced = false,
     .text = "Error, missing information in option parameter\n"},
    {.line = Line::missing_archive, .to = ERR, .silenced = false, .text = "Error, missing library name\n"},
    {.line = Line::title,
     .to = ERR,
     .silenced = true,
     .text = "\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n"},
    {.line = Line::archive_name_long,
     .to = ERR,
     .silenced = false,
     .text = "Error, the archive name %s is longer than %d characters\n"},
    {.line = Line::link_target_long,
     .to = ERR,
     .silenced = false,
     .text = "Error, the name of the file %s leads to is longer than %d characters\n"},
    {.line = Line::too_many_names,
     .to = ERR,
     .silenced = true,
     .text = "Error, the number of files exceed the maximum allowed : %d"},
    {.line = Line::name_too_long,
     .to = ERR,
     .silenced = true,
     .text = "\nError, a file name is longer than %d characters\n"},
    {.line = Line::names_no_room,
     .to = ERR,
     .silenced = true,
     .text = "\nError, the file names do not fit in memory\n"},
    {.line = Line::cannot_lock,
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s cannot be locked against other runs; nothing was done\n"},
    {.line = Line::archive_unreadable,
     .to = ERR,
     .silenced = false,
     .text = "\nError: %s could not be read; nothing was done\n"},
    {.line = Line::not_an_archive, .to = ERR, .silenced = true, .text = "File %s is not an archive file\n"},
    {.line = Line::old_format,
     .to = ERR,
     .silenced = true,
     .text = "File %s does not have the proper format\nUse -c option to convert to new format"},
    {.line = Line::archive_not_found, .to = ERR, .silenced = true, .text = "Library file %s not found\n"},
    {.line = Line::already_new, .to = ERR, .silenced = true, .text = "%s already in new format\n"},
    {.line = Line::completed, .to = ERR, .silenced = true, .text = "\nCommand completed successfully\n"},
};

// True when every event and every line has one row, and no row is both.
constexpr bool one_row_each() {
    if (sizeof TEXTS / sizeof TEXTS[0] != static_cast<size_t>(Event::count_) + static_cast<size_t>(Line::count_)) {
        return false;
    }
    for (const TextRow& row : TEXTS) {
        if ((row.event == Event::count_) == (row.line == Line::count_)) return false;
        for (const TextRow& other : TEXTS) {
            if (&other != &row && other.event == row.event && other.line == row.line) return false;
        }
    }
    return true;
}
static_assert(one_row_each(), "one row for each event and each line of the front end");

// Prints the row of e or l (the other count_) unless quiet silences it.
void print(Event e, Line l, bool quiet, va_list args) {
    for (const TextRow& row : TEXTS) {
        if (row.event != e || row.line != l) continue;
        if (!(quiet && row.silenced)) plat::con_vprintf(row.to, row.text, args);
        return;
    }
}

}  // namespace

void QuilboxReporter::report(Event e, va_list args) { print(e, Line::count_, quiet, args); }

void QuilboxReporter::say(Line l, ...) {
    va_list args;
    va_start(args, l);
    print(Event::count_, l, quiet, args);
    va_end(args);
}

}  // namespace qb
