// The quick update: files added and members replaced in the archive itself.
// The directory is held in memory; new and relocated member data goes where
// the member data ends, a stored member of unchanged length is overwritten
// where it lies, the old data of relocated members is cut out in one pass at
// the end, and the directory and trailer are written back after the data.
//
// A name's file is read (and compressed) before anything of the archive is
// changed for it, so that a file that cannot be stored leaves its member and
// record as they were; no record ever points at bytes not written for it.
#include "archive/quick_update.h"

#include <cstring>

#include "archive/commands.h"
#include "archive/directory.h"
#include "archive/own_files.h"
#include "archive/rebuild.h"
#include "codec/lz.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "platform/process.h"

namespace qb {
namespace {

constexpr uint16_t COMPRESS_MEMORY_KB = 16;
constexpr uint32_t LARGEST_MEMBER_BYTES = 65535;
// The interpreter's command line: 127 bytes of command tail, less "/c " and
// the closing carriage return.
constexpr uint16_t MAX_COMMAND_CHARS = 122;
constexpr uint32_t COPY_BLOCK_BYTES = plat::MAX_BLOCK_BYTES;

// Characters a path may hold to be put into a command line: those the
// interpreter takes as a plain part of a file name. Blanks, separators,
// redirection, pipes, "+" (copy's concatenation), "/" (a switch), wildcards,
// "%" and quotes are left out.
bool plain_path_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("\\:._-$~!#@(){}'`", c) != nullptr && c != '\0';
}

bool append(char* out, uint16_t cap, uint16_t* len, const char* text) {
    size_t n = std::strlen(text);
    if (*len + n + 1 > cap) return false;
    std::memcpy(out + *len, text, n + 1);
    *len = static_cast<uint16_t>(*len + n);
    return true;
}

bool plain_path(const char* p) {
    for (; *p; ++p) {
        if (!plain_path_char(*p)) return false;
    }
    return true;
}

// Copies the archive byte for byte to the backup name. False on any failure;
// a partial copy is then removed.
bool copy_directly(plat::File* archive, const char* bak) {
    uint32_t keep = 0;
    if (!plat::file_tell(archive, &keep) || !plat::file_seek_set(archive, 0)) return false;
    plat::File* out = plat::file_open(bak, plat::OpenMode::create, plat::open_no_follow);
    bool ok = out != nullptr;
    plat::Block buf;
    uint8_t small[COPY_BUFFER_BYTES];
    if (ok && !plat::mem_get(COPY_BLOCK_BYTES, &buf)) buf = plat::Block{};
    while (ok) {
        int32_t got = 0;
        if (!buf.bytes.null()) {
            got = plat::file_read_far(archive, buf.bytes, buf.size);
            if (got > 0) ok = plat::file_write_far(out, buf.bytes, static_cast<uint16_t>(got));
        } else {
            got = plat::file_read(archive, small, sizeof small);
            if (got > 0) ok = plat::file_write(out, small, static_cast<uint32_t>(got));
        }
        if (got < 0) ok = false;
        if (got <= 0) break;
    }
    plat::mem_release(&buf);
    if (out) {
        ok = plat::file_sync(out) && ok;
        ok = plat::file_close(out) && ok;
        if (!ok) plat::fs_remove(bak);
    }
    return plat::file_seek_set(archive, keep) && ok;
}

uint8_t compressed_type(uint16_t n) {
    uint16_t t = static_cast<uint16_t>(n / 256u);
    if (n == 0 || n % 256u != 0) ++t;
    return static_cast<uint8_t>(t);
}

}  // namespace

void quick_backup_name(const Session& s, char* out, uint16_t cap) {
    size_t dir_len = std::strlen(s.archive_dir);
    const char* file = s.archive_path + dir_len;
    const char* dot = std::strrchr(file, '.');
    size_t base_len = dot ? static_cast<size_t>(dot - file) : std::strlen(file);
    size_t n = dir_len + base_len;
    if (n + 5 > cap) n = cap - 5u;
    std::memcpy(out, s.archive_path, n);
    std::memcpy(out + n, ".bak", 5);
}

