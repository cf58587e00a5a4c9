// The tree index: the description of a packed tree (paths, kinds, modes,
// times, lengths, CRC-32s, link targets) carried in ordinary members of the
// archive, so that every reader still lists and extracts the archive while
// qbtool gives the whole tree back. docs/archive-format.md has the layout.
//
// The index is one byte stream, cut into members named ~qbtree.000,
// ~qbtree.001, ... of at most PIECE_BYTES each; the stream is those members'
// bytes in number order. It holds a member table (each member of the tree's
// files by what identifies it however the archive is rebuilt: name, stored
// size, type, CRC-32 of the stored block) and the entries, each naming its
// members as a run of the table.
//
// The reader and writer, the matching and the loading are built for the host
// and Windows only (their tables are large blocks); is_index_member_name and
// index_member_name are built for every target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/format/archive.h"
#include "platform/files.h"
#include "platform/large_memory.h"

namespace qb {

// The most bytes of a file one member holds, uncompressed: 254 x 256, the
// most a type-254 member (11-bit codes) expands to for every reader. Also
// the most bytes of the index stream one index member holds.
inline constexpr uint32_t PIECE_BYTES = 65024;

inline constexpr uint16_t INDEX_VERSION = 1;
inline constexpr uint8_t INDEX_MAGIC[4] = {'Q', 'B', 'T', 'I'};
inline constexpr uint32_t INDEX_HEADER_BYTES = 18;  // magic, version, flags, entry count, member count, stream length
inline constexpr uint32_t INDEX_MEMBER_RECORD_BYTES = 19;  // name (12), stored size (2), type (1), CRC (4)
inline constexpr uint32_t INDEX_ENTRY_FIXED_BYTES = 35;    // an entry's fields but its path and target bytes
inline constexpr uint32_t INDEX_CRC_BYTES = 4;             // the stream's own CRC, its last four bytes

// Bounds of the fields. The stream is at most INDEX_MAX_MEMBERS index
// members of PIECE_BYTES (names ~qbtree.000 to ~qbtree.999).
inline constexpr uint32_t INDEX_MAX_MEMBERS = 1000;
inline constexpr uint32_t INDEX_MAX_STREAM_BYTES = INDEX_MAX_MEMBERS * PIECE_BYTES;
inline constexpr uint32_t INDEX_MAX_ENTRIES = 1u << 20;
inline constexpr uint16_t INDEX_MAX_PATH_BYTES = 4095;    // a path, or a link's target
inline constexpr uint16_t INDEX_MODE_BITS = 07777;         // permission, set-ID and sticky bits
inline constexpr uint32_t INDEX_MAX_NANOSECONDS = 999999999;

// The name of the n-th index member (n below INDEX_MAX_MEMBERS):
// "~qbtree." and n in three decimal digits. out holds 13 bytes.
void index_member_name(uint16_t n, char out[ENTRY_NAME_BYTES + 1]);

// True when name (a record's name) is the name of an index member: an
// archive with such a member holds a tree index.
bool is_index_member_name(const char* name);

enum class EntryKind : uint8_t { file = 0, folder = 1, link = 2 };

// Why the reader refused one entry; the entry is kept, with its path, so
// that the run goes on and names it.
enum class EntryProblem : uint8_t {
    none,
    bad_path,     // empty, a leading "/", an empty part, a "." or ".." part, or a NUL
    twice,        // the path of an earlier entry (the first keeps it)
    under_other,  // a folder above it in the path is an earlier entry that is not a folder (a file
                  // or a link), or it is not a folder and an earlier entry lies below it
    bad_field,    // a kind, mode or nanoseconds out of bounds, or a folder or link with a length,
                  // a CRC or members, or a file or folder with a target
    run_outside,  // its run of members goes past the member table
    overlap,      // its members are members of another entry, and not that entry's whole run of
                  // the same length and CRC
    bad_length,   // its length needs another number of members, or a stored member's size is not
                  // the length of its piece
};

// The reason for a refused entry, to be printed after its path.
const char* entry_problem_text(EntryProblem p);

// One entry. path and target point into the index's stream (read) or the
// caller's bytes (written); neither is terminated. The widest fields come
// first, so that a table of many thousand entries wastes no room.
struct IndexEntry {
    int64_t mtime_s = 0;
    uint64_t length = 0;  // a file's bytes; 0 for folders and links
    const uint8_t* path = nullptr;
    const uint8_t* target = nullptr;
    uint32_t mtime_ns = 0;      // within INDEX_MAX_NANOSECONDS
    uint32_t crc = 0;           // CRC-32 of a file's bytes; 0 for folders and links
    uint16_t mode = 0;          // within INDEX_MODE_BITS
    uint16_t first_member = 0;  // the run in the member table; 0 when members is 0
    uint16_t members = 0;       // pieces_for(length) for a file, 0 otherwise
    uint16_t path_bytes = 0;    // 1 to INDEX_MAX_PATH_BYTES
    uint16_t target_bytes = 0;  // a link's target, 1 to INDEX_MAX_PATH_BYTES; 0 otherwise
    EntryKind kind = EntryKind::file;
    EntryProblem problem = EntryProblem::none;  // set by the reader
};

// A member of the tree's files as the index knows it.
struct IndexMember {
    char name[ENTRY_NAME_BYTES + 1] = {};  // a plain file name of 1 to 12 bytes
    uint16_t stored_size = 0;
    uint8_t type = 0;
    uint32_t crc = 0;  // CRC-32 of the stored block
};

// The members a file of length bytes takes: 0 for an empty file, else one
// for each PIECE_BYTES begun. Every piece but the last holds PIECE_BYTES.
uint32_t pieces_for(uint64_t length);

// The uncompressed length of piece k (below pieces_for(length)).
uint32_t piece_length(uint64_t length, uint32_t k);

// The member name of piece k of pieces of a file whose last path part is
// last_part (last_bytes bytes, not terminated). One piece: quilbox's name
// for it (the lowered part cut to 8.3 by file_name_part, bytes that no plain
// name holds as "_"). More pieces, or a name that is not bare, is a device's
// on any system (is_device_name_of, device_of_any) or is an index member's:
// the stem cut to 4, k in four base-36 digits, ".~" and the extension cut to
// 2 ("zlib0000.~h"), so that no piece is extracted under the file's own name.
// The result is always a bare file name and a device's on no system, the
// same whichever target packs.
void member_name_for(const uint8_t* last_part, uint16_t last_bytes, uint32_t k, uint32_t pieces,
                     char out[ENTRY_NAME_BYTES + 1]);

// ---- reading ----

// Why the reader refused the whole index.
enum class IndexError : uint8_t {
    ok,
    no_memory,       // no room for the stream or its tables
    bad_magic,       // not a tree index
    bad_version,     // a version or flags this reader does not know
    bad_length,      // the stream is not as long as its header says
    bad_crc,         // the stream's CRC-32 does not match
    bad_count,       // an entry or member count over its bound or over what the stream holds
    bad_member,      // a member record whose name is not a plain name padded with zeros or is an index
                     // member's, or whose stored size is 0
    truncated,       // an entry runs past the end of the entries
    trailing,        // bytes after the last entry
    bad_field_size,  // a path or target length over INDEX_MAX_PATH_BYTES
    // Loading only (load_tree_index):
    member_missing,    // an index member the stream needs is not in the archive
    member_unreadable, // an index member could not be read or expanded
    member_length,     // an index member's length is not its part of the stream
};

// The reason for a refused index, to be printed on one line.
const char* index_error_text(IndexError e);

// Where an entry of a parsed index lies in its stream, and what the reader
// found of it.
struct EntryPlace {
    uint32_t at;           // the entry's first byte in the stream
    EntryProblem problem;
};

// A parsed index. Holds its own copy of the stream, and of each entry only
// its place there: an entry is decoded when it is asked for, so that an
// index of many thousand entries is held in little more than its stream.
// Release with release_tree_index on every path.
struct TreeIndex {
    plat::LargeBlock stream;   // the whole stream
    plat::LargeBlock entries;  // entry_count EntryPlace records
    plat::LargeBlock members;  // member_count IndexMember records
    uint32_t entry_count = 0;
    uint16_t member_count = 0;
    uint32_t problems = 0;  // entries with a problem

