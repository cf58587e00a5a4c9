// Reading an archive through quilbox.h: open by name or descriptor, the
// entries of its tree index (or its members), reads of one file whole or
// piece by piece, and the check of every byte. The tree's files are read
// through qbtool's own reader of them (read_file), so that every check a
// qbtool run makes, a call makes too.
#include <cstring>

#include "archive/format/member.h"
#include "members.h"
#include "platform/checksum.h"
#include "platform/descriptor.h"
#include "platform/filesys.h"
#include "platform/format.h"
#include "reader.h"

namespace qbc {
namespace {

using qbt::FileVerdict;

// The records of an archive with no tree shown: those of its directory, or
// of the old layout's headers (each stored), through the member iterator
// qbtool's list, test and extract read, in archive order.
bool read_members(quilbox_reader* r) {
    if (r->arc.layout == qb::Layout::current) {
        return qb::read_all_records(r->arc.file, r->arc.tail_fill, &r->records, &r->record_count);
    }
    qbt::Members members;
    if (!qbt::open_members(&r->arc, &members)) return false;
    qb::DirEntry e;
    qbt::MemberStep step;
    while ((step = qbt::next_member(&members, &e)) == qbt::MemberStep::member) {
        if (!plat::large_append(&r->records, &e, sizeof e)) return false;
    }
    r->record_count = static_cast<uint32_t>(r->records.size / sizeof(qb::DirEntry));
    return step == qbt::MemberStep::end;
}

// The records of the members the tree does not hold, index members apart.
bool collect_outside(quilbox_reader* r) {
    for (uint32_t k = 0; k < r->tree.record_count; ++k) {
        if (r->tree.matching.member_for(k) != qb::NO_RECORD) continue;
        if (!plat::large_append(&r->outside, &k, sizeof k)) return false;
    }
    r->outside_count = static_cast<uint32_t>(r->outside.size / sizeof(uint32_t));
    return true;
}

// After the file is open: the layout, the tree or the members. Closes the
// archive on failure, whose status it returns.
int load(quilbox_reader* r, const char* shown, unsigned flags) {
    qbt::OpenArchive* a = &r->arc;
    a->layout = qb::detect_layout(a->file, &a->tail_fill);
    if (a->layout == qb::Layout::not_archive || !plat::file_length(a->file, &a->length)) {
        plat::FileError err = plat::file_error(a->file);
        quilbox_reader_close(r);
        if (err != plat::FileError::none) return fail(&r->failure, QUILBOX_SYSTEM, shown, "it cannot be read", err);
        return fail(&r->failure, QUILBOX_NOT_ARCHIVE, shown, "not an archive");
    }
    r->open = true;
    qbt::TreeLoad loaded = qbt::TreeLoad::none;
    qbt::TreeFault fault;
    if (!(flags & QUILBOX_OPEN_MEMBERS)) loaded = qbt::load_tree(a, &r->tree, &fault);
    if (loaded == qbt::TreeLoad::loaded) {
        r->has_tree = true;
        if (collect_outside(r)) return succeed(&r->failure);
        quilbox_reader_close(r);
        return fail(&r->failure, QUILBOX_NO_MEMORY, shown, "not enough memory for the list of its members");
    }
    if (loaded == qbt::TreeLoad::refused) {
        quilbox_reader_close(r);
        if (fault.no_memory) {
            return fail(&r->failure, QUILBOX_NO_MEMORY, shown,
                        "not enough memory to match its tree index to its members");
        }
        if (fault.directory_unread) return fail(&r->failure, QUILBOX_DAMAGED, shown, "its directory cannot be read");
        char why[160];
        plat::fmt_format(why, sizeof why, "its tree index is refused: %s", qb::index_error_text(fault.index));
        return fail(&r->failure, QUILBOX_DAMAGED, shown, why);
    }
    if (read_members(r)) return succeed(&r->failure);
    bool memory = r->records.capacity != 0 && plat::file_error(a->file) == plat::FileError::none;
    quilbox_reader_close(r);
    return fail(&r->failure, memory ? QUILBOX_NO_MEMORY : QUILBOX_DAMAGED, shown, "its directory cannot be read");
}

// Copies n bytes of a path or target from the index into out, terminated.
size_t copy_terminated(std::string_view text, char* out) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return text.size();
}

void fill_index_entry(quilbox_reader* r, uint32_t i, quilbox_entry* out) {
    const qbt::Tree& t = r->tree;
    const qb::IndexEntry e = t.index.entry(i);
    out->path = r->path;
    out->path_bytes = copy_terminated(qbt::entry_path(e), r->path);
    out->target = r->target;
    out->target_bytes = copy_terminated(qbt::entry_target(e), r->target);
    out->kind = static_cast<int>(e.kind);
    out->length = e.length;
    out->stored_size = qbt::entry_stored(t, e);
    out->method = QUILBOX_STORED;
    for (uint32_t k = 0; k < e.members; ++k) {
        if (t.index.member(static_cast<uint16_t>(e.first_member + k)).type != qb::TYPE_STORED) {
            out->method = QUILBOX_COMPRESSED;
        }
    }
    out->mtime_s = e.mtime_s;
    out->mtime_ns = e.mtime_ns;
    out->mode = e.mode;
    out->crc32 = e.crc;
    out->fields = QUILBOX_HAS_LENGTH | QUILBOX_HAS_TIME | QUILBOX_HAS_MODE | QUILBOX_HAS_CRC;
    if (e.problem != qb::EntryProblem::none) {
        out->problem = QUILBOX_DAMAGED;
        out->problem_text = qb::entry_problem_text(e.problem);
    } else if (!qb::entry_is_whole(t.matching, e)) {
        out->problem = QUILBOX_DAMAGED;
        out->problem_text = "its members are gone from the archive";
    }
}

void fill_member_entry(quilbox_reader* r, size_t i, quilbox_entry* out) {
    const qb::DirEntry& d = member_record(*r, i);
    out->path = r->path;
    out->path_bytes = std::strlen(d.name);
    std::memcpy(r->path, d.name, out->path_bytes + 1);
    out->target = r->target;
    r->target[0] = '\0';
    out->kind = QUILBOX_FILE;
    out->stored_size = d.size;
    out->method = d.type == qb::TYPE_STORED ? QUILBOX_STORED : QUILBOX_COMPRESSED;
    if (d.type == qb::TYPE_STORED && qb::lies_within(d, r->arc.length)) {
        out->length = d.size;
        out->fields = QUILBOX_HAS_LENGTH;
        return;
    }
    plat::Block bytes;
    uint16_t length = 0;
    qb::MemberRead got = qb::read_member(r->arc.file, r->arc.length, d, &bytes, &length);
    plat::mem_release(&bytes);
    const char* why = "";
    out->problem = member_status(got, &why);
    if (out->problem == QUILBOX_OK) {
        out->length = length;
        out->fields = QUILBOX_HAS_LENGTH;
    } else {
        out->problem_text = why;
    }
}

// The reader's failure for entry i and why; returns status.
int fail_entry(quilbox_reader* r, size_t i, int status, const char* why) {
    char shown[qbt::SHOWN_PATH_CHARS];
    plat::FileError err = status == QUILBOX_SYSTEM ? plat::file_error(r->arc.file) : plat::FileError::none;
    return fail(&r->failure, status, shown_path_of(*r, i, shown), why, err);
}

// The status of a tree file's verdict.
int verdict_status(FileVerdict v) {
    switch (v) {
    case FileVerdict::whole: return QUILBOX_OK;
    case FileVerdict::unreadable: return QUILBOX_DAMAGED;
    case FileVerdict::no_memory: return QUILBOX_NO_MEMORY;
    case FileVerdict::stopped: return QUILBOX_STOPPED;
    case FileVerdict::damaged:
    case FileVerdict::wrong_length:
    case FileVerdict::wrong_crc: break;
    }
    return QUILBOX_DAMAGED;
}

// What a verdict other than whole says of a file.
const char* verdict_why(FileVerdict v) {
    return v == FileVerdict::stopped ? "the caller stopped the read" : qbt::verdict_text(v);
}

// Hands a file's pieces to a caller's sink.
class SinkVisitor final : public qbt::FileVisitor {
public:
    SinkVisitor(quilbox_sink sink, void* context) : sink_(sink), context_(context) {}
    bool wants(uint32_t) override { return true; }
    bool begin(uint32_t) override { return true; }
    bool piece(uint32_t, const plat::Block& bytes, uint16_t length) override {
        return length == 0 || sink_(context_, bytes.bytes.host_ptr(), length) == 0;
    }
    void end(uint32_t, FileVerdict) override {}

private:
    quilbox_sink sink_;
    void* context_;
};

// A sink that copies into a buffer known to hold the whole file.
int copy_into(void* buffer, const void* bytes, size_t n) {
    uint8_t** at = static_cast<uint8_t**>(buffer);
    std::memcpy(*at, bytes, n);
    *at += n;
    return 0;
}

// Checks entry i of the reader's entries: ok, or its status after its
// failure was recorded.
int entry_ready(quilbox_reader* r, size_t i, quilbox_entry* e) {
    if (i >= entry_count(*r)) return fail(&r->failure, QUILBOX_INVALID, nullptr, "no entry of that number");
    *e = quilbox_entry{};
    if (is_index_entry(*r, i)) {
        fill_index_entry(r, static_cast<uint32_t>(i), e);
        if (e->problem != QUILBOX_OK) return fail_entry(r, i, e->problem, e->problem_text);
        if (e->kind != QUILBOX_FILE) return fail_entry(r, i, QUILBOX_NOT_A_FILE, "a folder or a link, not a file");
    }
    return QUILBOX_OK;
}

// Reads file entry i (found ready) through sink.
int read_through(quilbox_reader* r, size_t i, quilbox_sink sink, void* context) {
    if (is_index_entry(*r, i)) {
        SinkVisitor v(sink, context);
        FileVerdict verdict = qbt::read_file(&r->arc, r->tree, static_cast<uint32_t>(i), &v);
        if (verdict == FileVerdict::whole) return succeed(&r->failure);
        return fail_entry(r, i, verdict_status(verdict), verdict_why(verdict));
    }
    plat::Block bytes;
    uint16_t length = 0;
    qb::MemberRead got = qb::read_member(r->arc.file, r->arc.length, member_record(*r, i), &bytes, &length);
    const char* why = "";
    int status = member_status(got, &why);
    if (status == QUILBOX_OK && length > 0 && sink(context, bytes.bytes.host_ptr(), length) != 0) {
        status = QUILBOX_STOPPED;
        why = "the caller stopped the read";
    }
    plat::mem_release(&bytes);
    return status == QUILBOX_OK ? succeed(&r->failure) : fail_entry(r, i, status, why);
}

// A sink that takes the bytes and keeps none: the test's.
int discard(void*, const void*, size_t) { return 0; }

// Checks every byte of entry i: ok, or its status after its failure was
// recorded.
int test_entry(quilbox_reader* r, size_t i) {
    if (!is_index_entry(*r, i)) {
        plat::Block bytes;
        uint16_t length = 0;
        qb::MemberRead got = qb::read_member(r->arc.file, r->arc.length, member_record(*r, i), &bytes, &length);
        plat::mem_release(&bytes);
        const char* why = "";
        int status = member_status(got, &why);
        return status == QUILBOX_OK ? status : fail_entry(r, i, status, why);
    }
    quilbox_entry e{};
    fill_index_entry(r, static_cast<uint32_t>(i), &e);
    if (e.problem != QUILBOX_OK) return fail_entry(r, i, e.problem, e.problem_text);
    if (e.kind != QUILBOX_FILE) return QUILBOX_OK;
    const qb::IndexEntry entry = r->tree.index.entry(static_cast<uint32_t>(i));
    uint16_t member = 0;
    bool read = false;
    if (!qbt::stored_blocks_match(&r->arc, r->tree, entry, &member, &read)) {
        char name[qbt::SHOWN_NAME_CHARS];
        char why[qbt::SHOWN_NAME_CHARS + 80];
        plat::fmt_format(why, sizeof why, qbt::stored_block_text(read),
                         qbt::shown_name(r->tree.index.member(member).name, name));
        return fail_entry(r, i, QUILBOX_DAMAGED, why);
    }
    SinkVisitor v(discard, nullptr);
    FileVerdict verdict = qbt::read_file(&r->arc, r->tree, static_cast<uint32_t>(i), &v);
    return verdict == FileVerdict::whole ? QUILBOX_OK : fail_entry(r, i, verdict_status(verdict), verdict_why(verdict));
}

}  // namespace

