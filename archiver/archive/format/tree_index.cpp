// The tree index's stream: its reader, its writer, the checks both make of
// every entry, the loading from an archive and the matching of its member
// table to the archive's directory. Host and Windows only (large blocks).
#include "archive/format/tree_index.h"

#include <cstring>

#include "archive/format/dir_cursor.h"
#include "archive/format/member.h"
#include "archive/run/name_list.h"
#include "archive/names/plain_name.h"
#include "platform/checksum.h"
#include "platform/filesys.h"

namespace qb {
namespace {

// Where each field lies: of the header, of a member record, of an entry.
constexpr uint32_t HEADER_VERSION_AT = 4;
constexpr uint32_t HEADER_FLAGS_AT = 6;
constexpr uint32_t HEADER_ENTRIES_AT = 8;
constexpr uint32_t HEADER_MEMBERS_AT = 12;
constexpr uint32_t HEADER_LENGTH_AT = 14;
// A field that is widened or moved without its neighbours, or without the size constant, stops the
// build here: the last offset, 14, plus a 4-byte length must come to the header's size.
static_assert(HEADER_LENGTH_AT + 4 == INDEX_HEADER_BYTES);

// The name fills the start of the record, so its size, type and CRC follow without gaps or
// alignment padding.
constexpr uint32_t MEMBER_SIZE_AT = ENTRY_NAME_BYTES;
constexpr uint32_t MEMBER_TYPE_AT = MEMBER_SIZE_AT + 2;
constexpr uint32_t MEMBER_CRC_AT = MEMBER_TYPE_AT + 1;
static_assert(MEMBER_CRC_AT + 4 == INDEX_MEMBER_RECORD_BYTES);

constexpr uint32_t ENTRY_KIND_AT = 0;
constexpr uint32_t ENTRY_MODE_AT = 1;
constexpr uint32_t ENTRY_SECONDS_AT = 3;
constexpr uint32_t ENTRY_NANOSECONDS_AT = 11;
constexpr uint32_t ENTRY_LENGTH_AT = 15;
constexpr uint32_t ENTRY_CRC_AT = 23;
constexpr uint32_t ENTRY_FIRST_AT = 27;
constexpr uint32_t ENTRY_COUNT_AT = 29;
constexpr uint32_t ENTRY_PATH_BYTES_AT = 31;
constexpr uint32_t ENTRY_TARGET_BYTES_AT = 33;
static_assert(ENTRY_TARGET_BYTES_AT + 2 == INDEX_ENTRY_FIXED_BYTES);

// The stream holds the member count and each run's first member and count in 16 bits.
constexpr uint32_t MAX_TABLE_MEMBERS = 0xFFFF;
// Each piece of a file takes one table member, so a longer file could not be described by a 16-bit
// count. The product is made in 64 bits because it may pass 32.
constexpr uint64_t MAX_FILE_BYTES = uint64_t{MAX_TABLE_MEMBERS} * PIECE_BYTES;

// Numbers are put together byte by byte, low byte first, so the result depends neither on the
// host's byte order nor on alignment; paths of any length leave entries at odd offsets. The bytes
// 34 12 (hex) give 0x1234.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }
uint64_t get64(const uint8_t* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// ---- the hash sets of the checker ----
//
// A slot holds 0 (free) or a path's place: (offset + 1) << 32 | kind << 16 |
// length, the offset into the bytes that hold the paths (the stream when
// reading, the serialised entries when writing).

uint64_t slot_value(size_t offset, uint16_t length, EntryKind kind) {
    // The offset is stored plus one so that a path at offset 0 still gives a value other than 0,
    // which means free. A path of 5 bytes at offset 18 becomes 19 << 32 | kind << 16 | 5. The
    // offset plus one must fit 32 bits, which the limit on the stream's size has to ensure.
    return (static_cast<uint64_t>(offset + 1) << 32) | (static_cast<uint64_t>(kind) << 16) | length;
}
// Must not be asked of a free slot: 0 minus 1 would wrap to a huge offset.
size_t slot_offset(uint64_t v) { return static_cast<size_t>((v >> 32) - 1); }
uint16_t slot_length(uint64_t v) { return static_cast<uint16_t>(v); }
EntryKind slot_kind(uint64_t v) { return static_cast<EntryKind>((v >> 16) & 0xFF); }

// FNV-1a, carried on byte by byte, so that one pass over a path gives the
// hash of each folder above it on the way.
constexpr uint32_t HASH_START = 2166136261u;
uint32_t hash_step(uint32_t h, uint8_t c) { return (h ^ c) * 16777619u; }

// Must give the same value as hash_step carried along a path in check_against, since a folder
// found there by its running hash was, or will be, placed again under this one by make_room.
uint32_t hash_bytes(const uint8_t* p, uint16_t n) {
    uint32_t h = HASH_START;
    for (uint16_t i = 0; i < n; ++i) h = hash_step(h, p[i]);
    return h;
}

size_t slots_of(const plat::LargeBlock& set) { return set.size / sizeof(uint64_t); }
uint64_t* slot_table(const plat::LargeBlock& set) { return reinterpret_cast<uint64_t*>(set.bytes); }

// The slot that holds the n bytes at p (whose hash is hash), or the free
// one where they would go.
uint64_t* find_slot(const plat::LargeBlock& set, const uint8_t* base, const uint8_t* p, uint16_t n, uint32_t hash) {
    // The mask works because the number of slots is a power of two, which make_room keeps to. It
    // also has to have run at least once: with no slots the mask would wrap and the probe would
    // read outside the table.
    size_t mask = slots_of(set) - 1;
    uint64_t* t = slot_table(set);
    // Linear probing, wrapping at the end. It has no other way out than a match or a free slot, so
    // it ends because make_room keeps at least half of the slots free.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (t[i] == 0) return &t[i];
        // The length is compared first, so bytes are read just for paths as long as this one. The
        // kind takes no part: a file and a folder of the same path share a slot, which is how a
        // path given twice is noticed.
        if (slot_length(t[i]) == n && std::memcmp(base + slot_offset(t[i]), p, n) == 0) return &t[i];
    }
}

// Makes room for held places with the set at most half full: doubles it
// until there is, every place hashed again.
bool make_room(plat::LargeBlock* set, size_t held, const uint8_t* base) {
    size_t slots = slots_of(*set);
    // With 16 slots, 7 places are let in and the 8th makes the table grow, so find_slot always has
    // a free slot to stop at.
    if (slots >= 16 && held < slots / 2) return true;
    // Doubling from 16 keeps a power of two. For a new set and 100 places, want goes 16, 32, 64,
    // 128, 256, and stops there because 100 is under 128.
    size_t want = slots < 16 ? 16 : slots * 2;
    while (held >= want / 2) want *= 2;
    plat::LargeBlock bigger;
    // The old set is still whole when this fails, so the caller can give up without losing what it
    // held. The new slots are not cleared here: find_slot counts on large_resize giving zeroed
    // bytes.
    if (!plat::large_resize(&bigger, want * sizeof(uint64_t))) return false;
    for (size_t i = 0; i < slots; ++i) {
        uint64_t v = slot_table(*set)[i];
        // A slot's value does not depend on the table's size, so it moves unchanged; its hash is
        // not kept and is worked out again from the path's bytes.
        if (v) {
            const uint8_t* p = base + slot_offset(v);
            *find_slot(bigger, base, p, slot_length(v), hash_bytes(p, slot_length(v))) = v;
        }
    }
    // Released once the last place has been copied out of it.
    plat::large_release(set);
    *set = bigger;
    return true;
}

// For each table member, the entry that first took it, to tell runs shared
// by identical files from overlapping ones: where that entry's fields begin
// in the bytes that hold the entries, plus one (0 while no entry has).
uint32_t* owner_table(const TreeChecker& c) { return reinterpret_cast<uint32_t*>(c.owners.bytes); }

// Whether the entry whose fields begin at p has e's run, length and CRC.
bool same_file(const uint8_t* p, const IndexEntry& e) {
    // The fields are read in their serialised form because the owner table keeps offsets, not
    // decoded entries. Paths, times and modes may differ: two copies of one file share their
    // members.
    return get16(p + ENTRY_FIRST_AT) == e.first_member && get16(p + ENTRY_COUNT_AT) == e.members &&
           get32(p + ENTRY_CRC_AT) == e.crc && get64(p + ENTRY_LENGTH_AT) == e.length;
}

// The checks that need no other entry: fields, path, run and length.
EntryProblem check_alone(const IndexEntry& e, const IndexMember* table, uint32_t table_count) {
    bool file = e.kind == EntryKind::file;
    // The kind comes straight from a byte of the stream and may lie outside the enum. Folders and
    // links must carry no length, CRC or members, a link must have a target and nothing else may,
    // and an entry without members must give 0 as its first.
    if (e.kind > EntryKind::link || e.mode > INDEX_MODE_BITS || e.mtime_ns > INDEX_MAX_NANOSECONDS ||
        (e.members == 0 && e.first_member != 0) || (!file && (e.length || e.crc || e.members)) ||
        (e.kind == EntryKind::link) != (e.target_bytes != 0) || e.target_bytes > INDEX_MAX_PATH_BYTES) {
        return EntryProblem::bad_field;
    }
    // This limit also keeps the 16-bit loop below from wrapping, since i has to reach path_bytes
    // itself.
    if (e.path_bytes == 0 || e.path_bytes > INDEX_MAX_PATH_BYTES) return EntryProblem::bad_path;
    uint16_t part = 0;  // bytes of the part so far
    for (uint16_t i = 0; i <= e.path_bytes; ++i) {
        // The end of the path closes the last part just as a "/" does, and is tested first so that
        // no byte past the path is read. Thus "/a", "a//b" and "a/" each fail on a part of length
        // 0.
        if (i == e.path_bytes || e.path[i] == '/') {
            // The part just ended lies right behind i: for "a/.." the end is at i = 4 with part =
            // 2, so start is at 2 and the ".." is seen.
            const uint8_t* start = e.path + i - part;
            if (part == 0 || (part == 1 && start[0] == '.') || (part == 2 && start[0] == '.' && start[1] == '.')) {
                return EntryProblem::bad_path;
            }
            part = 0;
        } else if (e.path[i] == '\0') {
            return EntryProblem::bad_path;
        } else {
            ++part;
        }
    }
    // Added in 32 bits, so a run near 65,535 cannot wrap and look small. With a table of 10
    // members, first 8 and count 3 give 11 and are refused. The table reads below rely on this.
    if (static_cast<uint32_t>(e.first_member) + e.members > table_count) return EntryProblem::run_outside;
    if (!file) return EntryProblem::none;
    // The length is bounded before it is divided, so the 32-bit result of pieces_for is not cut
    // short and can be compared with the member count.
    if (e.length > MAX_FILE_BYTES || pieces_for(e.length) != e.members) return EntryProblem::bad_length;
    for (uint16_t k = 0; k < e.members; ++k) {
        const IndexMember& m = table[e.first_member + k];
        // The last piece may be short and the others are full, so the expected size of each member
        // follows from the file's length alone. For a last piece of 600 bytes a narrow member must
        // be of type 3, as 600 is over 512 and at most 768.
        uint32_t n = piece_length(e.length, k);
        // What each type may hold: a stored member its bytes, a narrow one
        // more than (type - 1) x 256 and at most type x 256, a wide one at
        // most its expansion allowance.
        bool fits = m.type == TYPE_STORED ? m.stored_size == n
                    : m.type == TYPE_WIDE ? n <= expansion_allowance(DirEntry{{}, m.stored_size, 0, TYPE_WIDE})
                                          : n > 256u * (m.type - 1u) && n <= 256u * m.type;
        if (!fits) return EntryProblem::bad_length;
    }
    return EntryProblem::none;
}

// The checks against earlier entries, and, when e stands, e taken into the
// checker. e's path lies at path_at in base, just after its fields. False
// only when memory runs out.
bool check_against(TreeChecker* c, const uint8_t* base, size_t path_at, const IndexEntry& e, EntryProblem* problem) {
    *problem = EntryProblem::none;
    // Counted beforehand as the most places this path can add to the parents; folders already held
    // there will add none.
    size_t folders = 0;  // above the path: one for each "/"
    for (uint16_t i = 0; i < e.path_bytes; ++i) folders += e.path[i] == '/';
    // Both sets grow before anything is looked up or entered. Running out of memory therefore
    // leaves no half-taken entry, and the slot pointers used further down are not moved by a
    // rehash.
    if (!make_room(&c->paths, c->path_count + 1u, base) || !make_room(&c->parents, c->parent_count + folders, base)) {
        return false;
    }
    uint32_t path_hash = hash_bytes(e.path, e.path_bytes);
    // Paths are compared byte for byte, so two that differ in case count as different.
    if (*find_slot(c->paths, base, e.path, e.path_bytes, path_hash) != 0) {
        *problem = EntryProblem::twice;
        return true;
    }
    // The loop's step adds a byte to the hash after the body has run, also on continue, so at a
    // "/" h covers just the bytes before it. For "a/b/c" the lookups are "a" and then "a/b".
    uint32_t h = HASH_START;
    for (uint16_t i = 0; i < e.path_bytes; h = hash_step(h, e.path[i++])) {
        if (e.path[i] != '/') continue;
        // A folder above that the index does not list, or has not listed yet, is no problem; what
        // is refused is one listed as a file or link. If "a" is a link, "a/b" would be written
        // through it.
        uint64_t above = *find_slot(c->paths, base, e.path, i, h);
        if (above && slot_kind(above) != EntryKind::folder) {
            *problem = EntryProblem::under_other;
            return true;
        }
    }
    // The same rule for the other order: once "a/b" has been taken, "a" is among the parents, and
    // a later file or link named "a" is refused while a folder "a" may still come.
    if (e.kind != EntryKind::folder && *find_slot(c->parents, base, e.path, e.path_bytes, path_hash) != 0) {
        *problem = EntryProblem::under_other;
        return true;
    }
    uint32_t* owners = owner_table(*c);
    // The whole run is checked before any of it is claimed, so a refused entry leaves no owners
    // behind. If one file took members 5 to 7, another may take 5 to 7 with the same length and
    // CRC, but a run of 6 to 7 is an overlap.
    for (uint16_t k = 0; k < e.members; ++k) {
        uint32_t o = owners[e.first_member + k];
        if (o != 0 && !same_file(base + o - 1, e)) {
            *problem = EntryProblem::overlap;
            return true;
        }
    }
    // The path lies right behind the fixed fields, so their start is found by stepping back. It is
    // kept as an offset because the writer's buffer may move when it grows.
    auto fields_at = static_cast<uint32_t>(path_at - INDEX_ENTRY_FIXED_BYTES);
    for (uint16_t k = 0; k < e.members; ++k) {
        uint32_t& o = owners[e.first_member + k];
        // The first owner stays. Later sharers were found equal to it in run, length and CRC, so
        // comparing with the first is enough.
        if (o == 0) o = fields_at + 1;
    }
    *find_slot(c->paths, base, e.path, e.path_bytes, path_hash) = slot_value(path_at, e.path_bytes, e.kind);
    ++c->path_count;
    // A second pass enters the folders above, now that the entry is known to stand. Each is stored
    // as a prefix of this entry's own path, at the same offset with a shorter length, so no bytes
    // are copied.
    h = HASH_START;
    for (uint16_t i = 0; i < e.path_bytes; h = hash_step(h, e.path[i++])) {
        if (e.path[i] != '/') continue;
        uint64_t* s = find_slot(c->parents, base, e.path, i, h);
        if (*s == 0) {
            *s = slot_value(path_at, i, EntryKind::folder);
            ++c->parent_count;
        }
    }
    return true;
}

// The checker's owner table made as long as the member table.
bool checker_owners(TreeChecker* c, uint32_t members) {
    // One 32-bit slot for each table member. A new slot has to read as 0, meaning no owner yet,
    // and nothing here clears it, so this too counts on large_resize giving zeroed bytes.
    return plat::large_resize(&c->owners, static_cast<size_t>(members) * sizeof(uint32_t));
}

void release_checker(TreeChecker* c) {
    plat::large_release(&c->paths);
    plat::large_release(&c->parents);
    plat::large_release(&c->owners);
    *c = TreeChecker{};
}

// The entry whose fields begin at p: its path and target lie just after them.
void decode_entry(const uint8_t* p, IndexEntry* e) {
    *e = IndexEntry{};
    // Nothing is judged while decoding. The kind may be out of range until check_alone has looked
    // at it.
    e->kind = static_cast<EntryKind>(p[ENTRY_KIND_AT]);
    e->mode = get16(p + ENTRY_MODE_AT);
    e->mtime_s = static_cast<int64_t>(get64(p + ENTRY_SECONDS_AT));
    e->mtime_ns = get32(p + ENTRY_NANOSECONDS_AT);
    e->length = get64(p + ENTRY_LENGTH_AT);
    e->crc = get32(p + ENTRY_CRC_AT);
    e->first_member = get16(p + ENTRY_FIRST_AT);
    e->members = get16(p + ENTRY_COUNT_AT);
    e->path_bytes = get16(p + ENTRY_PATH_BYTES_AT);
    e->target_bytes = get16(p + ENTRY_TARGET_BYTES_AT);
    // Path and target are not copied and have no ending NUL: they point into the buffer that holds
    // the entry and are valid as long as it stays in place.
    e->path = p + INDEX_ENTRY_FIXED_BYTES;
    e->target = e->path + e->path_bytes;
}

// A name that fills its field has no NUL in the stream, so one is put behind it; IndexMember's
// name has the extra byte for it.
void decode_member(const uint8_t* p, IndexMember* m) {
    std::memcpy(m->name, p, ENTRY_NAME_BYTES);
    m->name[ENTRY_NAME_BYTES] = '\0';
    m->stored_size = get16(p + MEMBER_SIZE_AT);
    m->type = p[MEMBER_TYPE_AT];
    m->crc = get32(p + MEMBER_CRC_AT);
}

// A member record stands when its name is a bare name of 1 to 12 bytes
// padded with zeros, not an index member's, and its block is not empty. A
// device's name stands wherever the reader runs: the tree is restored under
// the entries' paths, and a flat extract refuses such a name where it writes.
bool member_stands(const uint8_t* p, const IndexMember& m) {
    // The padding is checked on the raw record, because the decoded name ends at its first NUL and
    // would hide bytes behind it.
    size_t n = strnlen(m.name, ENTRY_NAME_BYTES);
    for (size_t i = n; i < ENTRY_NAME_BYTES; ++i) {
        if (p[i] != 0) return false;
    }
    return n > 0 && m.stored_size > 0 && is_bare_file_name(m.name) && !is_index_member_name(m.name);
}

// Parses the stream held in *stream, which *index takes.
IndexError parse_owned(plat::LargeBlock* stream, TreeIndex* index) {
    *index = TreeIndex{};
    // The index owns the stream from here on, so that release_tree_index frees it on each failing
    // path below.
    index->stream = *stream;
    *stream = plat::LargeBlock{};
    const uint8_t* s = index->stream.bytes;
    size_t n = index->stream.size;
    IndexError result = IndexError::ok;
    TreeChecker checker;
    uint32_t entry_count = 0;
    uint16_t member_count = 0;
    size_t at = 0;
    size_t end = 0;
    // The order of these checks matters: each one makes sure that the bytes read by the next are
    // there. The magic is compared once 4 bytes are known to exist or the stream is refused, and
    // the CRC is read from the end once header and CRC are known to fit.
    if (n < sizeof INDEX_MAGIC || std::memcmp(s, INDEX_MAGIC, sizeof INDEX_MAGIC) != 0) {
        result = IndexError::bad_magic;
    } else if (n < INDEX_HEADER_BYTES + INDEX_CRC_BYTES) {
        result = IndexError::bad_length;
    } else if (get16(s + HEADER_VERSION_AT) != INDEX_VERSION || get16(s + HEADER_FLAGS_AT) != 0) {
        result = IndexError::bad_version;
    } else if (get32(s + HEADER_LENGTH_AT) != n || n > INDEX_MAX_STREAM_BYTES) {
        result = IndexError::bad_length;
    } else if (plat::crc32_update(plat::CRC32_EMPTY, s, n - INDEX_CRC_BYTES) != get32(s + n - INDEX_CRC_BYTES)) {
        result = IndexError::bad_crc;
    }
    if (result == IndexError::ok) {
        entry_count = get32(s + HEADER_ENTRIES_AT);
        member_count = get16(s + HEADER_MEMBERS_AT);
        end = n - INDEX_CRC_BYTES;
        at = INDEX_HEADER_BYTES;
        // Worked out in 64 bits and compared before anything is allocated, so a false count cannot
        // ask for a huge table. Two members and three entries need at least 2 x 19 + 3 x 35 = 143
        // bytes between header and CRC.
        uint64_t least = static_cast<uint64_t>(member_count) * INDEX_MEMBER_RECORD_BYTES +
                         static_cast<uint64_t>(entry_count) * INDEX_ENTRY_FIXED_BYTES;
        if (entry_count > INDEX_MAX_ENTRIES || least > end - at) result = IndexError::bad_count;
    }
    if (result == IndexError::ok &&
        (!plat::large_resize(&index->members, static_cast<size_t>(member_count) * sizeof(IndexMember)) ||
         !plat::large_resize(&index->entries, static_cast<size_t>(entry_count) * sizeof(EntryPlace)) ||
         !checker_owners(&checker, member_count) ||
         // Sized once for every path, so that it is never hashed again on the way.
         !make_room(&checker.paths, entry_count, s))) {
        result = IndexError::no_memory;
    }
    auto* table = reinterpret_cast<IndexMember*>(index->members.bytes);
    // No bounds test is needed for each record, since the count check above has found room for the
    // whole member table.
    for (uint32_t i = 0; result == IndexError::ok && i < member_count; ++i, at += INDEX_MEMBER_RECORD_BYTES) {
        decode_member(s + at, &table[i]);
        if (!member_stands(s + at, table[i])) result = IndexError::bad_member;
    }
    auto* places = reinterpret_cast<EntryPlace*>(index->entries.bytes);
    // Two kinds of failure are kept apart here. One that loses track of where the next entry
    // begins ends the parse; one that concerns a single entry is noted in its place and counted,
    // and parsing goes on.
    for (uint32_t i = 0; result == IndexError::ok && i < entry_count; ++i) {
        // at never passes end, so this difference does not wrap; the test after the field sizes
        // keeps that true for the next round.
        if (end - at < INDEX_ENTRY_FIXED_BYTES) {
            result = IndexError::truncated;
            break;
        }
        // The fixed fields first: the path and target lengths are checked
        // before a byte of either is read.
        IndexEntry e;
        decode_entry(s + at, &e);
        if (e.path_bytes > INDEX_MAX_PATH_BYTES || e.target_bytes > INDEX_MAX_PATH_BYTES) {
            result = IndexError::bad_field_size;
            break;
        }
        if (end - at - INDEX_ENTRY_FIXED_BYTES < static_cast<size_t>(e.path_bytes) + e.target_bytes) {
            result = IndexError::truncated;
            break;
        }
        // Only the offset and the verdict are kept for each entry. TreeIndex::entry decodes the
        // rest again from the stream when asked.
        places[i].at = static_cast<uint32_t>(at);
        at += INDEX_ENTRY_FIXED_BYTES;
        size_t path_at = at;
        at += static_cast<size_t>(e.path_bytes) + e.target_bytes;
        e.problem = check_alone(e, table, member_count);
        // An entry that fails alone is not shown to the checker, and one that fails there is not
        // entered in it, so later entries are judged against good ones alone.
        if (e.problem == EntryProblem::none && !check_against(&checker, s, path_at, e, &e.problem)) {
            result = IndexError::no_memory;
        }
        places[i].problem = e.problem;
        if (e.problem != EntryProblem::none) ++index->problems;
        ++index->entry_count;
    }
    // Entries must end exactly where the CRC begins; bytes between them would otherwise go
    // unnoticed.
    if (result == IndexError::ok && at != end) result = IndexError::trailing;
    // Its sets hold offsets into the stream and serve the parse alone, so they go on success and
    // failure alike.
    release_checker(&checker);
    if (result != IndexError::ok) {
        release_tree_index(index);
        return result;
    }
    index->entry_count = entry_count;
    index->member_count = member_count;
    return IndexError::ok;
}

// d must be below 36: 9 gives "9", 10 gives "a" and 35 gives "z".
char base36(uint32_t d) { return static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10)); }

