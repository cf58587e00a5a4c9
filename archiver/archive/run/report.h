// What the library tells of a run. The commands report events, with the
// arguments each one's comment names, to the reporter the program supplies;
// the program words them (or says nothing) and decides what -q silences.
// Nothing here prints.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace qb {

enum class Event : uint8_t {
    // A file taken in, a member handled (the name as the command shows it).
    adding,     // name
    updating,   // name
    deleted,    // name
    extracted,  // name
    listed,     // member name
    // Files the update and the quick update do not store.
    update_not_found,     // name: the file cannot be opened
    quick_not_found,      // name: no such file
    own_archive,          // name: the archive itself
    own_backup,           // name: the archive's backup
    own_scratch,          // name: a scratch file of the archive
    cannot_read,          // name
    changed_while_read,   // name: it changed while it was read, and again when it was read once more
    folder_changed,       // name: its folder is no longer the one it was found in (swapped for a link)
    not_regular,          // name: a pipe, a device or another file that is not a regular one
    no_disk_space,        // (none): the new archive and the file would not fit
    update_too_large,     // name: 65,536 bytes or more
    quick_too_large,      // name: 65,536 bytes or more
    archive_full,         // name, unsigned: the most members an archive holds
    no_file_block,        // (none): no block for the file's bytes
    no_codec_buffer,      // (none): the size of the buffer for the compressed form wraps
    codec_failed,         // (none): the encoder refused the file: it is empty
    no_codec_memory,      // (none): no memory for the compression
    shared_data,          // member name: its data is shared with another record; not replaced
    no_table_room,        // name: the quick update's table cannot grow
    quick_no_directory,   // (none): no memory for the quick update's directory
    rename_no_directory,  // (none): no memory for the rename's directory
    two_names_required,   // (none): the rename is given no name
    second_name_missing,  // (none): the rename is given one name alone
    unable_to_open,       // archive: a new archive cannot be created
    member_outside,       // archive: a record points outside the member data; nothing was changed
    dir_unreadable,       // archive: a read of its directory failed
    left_as_it_was,       // why, archive: the run stopped and put everything back
    write_failed,         // archive: a write failed; the archive is consistent without the last member
    write_damaged,        // archive: a write failed after data moved; the archive is damaged
    backup_failed,        // backup name: the copy could not be made
    convert_refused,      // archive, why
    // Names the delete, the extract and the rename do not find or refuse.
    delete_not_found,   // name
    not_in_archive,     // name, archive
    not_plain,          // name: not a plain file name; not extracted
    is_the_archive,     // name: the archive being read; not extracted
    entry_damaged,      // name: its data does not lie inside the file
    no_member_block,    // name: no block for its data
    data_unreadable,    // name
    no_expansion_room,  // (none): its expansion does not fit a block
    expansion_failed,   // (none): the codec refused the stream
    data_damaged,       // name: the stream ended early
    cannot_create,      // name: its file cannot be created
    cannot_write,       // name, why: a write of its file failed and it was removed
    // The rebuild's scratch files and its installing of the new archive.
    scratch_is_archive,   // archive: it has a scratch file's name
    scratch_is_link,      // scratch name
    scratch_other_name,   // scratch name: it has another name too
    scratch_not_made,     // scratch name
    backup_not_renamed,   // archive, backup name
    not_installed,        // archive: the new one could not take its place; the old one is kept
    not_installed_moved,  // backup name, scratch name: neither could be put back
    count_                // the number of events
};

// The why of the events that take one (left_as_it_was, cannot_write) for a
// write that found no room: a full disk, or a file-size limit reached.
inline constexpr const char* DISK_FULL = "the disk is full";

// Supplied by each program.
class Reporter {
public:
    // One event, its arguments in args.
    virtual void report(Event e, va_list args) = 0;

protected:
    ~Reporter() = default;
};

// Hands the event to r; nothing when r is null (a run that reports nothing).
void report(Reporter* r, Event e, ...);

}  // namespace qb