int member_status(qb::MemberRead got, const char** why) {
    switch (got) {
    case qb::MemberRead::ok: *why = ""; return QUILBOX_OK;
    case qb::MemberRead::outside: *why = "its data lies outside the archive"; return QUILBOX_DAMAGED;
    case qb::MemberRead::read_failed: *why = "its data cannot be read"; return QUILBOX_SYSTEM;
    case qb::MemberRead::no_memory:
    case qb::MemberRead::no_room: *why = "not enough memory to expand it"; return QUILBOX_NO_MEMORY;
    case qb::MemberRead::damaged:
    case qb::MemberRead::ended_early: break;
    }
    *why = "its compressed data is damaged";
    return QUILBOX_DAMAGED;
}

size_t entry_count(const quilbox_reader& r) {
    if (!r.open) return 0;
    return r.has_tree ? size_t{r.tree.index.entry_count} + r.outside_count : r.record_count;
}

const qb::DirEntry& member_record(const quilbox_reader& r, size_t i) {
    if (!r.has_tree) return reinterpret_cast<const qb::DirEntry*>(r.records.bytes)[i];
    uint32_t k = reinterpret_cast<const uint32_t*>(r.outside.bytes)[i - r.tree.index.entry_count];
    return r.tree.record(k);
}

const char* shown_path_of(const quilbox_reader& r, size_t i, char out[qbt::SHOWN_PATH_CHARS]) {
    if (is_index_entry(r, i)) return qbt::shown_entry(r.tree.index.entry(static_cast<uint32_t>(i)), out);
    return qbt::shown_name(member_record(r, i).name, out);
}

}  // namespace qbc