bool backup_command_line(const Session& s, char* out, uint16_t cap) {
    char bak[MAX_PATH_CHARS + 8];
    quick_backup_name(s, bak, sizeof bak);
    if (!plain_path(s.archive_path) || !plain_path(bak)) return false;
    uint16_t len = 0;
    out[0] = '\0';
    bool ok = append(out, cap, &len, "copy ") && append(out, cap, &len, s.archive_path) &&
              append(out, cap, &len, " ") && append(out, cap, &len, bak) && append(out, cap, &len, " > nul");
    return ok && len <= MAX_COMMAND_CHARS;
}

void backup_by_copy(const Session& s, plat::File* archive) {
    char bak[MAX_PATH_CHARS + 8];
    quick_backup_name(s, bak, sizeof bak);
    // An archive named like its backup is not copied onto itself.
    if (same_dos_name(bak, s.archive_path)) return;
    // Nor onto a backup name that leads to it (a second name, a link): the
    // copy would empty the archive. That name goes, and the copy is made new.
    bool clear = !plat::fs_same_file(bak, s.archive_path) || plat::fs_remove(bak);
    char line[MAX_COMMAND_CHARS + 8];
    if (clear && backup_command_line(s, line, sizeof line)) {
        int status = 0;
        if (plat::proc_run_command(line, &status) == plat::CommandResult::ran) return;
    }
    if (!clear || !copy_directly(archive, bak)) {
        plat::con_printf(plat::Stream::err, "\nWarning: the backup copy %s could not be made\n", bak);
    }
}

PrepareResult read_member_file(const char* name, uint16_t n, bool compress, PreparedMember* m) {
    *m = PreparedMember{};
    if (!plat::mem_get(n, &m->data)) {
        plat::con_puts(plat::Stream::out, "\n--- Error: insufficient memory :1");
        return PrepareResult::not_stored;
    }
    plat::File* f = plat::file_open(name, plat::OpenMode::read);
    bool read = f && plat::file_read_far(f, m->data.bytes, n) == static_cast<int32_t>(n);
    plat::file_close(f);
    if (!read) {
        release_member(m);
        return PrepareResult::not_stored;
    }
    m->size = n;
    m->type = TYPE_STORED;
    if (!compress) return PrepareResult::ok;

    uint32_t capacity = (static_cast<uint32_t>(n) + 4u) / 2u * 3u;
    if (capacity > LARGEST_MEMBER_BYTES || !plat::mem_get(capacity, &m->work)) {
        plat::con_puts(plat::Stream::out, "\n--- Error: insufficient memory :2");
        release_member(m);
        return PrepareResult::not_stored;
    }
    int32_t packed = lz_compress(m->data.bytes, n, m->work.bytes, static_cast<uint16_t>(capacity), COMPRESS_MEMORY_KB);
    if (packed < 0) {
        plat::con_puts(plat::Stream::out, " --- Error: insufficient memory :3");
        release_member(m);
        return PrepareResult::not_stored;
    }
    uint16_t count = static_cast<uint16_t>(packed);
    if (count < n) {
        m->size = count;
        m->type = compressed_type(n);
    } else {
        plat::mem_release(&m->work);
    }
    return PrepareResult::ok;
}

void release_member(PreparedMember* m) {
    plat::mem_release(&m->data);
    plat::mem_release(&m->work);
}

bool store_file(plat::File* archive, uint32_t offset, const PreparedMember& m, DirEntry* e) {
    plat::FarBytes bytes = m.work.bytes.null() ? m.data.bytes : m.work.bytes;
    // New members follow one another: no seek (which writes out the buffer)
    // when the archive already stands at the offset.
    uint32_t at = 0;
    bool there = plat::file_tell(archive, &at) && at == offset;
    if (!there && !plat::file_seek_set(archive, offset)) return false;
    if (!plat::file_write_far(archive, bytes, m.size)) return false;
    e->size = m.size;
    e->type = m.type;
    return true;
}