// The key of a record or table member for matching: name, stored size, type.
uint32_t key_hash(const char* name, uint16_t size, uint8_t type) {
    // At most the field's length is read, so a name without an ending NUL there is allowed.
    uint32_t h = hash_bytes(reinterpret_cast<const uint8_t*>(name), static_cast<uint16_t>(strnlen(name, ENTRY_NAME_BYTES)));
    // The type is shifted above the 16-bit size so that the two do not overlap before mixing.
    // Equal hashes prove nothing: group_of compares name, size and type themselves.
    return (h ^ size ^ (static_cast<uint32_t>(type) << 16)) * 2654435761u;
}

}  // namespace

// The switch has no default, and the return after it serves a value outside the enum.
const char* entry_problem_text(EntryProblem p) {
    switch (p) {
    case EntryProblem::none: return "no problem";
    case EntryProblem::bad_path: return "a path that is empty, absolute, or holds an empty, \".\" or \"..\" part or a NUL";
    case EntryProblem::twice: return "a path given twice";
    case EntryProblem::under_other: return "a path through a file or link of the index";
    case EntryProblem::bad_field: return "a kind, mode, time or field out of bounds";
    case EntryProblem::run_outside: return "members outside the member table";
    case EntryProblem::overlap: return "members shared with a different file";
    case EntryProblem::bad_length: return "a length that disagrees with its members";
    }
    return "an unknown problem";
}

