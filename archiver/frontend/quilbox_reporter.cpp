// The texts of quilbox's reporter, and where each goes.
#include "frontend/quilbox_reporter.h"

#include "platform/console.h"

namespace qb {
namespace {

// Each event's text, in the order of Event.
constexpr const char* TEXTS[] = {
    "\nAdding file %s",                                                                   // adding
    "\nUpdating file %s",                                                                 // updating
    "\nDeleted: %s",                                                                      // deleted
    "\nExtracted: %s",                                                                    // extracted
    "%s\n",                                                                               // listed
    "\nFile %s not found",                                                                // update_not_found
    "\nFile %s is not found\n",                                                           // quick_not_found
    "\nFile %s is the archive itself; it was not added",                                  // own_archive
    "\nFile %s is the archive's backup; it was not added",                                // own_backup
    "\nFile %s is a scratch file of the archive; it was not added",                       // own_scratch
    "\nError: cannot read %s",                                                            // cannot_read
    "\nError: %s changed while it was read; left out",                                    // changed_while_read
    "\nError: the folder of %s changed after it was read; left out",                      // folder_changed
    "\nError: %s is not a regular file",                                                  // not_regular
    "Not enough space on disk for this file\n",                                           // no_disk_space
    "\nError: %s is too large to store (65,536 bytes or more)",                           // update_too_large
    "\n--- Error: %s is 65,536 bytes or more and was not stored",                         // quick_too_large
    "\nError: %s cannot be added, the archive holds %u members",                          // archive_full
    "\n--- Error: insufficient memory :1",                                                // no_file_block
    "\n--- Error: insufficient memory :2",                                                // no_codec_buffer
    " --- Error: insufficient memory :3",                                                 // codec_failed
    " --- Error: not enough memory to compress it; it was not stored",                    // no_codec_memory
    "\n--- Error: the data of %s is shared with another member; not replaced",            // shared_data
    "\nNot enough memory to add %s, use the slow update\n",                               // no_table_room
    "\nNot enough memory to read archive directory, use the slow update\n",               // quick_no_directory
    "\nNot enough memory to read archive directory\n",                                    // rename_no_directory
    "\nTwo filenames required\n",                                                         // two_names_required
    "\nUnable to open %s\n",                                                              // unable_to_open
    "\nError: a member lies outside the archive; %s was left as it was\n",                // member_outside
    "\nError: the directory of %s could not be read\n",                                   // dir_unreadable
    "\nError: %s; %s was left as it was\n",                                               // left_as_it_was
    "\nError: a write to %s failed\n",                                                    // write_failed
    "\nError: a write to %s failed; the archive is damaged\n",                            // write_damaged
    "\nWarning: the backup copy %s could not be made\n",                                  // backup_failed
    "\nError: %s cannot be converted (%s); it was left as it was\n",                      // convert_refused
    "\nFile not found: %s",                                                               // delete_not_found
    "\nFile %s not found in %s",                                                          // not_in_archive
    "\nError: %s is not a plain file name; it was not extracted",                         // not_plain
    "\nError: %s is the archive being read; it was not extracted",                        // is_the_archive
    "\nError: the entry of %s is damaged; it was not extracted",                          // entry_damaged
    "\nError: insufficient memory to extract %s",                                         // no_member_block
    "\nError: the data of %s cannot be read; it was not extracted",                       // data_unreadable
    "\n--- Error: insufficient memory",                                                   // no_expansion_room
    "\nError: insufficient memory",                                                       // expansion_failed
    "\nError: the data of %s is damaged; it was not extracted",                           // data_damaged
    "\nError: cannot create %s",                                                          // cannot_create
    "\nError: cannot write %s (%s); the incomplete file was removed",                     // cannot_write
    "\nError: the archive %s has a scratch file's name; nothing was changed\n",           // scratch_is_archive
    "\nError: the scratch file %s is a symbolic link; nothing was changed\n",             // scratch_is_link
    "\nError: the scratch file %s has another name too; nothing was changed\n",           // scratch_other_name
    "\nError: cannot create the scratch file %s; nothing was changed\n",                  // scratch_not_made
    "\nError: cannot rename %s to %s; it was left as it was\n",                           // backup_not_renamed
    "\nError: cannot put the new archive in place; %s was left as it was\n",              // not_installed
    "\nError: cannot put the new archive in place; the old one is %s, the new one %s\n",  // not_installed_moved
};
static_assert(sizeof TEXTS / sizeof TEXTS[0] == static_cast<size_t>(Event::count_), "one text per event");

// The events printed on standard output; the others go to standard error.
constexpr Event TO_OUT[] = {
    Event::adding,           Event::updating,         Event::deleted,          Event::extracted,
    Event::listed,           Event::no_disk_space,    Event::update_too_large, Event::quick_too_large,
    Event::archive_full,     Event::no_file_block,    Event::no_codec_buffer,  Event::codec_failed,
    Event::shared_data,      Event::delete_not_found, Event::no_member_block,  Event::no_expansion_room,
    Event::expansion_failed, Event::no_codec_memory};

// The events -q leaves out.
constexpr Event SILENCED[] = {Event::adding,         Event::updating,           Event::deleted,
                              Event::extracted,      Event::update_not_found,   Event::quick_not_found,
                              Event::own_archive,    Event::own_backup,         Event::own_scratch,
                              Event::no_table_room,  Event::quick_no_directory, Event::rename_no_directory,
                              Event::unable_to_open, Event::not_in_archive};

template <size_t N>
bool among(const Event (&list)[N], Event e) {
    for (Event x : list) {
        if (x == e) return true;
    }
    return false;
}

}  // namespace

void QuilboxReporter::report(Event e, va_list args) {
    if (quiet && among(SILENCED, e)) return;
    plat::con_vprintf(among(TO_OUT, e) ? plat::Stream::out : plat::Stream::err, TEXTS[static_cast<uint8_t>(e)], args);
}

}  // namespace qb