void cut_member_data(Cuts* cuts, uint32_t offset, uint16_t count) {
    if (count == 0) return;
    cuts->offset[cuts->count] = offset;
    cuts->size[cuts->count] = count;
    ++cuts->count;
}

void sort_cuts(Cuts* cuts) {
    // Insertion sort: at most MAX_CUTS cuts, usually noted in offset order.
    for (uint16_t i = 1; i < cuts->count; ++i) {
        uint32_t o = cuts->offset[i];
        uint16_t z = cuts->size[i];
        uint16_t j = i;
        for (; j > 0 && cuts->offset[j - 1] > o; --j) {
            cuts->offset[j] = cuts->offset[j - 1];
            cuts->size[j] = cuts->size[j - 1];
        }
        cuts->offset[j] = o;
        cuts->size[j] = z;
    }
    uint32_t sum = 0;
    for (uint16_t i = 0; i < cuts->count; ++i) {
        cuts->size_before[i] = sum;
        sum += cuts->size[i];
    }
}

uint32_t cut_before(const Cuts& cuts, uint32_t offset) {
    // The last cut that begins before offset.
    uint16_t lo = 0;
    uint16_t hi = cuts.count;
    while (lo < hi) {
        uint16_t mid = static_cast<uint16_t>((lo + hi) / 2u);
        if (cuts.offset[mid] < offset) {
            lo = static_cast<uint16_t>(mid + 1);
        } else {
            hi = mid;
        }
    }
    if (lo == 0) return 0;
    uint16_t k = static_cast<uint16_t>(lo - 1);
    uint32_t inside = offset - cuts.offset[k];
    return cuts.size_before[k] + (inside < cuts.size[k] ? inside : cuts.size[k]);
}

namespace {

// Moves n bytes at from down to to (to < from), front to back, so that no
// byte is overwritten before it was read.
bool move_down(plat::File* f, uint32_t from, uint32_t to, uint32_t n, plat::Block* buf) {
    uint8_t small[COPY_BUFFER_BYTES];
    while (n > 0) {
        uint32_t room = buf->bytes.null() ? sizeof small : buf->size;
        uint16_t chunk = static_cast<uint16_t>(n < room ? n : room);
        if (!plat::file_seek_set(f, from)) return false;
        int32_t got = buf->bytes.null() ? plat::file_read(f, small, chunk) : plat::file_read_far(f, buf->bytes, chunk);
        if (got != chunk || !plat::file_seek_set(f, to)) return false;
        bool written = buf->bytes.null() ? plat::file_write(f, small, chunk) : plat::file_write_far(f, buf->bytes, chunk);
        if (!written) return false;
        from += chunk;
        to += chunk;
        n -= chunk;
    }
    return true;
}

}  // namespace

bool close_gaps(plat::File* archive, Cuts* cuts, uint32_t* data_end) {
    sort_cuts(cuts);
    plat::Block buf;
    if (!plat::mem_get(COPY_BLOCK_BYTES, &buf)) buf = plat::Block{};
    bool ok = true;
    uint32_t shift = 0;
    for (uint16_t i = 0; i < cuts->count && ok; ++i) {
        uint32_t from = cuts->offset[i] + cuts->size[i];
        uint32_t until = i + 1u < cuts->count ? cuts->offset[i + 1] : *data_end;
        shift += cuts->size[i];
        if (until < from || from > *data_end) {
            ok = false;  // cuts that overlap or pass the member data: not ours to move
            break;
        }
        ok = move_down(archive, from, from - shift, until - from, &buf);
    }
    plat::mem_release(&buf);
    if (!ok) return false;
    *data_end -= shift;
    cuts->count = 0;
    return true;
}