using qbc::fail;
using qbc::succeed;

namespace {

// FNV-1a over a path's bytes, for the table of paths.
uint32_t path_hash(const char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t k = 0; k < n; ++k) h = (h ^ static_cast<uint8_t>(p[k])) * 16777619u;
    return h;
}

// Entry i's path, as a view of the index's stream or of its record's name.
std::string_view path_of(const quilbox_reader& r, size_t i) {
    if (qbc::is_index_entry(r, i)) return qbt::entry_path(r.tree.index.entry(static_cast<uint32_t>(i)));
    const char* name = qbc::member_record(r, i).name;
    return {name, std::strlen(name)};
}

// Makes the table of paths: every entry by its path's hash, the first of
// a path kept (a later one of the same path, which the index refuses, is
// never found by it). False when memory runs out.
bool make_lookup(quilbox_reader* r) {
    size_t n = qbc::entry_count(*r);
    size_t slots = 2;
    while (slots < 2 * n) slots *= 2;
    if (!plat::large_resize(&r->lookup, slots * sizeof(uint32_t))) return false;
    r->lookup_mask = static_cast<uint32_t>(slots - 1);
    uint32_t* table = reinterpret_cast<uint32_t*>(r->lookup.bytes);
    for (size_t i = 0; i < n; ++i) {
        std::string_view p = path_of(*r, i);
        uint32_t s = path_hash(p.data(), p.size()) & r->lookup_mask;
        bool taken = false;
        for (; table[s] != 0; s = (s + 1) & r->lookup_mask) {
            if (path_of(*r, table[s] - 1) == p) taken = true;
        }
        if (!taken) table[s] = static_cast<uint32_t>(i + 1);
    }
    return true;
}

}  // namespace

