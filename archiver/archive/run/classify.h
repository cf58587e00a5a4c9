// What becomes of a file a command is asked to store, settled in one place
// for the update and the quick update, which act on the verdict and word it
// in their own texts; qbtool's pack takes the verdict on a length alone
// (length_verdict) from here too.
#pragma once

#include <cstdint>

#include "archive/run/member_packer.h"
#include "archive/names/own_files.h"
#include "archive/run/session.h"
#include "platform/files.h"

namespace qb {

enum class FileVerdict : uint8_t {
    store_compressed,  // compression is asked for and can be tried: 1 to 43,687 bytes
    store_as_is,       // stored as its own bytes (-o): at most the largest block, 65,520 bytes
    empty,             // compression is asked for an empty file, which the codec refuses (":3")
    no_compress,       // compression is asked for 43,688 bytes or more: its buffer's 16-bit size wraps (":2")
    no_block,          // more than the largest block, which the file is read into (":1")
    too_large,         // 65,536 bytes or more: no member's 16-bit size holds it
    own_file,          // the archive, its backup or a scratch file
    not_found,         // Measure::content: it cannot be opened; Measure::whole: it does not exist
    not_regular,       // a pipe, a device or a socket, which no read of the command waits for
    unreadable,        // opened, but its length cannot be read
    folder_changed,    // Measure::content: its folder is no longer the one it was found in
};

// The verdict on a file of length bytes alone, in the order in which storing
// it meets each limit: the member's size, the block it is read into, then,
// when compress is set, the codec's (store_compressed to too_large).
FileVerdict length_verdict(uint32_t length, bool compress);

// True for the verdicts under which the command reads the file and hands it
// to the packer, which stores it or tells why not (report_packing).
bool reaches_packer(FileVerdict v);

// The events in which a command words the verdicts that refuse a file
// before it is read: one row for each command that stores files.
struct RefusalEvents {
    Event not_found;
    Event not_regular;
    Event unreadable;
    Event folder_changed;
    Event too_large;
};

// How a command measures a file.
enum class Measure : uint8_t {
    content,  // opened and measured by content_length: a final 0x1A byte is left out (the update)
    whole,    // the length the file system gives for the name, every byte counted (the quick update)
};

struct FileCheck {
    FileVerdict verdict = FileVerdict::not_found;
    uint32_t length = 0;      // as measured (at most 0xFFFFFFFF); from store_compressed to too_large
    int8_t own_kind = -1;     // own_file: which of the archive's own files (own_file_kind)
    plat::File* f = nullptr;  // Measure::content, when the packer is reached: the file, open at offset 0
};

// The verdict on the file named name for a run of session s, whose own files
// are own. The own-file check comes first and needs no open file; then the
// length, as measure says, against the member's limits and, when
// s.compress_members is set, the codec's. The file is looked at by its name
// as spelt on the disk (fs_spelling), so that a name in another case than
// its file's costs no failed look, and opened from the folder it was found
// in (file_open_found); a name not found is looked up once more with its
// folder read afresh (fs_look_again) before the verdict says so.
// Prints nothing. The caller closes the returned f.
FileCheck classify_file(const Session& s, const OwnFiles& own, const char* name, Measure measure);

// Reports, in the events of words (an own file as report_own_file tells
// it), why the verdict of c refuses the file named name, and returns true;
// false, with nothing reported, for a verdict that reaches the packer.
bool refuse_file(const Session& s, const FileCheck& c, const char* name, const RefusalEvents& words);

// Opens the file named name for reading, as classify_file looks at it: by
// its name as spelt on the disk, from the folder it was found in. Null on
// failure and, when err is given, why (FileError::changed: its folder is
// another by now).
plat::File* open_as_on_disk(const char* name, plat::FileError* err = nullptr);

// classify_file as a worker may run it ahead of the name's turn: the file is
// opened by the name spelt as given (fs_spelling's, which needs no search of
// its folder), from the folder fs_spelling found it in, and measured
// through the open file alone, Measure::whole
// counting every byte it had when it was opened. The check has f open only
// for a verdict that reaches the packer; any other (a name that does not
// open as spelt, one that may be an own file, a length that cannot be read)
// is left to the turn's classify_file, which alone reports.
FileCheck classify_ahead(const Session& s, const OwnFiles& own, const char* spelt, const plat::FileKey& folder,
                         Measure measure);

// The length of the open file f as measure says, in *length, its position
// set at its start. False when it cannot be read.
bool measure_open(plat::File* f, Measure measure, uint32_t* length);

// Reads the file f is open on, from its start, into a block of its own as
// read_member does, as one version of the file: *length bytes, measured on f
// itself as measure says, and then a look at f again (file_recheck). A file
// found changed is measured again into *length, read once more and looked
// at once more, so that what is stored is never two versions torn together.
// Results: ok (m holds *length bytes of one version), unreadable (a read, a
// measure or a look failed), changed (it changed again, or measures more
// than a member holds), no_memory (no block for the bytes). Nothing is held
// but with ok; *length is that of the last read. The caller closes f.
// Prints nothing.
PackResult read_version(plat::File* f, Measure measure, uint32_t* length, PackedMember* m);

}  // namespace qb
