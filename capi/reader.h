// The reader handle: an archive held open with its directory and its tree
// index loaded once, and the entries a caller sees over them.
#pragma once

#include "handle.h"

struct quilbox_reader {
    plat::LargeBlock own;  // the handle's own memory
    qbc::Failure failure;
    qbt::OpenArchive arc;  // file, layout, length, tail_fill and lock
    bool open = false;
    bool has_tree = false;
    qbt::Tree tree;            // when has_tree: the index, the records, the matching
    plat::LargeBlock records;  // without the tree: every member as a DirEntry, in archive order
    uint32_t record_count = 0;
    plat::LargeBlock outside;  // with the tree: the records (uint32_t) of members it does not hold
    uint32_t outside_count = 0;
    plat::LargeBlock lookup;  // entry + 1 (uint32_t) by the hash of its path, made at the first find
    uint32_t lookup_mask = 0;
    char path[qb::INDEX_MAX_PATH_BYTES + 1] = {};    // the path of the entry last given
    char target[qb::INDEX_MAX_PATH_BYTES + 1] = {};  // its link target
};

namespace qbc {

// The number of entries the reader shows.
size_t entry_count(const quilbox_reader& r);

// The directory record of a member entry i (one past the index's entries,
// or any without a tree).
const qb::DirEntry& member_record(const quilbox_reader& r, size_t i);

// True when entry i is an entry of the tree index (its number in the index
// is i).
inline bool is_index_entry(const quilbox_reader& r, size_t i) { return r.has_tree && i < r.tree.index.entry_count; }

// What a member's read says, for a read, a test or an extract: its status
// and, when not ok, why.
int member_status(qb::MemberRead got, const char** why);

// The path of entry i made safe to print, into out.
const char* shown_path_of(const quilbox_reader& r, size_t i, char out[qbt::SHOWN_PATH_CHARS]);

}  // namespace qbc
