// qbtool pack, add and delete with the tree index. pack walks the paths
// given (links recorded, never followed; each folder's files and links in
// name order, then its folders) and writes every file as one member or a
// run of pieces, compressed where that makes it smaller, in the order of the
// walk; then the index, which records the files, folders and links with
// their paths, modes, times, lengths and CRC-32s, and the directory in name
// order. Identical files share their members. Over an archive with an index,
// a file whose path, length and time the index holds is copied as its
// members stand, with no compression, so that the archive is the one a
// fresh pack of the tree makes; one that would come out the same is left as
// it is. add keeps the archive's entries and adds or replaces those given;
// delete keeps all but those its selectors pick. Each builds the new archive
// through the rebuild's scratch files and puts it in place when it is whole.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <string_view>

#include "archive/format/archive.h"
#include "archive/names/archive_name.h"
#include "archive/run/file_ahead.h"
#include "archive/run/file_copy.h"
#include "archive/run/member_packer.h"
#include "archive/run/name_list.h"
#include "archive/names/own_files.h"
#include "archive/run/prefetcher.h"
#include "archive/run/rebuild.h"
#include "archive/format/tree_index.h"
#include "pack.h"
#include "platform/checksum.h"
#include "platform/filesys.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/large_memory.h"
#include "platform/tree.h"
#include "platform/whole_file.h"
#include "progress.h"
#include "selector.h"
#include "tool.h"

namespace qbt {
namespace {

constexpr uint16_t MAX_DEPTH = 64;  // folders below each path given
constexpr uint32_t PATH_BYTES = qb::INDEX_MAX_PATH_BYTES + 1;
// Room kept below 4 GB for what follows the data: the largest index and directory.
constexpr uint32_t DATA_LIMIT = 0xFFFFFFFFu - qb::INDEX_MAX_STREAM_BYTES -
                                qb::DIR_ENTRY_BYTES * uint32_t{qb::MAX_MEMBERS} - qb::TRAILER_BYTES -
                                qb::MAX_TAIL_FILL;

// A member of the file being stored, written to the scratch archive.
struct Piece {
    qb::IndexMember m;
    uint32_t offset;  // in the new archive
};

// A file of the new index, for the files that come after it with the same bytes.
struct Stored {
    uint64_t length;
    uint32_t crc;
    uint16_t first;    // its run in the member table
    uint16_t members;
    uint32_t path;     // in the run's path pool
};

// The archive a run starts from: its index (empty when it has none), its
// records and which member of the index each holds.
struct Old {
    plat::File* f = nullptr;
    uint32_t length = 0;
    uint32_t tail_fill = 0;
    bool has_index = false;
    qb::TreeIndex index;
    plat::LargeBlock records;  // DirEntry, in directory order
    uint32_t record_count = 0;
    qb::Matching matching;
    plat::LargeBlock by_path;  // uint32_t slots: an entry number + 1, or 0; a power of two of them
    plat::LargeBlock taken_by;  // uint32_t for each member of the index: the new file that took it + 1, or 0