namespace {

enum class Outcome : uint8_t {
    stored,      // the member holds the file's bytes now
    not_stored,  // nothing changed for this name
    stop,        // the table cannot grow: the directory is saved and the run ends
    write_failed,  // a write failed; the table is consistent with the file
    damaged,     // moving data failed part way; the table no longer describes the file
};

struct Run {
    const Session& s;
    plat::File* archive;
    Directory dir;
    uint32_t data_end = 0;  // where member data ends (gaps not yet closed included)
    Cuts* cuts;
    OwnFiles own;           // the archive's own files, never stored
};

// Lowers every record by the cuts before its data and closes the gaps.
bool apply_cuts(Run* run) {
    if (run->cuts->count == 0) return true;
    sort_cuts(run->cuts);
    for (uint16_t i = 0; i < run->dir.count; ++i) {
        uint32_t offset = record_offset(run->dir, i);
        uint32_t down = cut_before(*run->cuts, offset);
        if (down > 0) set_record_offset(&run->dir, i, offset - down);
    }
    return close_gaps(run->archive, run->cuts, &run->data_end);
}

// Adds the member for a name not in the table.
Outcome add_member(Run* run, const char* name, const char* member, uint16_t n) {
    std::optional<uint16_t> at = add_dir_entry(&run->dir, member, run->data_end, n);
    if (!at) {
        if (!run->s.quiet) {
            plat::con_printf(plat::Stream::err, "\nNot enough memory to add %s, use the slow update\n", name);
        }
        return Outcome::stop;
    }
    if (!run->s.quiet) plat::con_printf(plat::Stream::out, "\nAdding file %s", name);
    PreparedMember m;
    if (read_member_file(name, n, run->s.compress_members, &m) != PrepareResult::ok) {
        remove_dir_entry(&run->dir, *at);
        return Outcome::not_stored;
    }
    DirEntry e = get_dir_entry(run->dir, *at);
    bool written = store_file(run->archive, run->data_end, m, &e);
    release_member(&m);
    if (!written) {
        remove_dir_entry(&run->dir, *at);
        return Outcome::write_failed;
    }
    put_dir_entry(&run->dir, *at, e);
    run->data_end += e.size;
    return Outcome::stored;
}

// True when another record's data overlaps the data of record `at`: only a
// damaged archive has such records, and replacing either would leave the
// other pointing at bytes not written for it.
bool shares_data(const Directory& dir, uint16_t at) {
    uint32_t start = record_offset(dir, at);
    uint32_t end = start + record_size(dir, at);
    if (end == start) return false;
    for (uint16_t i = 0; i < dir.count; ++i) {
        uint32_t o_start = record_offset(dir, i);
        uint32_t o_end = o_start + record_size(dir, i);
        if (i != at && o_end > o_start && o_start < end && start < o_end) return true;
    }
    return false;
}

// Replaces the member of record `at` by the file's bytes: in place when a
// stored member keeps its length under -o, otherwise its old data is cut out
// and the new data written at the end of the member data.
Outcome replace_member(Run* run, const char* name, uint16_t at, uint16_t n) {
    if (!run->s.quiet) plat::con_printf(plat::Stream::out, "\nUpdating file %s", name);
    DirEntry e = get_dir_entry(run->dir, at);
    if (shares_data(run->dir, at)) {
        plat::con_printf(plat::Stream::out, "\n--- Error: the data of %s is shared with another member; not replaced",
                         e.name);
        return Outcome::not_stored;
    }
    PreparedMember m;
    if (read_member_file(name, n, run->s.compress_members, &m) != PrepareResult::ok) return Outcome::not_stored;

    if (e.size == n && !run->s.compress_members && e.type == TYPE_STORED) {
        bool written = store_file(run->archive, e.offset, m, &e);
        release_member(&m);
        if (written) return Outcome::stored;
        // The old bytes may be partly overwritten: the record goes.
        remove_dir_entry(&run->dir, at);
        return Outcome::write_failed;
    }
    cut_member_data(run->cuts, e.offset, e.size);
    e.offset = run->data_end;
    bool written = store_file(run->archive, run->data_end, m, &e);
    release_member(&m);
    if (!written) {
        // The old data is already cut: the record goes with it.
        remove_dir_entry(&run->dir, at);
        return Outcome::write_failed;
    }
    put_dir_entry(&run->dir, at, e);
    run->data_end += e.size;
    return Outcome::stored;
}

Outcome take_in(Run* run, uint16_t i) {
    const char* name = run->s.names->name(i);
    const char* member = run->s.names->part[i];
    plat::FileKey key;
    if (plat::fs_key(name, &key) && skip_own_file(run->s, run->own, key, name)) return Outcome::not_stored;
    plat::FileStatus st;
    if (!plat::fs_status(name, &st)) {
        if (!run->s.quiet) plat::con_printf(plat::Stream::err, "\nFile %s is not found\n", name);
        return Outcome::not_stored;
    }
    if (st.size_bytes > LARGEST_MEMBER_BYTES) {
        plat::con_printf(plat::Stream::out, "\n--- Error: %s is 65,536 bytes or more and was not stored", name);
        return Outcome::not_stored;
    }
    uint16_t n = static_cast<uint16_t>(st.size_bytes);
    std::optional<uint16_t> at;
    if (run->dir.count > 0) at = find_dir_entry(run->dir, member);
    return at ? replace_member(run, name, *at, n) : add_member(run, name, member, n);
}

}  // namespace