extern "C" {

quilbox_reader* quilbox_reader_new(void) { return qbc::make_handle<quilbox_reader>(); }

void quilbox_reader_free(quilbox_reader* r) {
    if (!r) return;
    quilbox_reader_close(r);
    qbc::free_handle(r);
}

int quilbox_reader_open(quilbox_reader* r, const char* path, unsigned flags) {
    if (!r || !path) return QUILBOX_INVALID;
    quilbox_reader_close(r);
    char shown[qbt::SHOWN_PATH_CHARS];
    qbt::shown_path(path, shown, sizeof shown);
    // The file is opened by its name as spelt before it is locked: a name
    // that leads nowhere is never looked for in another case, which reads
    // the file layer's one shared listing of a folder. A lock found on
    // another file (one put in the name's place in between) has the name
    // opened again under it.
    plat::FileError err = plat::FileError::none;
    r->arc.file = plat::file_open(path, plat::OpenMode::read, plat::open_as_spelt, &err);
    if (!r->arc.file) return fail(&r->failure, qbc::status_of(err), shown, qbc::file_error_text(err), err);
    plat::FileError locked = plat::fs_lock(path, plat::LockKind::shared, &r->arc.lock);
    if (locked == plat::FileError::no_memory) {
        quilbox_reader_close(r);
        return fail(&r->failure, QUILBOX_NO_MEMORY, shown, qbc::file_error_text(locked), locked);
    }
    if (locked != plat::FileError::none) {
        quilbox_reader_close(r);
        return fail(&r->failure, QUILBOX_SYSTEM, shown, "it cannot be locked against runs that change it",
                    plat::FileError::locked);
    }
    if (!plat::fs_lock_is_on(r->arc.lock, r->arc.file)) {
        plat::file_close(r->arc.file);
        r->arc.file = plat::file_open(path, plat::OpenMode::read, plat::open_as_spelt, &err);
        if (!r->arc.file) {
            quilbox_reader_close(r);
            return fail(&r->failure, qbc::status_of(err), shown, qbc::file_error_text(err), err);
        }
    }
    return qbc::load(r, shown, flags);
}

int quilbox_reader_open_fd(quilbox_reader* r, int fd, unsigned flags) {
    if (!r) return QUILBOX_INVALID;
    quilbox_reader_close(r);
    plat::FileError err = plat::FileError::none;
    r->arc.file = plat::file_open_descriptor(fd, &err);
    if (!r->arc.file) return fail(&r->failure, qbc::status_of(err), "the descriptor", qbc::file_error_text(err), err);
    return qbc::load(r, "the descriptor's file", flags);
}

void quilbox_reader_close(quilbox_reader* r) {
    if (!r) return;
    if (r->has_tree) qbt::close_tree(&r->tree);
    r->tree = qbt::Tree{};
    r->has_tree = false;
    plat::large_release(&r->records);
    plat::large_release(&r->outside);
    plat::large_release(&r->lookup);
    r->record_count = r->outside_count = r->lookup_mask = 0;
    qbt::close_archive(&r->arc);
    r->arc = qbt::OpenArchive{};
    r->open = false;
}

int quilbox_reader_has_index(const quilbox_reader* r) { return r && r->has_tree ? 1 : 0; }

int quilbox_reader_count(const quilbox_reader* r, size_t* count) {
    if (!r || !count) return QUILBOX_INVALID;
    *count = qbc::entry_count(*r);
    return QUILBOX_OK;
}

int quilbox_reader_entry(quilbox_reader* r, size_t i, quilbox_entry* e) {
    if (!r || !e) return QUILBOX_INVALID;
    if (i >= qbc::entry_count(*r)) return fail(&r->failure, QUILBOX_INVALID, nullptr, "no entry of that number");
    *e = quilbox_entry{};
    if (qbc::is_index_entry(*r, i)) {
        qbc::fill_index_entry(r, static_cast<uint32_t>(i), e);
    } else {
        qbc::fill_member_entry(r, i, e);
    }
    return succeed(&r->failure);
}

int quilbox_reader_find(quilbox_reader* r, const char* path, size_t* i) {
    if (!r || !path || !i) return QUILBOX_INVALID;
    if (!r->open) return fail(&r->failure, QUILBOX_INVALID, nullptr, "the reader holds no archive");
    if (!r->lookup.bytes && !make_lookup(r)) {
        return fail(&r->failure, QUILBOX_NO_MEMORY, nullptr, "not enough memory for the table of paths");
    }
    size_t n = std::strlen(path);
    const uint32_t* table = reinterpret_cast<const uint32_t*>(r->lookup.bytes);
    for (uint32_t s = path_hash(path, n) & r->lookup_mask; table[s] != 0; s = (s + 1) & r->lookup_mask) {
        if (path_of(*r, table[s] - 1) == std::string_view(path, n)) {
            *i = table[s] - 1;
            return succeed(&r->failure);
        }
    }
    char shown[qbt::SHOWN_PATH_CHARS];
    return fail(&r->failure, QUILBOX_NOT_FOUND, qbt::shown_path(path, shown, sizeof shown),
                "no such entry in the archive", plat::FileError::not_found);
}

int quilbox_reader_read(quilbox_reader* r, size_t i, void* buf, size_t capacity, size_t* length) {
    if (!r || !length || (!buf && capacity > 0)) return QUILBOX_INVALID;
    quilbox_entry e;
    int status = qbc::entry_ready(r, i, &e);
    if (status != QUILBOX_OK) return status;
    if (qbc::is_index_entry(*r, i)) {
        *length = e.length;
        if (e.length > capacity) return qbc::fail_entry(r, i, QUILBOX_TOO_SMALL, "the buffer is too small for it");
        uint8_t* at = static_cast<uint8_t*>(buf);
        return qbc::read_through(r, i, qbc::copy_into, &at);
    }
    // A member's length is known once it is expanded: it is read whole,
    // then copied when it fits.
    plat::Block bytes;
    uint16_t n = 0;
    qb::MemberRead got = qb::read_member(r->arc.file, r->arc.length, qbc::member_record(*r, i), &bytes, &n);
    const char* why = "";
    status = qbc::member_status(got, &why);
    if (status != QUILBOX_OK) return qbc::fail_entry(r, i, status, why);
    *length = n;
    if (n > capacity) {
        status = qbc::fail_entry(r, i, QUILBOX_TOO_SMALL, "the buffer is too small for it");
    } else {
        if (n > 0) std::memcpy(buf, bytes.bytes.host_ptr(), n);
        status = succeed(&r->failure);
    }
    plat::mem_release(&bytes);
    return status;
}

int quilbox_reader_read_to(quilbox_reader* r, size_t i, quilbox_sink sink, void* context) {
    if (!r || !sink) return QUILBOX_INVALID;
    quilbox_entry e;
    int status = qbc::entry_ready(r, i, &e);
    return status == QUILBOX_OK ? qbc::read_through(r, i, sink, context) : status;
}

int quilbox_reader_test(quilbox_reader* r, size_t* bad) {
    if (!r) return QUILBOX_INVALID;
    if (!r->open) return fail(&r->failure, QUILBOX_INVALID, nullptr, "the reader holds no archive");
    size_t n = qbc::entry_count(*r);
    for (size_t i = 0; i < n; ++i) {
        int status = qbc::test_entry(r, i);
        if (status == QUILBOX_OK) continue;
        if (bad) *bad = i;
        return status;
    }
    return succeed(&r->failure);
}

const char* quilbox_reader_message(const quilbox_reader* r) { return r ? r->failure.message : ""; }

int quilbox_reader_errno(const quilbox_reader* r) { return r ? r->failure.error_number : 0; }

}  // extern "C"