    // Entry i (below entry_count), its path and target pointing into stream.
    IndexEntry entry(uint32_t i) const;
    const IndexMember& member(uint16_t i) const {
        return reinterpret_cast<const IndexMember*>(members.bytes)[i];
    }
};

// Parses n bytes of a stream into *index (empty). Each field is bounds
// checked before it is read. ok when the index as a whole stands, with the
// entries that do not stand marked by their problem (and counted in
// problems); any other result holds nothing. Refused whole: every IndexError
// above up to bad_field_size. Refused by entry: every EntryProblem.
IndexError parse_tree_index(const uint8_t* stream, size_t n, TreeIndex* index);

// Reads the index members of an archive (their records found by name
// through the directory of a current-layout archive with tail_fill as
// detect_layout told it), expands them and parses the stream. none_found
// set, with ok, when the archive holds no ~qbtree.000: then it holds no
// index. The archive's position is not kept.
IndexError load_tree_index(plat::File* archive, uint32_t file_length, uint32_t tail_fill, TreeIndex* index,
                           bool* none_found);

void release_tree_index(TreeIndex* index);

// ---- matching the index to an archive's directory ----

inline constexpr uint32_t NO_RECORD = 0xFFFFFFFF;

// What matching found: for each member of the table the directory record
// that holds it, and for each record the table member it holds.
struct Matching {
    plat::LargeBlock record_of;  // member_count uint32_t: a record index, or NO_RECORD (missing)
    plat::LargeBlock member_of;  // record count uint32_t: a table member, NO_RECORD (unmatched), or
                                 // INDEX_RECORD (an index member)
    uint32_t missing = 0;        // table members no record holds
    uint32_t unmatched = 0;      // records of no table member and no index member