const char* index_error_text(IndexError e) {
    switch (e) {
    case IndexError::ok: return "no error";
    case IndexError::no_memory: return "not enough memory for the tree index";
    case IndexError::bad_magic: return "the tree index does not begin with its mark";
    case IndexError::bad_version: return "the tree index is of a version this program does not read";
    case IndexError::bad_length: return "the tree index is not as long as it says";
    case IndexError::bad_crc: return "the tree index fails its CRC-32";
    case IndexError::bad_count: return "the tree index claims more entries or members than it holds";
    case IndexError::bad_member: return "the tree index names a member that cannot be one";
    case IndexError::truncated: return "the tree index ends inside an entry";
    case IndexError::trailing: return "the tree index has bytes after its last entry";
    case IndexError::bad_field_size: return "the tree index holds a path or link target over 4,095 bytes";
    case IndexError::member_missing: return "a member of the tree index is missing";
    case IndexError::member_unreadable: return "a member of the tree index cannot be read";
    case IndexError::member_length: return "a member of the tree index has the wrong length";
    }
    return "an unknown error";
}

// Rounds up by taking one off first, which cannot overflow for lengths near the 64-bit limit as
// adding would; 0 would wrap and is handled apart. PIECE_BYTES gives 1 and PIECE_BYTES + 1 gives
// 2.
uint32_t pieces_for(uint64_t length) {
    return length == 0 ? 0 : static_cast<uint32_t>((length - 1) / PIECE_BYTES + 1);
}

