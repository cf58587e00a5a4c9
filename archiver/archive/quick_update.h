// The pieces of the quick update, which changes an archive in place: a file
// read (and compressed when that pays) before anything of the archive is
// touched, its bytes written at an offset, member data cut out of the file,
// and the ".bak" copy made before the first change.
#pragma once

#include <cstdint>

#include "archive/archive.h"
#include "archive/session.h"
#include "platform/memory.h"

namespace qb {

// A file's bytes as they will be stored.
struct PreparedMember {
    plat::Block data;  // the file's own bytes
    plat::Block work;  // the compressed bytes, held only when compression paid
    uint16_t size = 0; // bytes to store
    uint8_t type = TYPE_STORED;
};

enum class PrepareResult : uint8_t { ok, not_stored };

// Reads the first n bytes of the file name and, when compress is set and the
// compressed form is smaller, compresses them. Prints the ":1", ":2" and ":3"
// insufficient-memory lines on standard output; a file that cannot be opened
// or read whole is not stored, silently. On not_stored nothing is held.
PrepareResult read_member_file(const char* name, uint16_t n, bool compress, PreparedMember* m);

// Releases what read_member_file holds.
void release_member(PreparedMember* m);

// Writes the prepared bytes at offset and sets e->size and e->type (nothing
// else of e). False when the seek or a write failed.
bool store_file(plat::File* archive, uint32_t offset, const PreparedMember& m, DirEntry* e);

// The member data cut out during one run. Removing a member's data from the
// middle of the archive would move every byte after it, once for each name;
// the cuts are noted instead, new data keeps going after the physical end of
// the member data, and one pass at the end closes every gap. The archive ends
// exactly as if each cut had been made at once. A run cuts at most once per
// name, so the list never fills.
inline constexpr uint16_t MAX_CUTS = 512;
static_assert(MAX_CUTS >= MAX_NAMES);

struct Cuts {
    uint32_t offset[MAX_CUTS];        // where each cut region starts, in the file as it is now
    uint16_t size[MAX_CUTS];          // its length
    uint32_t size_before[MAX_CUTS];   // after sort_cuts: the sizes of the cuts before this one
    uint16_t count = 0;
};

// Notes that count bytes at offset are no longer member data.
void cut_member_data(Cuts* cuts, uint32_t offset, uint16_t count);

// Puts the cuts in offset order and sums their sizes, for cut_before.
void sort_cuts(Cuts* cuts);

// After sort_cuts: how far data at offset moves down when the gaps are
// closed, the sizes of the cuts that begin before it (an empty record inside
// a cut region lands where the region began).
uint32_t cut_before(const Cuts& cuts, uint32_t offset);

// Moves the member data between and after the cuts down over them, in one
// pass from the front, lowers *data_end by the bytes cut and empties the
// list. The file's length is left for save_directory to set. False when a
// read or write failed part way: the member data is then damaged.
bool close_gaps(plat::File* archive, Cuts* cuts, uint32_t* data_end);

// The copy command for the backup: "copy ARCHIVE DIRBASE.bak > nul", with
// DIR the archive's directory and BASE its base name. False when a path
// holds a character the command interpreter gives a meaning of its own
// (redirection, piping, command separation, variables, blanks) or the line
// would be longer than the interpreter takes.
bool backup_command_line(const Session& s, char* out, uint16_t cap);

// The backup's name: the archive's directory, its base name, ".bak".
void quick_backup_name(const Session& s, char* out, uint16_t cap);

// Copies the archive to its backup name through the command interpreter
// or, where there is none or the line may not be built, byte for byte.
// A failure does not stop the update; it is reported in one line.
void backup_by_copy(const Session& s, plat::File* archive);

}  // namespace qb