    uint32_t record_for(uint16_t member) const { return reinterpret_cast<const uint32_t*>(record_of.bytes)[member]; }
    uint32_t member_for(uint32_t record) const { return reinterpret_cast<const uint32_t*>(member_of.bytes)[record]; }
};

inline constexpr uint32_t INDEX_RECORD = 0xFFFFFFFE;

// The CRC-32 of the stored block of record r, asked for only when two or
// more records or table members share a name, stored size and type. False
// when the block cannot be read: the record then matches no member.
using BlockCrc = bool (*)(void* context, const DirEntry& r, uint32_t r_index, uint32_t* crc);

// The CRC-32 of e's stored block, read from archive (file_length bytes
// long); a BlockCrc with the archive (an ArchiveBlocks) as its context.
struct ArchiveBlocks {
    plat::File* archive = nullptr;
    uint32_t file_length = 0;
};
bool archive_block_crc(void* archive_blocks, const DirEntry& r, uint32_t r_index, uint32_t* crc);

// Finds for every member of index's table the record of records (count of
// them, in any order) with its name, stored size and type, telling records
// of one such key apart by the stored block's CRC-32 (block_crc). Each record
// holds at most one member. False, with nothing held, when memory runs out.
bool match_members(const TreeIndex& index, const DirEntry* records, uint32_t count, BlockCrc block_crc,
                   void* context, Matching* out);

// True when every member of entry's run has its record.
bool entry_is_whole(const Matching& m, const IndexEntry& e);

void release_matching(Matching* m);

// Every record of a current-layout archive's directory, in directory order,
// into *records (count DirEntry). False, with nothing held, when the
// directory cannot be read or memory runs out.
bool read_all_records(plat::File* archive, uint32_t tail_fill, plat::LargeBlock* records, uint32_t* count);

// ---- writing ----

enum class IndexAdd : uint8_t {
    ok,
    no_memory,
    bad_entry,  // an entry the reader would refuse (its problem in *problem)
    too_many,   // over INDEX_MAX_ENTRIES entries or 65,535 members
    too_large,  // the stream would pass INDEX_MAX_STREAM_BYTES
};

// What the checks of entries that depend on earlier entries keep (twice,
// under_other, overlap), for the reader and the writer alike: the paths and
// the folders above them so far, as places in the bytes that hold the paths.
struct TreeChecker {
    plat::LargeBlock paths;    // hash set of the entries' paths
    plat::LargeBlock parents;  // hash set of every folder above an entry's path
    plat::LargeBlock owners;   // for each table member, the entry that first took it
    uint32_t path_count = 0;
    uint32_t parent_count = 0;
};

// An index being written: members and entries added in the order given,
// then finish_tree_index makes the stream.
struct IndexWriter {
    plat::LargeBlock members;  // the member table, IndexMember records as the reader sees them
    plat::LargeBlock entries;  // the entries as they go in the stream
    TreeChecker checker;
    uint32_t entry_count = 0;
    uint32_t member_count = 0;

    // Member i of the table (below member_count).
    const IndexMember& member(uint32_t i) const { return reinterpret_cast<const IndexMember*>(members.bytes)[i]; }
};

// Adds a member to the table (its name plain, stored_size at least 1) and
// gives its index in *index.
IndexAdd add_index_member(IndexWriter* w, const IndexMember& m, uint16_t* index);

// Adds an entry, whose run names members already added. The entry must be
// one the reader keeps without a problem; otherwise bad_entry, with the
// problem in *problem, and nothing added.
IndexAdd add_index_entry(IndexWriter* w, const IndexEntry& e, EntryProblem* problem);

// Makes the whole stream into *stream (empty): to be stored as the members
// index_member_name(0), (1), ... of PIECE_BYTES each but the last
// (index_members_for(stream->size) of them). False when memory runs out.
bool finish_tree_index(const IndexWriter& w, plat::LargeBlock* stream);

// Releases what the writer keeps only to check the entries added, for a
// writer that takes no more: finish_tree_index still makes the stream.
void end_index_entries(IndexWriter* w);

// The index members a stream of n bytes is cut into.
uint32_t index_members_for(size_t n);

void release_index_writer(IndexWriter* w);

}  // namespace qb