// k must be below pieces_for(length), or the subtraction wraps. A file of two full pieces and 100
// bytes gives PIECE_BYTES for k = 0 and 1, and 100 for k = 2.
uint32_t piece_length(uint64_t length, uint32_t k) {
    uint64_t before = static_cast<uint64_t>(k) * PIECE_BYTES;
    uint64_t rest = length - before;
    return rest < PIECE_BYTES ? static_cast<uint32_t>(rest) : PIECE_BYTES;
}

void member_name_for(const uint8_t* last_part, uint16_t last_bytes, uint32_t k, uint32_t pieces,
                     char out[ENTRY_NAME_BYTES + 1]) {
    // The part lowered, with every byte no plain name may hold made "_".
    char part[INDEX_MAX_PATH_BYTES + 1];
    // A longer part is cut to the buffer, leaving the last byte for the NUL.
    uint16_t n = last_bytes > INDEX_MAX_PATH_BYTES ? INDEX_MAX_PATH_BYTES : last_bytes;
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t c = last_part[i];
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') c = '_';
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + ('a' - 'A'));
        part[i] = static_cast<char>(c);
    }
    part[n] = '\0';
    file_name_part(part, out);
    // A file in one piece keeps its own name if that can stand as a member's name. A device's name
    // or one that looks like an index member's gets a made-up name below instead.
    if (pieces == 1 && is_bare_file_name(out) && !plat::is_device_name_of(out, plat::device_of_any) &&
        !is_index_member_name(out))
        return;
    const char* dot = std::strrchr(out, '.');
    size_t stem_len = dot ? static_cast<size_t>(dot - out) : std::strlen(out);
    // The made-up name is up to 4 bytes of stem, 4 digits, ".~" and up to 2 bytes of extension: 12
    // at most, which just fills the name field. With "report.txt" in out and k = 40 it becomes
    // "repo0014.~tx".
    char stem[5] = {};
    char ext[3] = {};
    // Dots within the stem become "_" so that the name ends up with a single dot. Stem and
    // extension are copied aside first because the result is built over out itself.
    for (size_t i = 0; i < stem_len && i < 4; ++i) stem[i] = out[i] == '.' ? '_' : out[i];
    if (dot) std::strncpy(ext, dot + 1, 2);
    size_t at = std::strlen(stem);
    std::memcpy(out, stem, at);
    uint32_t rest = k;
    // Written from the last digit back to get leading zeros: 40 is 1 x 36 + 4, so "0014". Four
    // digits reach 36^4 = 1,679,616 values, well past the 65,535 members a table can hold.
    for (int d = 3; d >= 0; --d) {
        out[at + d] = base36(rest % 36);
        rest /= 36;
    }
    at += 4;
    out[at++] = '.';
    out[at++] = '~';
    std::memcpy(out + at, ext, std::strlen(ext));
    out[at + std::strlen(ext)] = '\0';
}