int quick_update(const Session& s, plat::File* archive) {
    static Cuts cuts;  // kept out of the stack: 3 KB
    cuts.count = 0;
    Run run{s, archive, Directory{}, 0, &cuts, OwnFiles{}};
    if (!archive) {
        // Read and write: a second name for the same member reads back what
        // the first one wrote when it moves the data after it.
        run.archive = plat::file_open(s.archive_path, plat::OpenMode::create_update, plat::open_no_follow);
        if (!run.archive) {
            if (!s.quiet) plat::con_printf(plat::Stream::err, "\nUnable to open %s\n", s.archive_path);
            return 8;
        }
    } else {
        uint32_t distance = 0;
        uint32_t length = 0;
        if (!load_directory(archive, s.tail_fill, &run.dir, &distance) || !plat::file_length(archive, &length)) {
            if (!s.quiet) {
                plat::con_puts(plat::Stream::err,
                               "\nNot enough memory to read archive directory, use the slow update\n");
            }
            release_directory(&run.dir);
            plat::file_close(archive);
            return 8;
        }
        run.data_end = length - distance;
        // Data is moved by the records' offsets: a record that points past
        // the member data would have other bytes moved over the directory.
        for (uint16_t i = 0; i < run.dir.count; ++i) {
            DirEntry e = get_dir_entry(run.dir, i);
            if (e.offset > run.data_end || e.size > run.data_end - e.offset) {
                plat::con_printf(plat::Stream::err,
                                 "\nError: a member lies outside the archive; %s was left as it was\n",
                                 s.archive_path);
                release_directory(&run.dir);
                plat::file_close(archive);
                return 8;
            }
        }
        if (!s.no_backup) backup_by_copy(s, archive);
    }

    // The backup is made and the archive open: its own files stay as they
    // are until the last name is taken in.
    find_own_files(s, &run.own);
    uint16_t taken_in = 0;
    Outcome last = Outcome::not_stored;
    for (uint16_t i = 0; i < s.names->count; ++i) {
        last = take_in(&run, i);
        if (last == Outcome::stored) ++taken_in;
        if (last == Outcome::stop || last == Outcome::write_failed || last == Outcome::damaged) break;
    }

    int result = taken_in > 0 && last != Outcome::stop ? 0 : 8;
    if (last != Outcome::damaged && !apply_cuts(&run)) last = Outcome::damaged;
    if (last == Outcome::damaged) {
        plat::con_printf(plat::Stream::err, "\nError: moving data within %s failed; the archive is damaged\n",
                         s.archive_path);
        result = 8;
    } else {
        bool saved = save_directory(run.archive, run.dir, run.data_end);
        if (!saved || last == Outcome::write_failed) {
            plat::con_printf(plat::Stream::err, "\nError: a write to %s failed\n", s.archive_path);
            result = 8;
        }
    }
    release_directory(&run.dir);
    if (!plat::file_close(run.archive)) result = 8;
    return result;
}

}  // namespace qb