    const qb::DirEntry& record(uint32_t i) const { return reinterpret_cast<const qb::DirEntry*>(records.bytes)[i]; }
};

using Mode = PackMode;

struct Tree {
    const Args* args = nullptr;
    PackVoice* voice = nullptr;
    Mode mode = Mode::pack;
    qb::Session target;
    qb::OwnFiles own;
    qb::Rebuild rb;
    bool had_archive = false;
    Old old;
    Progress progress;
    bool left_out = false;  // something that should have gone in did not
    qb::IndexWriter w;
    uint64_t stream_bytes = qb::INDEX_HEADER_BYTES + qb::INDEX_CRC_BYTES;  // of the index so far
    plat::LargeBlock offsets;   // uint32_t for each member of w's table: where its data lies in the new archive
    plat::LargeBlock extra;     // DirEntry of members of no index entry, kept by add and delete
    uint32_t extra_count = 0;
    plat::LargeBlock pending;  // Piece of the file being stored
    uint32_t pending_count = 0;
    plat::LargeBlock stored;   // Stored of each file with members
    uint32_t stored_count = 0;
    plat::LargeBlock by_content;  // uint32_t slots over stored: a number + 1, or 0; a power of two of them
    plat::LargeBlock pool;        // paths of stored files, each ended by a NUL
    plat::LargeBlock items;       // DirItem of the folders being walked, at all depths
    uint32_t items_used = 0;
    plat::File* reader = nullptr;  // the scratch archive opened again, to compare blocks
    // Nothing written yet: every byte of the new archive so far is the old
    // one's at the same offset (rb.data_end counts them), and the scratch
    // files are made only when one is not.
    bool deferred = false;
    bool no_scratch = false;  // the scratch files could not be made
    // What the run did, for its summary.
    uint32_t files = 0;
    uint32_t folders = 0;
    uint32_t links = 0;
    uint32_t packed = 0;  // files compressed (or stored) afresh
    uint32_t kept = 0;    // files copied as their members stood
    uint32_t shared = 0;  // files whose bytes another file's members hold
    uint64_t bytes = 0;
};

template <typename T>
T* at(const plat::LargeBlock& b, uint32_t i) {
    return reinterpret_cast<T*>(b.bytes) + i;
}

// The room for a path made safe to print.
constexpr size_t SHOWN_BYTES = PATH_BYTES * 4 + 8;

void say(Tree* t, const char* path, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(Tree* t, const char* path, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    plat::fmt_vformat(text, sizeof text, format, args);
    va_end(args);
    char shown[SHOWN_BYTES];
    t->voice->said(shown_path(path, shown, sizeof shown), text);
}

void left_out(Tree* t, const char* path, const char* why) {
    char shown[SHOWN_BYTES];
    t->voice->left_out(shown_path(path, shown, sizeof shown), why);
    t->left_out = true;
}

// Says why the run cannot go on.
void stop_line(const Tree& t, const char* format, ...) __attribute__((format(printf, 2, 3)));
void stop_line(const Tree& t, const char* format, ...) {
    char text[SHOWN_BYTES + 256];
    va_list args;
    va_start(args, format);
    plat::fmt_vformat(text, sizeof text, format, args);
    va_end(args);
    t.voice->stopped(text);
}

// ---- hash tables of uint32_t slots, each a number + 1 or 0 for none ----

uint32_t hash_bytes(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

uint32_t slot_count(const plat::LargeBlock& b) { return static_cast<uint32_t>(b.size / sizeof(uint32_t)); }

// An empty table of at least twice n slots.
bool make_table(plat::LargeBlock* b, uint32_t n) {
    uint32_t slots = 64;
    while (slots < 2 * n) slots *= 2;
    plat::large_release(b);
    return plat::large_resize(b, size_t{slots} * sizeof(uint32_t));
}

// ---- the content of stored files ----

uint32_t content_hash(uint64_t length, uint32_t crc) {
    uint8_t key[12];
    for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(length >> (8 * i));
    for (int i = 0; i < 4; ++i) key[8 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return hash_bytes(key, sizeof key);
}

void insert_content(plat::LargeBlock* table, const Stored* all, uint32_t number) {
    uint32_t mask = slot_count(*table) - 1;
    uint32_t i = content_hash(all[number].length, all[number].crc) & mask;
    while (*at<uint32_t>(*table, i)) i = (i + 1) & mask;
    *at<uint32_t>(*table, i) = number + 1;
}

// Records s as a file later files of its bytes may share. False when memory runs out.
bool remember_stored(Tree* t, const Stored& s) {
    if (!plat::large_append(&t->stored, &s, sizeof s)) return false;
    ++t->stored_count;
    // At most half full: grown to twice as many slots as there are files.
    if (2 * t->stored_count > slot_count(t->by_content)) {
        if (!make_table(&t->by_content, t->stored_count)) return false;
        for (uint32_t k = 0; k < t->stored_count; ++k) insert_content(&t->by_content, at<Stored>(t->stored, 0), k);
    } else {
        insert_content(&t->by_content, at<Stored>(t->stored, 0), t->stored_count - 1);
    }
    return true;
}

// True when the n bytes at a and at b of f are the same.
bool same_blocks(plat::File* f, uint32_t a, uint32_t b, uint32_t n) {
    static uint8_t x[4096], y[4096];
    while (n > 0) {
        uint32_t k = n < sizeof x ? n : static_cast<uint32_t>(sizeof x);
        if (!plat::file_seek_set(f, a) || plat::file_read(f, x, k) != static_cast<int32_t>(k) ||
            !plat::file_seek_set(f, b) || plat::file_read(f, y, k) != static_cast<int32_t>(k) ||
            std::memcmp(x, y, k) != 0) {
            return false;
        }
        a += k;
        b += k;
        n -= k;
    }
    return true;
}

// The stored file whose members hold the same bytes as the pending pieces
// (length bytes of CRC crc), or null. The blocks are compared byte for
// byte: the encoder makes one stored form of given bytes, and a stored form
// expands to one set of bytes, so equal blocks hold equal files.
const Stored* same_content(Tree* t, uint64_t length, uint32_t crc) {
    if (t->stored_count == 0) return nullptr;
    uint32_t mask = slot_count(t->by_content) - 1;
    for (uint32_t i = content_hash(length, crc) & mask; *at<uint32_t>(t->by_content, i); i = (i + 1) & mask) {
        const Stored* s = at<Stored>(t->stored, *at<uint32_t>(t->by_content, i) - 1);
        if (s->length != length || s->crc != crc || s->members != t->pending_count) continue;
        // While nothing is written the new archive's bytes are the old
        // one's. The scratch archive is opened afresh for each file
        // compared: what a reader holds of it from before is no longer all
        // there is.
        plat::File* f = t->old.f;
        if (!t->deferred) {
            plat::file_close(t->reader);
            t->reader = nullptr;
            if (!plat::file_flush(t->rb.data)) return nullptr;
            t->reader = plat::file_open(t->rb.data_name, plat::OpenMode::read, plat::open_no_follow);
            if (!t->reader) return nullptr;
            f = t->reader;
        }
        bool same = true;
        for (uint16_t k = 0; same && k < s->members; ++k) {
            const Piece& p = *at<Piece>(t->pending, k);
            const qb::IndexMember& m = t->w.member(s->first + k);
            same = m.stored_size == p.m.stored_size && m.type == p.m.type &&
                   same_blocks(f, *at<uint32_t>(t->offsets, s->first + k), p.offset, p.m.stored_size);
        }
        if (same) return s;
    }
    return nullptr;
}

// ---- the new archive's data ----

// Begins writing for a run that wrote nothing so far: the scratch files,
// and the bytes of the old archive the new one begins with. False when
// they cannot be made or written.
bool begin_writing(Tree* t) {
    if (!t->deferred) return !t->rb.failed;
    uint32_t end = t->rb.data_end;
    t->deferred = false;
    if (!qb::begin_rebuild(t->target, &t->rb)) {
        t->no_scratch = true;
        return false;
    }
    // The scratch files are the run's own from now on.
    qb::find_own_files(t->target, &t->own);
    if (end > 0 && !qb::copy_range(t->old.f, 0, t->rb.data, 0, end)) {
        t->rb.failed = true;
        return false;
    }
    t->rb.data_end = end;
    return true;
}

// True when the old archive holds the n bytes at offset at.
bool old_holds(Tree* t, uint32_t at, plat::FarBytes bytes, uint16_t n) {
    static uint8_t x[4096];
    if (at > t->old.length || n > t->old.length - at || !plat::file_seek_set(t->old.f, at)) return false;
    for (uint16_t done = 0; done < n;) {
        uint16_t k = static_cast<uint16_t>(n - done < int{sizeof x} ? n - done : int{sizeof x});
        if (plat::file_read(t->old.f, x, k) != k) return false;
        for (uint16_t i = 0; i < k; ++i) {
            if (x[i] != bytes.get(static_cast<uint16_t>(done + i))) return false;
        }
        done = static_cast<uint16_t>(done + k);
    }
    return true;
}

// Appends n bytes of new data. False when a write failed.
bool put_data(Tree* t, plat::FarBytes bytes, uint16_t n) {
    if (t->deferred && old_holds(t, t->rb.data_end, bytes, n)) {
        t->rb.data_end += n;
        return true;
    }
    return begin_writing(t) && qb::append_data(&t->rb, bytes, n);
}

// Appends the data of the old archive's record r. False when a read or write failed.
bool put_copy(Tree* t, const qb::DirEntry& r) {
    if (t->deferred && r.offset == t->rb.data_end) {
        t->rb.data_end += r.size;
        return true;
    }
    return begin_writing(t) && qb::copy_data(t->old.f, r, &t->rb);
}

// Takes back the data from end on.
bool cut_back(Tree* t, uint32_t end) {
    if (!t->deferred) return qb::cut_data(&t->rb, end);
    t->rb.data_end = end;
    return true;
}

// ---- the index being written ----

// The index stream's length with one more entry of these path and target
// lengths and these new members.
uint64_t stream_after(const Tree& t, size_t path_bytes, size_t target_bytes, uint32_t members) {
    return t.stream_bytes + qb::INDEX_ENTRY_FIXED_BYTES + path_bytes + target_bytes +
           uint64_t{qb::INDEX_MEMBER_RECORD_BYTES} * members;
}

// Whether one more entry with these new members still leaves room in the
// archive for every member and the index's own.
bool room_for(const Tree& t, size_t path_bytes, size_t target_bytes, uint32_t members) {
    uint64_t stream = stream_after(t, path_bytes, target_bytes, members);
    if (stream > qb::INDEX_MAX_STREAM_BYTES || t.w.entry_count == qb::INDEX_MAX_ENTRIES) return false;
    return t.w.member_count + t.extra_count + members + qb::index_members_for(static_cast<size_t>(stream)) <=
           qb::MAX_MEMBERS;
}

const char* no_room_text() { return "more than an archive holds (65,535 members); left out"; }

// Adds an entry of the index. False, with the entry left out and named,
// when the index refuses it.
bool add_entry(Tree* t, const char* path, const qb::IndexEntry& e) {
    qb::EntryProblem problem = qb::EntryProblem::none;
    qb::IndexAdd r = qb::add_index_entry(&t->w, e, &problem);
    if (r == qb::IndexAdd::ok) {
        t->stream_bytes = stream_after(*t, e.path_bytes, e.target_bytes, 0);
        return true;
    }
    char why[160];
    plat::fmt_format(why, sizeof why, "%s; left out",
                     r == qb::IndexAdd::bad_entry  ? qb::entry_problem_text(problem)
                     : r == qb::IndexAdd::no_memory ? "not enough memory for the index"
                                                    : "more than an index holds");
    left_out(t, path, why);
    return false;
}

qb::IndexEntry entry_of(const char* path, qb::EntryKind kind, const plat::Stamp& stamp) {
    qb::IndexEntry e;
    e.kind = kind;
    e.mode = static_cast<uint16_t>(stamp.mode & qb::INDEX_MODE_BITS);
    e.mtime_s = stamp.mtime_s;
    e.mtime_ns = stamp.mtime_ns;
    e.path = reinterpret_cast<const uint8_t*>(path);
    e.path_bytes = static_cast<uint16_t>(std::strlen(path));
    return e;
}

void add_folder(Tree* t, const char* path, const plat::Stamp& stamp) {
    if (!room_for(*t, std::strlen(path), 0, 0)) return left_out(t, path, no_room_text());
    if (add_entry(t, path, entry_of(path, qb::EntryKind::folder, stamp))) ++t->folders;
}

void add_link(Tree* t, const char* path, const plat::Stamp& stamp, const char* target) {
    if (!room_for(*t, std::strlen(path), std::strlen(target), 0)) return left_out(t, path, no_room_text());
    qb::IndexEntry e = entry_of(path, qb::EntryKind::link, stamp);
    e.target = reinterpret_cast<const uint8_t*>(target);
    e.target_bytes = static_cast<uint16_t>(std::strlen(target));
    if (add_entry(t, path, e)) ++t->links;
}

// Takes back the pending pieces of a file that is left out or shares another's members.
bool drop_pending(Tree* t) {
    bool ok = t->pending_count == 0 || cut_back(t, at<Piece>(t->pending, 0)->offset);
    t->pending_count = 0;
    t->pending.size = 0;
    return ok;
}

bool add_piece(Tree* t, const qb::IndexMember& m, uint32_t offset) {
    Piece p{m, offset};
    if (!plat::large_append(&t->pending, &p, sizeof p)) return false;
    ++t->pending_count;
    return true;
}

// How a file came to be in the new archive, for -v.
enum class How : uint8_t { packed, kept };

// Ends a file whose pieces are pending: its members added to the index (or
// those of an earlier file of the same bytes named instead: same, or found
// here when null), then its entry. False when the scratch archive could not
// be written.
bool finish_file(Tree* t, const char* path, const plat::Stamp& stamp, uint64_t length, uint32_t crc, How how,
                 const Stored* same = nullptr) {
    qb::IndexEntry e = entry_of(path, qb::EntryKind::file, stamp);
    e.length = length;
    e.crc = crc;
    if (!same && length > 0) same = same_content(t, length, crc);
    if (t->rb.failed) return false;
    uint32_t same_path = 0;
    if (same) {
        e.first_member = same->first;
        e.members = same->members;
        same_path = same->path;
        if (!drop_pending(t)) return false;
    } else if (t->pending_count > 0) {
        for (uint32_t k = 0; k < t->pending_count; ++k) {
            const Piece& p = *at<Piece>(t->pending, k);
            uint16_t index = 0;
            if (qb::add_index_member(&t->w, p.m, &index) != qb::IndexAdd::ok) {
                drop_pending(t);
                left_out(t, path, "not enough memory for the index; left out");
                return !t->rb.failed;
            }
            if (k == 0) e.first_member = index;
            if (!plat::large_append(&t->offsets, &p.offset, sizeof p.offset)) return false;
        }
        e.members = static_cast<uint16_t>(t->pending_count);
        t->stream_bytes += uint64_t{qb::INDEX_MEMBER_RECORD_BYTES} * t->pending_count;
        Stored s{length, crc, e.first_member, e.members, static_cast<uint32_t>(t->pool.size)};
        const char end = '\0';
        if (!plat::large_append(&t->pool, path, std::strlen(path)) || !plat::large_append(&t->pool, &end, 1) ||
            !remember_stored(t, s)) {
            return false;
        }
        t->pending_count = 0;
        t->pending.size = 0;
    }
    if (!add_entry(t, path, e)) return true;
    ++t->files;
    t->bytes += length;
    if (same) {
        ++t->shared;
        if (t->args->verbose) {
            say(t, path, "the same bytes as %s", reinterpret_cast<const char*>(t->pool.bytes) + same_path);
        }
    } else if (how == How::kept) {
        ++t->kept;
        if (t->args->verbose) say(t, path, "kept as it was");
    } else {
        ++t->packed;
        if (t->args->verbose) say(t, path, "packed");
    }
    progress_step(&t->progress, static_cast<uint32_t>(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length));
    return true;
}

// ---- the old archive ----

// The entry of the old index with this path, or -1.
int64_t old_entry(const Old& o, const char* path) {
    if (!o.has_index || o.index.entry_count == 0) return -1;
    size_t n = std::strlen(path);
    uint32_t mask = slot_count(o.by_path) - 1;
    for (uint32_t i = hash_bytes(reinterpret_cast<const uint8_t*>(path), n) & mask; *at<uint32_t>(o.by_path, i);
         i = (i + 1) & mask) {
        uint32_t k = *at<uint32_t>(o.by_path, i) - 1;
        const qb::IndexEntry& e = o.index.entry(k);
        if (e.path_bytes == n && std::memcmp(e.path, path, n) == 0) return k;
    }
    return -1;
}

// Copies the members of the old entry e into the pending pieces, as they
// stand. False when the scratch archive could not be written or the old
// archive read.
bool copy_old_members(Tree* t, const qb::IndexEntry& e) {
    for (uint16_t k = 0; k < e.members; ++k) {
        uint16_t member = static_cast<uint16_t>(e.first_member + k);
        const qb::DirEntry& r = t->old.record(t->old.matching.record_for(member));
        uint32_t offset = t->rb.data_end;
        if (!put_copy(t, r) || !add_piece(t, t->old.index.member(member), offset)) return false;
    }
    return true;
}

// Carries the file of the old index e into the new one as its members
// stand: named as the earlier file that took the same members already, or
// else copied. False when the scratch archive could not be written or the
// old archive read.
bool keep_file(Tree* t, const char* path, const plat::Stamp& stamp, const qb::IndexEntry& e) {
    uint32_t* taken = e.members ? at<uint32_t>(t->old.taken_by, e.first_member) : nullptr;
    if (taken && *taken) {
        const Stored* s = at<Stored>(t->stored, *taken - 1);
        if (s->length == e.length && s->crc == e.crc && s->members == e.members)
            return finish_file(t, path, stamp, e.length, e.crc, How::kept, s);
    }
    uint32_t before = t->stored_count;
    if (!copy_old_members(t, e) || !finish_file(t, path, stamp, e.length, e.crc, How::kept)) return false;
    if (taken && t->stored_count > before) *taken = t->stored_count;
    return true;
}

// Whether the old entry k holds the file the walk found as it is now.
bool unchanged(const Tree& t, int64_t k, const plat::DirItem& item) {
    if (k < 0) return false;
    const qb::IndexEntry& e = t.old.index.entry(static_cast<uint32_t>(k));
    return e.problem == qb::EntryProblem::none && e.kind == qb::EntryKind::file && e.length == item.size_bytes &&
           e.mtime_s == item.mtime_s && e.mtime_ns == item.mtime_ns && qb::entry_is_whole(t.old.matching, e);
}

// The path of an old entry as a terminated string, in out (PATH_BYTES).
const char* old_path(const qb::IndexEntry& e, char* out) {
    std::memcpy(out, e.path, e.path_bytes);
    out[e.path_bytes] = '\0';
    return out;
}

// Carries an entry of the old index into the new one as it stands. False
// when the scratch archive could not be written.
bool keep_old_entry(Tree* t, uint32_t k) {
    const qb::IndexEntry& e = t->old.index.entry(k);
    static char path[PATH_BYTES];
    static char target[PATH_BYTES];
    old_path(e, path);
    plat::Stamp stamp{e.mode, e.mtime_s, e.mtime_ns};
    if (e.problem != qb::EntryProblem::none) {
        char why[160];
        plat::fmt_format(why, sizeof why, "%s; left out", qb::entry_problem_text(e.problem));
        left_out(t, path, why);
        return true;
    }
    switch (e.kind) {
    case qb::EntryKind::folder: add_folder(t, path, stamp); return true;
    case qb::EntryKind::link:
        std::memcpy(target, e.target, e.target_bytes);
        target[e.target_bytes] = '\0';
        add_link(t, path, stamp, target);
        return true;
    case qb::EntryKind::file: break;
    }
    if (!qb::entry_is_whole(t->old.matching, e)) {
        left_out(t, path, "its members are not in the archive; left out");
        return true;
    }
    if (!room_for(*t, e.path_bytes, 0, e.members)) {
        left_out(t, path, no_room_text());
        return true;
    }
    return keep_file(t, path, stamp, e);
}

// ---- packing the files of one folder ----

// The pieces of the files of one folder that are packed afresh, in order:
// piece k of the file at item.
struct BatchPiece {
    uint32_t item;
    uint32_t k;
};

struct Batch {
    Tree* t = nullptr;
    plat::DirScan* scan = nullptr;
    plat::LargeBlock pieces;  // BatchPiece
    uint32_t count = 0;
    uint32_t ring = 0;  // the pieces the read-ahead knows: the first of them, as many as it counts
};

const plat::DirItem& item_at(const Tree& t, uint32_t i) { return *at<plat::DirItem>(t.items, i); }

// Opens the file the walk found as item, at the start of piece k. Null, with
// why saying what became of it, when it is no longer the file the walk saw.
// *changed when its length is no longer the walk's: a piece of it may have
// been read ahead before it changed, so the file is to be read once more.
plat::File* open_piece(plat::DirScan* scan, const plat::DirItem& item, uint32_t k, bool* changed, const char** why) {
    plat::FileError err = plat::FileError::none;
    plat::File* f = plat::fs_open_scanned(scan, item, &err);
    if (!f) {
        *why = not_opened_after_walk(err);
        return nullptr;
    }
    uint32_t length = 0;
    if (!plat::file_length(f, &length)) {
        *why = "changed while it was read; left out";
    } else if (!plat::file_seek_set(f, k * qb::PIECE_BYTES)) {
        *why = "cannot be read; left out";
    } else {
        *changed = length != item.size_bytes;
        return f;
    }
    plat::file_close(f);
    return nullptr;
}

qb::Compression compression(const Tree& t) { return t.args->store ? qb::Compression::none : qb::Compression::shorter; }

// Hands piece n of the batch to a worker to open from the folder, read and
// compress ahead of its turn; what cannot be had then is done again, and
// reported, at the turn.
bool read_piece_ahead(void* batch, uint16_t n, qb::FileAhead* a) {
    const Batch& b = *static_cast<const Batch*>(batch);
    const BatchPiece& p = *at<BatchPiece>(b.pieces, n);
    const plat::DirItem& item = item_at(*b.t, p.item);
    uint16_t length = static_cast<uint16_t>(qb::piece_length(item.size_bytes, p.k));
    a->start_entry(b.scan, item, p.k * qb::PIECE_BYTES, length, qb::pieces_for(item.size_bytes) == 1,
                   compression(*b.t));
    return true;
}

// Packs the next piece of the batch (number n) into *m. *watch is the file
// open since before its first piece was read: taken from the read-ahead or
// opened here for the first piece, and the one the turn reads the pieces
// not read ahead from. A file of one piece read ahead was looked at again
// by its job: *looked is what it found. Null when it was packed, else why
// the file is left out.
const char* pack_piece(Batch* b, qb::Prefetcher<qb::FileAhead>* ahead, uint32_t n, plat::File** watch,
                       std::optional<plat::FileVersion>* looked, qb::PackedMember* m) {
    const BatchPiece& p = *at<BatchPiece>(b->pieces, n);
    const plat::DirItem& item = item_at(*b->t, p.item);
    uint16_t length = static_cast<uint16_t>(qb::piece_length(item.size_bytes, p.k));
    bool in_ring = n < b->ring;
    qb::FileAhead* a = in_ring ? ahead->take(static_cast<uint16_t>(n)) : nullptr;
    if (a) a->wait();
    if (a && a->watch) {
        *watch = a->watch;
        a->watch = nullptr;
    }
    bool held = a && a->pack.holds();
    if (held && a->one_piece) *looked = a->version;
    // Not read ahead: the file is opened before the pieces after this one are.
    const char* why = nullptr;
    if (!held && !*watch) {
        bool changed = false;
        *watch = open_piece(b->scan, item, p.k, &changed, &why);
        if (changed) *looked = plat::FileVersion::changed;
    } else if (!held && !plat::file_seek_set(*watch, p.k * qb::PIECE_BYTES)) {
        why = "cannot be read; left out";
    }
    if (in_ring) ahead->advance(static_cast<uint16_t>(n));
    if (why) return why;
    qb::PackResult r = qb::file_at_turn(a, compression(*b->t), qb::Unpacked::store, m,
                                        [&](qb::PackedMember* into) { return qb::read_member(*watch, length, into); });
    bool read_failed = held ? a->read_failed : plat::file_error(*watch) != plat::FileError::none;
    return r == qb::PackResult::ok ? nullptr : packing_failure(r, read_failed);
}

// Why a file the walk found cannot go in, or null. An own file is passed
// over: it is no part of the tree. The rest are left out.
const char* refusal(const Tree& t, const char* path, const plat::DirItem& item, bool* own) {
    *own = qb::may_be_own(t.own, item.key) || plat::is_whole_file_temp(item.name);
    if (*own) return "the archive, its backup or a scratch file; left out";
    uint32_t pieces = qb::pieces_for(item.size_bytes);
    if (item.size_bytes > DATA_LIMIT - t.rb.data_end) return "would take the archive past 4 GB; left out";
    if (!room_for(t, std::strlen(path), 0, pieces)) return no_room_text();
    return nullptr;
}

// The last part of a path.
const char* last_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Appends piece k of pieces, length bytes held in m, of the file whose last
// path part is name, as a pending piece, and adds its bytes to *crc.
// Releases m. False when the scratch archive could not be written.
bool put_piece(Tree* t, const char* name, uint32_t k, uint32_t pieces, uint16_t length, qb::PackedMember* m,
               uint32_t* crc) {
    *crc = plat::crc32_update_far(*crc, m->data.bytes, 0, length);
    qb::IndexMember member;
    qb::member_name_for(reinterpret_cast<const uint8_t*>(name), static_cast<uint16_t>(std::strlen(name)), k, pieces,
                        member.name);
    member.stored_size = m->size;
    member.type = m->type;
    member.crc = plat::crc32_update_far(plat::CRC32_EMPTY, m->bytes(), 0, m->size);
    uint32_t offset = t->rb.data_end;
    bool written = put_data(t, m->bytes(), m->size) && add_piece(t, member, offset);
    qb::release_member(m);
    return written;
}

// Reads once more, on the turn, the file at walked that was found changed
// while it was read: its entry looked at afresh into *now, its pieces read
// from watch (which file_recheck has made stand for the version it found)
// into pending pieces, their CRC-32 in *crc, and a look at watch again.
// *why is null when one version was read, else why the file is left out.
// False when the scratch archive could not be written.
bool read_again(Tree* t, plat::DirScan* scan, const char* path, const plat::DirItem& walked, plat::File* watch,
                plat::DirItem* now, uint32_t* crc, const char** why) {
    const char* changed = "changed while it was read; left out";
    *why = changed;
    if (!plat::fs_scan_entry(scan, walked.name, now) || now->kind != plat::EntryKind::file ||
        !plat::same_key(now->key, walked.key)) {
        return true;
    }
    bool own = false;
    *why = refusal(*t, path, *now, &own);
    if (*why) return true;
    uint32_t pieces = qb::pieces_for(now->size_bytes);
    *crc = plat::CRC32_EMPTY;
    for (uint32_t k = 0; k < pieces; ++k) {
        uint16_t length = static_cast<uint16_t>(qb::piece_length(now->size_bytes, k));
        qb::PackedMember m;
        qb::PackResult r = plat::file_seek_set(watch, k * qb::PIECE_BYTES)
                               ? qb::pack_member(watch, length, compression(*t), qb::Unpacked::store, &m)
                               : qb::PackResult::unreadable;
        if (r != qb::PackResult::ok) {
            *why = packing_failure(r, plat::file_error(watch) != plat::FileError::none);
            return true;
        }
        if (!put_piece(t, last_part(path), k, pieces, length, &m, crc)) return false;
    }
    plat::FileVersion v = plat::file_recheck(watch);
    *why = v == plat::FileVersion::same      ? nullptr
           : v == plat::FileVersion::changed ? changed
                                             : "cannot be read; left out";
    return true;
}

// Stores the file at item (its path given) from the pieces of the batch
// from *n on; with why, a file that cannot go in after all, its pieces are
// passed over and it is left out. The file is one version only when a look
// after its last piece finds it as it was before its first; one found
// changed is read once more, whole (read_again). False when the scratch
// archive could not be written.
bool pack_file(Batch* b, qb::Prefetcher<qb::FileAhead>* ahead, uint32_t* n, const char* path, const plat::DirItem& item,
               const char* why) {
    Tree* t = b->t;
    uint32_t pieces = qb::pieces_for(item.size_bytes);
    uint32_t crc = plat::CRC32_EMPTY;
    plat::File* watch = nullptr;
    std::optional<plat::FileVersion> looked;  // what the job of a file of one piece found
    bool written = true;
    for (uint32_t k = 0; k < pieces; ++k, ++*n) {
        qb::PackedMember m;
        if (why || !written) {
            // The rest of a file left out: what was read ahead of it is let go.
            if (*n < b->ring) {
                if (qb::FileAhead* a = ahead->take(static_cast<uint16_t>(*n))) a->drop();
                ahead->advance(static_cast<uint16_t>(*n));
            }
            continue;
        }
        why = pack_piece(b, ahead, *n, &watch, &looked, &m);
        uint16_t length = static_cast<uint16_t>(qb::piece_length(item.size_bytes, k));
        if (!why) written = put_piece(t, last_part(path), k, pieces, length, &m, &crc);
    }
    const plat::DirItem* version = &item;
    static plat::DirItem again;
    plat::FileVersion v = !written ? plat::FileVersion::same
                          : looked ? *looked
                          : watch  ? plat::file_recheck(watch)
                                   : plat::FileVersion::same;
    if (v == plat::FileVersion::changed) {
        written = drop_pending(t) && read_again(t, b->scan, path, item, watch, &again, &crc, &why);
        version = &again;
    } else if (!why && v == plat::FileVersion::unknown) {
        why = "cannot be read; left out";
    }
    plat::file_close(watch);
    if (!written) return false;
    if (why) {
        left_out(t, path, why);
        return drop_pending(t);
    }
    return finish_file(t, path, plat::stamp_of(*version), version->size_bytes, crc, How::packed);
}

// Joins folder and name into out (PATH_BYTES). False when it does not fit.
bool join(char* out, const char* folder, const char* name) {
    size_t f = std::strlen(folder);
    size_t n = std::strlen(name);
    if (f + (f > 0) + n >= PATH_BYTES) return false;
    std::memcpy(out, folder, f);
    if (f > 0) out[f++] = '/';
    std::memcpy(out + f, name, n + 1);
    return true;
}

// What becomes of a file of a folder, settled before its pieces are read ahead.
enum class Fate : uint8_t { pack, keep, refuse };

Fate fate_of(const Tree& t, const char* path, const plat::DirItem& item) {
    if (t.mode == Mode::pack && unchanged(t, old_entry(t.old, path), item)) return Fate::keep;
    bool own = false;
    return refusal(t, path, item, &own) ? Fate::refuse : Fate::pack;
}

// Stores the file at item whose fate was settled: copied from the old
// archive, refused, or packed from the batch's pieces from *n on. False
// when the scratch archive could not be written.
bool store_file(Batch* b, qb::Prefetcher<qb::FileAhead>* ahead, uint32_t* n, const char* path,
                const plat::DirItem& item, Fate fate) {
    Tree* t = b->t;
    if (fate == Fate::keep) {
        const qb::IndexEntry& e = t->old.index.entry(static_cast<uint32_t>(old_entry(t->old, path)));
        return keep_file(t, path, plat::stamp_of(item), e);
    }
    // What fits when the batch began may not fit now that files before it went in.
    bool own = false;
    const char* why = refusal(*t, path, item, &own);
    if (fate == Fate::pack) return pack_file(b, ahead, n, path, item, why);
    if (own) {
        say(t, path, "%s", why);
    } else {
        left_out(t, path, why);
    }
    return true;
}

// Stores the files and links among the items first to end of the folder
// open as scan, whose path is folder, in their order. False when the
// scratch archive could not be written.
bool store_files(Tree* t, plat::DirScan* scan, const char* folder, uint32_t first, uint32_t end) {
    Batch b;
    b.t = t;
    b.scan = scan;
    static char path[PATH_BYTES];
    plat::LargeBlock fates;  // a Fate for each item
    bool ok = plat::large_resize(&fates, end - first);
    // The pieces to pack afresh, for the read-ahead.
    for (uint32_t i = first; ok && i < end; ++i) {
        const plat::DirItem& item = item_at(*t, i);
        Fate* fate = at<Fate>(fates, i - first);
        *fate = Fate::refuse;
        if (item.kind != plat::EntryKind::file || !join(path, folder, item.name)) continue;
        *fate = fate_of(*t, path, item);
        for (uint32_t k = 0; ok && *fate == Fate::pack && k < qb::pieces_for(item.size_bytes); ++k) {
            BatchPiece p{i, k};
            ok = plat::large_append(&b.pieces, &p, sizeof p);
            ++b.count;
        }
    }
    b.ring = b.count < qb::Prefetcher<qb::FileAhead>::STREAM ? b.count : qb::Prefetcher<qb::FileAhead>::STREAM - 1u;
    if (ok) {
        qb::Prefetcher<qb::FileAhead> ahead(static_cast<uint16_t>(b.ring), plat::jobs_ahead(), read_piece_ahead, &b);
        ahead.start();
        uint32_t n = 0;  // the next piece of the batch
        for (uint32_t i = first; ok && i < end; ++i) {
            const plat::DirItem& item = item_at(*t, i);
            if (!join(path, folder, item.name)) {
                left_out(t, folder, "holds an entry whose path is too long; left out");
                continue;
            }
            switch (item.kind) {
            case plat::EntryKind::directory: break;
            case plat::EntryKind::other: left_out(t, path, "not a regular file; left out"); break;
            case plat::EntryKind::link: {
                static char target[PATH_BYTES];
                plat::LinkTarget got = plat::fs_scan_link(scan, item.name, target, sizeof target);
                if (got == plat::LinkTarget::found) {
                    add_link(t, path, plat::stamp_of(item), target);
                } else if (got == plat::LinkTarget::not_kept) {
                    left_out(t, path, "a symbolic link, which this system's programs do not store; left out");
                } else {
                    left_out(t, path, "a symbolic link that cannot be read; left out");
                }
                break;
            }
            case plat::EntryKind::file: ok = store_file(&b, &ahead, &n, path, item, *at<Fate>(fates, i - first)); break;
            }
        }
    }
    plat::large_release(&b.pieces);
    plat::large_release(&fates);
    return ok && !t->rb.failed;
}

bool read_folder(Tree* t, plat::DirScan* scan) {
    plat::DirItem item;
    bool failed = false;
    while (plat::fs_next_entry(scan, &item, &failed)) {
        size_t at_bytes = size_t{t->items_used} * sizeof item;
        if (t->items.size < at_bytes + sizeof item && !plat::large_resize(&t->items, at_bytes + sizeof item)) {
            return false;
        }
        *at<plat::DirItem>(t->items, t->items_used++) = item;
    }
    return !failed;
}

// Walks the folder open as scan, whose path is folder ("" for the top of
// the tree): its files and links in name order, then its folders, each
// entered after its entry. False when the scratch archive could not be
// written.
bool walk(Tree* t, plat::DirScan* scan, const char* folder, uint16_t depth) {
    uint32_t first = t->items_used;
    if (!read_folder(t, scan)) left_out(t, folder[0] ? folder : ".", "cannot be read whole; what could be read is stored");
    uint32_t end = t->items_used;
    plat::DirItem* items = at<plat::DirItem>(t->items, 0);
    std::sort(items + first, items + end,
              [](const plat::DirItem& a, const plat::DirItem& b) { return std::strcmp(a.name, b.name) < 0; });
    if (!store_files(t, scan, folder, first, end)) return false;
    for (uint32_t i = first; i < end; ++i) {
        plat::DirItem item = item_at(*t, i);  // a copy: the table grows below
        if (item.kind != plat::EntryKind::directory) continue;
        char path[PATH_BYTES];
        if (!join(path, folder, item.name)) continue;  // named by store_files
        if (depth == MAX_DEPTH) {
            char why[64];
            plat::fmt_format(why, sizeof why, "a folder deeper than %u levels; not walked", MAX_DEPTH);
            left_out(t, path, why);
            continue;
        }
        plat::DirScan* sub = plat::fs_open_subscan(scan, item.name);
        if (!sub) {
            left_out(t, path, "cannot be read; left out");
            continue;
        }
        add_folder(t, path, plat::stamp_of(item));
        bool ok = walk(t, sub, path, static_cast<uint16_t>(depth + 1));
        plat::fs_close_scan(sub);
        if (!ok) return false;
    }
    t->items_used = first;
    return true;
}

// The path of the index for a path given: its parts joined by "/", the
// empty ones and "." left out, and each ".." taking away the part before
// it, or nothing where none is left (a leading "/" or ".." never reaches
// the index). False when it does not fit PATH_BYTES.
bool index_path(const char* given, char* out) {
    size_t n = 0;
    for (const char* p = given; *p;) {
        while (*p == '/') ++p;
        const char* e = p;
        while (*e && *e != '/') ++e;
        size_t len = static_cast<size_t>(e - p);
        if (len == 2 && p[0] == '.' && p[1] == '.') {
            while (n > 0 && out[n - 1] != '/') --n;
            if (n > 0) --n;
        } else if (len > 0 && !(len == 1 && p[0] == '.')) {
            if (n + (n > 0) + len >= PATH_BYTES) return false;
            if (n > 0) out[n++] = '/';
            std::memcpy(out + n, p, len);
            n += len;
        }
        p = e;
    }
    out[n] = '\0';
    return true;
}

// True when path is below folder or is folder itself.
bool at_or_below(const char* path, const char* folder) {
    size_t n = std::strlen(folder);
    if (n == 0) return true;
    return std::strncmp(path, folder, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// Walks one path given: a folder and everything below it, or a file or a
// link. False when the scratch archive could not be written.
bool walk_given(Tree* t, const char* given, const char* path) {
    // The entry is looked up in its parent, so that the file is opened
    // from there, and a link given is recorded, never followed.
    const char* name = last_part(given);
    bool whole_folder = name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (whole_folder) {
        plat::DirScan* scan = plat::fs_open_scan(given);
        if (!scan) {
            left_out(t, given, "cannot be read; left out");
            return true;
        }
        bool ok = walk(t, scan, path, 0);
        plat::fs_close_scan(scan);
        return ok;
    }
    static char parent[PATH_BYTES];
    size_t p = static_cast<size_t>(name - given);
    if (p == 0) {
        std::strcpy(parent, ".");
    } else {
        std::memcpy(parent, given, p);
        parent[p] = '\0';
    }
    plat::DirScan* up = plat::fs_open_scan(parent);
    plat::DirItem item;
    if (!up || !plat::fs_scan_entry(up, name, &item)) {
        plat::fs_close_scan(up);
        left_out(t, given, "no such file or folder; left out");
        return true;
    }
    bool ok = true;
    if (item.kind == plat::EntryKind::directory) {
        plat::DirScan* scan = plat::fs_open_subscan(up, name);
        if (!scan) {
            left_out(t, given, "cannot be read; left out");
        } else {
            add_folder(t, path, plat::stamp_of(item));
            ok = walk(t, scan, path, 0);
            plat::fs_close_scan(scan);
        }
    } else {
        // One item, passed through the folder's own steps under its path.
        uint32_t first = t->items_used;
        if (!plat::large_resize(&t->items, size_t{first + 1} * sizeof item)) {
            plat::fs_close_scan(up);
            return false;
        }
        *at<plat::DirItem>(t->items, t->items_used++) = item;
        static char folder[PATH_BYTES];
        size_t n = std::strlen(path) - std::strlen(last_part(path));
        std::memcpy(folder, path, n);
        folder[n > 0 ? n - 1 : 0] = '\0';
        ok = store_files(t, up, folder, first, first + 1);
        t->items_used = first;
    }
    plat::fs_close_scan(up);
    return ok;
}

// ---- the run ----

// Why the new archive could not be written.
const char* write_failure(const Tree& t) {
    return t.no_scratch ? scratch_failure(t.rb) : qb::failure_text(t.rb.data);
}

// Says that the run ends with nothing written, and how the target stands.
int nothing_written(const Tree& t, const char* why) {
    if (t.had_archive) {
        stop_line(t, "%s; %s is as it was", why, t.target.names.path);
    } else {
        stop_line(t, "%s; no archive was made", why);
    }
    return EXIT_PROBLEM;
}

// Loads the index of the archive in place, when it has one. False, after a
// line saying why, when the run cannot go on.
bool load_old(Tree* t) {
    Old* o = &t->old;
    plat::FileError err = plat::FileError::none;
    o->f = plat::file_open(t->target.names.path, plat::OpenMode::read, plat::open_default, &err);
    if (!o->f) {
        if (t->mode == Mode::pack) return true;  // made afresh, whatever is there
        stop_line(*t, "cannot open %s", t->target.names.path);
        return false;
    }
    qb::Layout layout = qb::detect_layout(o->f, &o->tail_fill);
    if (layout != qb::Layout::current || !plat::file_length(o->f, &o->length)) {
        plat::file_close(o->f);
        o->f = nullptr;
        if (t->mode == Mode::pack) return true;
        stop_line(*t, "%s is not an archive of the current layout", t->target.names.path);
        return false;
    }
    bool none = false;
    qb::IndexError ie = qb::load_tree_index(o->f, o->length, o->tail_fill, &o->index, &none);
    if (ie != qb::IndexError::ok) {
        if (t->mode == Mode::pack) return true;
        stop_line(*t, "its tree index cannot be read (%s); %s is as it was", qb::index_error_text(ie),
                  t->target.names.path);
        return false;
    }
    o->has_index = !none;
    if (!qb::read_all_records(o->f, o->tail_fill, &o->records, &o->record_count)) {
        stop_line(*t, "the directory of %s cannot be read; it is as it was", t->target.names.path);
        return false;
    }
    qb::ArchiveBlocks blocks{o->f, o->length};
    if (o->has_index && !qb::match_members(o->index, at<qb::DirEntry>(o->records, 0), o->record_count,
                                           qb::archive_block_crc, &blocks, &o->matching)) {
        stop_line(*t, "not enough memory for the index of %s", t->target.names.path);
        return false;
    }
    if (!o->has_index) return true;
    if (!make_table(&o->by_path, o->index.entry_count) ||
        !plat::large_resize(&o->taken_by, size_t{o->index.member_count} * sizeof(uint32_t))) {
        stop_line(*t, "not enough memory for the index of %s", t->target.names.path);
        return false;
    }
    uint32_t mask = slot_count(o->by_path) - 1;
    for (uint32_t k = 0; k < o->index.entry_count; ++k) {
        const qb::IndexEntry& e = o->index.entry(k);
        if (e.problem == qb::EntryProblem::twice) continue;
        uint32_t i = hash_bytes(e.path, e.path_bytes) & mask;
        while (*at<uint32_t>(o->by_path, i)) i = (i + 1) & mask;
        *at<uint32_t>(o->by_path, i) = k + 1;
    }
    return true;
}

void release_old(Old* o) {
    plat::file_close(o->f);
    o->f = nullptr;
    qb::release_tree_index(&o->index);
    qb::release_matching(&o->matching);
    plat::large_release(&o->records);
    plat::large_release(&o->by_path);
    plat::large_release(&o->taken_by);
}

void release_tree(Tree* t) {
    release_old(&t->old);
    qb::release_index_writer(&t->w);
    plat::file_close(t->reader);
    t->reader = nullptr;
    plat::LargeBlock* blocks[] = {&t->offsets, &t->extra, &t->pending, &t->stored, &t->by_content, &t->pool,
                                  &t->items};
    for (plat::LargeBlock* b : blocks) plat::large_release(b);
}

// Keeps the records of the old archive that no index entry holds (add and
// delete keep the archive's plain members). False when a write failed.
bool keep_plain_members(Tree* t) {
    for (uint32_t i = 0; i < t->old.record_count; ++i) {
        uint32_t member = t->old.has_index ? t->old.matching.member_for(i) : qb::NO_RECORD;
        if (member != qb::NO_RECORD) continue;
        qb::DirEntry r = t->old.record(i);
        if (t->w.member_count + t->extra_count + 1 > qb::MAX_MEMBERS) break;
        r.offset = t->rb.data_end;
        if (!put_copy(t, t->old.record(i)) || !plat::large_append(&t->extra, &r, sizeof r)) {
            return false;
        }
        ++t->extra_count;
    }
    return true;
}

// Packs and stores the index's stream as its members, adding their records.
// False when a write failed or memory ran out.
// Whether the new index stream is the old archive's.
bool same_stream(const Tree& t, const plat::LargeBlock& stream) {
    const Old& o = t.old;
    return o.has_index && o.index.stream.size == stream.size &&
           std::memcmp(o.index.stream.bytes, stream.bytes, stream.size) == 0;
}

// The record of the old archive's index member k, for a run that has
// written nothing yet, whose stream is the old one, when the member lies
// where the new one would go: its bytes are the ones the new member would
// have, since a piece of a stream packs to one form. Null otherwise.
const qb::DirEntry* old_index_member(const Tree& t, uint16_t k) {
    char name[qb::ENTRY_NAME_BYTES + 1];
    qb::index_member_name(k, name);
    for (uint32_t i = 0; i < t.old.record_count; ++i) {
        const qb::DirEntry& r = t.old.record(i);
        if (qb::compare_entry_with_name(r, name) == 0) return r.offset == t.rb.data_end ? &r : nullptr;
    }
    return nullptr;
}

bool store_index(Tree* t, plat::LargeBlock* stream) {
    if (!qb::finish_tree_index(t->w, stream)) return false;
    uint32_t n = qb::index_members_for(stream->size);
    bool as_old = t->deferred && same_stream(*t, *stream);
    for (uint32_t k = 0; k < n; ++k) {
        const qb::DirEntry* same = as_old && t->deferred ? old_index_member(*t, static_cast<uint16_t>(k)) : nullptr;
        if (same) {
            if (!plat::large_append(&t->extra, same, sizeof *same)) return false;
            t->rb.data_end += same->size;
            ++t->extra_count;
            continue;
        }
        size_t from = size_t{k} * qb::PIECE_BYTES;
        uint16_t length = static_cast<uint16_t>(stream->size - from < qb::PIECE_BYTES ? stream->size - from
                                                                                       : qb::PIECE_BYTES);
        qb::PackedMember m;
        if (!plat::mem_get(length, &m.data)) return false;
        m.data.bytes.copy_in(0, stream->bytes + from, length);
        m.size = length;
        qb::compress_member(&m, compression(*t), qb::Unpacked::store);
        qb::DirEntry e;
        qb::index_member_name(static_cast<uint16_t>(k), e.name);
        e.type = m.type;
        e.offset = t->rb.data_end;
        e.size = m.size;
        bool ok = put_data(t, m.bytes(), m.size) && plat::large_append(&t->extra, &e, sizeof e);
        qb::release_member(&m);
        if (!ok) return false;
        ++t->extra_count;
    }
    return true;
}

// Whether the new archive, its data written and its stream made, would be
// the old one byte for byte: then it is left as it is.
bool same_as_old(const Tree& t, const plat::LargeBlock& stream, const qb::DirEntry* records, uint32_t count) {
    const Old& o = t.old;
    if (!same_stream(t, stream) || o.record_count != count ||
        o.tail_fill != 0 || o.length != t.rb.data_end + qb::directory_distance(static_cast<uint16_t>(count), 0)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const qb::DirEntry& a = o.record(i);
        const qb::DirEntry& b = records[i];
        if (std::memcmp(a.name, b.name, sizeof a.name) != 0 || a.size != b.size || a.offset != b.offset ||
            a.type != b.type) {
            return false;
        }
    }
    return true;
}

// Writes the index and the directory, in name order, and puts the new
// archive in place; or, when it is the old one as it stands, leaves that.
int complete(Tree* t) {
    // What only the walk needed goes before the stream and the directory
    // are made, so that the run's peak is the walk's.
    qb::end_index_entries(&t->w);
    plat::LargeBlock* walked[] = {&t->pending, &t->stored, &t->by_content, &t->pool, &t->items,
                                  &t->old.by_path, &t->old.taken_by};
    for (plat::LargeBlock* b : walked) plat::large_release(b);
    qb::release_matching(&t->old.matching);
    plat::LargeBlock stream;
    plat::LargeBlock all;
    bool ok = store_index(t, &stream) && !t->rb.failed;
    uint32_t count = t->w.member_count + t->extra_count;
    if (ok) ok = plat::large_resize(&all, size_t{count} * sizeof(qb::DirEntry));
    if (ok) {
        qb::DirEntry* r = at<qb::DirEntry>(all, 0);
        for (uint32_t i = 0; i < t->w.member_count; ++i) {
            const qb::IndexMember& m = t->w.member(i);
            qb::set_entry_name(&r[i], m.name);
            r[i].size = m.stored_size;
            r[i].offset = *at<uint32_t>(t->offsets, i);
            r[i].type = m.type;
        }
        // No plain member: no block, nothing to copy.
        if (t->extra.size) std::memcpy(r + t->w.member_count, t->extra.bytes, t->extra.size);
        std::stable_sort(r, r + count, [](const qb::DirEntry& a, const qb::DirEntry& b) {
            return qb::compare_entry_names(a.name, b.name) < 0;
        });
    }
    if (!ok) {
        plat::large_release(&stream);
        plat::large_release(&all);
        const char* why = t->rb.failed || t->no_scratch ? write_failure(*t) : "not enough memory for the index";
        qb::abandon_rebuild(&t->rb);
        return nothing_written(*t, why);
    }
    const qb::DirEntry* r = at<qb::DirEntry>(all, 0);
    if (t->deferred && same_as_old(*t, stream, r, count)) {
        plat::large_release(&stream);
        plat::large_release(&all);
        qb::abandon_rebuild(&t->rb);
        if (!t->args->quiet) {
            plat::con_printf(plat::Stream::out, "%s is up to date; it is as it was\n", t->target.names.path);
        }
        return t->left_out ? EXIT_PROBLEM : EXIT_OK;
    }
    plat::large_release(&stream);
    if (!begin_writing(t)) {
        plat::large_release(&all);
        const char* why = write_failure(*t);
        qb::abandon_rebuild(&t->rb);
        return nothing_written(*t, why);
    }
    for (uint32_t i = 0; i < count && !t->rb.failed; ++i) qb::add_record(&t->rb, r[i]);
    plat::large_release(&all);
    plat::file_close(t->reader);
    t->reader = nullptr;
    plat::File* old = t->old.f;
    t->old.f = nullptr;
    if (!qb::complete_rebuild(t->target, &t->rb, old, static_cast<uint16_t>(count))) return EXIT_PROBLEM;
    if (!t->args->quiet) {
        char files[16], folders[16], links[16], bytes[16], members[16];
        plat::con_printf(plat::Stream::out, "%s: %s file%s, %s folder%s, %s link%s, %s bytes, in %s member%s",
                         t->target.names.path, grouped(t->files, files), t->files == 1 ? "" : "s",
                         grouped(t->folders, folders), t->folders == 1 ? "" : "s", grouped(t->links, links),
                         t->links == 1 ? "" : "s",
                         grouped(static_cast<uint32_t>(t->bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : t->bytes), bytes),
                         grouped(count, members), count == 1 ? "" : "s");
        if (t->kept || t->shared) {
            char packed[16], kept[16], shared[16];
            plat::con_printf(plat::Stream::out, " (%s packed, %s kept as they were, %s sharing another's)",
                             grouped(t->packed, packed), grouped(t->kept, kept), grouped(t->shared, shared));
        }
        plat::con_puts(plat::Stream::out, "\n");
    }
    return t->left_out ? EXIT_PROBLEM : EXIT_OK;
}

// The index paths of the paths given, and which of them are walked: one
// at or below a path given before it is held by that one already.
struct Given {
    plat::LargeBlock pool;     // the index paths, each ended by a NUL
    plat::LargeBlock at;       // a uint32_t offset in pool for each path given
    plat::LargeBlock walked;   // a bool for each: it is walked
    plat::LargeBlock present;  // a bool for each: add replaces what the archive holds there

    const char* path(uint32_t i) const {
        return reinterpret_cast<const char*>(pool.bytes) + *qbt::at<uint32_t>(this->at, i);
    }
    bool is_walked(uint32_t i) const { return *qbt::at<bool>(walked, i); }
};

void release_given(Given* g) {
    plat::LargeBlock* blocks[] = {&g->pool, &g->at, &g->walked, &g->present};
    for (plat::LargeBlock* b : blocks) plat::large_release(b);
}

// Compares index paths as if '/' came before every other byte, so that the
// paths below a folder follow it at once.
bool folder_order(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        unsigned cx = *x == '/' ? 1u : *x == 0 ? 0u : *x + 1u;
        unsigned cy = *y == '/' ? 1u : *y == 0 ? 0u : *y + 1u;
        if (cx != cy || cx == 0) return cx < cy;
    }
}

// Settles the index path of each path given and which are walked, with a
// line for each that is not. False when memory runs out.
bool settle_given(Tree* t, const PathList& paths, Given* g) {
    uint32_t n = paths.count;
    if (!plat::large_resize(&g->at, size_t{n} * sizeof(uint32_t)) || !plat::large_resize(&g->walked, n) ||
        !plat::large_resize(&g->present, n)) {
        return false;
    }
    static char path[PATH_BYTES];
    for (uint32_t i = 0; i < n; ++i) {
        *at<uint32_t>(g->at, i) = static_cast<uint32_t>(g->pool.size);
        bool fits = index_path(paths.stored_as(i), path);
        if (!fits) left_out(t, paths.path(i), "its path is too long; left out");
        if (!plat::large_append(&g->pool, fits ? path : "", fits ? std::strlen(path) + 1 : 1)) return false;
        *at<bool>(g->walked, i) = fits;
        *at<bool>(g->present, i) = fits && t->mode == Mode::add && plat::fs_entry_exists(paths.path(i));
    }
    plat::LargeBlock order_block;
    if (!plat::large_resize(&order_block, size_t{n + 1} * sizeof(uint32_t))) return false;
    uint32_t* order = at<uint32_t>(order_block, 0);
    uint32_t listed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (g->is_walked(i)) order[listed++] = i;
    }
    std::stable_sort(order, order + listed,
                     [g](uint32_t a, uint32_t b) { return folder_order(g->path(a), g->path(b)); });
    for (uint32_t j = 1, holder = listed > 0 ? order[0] : 0; j < listed; ++j) {
        uint32_t i = order[j];
        if (at_or_below(g->path(i), g->path(holder))) {
            say(t, paths.path(i), "given already; walked once");
            *at<bool>(g->walked, i) = false;
        } else {
            holder = i;
        }
    }
    plat::large_release(&order_block);
    return true;
}

// Whether the old entry k goes into the new archive: for add, one that is
// at or below no path given that is there now; for delete, one that no
// selector picks (matched notes the selectors that pick something).
bool old_entry_kept(const Tree& t, uint32_t k, const PathList& paths, const Given& g, bool* matched) {
    const qb::IndexEntry& e = t.old.index.entry(k);
    std::string_view path(reinterpret_cast<const char*>(e.path), e.path_bytes);
    if (t.mode == Mode::remove) {
        return !any_selects(t.args->operand + 1, static_cast<uint16_t>(t.args->count - 1), path, matched);
    }
    static char held[PATH_BYTES];
    old_path(e, held);
    for (uint32_t i = 0; i < paths.count; ++i) {
        if (*at<bool>(g.present, i) && at_or_below(held, g.path(i))) return false;
    }
    return true;
}

// Carries the old archive's entries that stay into the new one. False when
// a write failed.
bool keep_old_entries(Tree* t, const PathList& paths, const Given& g) {
    if (!t->old.has_index) return true;
    bool matched[MAX_OPERANDS] = {};
    for (uint32_t k = 0; k < t->old.index.entry_count; ++k) {
        if (old_entry_kept(*t, k, paths, g, matched) && !keep_old_entry(t, k)) return false;
    }
    for (uint16_t i = 1; t->mode == Mode::remove && i < t->args->count; ++i) {
        if (!matched[i - 1]) left_out(t, t->args->operand[i], "matches nothing in the archive");
    }
    return true;
}

// Builds the new archive under the lock. The exit code.
int build(Tree* t, const PathList& paths) {
    if (t->had_archive && !load_old(t)) return EXIT_PROBLEM;
    if (t->mode == Mode::remove && !t->old.has_index) return nothing_written(*t, "the archive holds no tree index");
    Given g;
    if (!settle_given(t, paths, &g)) {
        release_given(&g);
        return nothing_written(*t, "not enough memory for the paths given");
    }
    // Over an archive, nothing is written while the new one's bytes are the old one's.
    t->deferred = true;
    qb::find_own_files(t->target, &t->own);
    if (!t->old.f && !begin_writing(t)) {
        release_given(&g);
        return nothing_written(*t, write_failure(*t));
    }
    progress_begin(&t->progress, t->args->command, 0);
    bool written = t->mode == Mode::pack || keep_old_entries(t, paths, g);
    for (uint32_t i = 0; written && i < paths.count; ++i) {
        if (g.is_walked(i)) written = walk_given(t, paths.path(i), g.path(i));
    }
    if (written && t->mode != Mode::pack) written = keep_plain_members(t);
    progress_hide(&t->progress);
    release_given(&g);
    if (!written || t->rb.failed) {
        const char* why = write_failure(*t);
        qb::abandon_rebuild(&t->rb);
        return nothing_written(*t, why);
    }
    if (t->w.entry_count == 0 && t->extra_count == 0) {
        qb::abandon_rebuild(&t->rb);
        return nothing_written(*t, t->mode == Mode::remove ? "nothing would be left" : "nothing to store");
    }
    return complete(t);
}

// qbtool's lines: the paths on standard output (the progress line rubbed
// out first), the stops on standard error.
class ToolVoice final : public PackVoice {
public:
    ToolVoice(const char* command, Progress* progress) : command_(command), progress_(progress) {}

    void left_out(const char* shown, const char* why) override { said(shown, why); }
    void said(const char* shown, const char* text) override {
        progress_hide(progress_);
        plat::con_printf(plat::Stream::out, "%s: %s\n", shown, text);
    }
    void stopped(const char* text) override { complain(command_, "%s", text); }

private:
    const char* command_;
    Progress* progress_;
};

int run_tree(const Args& a, Mode mode) {
    PathList paths;
    if (mode != Mode::remove) {
        if (!gather_paths(a, &paths)) return EXIT_USAGE;
        if (paths.count == 0) {
            release_paths(&paths);
            complain(a.command, "no path to pack");
            return EXIT_USAGE;
        }
    }
    int code = pack_tree(a, mode, paths, nullptr);
    release_paths(&paths);
    return code;
}

}  // namespace

int pack_tree(const Args& a, PackMode mode, const PathList& paths, PackVoice* voice) {
    Tree tree;
    Tree* t = &tree;
    t->args = &a;
    t->mode = mode;
    ToolVoice lines(a.command, &t->progress);
    t->voice = voice ? voice : &lines;
    ToolReporter reporter;
    reporter.command = a.command;
    t->target.reporter = &reporter;
    if (!qb::set_archive_path(a.operand[0], &t->target.names) ||
        !qb::follow_archive_link(&t->target.names)) {
        stop_line(*t, "the archive name %s is longer than %d characters", a.operand[0], qb::MAX_PATH_CHARS);
        return EXIT_USAGE;
    }
    t->target.quiet = true;
    t->target.no_backup = a.no_backup;
    plat::FileLock* lock = nullptr;
    if (!lock_archive(a.command, t->target.names.path, plat::LockKind::exclusive, &lock)) return EXIT_PROBLEM;
    plat::FileStatus st;
    t->had_archive = plat::fs_status(t->target.names.path, &st);
    if (mode != Mode::pack && !t->had_archive) {
        plat::fs_unlock(lock);
        stop_line(*t, "cannot open %s: no such file", t->target.names.path);
        return EXIT_USAGE;
    }
    char stopped[plat::INTERRUPT_LINE_BYTES];
    plat::fmt_format(stopped, sizeof stopped, t->had_archive ? "qbtool %s: stopped; %s is as it was\n"
                                                             : "qbtool %s: stopped; no archive was made\n",
                     a.command, t->target.names.path);
    plat::interrupt_set_line(stopped);
    int code = build(t, paths);
    release_tree(t);
    plat::fs_unlock(lock);
    return code;
}

int run_pack(const Args& a, Workspace*) {
    if (!a.flat) return run_tree(a, Mode::pack);
    PathList paths;
    if (!gather_paths(a, &paths)) return EXIT_USAGE;
    int code = run_flat_pack(a, paths);
    release_paths(&paths);
    return code;
}

int run_add(const Args& a, Workspace*) { return run_tree(a, Mode::add); }

int run_delete(const Args& a, Workspace*) { return run_tree(a, Mode::remove); }

}  // namespace qbt