// Decoded anew on each call, with path and target pointing into the index's stream, so the result
// must not outlive the index. i is not checked and must be below entry_count.
IndexEntry TreeIndex::entry(uint32_t i) const {
    const EntryPlace& place = reinterpret_cast<const EntryPlace*>(entries.bytes)[i];
    IndexEntry e;
    decode_entry(stream.bytes + place.at, &e);
    e.problem = place.problem;
    return e;
}

IndexError parse_tree_index(const uint8_t* stream, size_t n, TreeIndex* index) {
    *index = TreeIndex{};
    plat::LargeBlock copy;
    // The index owns its stream, so the caller's bytes are copied and may go as soon as this
    // returns.
    if (!plat::large_append(&copy, stream, n)) return IndexError::no_memory;
    return parse_owned(&copy, index);
}

IndexError load_tree_index(plat::File* archive, uint32_t file_length, uint32_t tail_fill, TreeIndex* index,
                           bool* none_found) {
    *index = TreeIndex{};
    *none_found = false;
    DirCursor cursor;
    if (!open_dir_cursor(archive, tail_fill, &cursor)) return IndexError::member_unreadable;
    plat::LargeBlock stream;
    size_t total = 0;  // the stream's length as its first member says; 0 before it is read
    IndexError result = IndexError::ok;
    for (uint32_t i = 0; result == IndexError::ok && (i == 0 || stream.size < total); ++i) {
        char name[ENTRY_NAME_BYTES + 1];
        index_member_name(static_cast<uint16_t>(i), name);
        DirEntry e;
        if (!find_dir_record(&cursor, name, &e)) {
            // An archive without the first index member simply has no index: ok is returned with
            // none_found set and an empty index. Once the first has been found, a gap among the
            // later ones is an error.
            if (i == 0) {
                *none_found = true;
                return IndexError::ok;
            }
            result = IndexError::member_missing;
            break;
        }
        plat::Block bytes;
        uint16_t length = 0;
        // read_member holds nothing unless it says ok, so leaving here without a release leaks no
        // block.
        if (read_member(archive, file_length, e, &bytes, &length) != MemberRead::ok) {
            result = IndexError::member_unreadable;
            break;
        }
        if (i == 0) {
            if (length < INDEX_HEADER_BYTES) {
                result = length >= sizeof INDEX_MAGIC ? IndexError::bad_length : IndexError::bad_magic;
            } else {
                uint8_t header[INDEX_HEADER_BYTES];
                bytes.bytes.copy_out(0, header, INDEX_HEADER_BYTES);
                // The first member tells the length of the whole stream, and with it how many
                // members to look for. It is bounded before room is reserved by it.
                total = get32(header + HEADER_LENGTH_AT);
                if (std::memcmp(header, INDEX_MAGIC, sizeof INDEX_MAGIC) != 0) {
                    result = IndexError::bad_magic;
                } else if (total > INDEX_MAX_STREAM_BYTES || total < INDEX_HEADER_BYTES) {
                    result = IndexError::bad_length;
                } else if (!plat::large_reserve(&stream, total)) {
                    result = IndexError::no_memory;
                }
            }
        }
        // Each member but the last must be exactly PIECE_BYTES long. A stream of two full pieces
        // and 100 bytes has to come as PIECE_BYTES, PIECE_BYTES and 100.
        size_t want = total - stream.size < PIECE_BYTES ? total - stream.size : PIECE_BYTES;
        if (result == IndexError::ok && length != want) result = IndexError::member_length;
        if (result == IndexError::ok) {
            // This stays within the room reserved, as length was just found equal to want, which
            // is no more than what is left of total. The size is moved on by hand, and the loop
            // ends when it reaches total.
            bytes.bytes.copy_out(0, stream.bytes + stream.size, length);
            stream.size += length;
        }
        plat::mem_release(&bytes);
    }
    if (result != IndexError::ok) {
        plat::large_release(&stream);
        return result;
    }
    // The stream is handed over whole, and version, CRC and entries are checked there; this
    // function has looked at no more than it needed to collect the bytes.
    return parse_owned(&stream, index);
}

