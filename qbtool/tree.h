// An archive's tree index matched to its directory, as list, test and
// extract read it: the entries with their paths, and each file's bytes
// taken piece by piece from the members that hold them, read ahead and
// expanded on the workers, checked against the file's length and CRC-32.
// Built for the host and Windows; in the DOS build (tree_dos.cpp) open_tree
// finds no tree, and says once when the archive holds one.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/format/tree_index.h"
#include "platform/large_memory.h"
#include "platform/memory.h"
#include "tool.h"

namespace qbt {

struct Tree {
    qb::TreeIndex index;
    plat::LargeBlock records;  // record_count DirEntry, in directory order
    uint32_t record_count = 0;
    qb::Matching matching;

    const qb::DirEntry& record(uint32_t i) const { return reinterpret_cast<const qb::DirEntry*>(records.bytes)[i]; }
};

enum class TreeLoad : uint8_t {
    none,     // the archive holds no tree index (or is of the old layout)
    loaded,   // *t holds the index, matched
    refused,  // the index cannot be read or is refused whole: one line said why
};

// Why a tree was refused: the index itself (index not ok), the directory
// that could not be read, or the memory to match the two.
struct TreeFault {
    qb::IndexError index = qb::IndexError::ok;
    bool directory_unread = false;
    bool no_memory = false;
};

// Loads the tree index of arc and matches it to the directory, saying
// nothing; on refused *fault tells why. On loaded the caller releases *t
// with close_tree; otherwise nothing is held.
TreeLoad load_tree(OpenArchive* arc, Tree* t, TreeFault* fault);

// load_tree, with one line on standard error when the tree is refused.
TreeLoad open_tree(const char* command, OpenArchive* arc, Tree* t);
void close_tree(Tree* t);

// Whether record i of the directory belongs to the tree t (null: no tree):
// a member of its table, or of its index.
inline bool in_tree(const Tree* t, uint32_t i) { return t && t->matching.member_for(i) != qb::NO_RECORD; }

inline std::string_view entry_path(const qb::IndexEntry& e) {
    return {reinterpret_cast<const char*>(e.path), e.path_bytes};
}
inline std::string_view entry_target(const qb::IndexEntry& e) {
    return {reinterpret_cast<const char*>(e.target), e.target_bytes};
}

// Whether the entry's file can be read: no problem of the reader's, and
// every member of it in the archive.
bool entry_readable(const Tree& t, const qb::IndexEntry& e);

// The sum of the stored sizes of the entry's members.
uint64_t entry_stored(const Tree& t, const qb::IndexEntry& e);

// A path made safe to print (shown_path) for a line about an entry.
inline constexpr size_t SHOWN_PATH_CHARS = 4 * qb::INDEX_MAX_PATH_BYTES + 1;
const char* shown_entry(const qb::IndexEntry& e, char out[SHOWN_PATH_CHARS]);

// Whether every member of the entry's run (its records all in the archive)
// has the stored block the index holds the CRC-32 of. False at the first
// that does not, that member in *member and in *read whether its block
// could be read at all.
bool stored_blocks_match(OpenArchive* arc, const Tree& t, const qb::IndexEntry& e, uint16_t* member, bool* read);

// What a stored block that does not match says, read or not, with one %s
// for the member's name.
const char* stored_block_text(bool read);

enum class FileVerdict : uint8_t {
    whole,         // every piece read, the length and the CRC-32 as the index says
    unreadable,    // a piece's data cannot be read, or lies outside the archive
    damaged,       // a piece does not expand
    no_memory,     // no block for a piece
    wrong_length,  // a piece expands to another length than its place in the file
    wrong_crc,     // the bytes are not those whose CRC-32 the index holds
    stopped,       // the visitor stopped taking the file's pieces
};

// What a verdict says, to print after a file's path.
const char* verdict_text(FileVerdict v);

// What reads a tree's files: called in index order for each file entry it
// wants, at that entry's turn.
class FileVisitor {
public:
    // Whether the file entry i is to be read at all, asked once for each,
    // before any is read. Only readable entries are asked.
    virtual bool wants(uint32_t i) = 0;
    // The file's turn has come, before its first piece: false passes it over.
    virtual bool begin(uint32_t i) = 0;
    // One piece of the file, in order: false stops taking its pieces.
    virtual bool piece(uint32_t i, const plat::Block& bytes, uint16_t length) = 0;
    // The file's end: whole only when every piece came and matched.
    virtual void end(uint32_t i, FileVerdict v) = 0;

protected:
    ~FileVisitor() = default;
};

// Reads every file v wants, piece by piece, the pieces after the current
// one read ahead. False when memory for the list of pieces cannot be had
// (nothing read).
bool visit_files(OpenArchive* arc, const Tree& t, FileVisitor* v);

// Reads the file entry i (readable: entry_readable) at once, piece by
// piece with none read ahead, as visit_files reads each: for a caller that
// wants one file of many. Returns the verdict v->end was given (stopped,
// without end, when v->begin passed it over).
FileVerdict read_file(OpenArchive* arc, const Tree& t, uint32_t i, FileVisitor* v);

// The tree's paths the names given pick, listed (list_tree.cpp). Returns
// the exit code.
int list_tree(const Args& a, const char* archive, const Tree& t);

}  // namespace qbt