void release_tree_index(TreeIndex* index) {
    plat::large_release(&index->stream);
    plat::large_release(&index->entries);
    plat::large_release(&index->members);
    *index = TreeIndex{};
}

// ---- matching ----

bool archive_block_crc(void* archive_blocks, const DirEntry& r, uint32_t, uint32_t* crc) {
    // The CRC is taken over the block as it lies in the archive, not expanded, which is what the
    // member table records. The archive's position is moved and not put back.
    auto* a = static_cast<ArchiveBlocks*>(archive_blocks);
    if (!lies_within(r, a->file_length) || !plat::file_seek_set(a->archive, r.offset)) return false;
    uint8_t buffer[COPY_BUFFER_BYTES];
    uint32_t c = plat::CRC32_EMPTY;
    for (uint32_t left = r.size; left > 0;) {
        uint32_t n = left < COPY_BUFFER_BYTES ? left : COPY_BUFFER_BYTES;
        // A short read counts as a failure, and *crc is then left unset.
        if (plat::file_read(a->archive, buffer, n) != static_cast<int32_t>(n)) return false;
        c = plat::crc32_update(c, buffer, n);
        left -= n;
    }
    *crc = c;
    return true;
}

bool match_members(const TreeIndex& index, const DirEntry* records, uint32_t count, BlockCrc block_crc,
                   void* context, Matching* out) {
    *out = Matching{};
    // Records grouped by key: a hash table of groups' first records, and
    // each record's next of the same key.
    size_t slots = 16;
    while (slots < static_cast<size_t>(count) * 2) slots *= 2;
    plat::LargeBlock heads, wanted, next, crcs;
    // The tables are used below without being cleared, 0 meaning free, last or not yet known, so
    // they too count on large_resize giving zeroed bytes. At least twice as many slots as records
    // keeps free slots for group_of to stop at.
    bool ok = plat::large_resize(&out->record_of, static_cast<size_t>(index.member_count) * sizeof(uint32_t)) &&
              plat::large_resize(&out->member_of, static_cast<size_t>(count) * sizeof(uint32_t)) &&
              plat::large_resize(&heads, slots * sizeof(uint32_t)) &&
              plat::large_resize(&wanted, slots * sizeof(uint32_t)) &&
              plat::large_resize(&next, static_cast<size_t>(count) * sizeof(uint32_t)) &&
              plat::large_resize(&crcs, static_cast<size_t>(count) * sizeof(uint64_t));
    auto release_work = [&] {
        plat::large_release(&heads);
        plat::large_release(&wanted);
        plat::large_release(&next);
        plat::large_release(&crcs);
    };
    if (!ok) {
        release_work();
        release_matching(out);
        return false;
    }
    auto* record_of = reinterpret_cast<uint32_t*>(out->record_of.bytes);
    auto* member_of = reinterpret_cast<uint32_t*>(out->member_of.bytes);
    auto* head = reinterpret_cast<uint32_t*>(heads.bytes);    // a group's first record + 1; 0 free
    auto* members_of_key = reinterpret_cast<uint32_t*>(wanted.bytes);  // table members of the group's key
    auto* after = reinterpret_cast<uint32_t*>(next.bytes);    // the next record of the group + 1; 0 last
    auto* crc_of = reinterpret_cast<uint64_t*>(crcs.bytes);   // a record's block CRC + 1 << 32 once known
    size_t mask = slots - 1;
    // Gives the slot of the key's group, or a free slot if no record has that key. The caller
    // tells them apart by whether the slot holds 0; just the loop over the records fills free
    // ones.
    auto group_of = [&](const char* name, uint16_t size, uint8_t type) -> uint32_t* {
        for (size_t i = key_hash(name, size, type) & mask;; i = (i + 1) & mask) {
            if (head[i] == 0) return &head[i];
            const DirEntry& r = records[head[i] - 1];
            if (r.size == size && r.type == type && compare_entry_names(r.name, name) == 0) return &head[i];
        }
    };
    for (uint32_t i = 0; i < index.member_count; ++i) record_of[i] = NO_RECORD;
    // In reverse, so that each group's list runs in directory order.
    for (uint32_t r = count; r-- > 0;) {
        member_of[r] = NO_RECORD;
        // The index's own members are not in its member table. They are marked apart, so that they
        // join no group and are not counted as unmatched.
        if (is_index_member_name(records[r].name)) {
            member_of[r] = INDEX_RECORD;
            continue;
        }
        uint32_t* g = group_of(records[r].name, records[r].size, records[r].type);
        // Each record is put in front of its group. If records 2 and 5 share a key, 5 comes first
        // and makes the head 6; then 2 gets after = 6 and the head becomes 3, so the list runs 2,
        // 5.
        after[r] = *g;
        *g = r + 1;
    }
    // Counted for the whole table before anything is matched, since the shortcut below must know
    // whether another member wants the same record.
    for (uint16_t m = 0; m < index.member_count; ++m) {
        const IndexMember& want = index.member(m);
        uint32_t* g = group_of(want.name, want.stored_size, want.type);
        if (*g) ++members_of_key[g - head];
    }
    for (uint16_t m = 0; m < index.member_count; ++m) {
        const IndexMember& want = index.member(m);
        uint32_t* g = group_of(want.name, want.stored_size, want.type);
        uint32_t first = *g;
        if (first == 0) continue;
        // One record and no other table member of the key: it is the one.
        if (after[first - 1] == 0 && members_of_key[g - head] == 1) {
            // No CRC is worked out for this pair, which saves reading the block. Such a match
            // rests on name, size and type and says nothing about the block's bytes.
            record_of[m] = first - 1;
            member_of[first - 1] = m;
            continue;
        }
        for (uint32_t r = first; r != 0; r = after[r - 1]) {
            // A record serves one table member at most. With two identical records and two members
            // wanting them, the first member takes the earlier record and the second finds it
            // taken and goes on.
            if (member_of[r - 1] != NO_RECORD) continue;
            if (crc_of[r - 1] == 0) {
                uint32_t c = 0;
                // Kept so that a block is read at most once however many members ask for it. Bit
                // 32 tells a CRC of 0 from one not yet worked out; a block that could not be read
                // gets all bits set, which equals no known CRC and so matches nothing.
                crc_of[r - 1] = block_crc(context, records[r - 1], r - 1, &c) ? (uint64_t{1} << 32) | c : ~uint64_t{0};
            }
            if (crc_of[r - 1] == ((uint64_t{1} << 32) | want.crc)) {
                record_of[m] = r - 1;
                member_of[r - 1] = m;
                break;
            }
        }
    }
    for (uint16_t m = 0; m < index.member_count; ++m) out->missing += record_of[m] == NO_RECORD;
    for (uint32_t r = 0; r < count; ++r) out->unmatched += member_of[r] == NO_RECORD;
    release_work();
    return true;
}

// An entry without members, such as a folder, a link or an empty file, is whole by this rule. The
// answer concerns records found, not whether their data can be expanded.
bool entry_is_whole(const Matching& m, const IndexEntry& e) {
    for (uint16_t k = 0; k < e.members; ++k) {
        if (m.record_for(static_cast<uint16_t>(e.first_member + k)) == NO_RECORD) return false;
    }
    return true;
}

void release_matching(Matching* m) {
    plat::large_release(&m->record_of);
    plat::large_release(&m->member_of);
    *m = Matching{};
}

// On success the caller owns *records, filled in the order in which the cursor gives them.
bool read_all_records(plat::File* archive, uint32_t tail_fill, plat::LargeBlock* records, uint32_t* count) {
    *records = plat::LargeBlock{};
    *count = 0;
    DirCursor cursor;
    if (!open_dir_cursor(archive, tail_fill, &cursor)) return false;
    if (!plat::large_reserve(records, static_cast<size_t>(cursor.count) * sizeof(DirEntry))) return false;
    for (;;) {
        DirEntry e;
        CursorStep step = next_dir_record(&cursor, &e);
        if (step == CursorStep::end) break;
        if (step == CursorStep::failed) {
            // A directory read in part is not handed on: the caller gets the complete list or
            // nothing.
            plat::large_release(records);
            *count = 0;
            return false;
        }
        plat::large_append(records, &e, sizeof e);  // room reserved above
        ++*count;
    }
    return true;
}

// ---- writing ----

// The member table's record of m, as it goes in the stream.
void encode_member(const IndexMember& m, uint8_t* record) {
    // Cleared first so that the bytes behind a short name are zeros, as member_stands demands.
    std::memset(record, 0, INDEX_MEMBER_RECORD_BYTES);
    std::memcpy(record, m.name, strnlen(m.name, ENTRY_NAME_BYTES));
    put16(record + MEMBER_SIZE_AT, m.stored_size);
    record[MEMBER_TYPE_AT] = m.type;
    put32(record + MEMBER_CRC_AT, m.crc);
}

IndexAdd add_index_member(IndexWriter* w, const IndexMember& m, uint16_t* index) {
    uint8_t record[INDEX_MEMBER_RECORD_BYTES];
    encode_member(m, record);
    // The member as the reader will see it: encoded again, it gives the
    // same record.
    IndexMember check;
    decode_member(record, &check);
    if (!member_stands(record, check)) return IndexAdd::bad_entry;
    // The count itself must fit the header's 16 bits, so the last index given out is 65,534.
    if (w->member_count >= MAX_TABLE_MEMBERS) return IndexAdd::too_many;
    // The owner table grows along with the member table, so check_against has a slot for each
    // member that an entry can name.
    if (!plat::large_append(&w->members, &check, sizeof check) || !checker_owners(&w->checker, w->member_count + 1)) {
        return IndexAdd::no_memory;
    }
    *index = static_cast<uint16_t>(w->member_count++);
    return IndexAdd::ok;
}

IndexAdd add_index_entry(IndexWriter* w, const IndexEntry& e, EntryProblem* problem) {
    *problem = EntryProblem::none;
    if (w->entry_count >= INDEX_MAX_ENTRIES) return IndexAdd::too_many;
    // The table as the reader will see it, for the length checks.
    *problem = check_alone(e, reinterpret_cast<const IndexMember*>(w->members.bytes), w->member_count);
    if (*problem != EntryProblem::none) return IndexAdd::bad_entry;
    size_t bytes = INDEX_ENTRY_FIXED_BYTES + static_cast<size_t>(e.path_bytes) + e.target_bytes;
    size_t table_bytes = size_t{w->member_count} * INDEX_MEMBER_RECORD_BYTES;
    // The size the finished stream would have, with header, table and CRC counted in, so that the
    // writer makes none that the reader would refuse as too long.
    if (INDEX_HEADER_BYTES + table_bytes + w->entries.size + bytes + INDEX_CRC_BYTES > INDEX_MAX_STREAM_BYTES) {
        return IndexAdd::too_large;
    }
    size_t at = w->entries.size;
    // The buffer may move here, so p is taken afterwards. The places already in the checker stay
    // right, being offsets from a base that is passed in afresh.
    if (!plat::large_resize(&w->entries, at + bytes)) return IndexAdd::no_memory;
    uint8_t* p = w->entries.bytes + at;
    p[ENTRY_KIND_AT] = static_cast<uint8_t>(e.kind);
    put16(p + ENTRY_MODE_AT, e.mode);
    put64(p + ENTRY_SECONDS_AT, static_cast<uint64_t>(e.mtime_s));
    put32(p + ENTRY_NANOSECONDS_AT, e.mtime_ns);
    put64(p + ENTRY_LENGTH_AT, e.length);
    put32(p + ENTRY_CRC_AT, e.crc);
    put16(p + ENTRY_FIRST_AT, e.first_member);
    put16(p + ENTRY_COUNT_AT, e.members);
    put16(p + ENTRY_PATH_BYTES_AT, e.path_bytes);
    put16(p + ENTRY_TARGET_BYTES_AT, e.target_bytes);
    std::memcpy(p + INDEX_ENTRY_FIXED_BYTES, e.path, e.path_bytes);
    if (e.target_bytes) std::memcpy(p + INDEX_ENTRY_FIXED_BYTES + e.path_bytes, e.target, e.target_bytes);
    // Checked against the earlier entries as the copy in the entries, so that
    // the checker's places are offsets there.
    IndexEntry copy = e;
    copy.path = p + INDEX_ENTRY_FIXED_BYTES;
    if (!check_against(&w->checker, w->entries.bytes, at + INDEX_ENTRY_FIXED_BYTES, copy, problem)) {
        // The entry's bytes are cut off again by setting the size back. The checker has not taken
        // the entry, so no place in it points past the new end.
        w->entries.size = at;
        return IndexAdd::no_memory;
    }
    if (*problem != EntryProblem::none) {
        w->entries.size = at;
        return IndexAdd::bad_entry;
    }
    ++w->entry_count;
    return IndexAdd::ok;
}

// The writer is left as it was, and its checker is not used, so this works after end_index_entries
// as well. On true the caller owns *stream.
bool finish_tree_index(const IndexWriter& w, plat::LargeBlock* stream) {
    *stream = plat::LargeBlock{};
    size_t table_bytes = size_t{w.member_count} * INDEX_MEMBER_RECORD_BYTES;
    size_t n = INDEX_HEADER_BYTES + table_bytes + w.entries.size + INDEX_CRC_BYTES;
    if (!plat::large_resize(stream, n)) return false;
    uint8_t* s = stream->bytes;
    std::memcpy(s, INDEX_MAGIC, sizeof INDEX_MAGIC);
    put16(s + HEADER_VERSION_AT, INDEX_VERSION);
    put16(s + HEADER_FLAGS_AT, 0);
    put32(s + HEADER_ENTRIES_AT, w.entry_count);
    put16(s + HEADER_MEMBERS_AT, static_cast<uint16_t>(w.member_count));
    put32(s + HEADER_LENGTH_AT, static_cast<uint32_t>(n));
    size_t at = INDEX_HEADER_BYTES;
    for (uint32_t i = 0; i < w.member_count; ++i, at += INDEX_MEMBER_RECORD_BYTES) {
        encode_member(reinterpret_cast<const IndexMember*>(w.members.bytes)[i], s + at);
    }
    // The entries were serialised as they were added and contain no offsets, so they are copied as
    // one piece behind the table.
    if (w.entries.size) std::memcpy(s + at, w.entries.bytes, w.entries.size);
    at += w.entries.size;
    // Written last because it covers everything before it, the length field included. The reader
    // takes it over the same n - INDEX_CRC_BYTES bytes.
    put32(s + at, plat::crc32_update(plat::CRC32_EMPTY, s, at));
    return true;
}

// Rounds up: PIECE_BYTES bytes need 1 member, one byte more needs 2, and 0 bytes need none.
uint32_t index_members_for(size_t n) { return static_cast<uint32_t>((n + PIECE_BYTES - 1) / PIECE_BYTES); }

// Frees the checker's sets before the stream is built. No entry may be added afterwards, as the
// paths and owners to check it against are gone.
void end_index_entries(IndexWriter* w) { release_checker(&w->checker); }

void release_index_writer(IndexWriter* w) {
    plat::large_release(&w->members);
    plat::large_release(&w->entries);
    release_checker(&w->checker);
    *w = IndexWriter{};
}

}  // namespace qb
