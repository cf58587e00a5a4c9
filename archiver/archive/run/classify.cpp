// classify_file of classify.h.
#include "archive/run/classify.h"

#include "archive/format/archive.h"
#include "archive/run/member_packer.h"
#include "archive/run/name_list.h"
#include "platform/filesys.h"
#include "platform/memory.h"

namespace qb {

FileVerdict length_verdict(uint32_t length, bool compress) {
    if (length > MAX_MEMBER_BYTES) return FileVerdict::too_large;
    if (length > plat::MAX_BLOCK_BYTES) return FileVerdict::no_block;
    if (!compress) return FileVerdict::store_as_is;
    if (length == 0) return FileVerdict::empty;
    if (compression_capacity(length) < length) return FileVerdict::no_compress;
    return FileVerdict::store_compressed;
}

bool reaches_packer(FileVerdict v) {
    switch (v) {
    case FileVerdict::store_compressed:
    case FileVerdict::store_as_is:
    case FileVerdict::empty:
    case FileVerdict::no_compress:
    case FileVerdict::no_block: return true;
    case FileVerdict::too_large:
    case FileVerdict::own_file:
    case FileVerdict::not_found:
    case FileVerdict::not_regular:
    case FileVerdict::unreadable:
    case FileVerdict::folder_changed: break;
    }
    return false;
}

bool refuse_file(const Session& s, const FileCheck& c, const char* name, const RefusalEvents& words) {
    if (reaches_packer(c.verdict)) return false;
    Event e = words.too_large;
    switch (c.verdict) {
    case FileVerdict::own_file: report_own_file(s, name, c.own_kind); return true;
    case FileVerdict::not_found: e = words.not_found; break;
    case FileVerdict::not_regular: e = words.not_regular; break;
    case FileVerdict::unreadable: e = words.unreadable; break;
    case FileVerdict::folder_changed: e = words.folder_changed; break;
    default: break;
    }
    report(s.reporter, e, name);
    return true;
}

namespace {

// The name as spelt on the disk (fs_spelling) in *buf, or the name itself
// where that does not fit; *folder, the folder it was found in.
const char* on_disk(const char* name, char (&buf)[MAX_LINE_CHARS + 1], plat::FileKey* folder) {
    if (plat::fs_spelling(name, buf, sizeof buf, folder)) return buf;
    *folder = plat::FileKey{};
    return name;
}

// classify_file's one look at the file, by its name as spelt on the disk.
FileCheck classify_once(const Session& s, const OwnFiles& own, const char* name, Measure measure) {
    FileCheck c;
    char buf[MAX_LINE_CHARS + 1];
    plat::FileKey folder;
    const char* spelt = on_disk(name, buf, &folder);
    plat::FileError err = plat::FileError::none;
    if (measure == Measure::content) c.f = plat::file_open_found(spelt, folder, plat::open_default, &err);
    // The open file's own key where the system gives it, else the name's.
    plat::FileKey key;
    bool keyed = (c.f && plat::file_key(c.f, &key)) || plat::fs_key(spelt, &key);
    if (keyed) c.own_kind = own_file_kind(s, own, key, spelt);
    if (c.own_kind >= 0) {
        c.verdict = FileVerdict::own_file;
    } else if (measure == Measure::whole) {
        plat::FileStatus st;
        if (plat::fs_status(spelt, &st) && st.is_other) {
            c.verdict = FileVerdict::not_regular;
        } else if (st.exists) {
            c.length = st.size_bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(st.size_bytes);
            c.verdict = length_verdict(c.length, s.compress_members);
        }
    } else if (c.f) {
        c.verdict =
            content_length(c.f, &c.length) ? length_verdict(c.length, s.compress_members) : FileVerdict::unreadable;
    } else if (err == plat::FileError::not_regular) {
        c.verdict = FileVerdict::not_regular;
    } else if (err == plat::FileError::changed) {
        c.verdict = FileVerdict::folder_changed;
    }
    if (!reaches_packer(c.verdict)) {
        plat::file_close(c.f);
        c.f = nullptr;
    }
    return c;
}

}  // namespace

plat::File* open_as_on_disk(const char* name, plat::FileError* err) {
    char buf[MAX_LINE_CHARS + 1];
    plat::FileKey folder;
    const char* spelt = on_disk(name, buf, &folder);
    return plat::file_open_found(spelt, folder, plat::open_default, err);
}

FileCheck classify_file(const Session& s, const OwnFiles& own, const char* name, Measure measure) {
    FileCheck c = classify_once(s, own, name, measure);
    // A file made, or renamed to another case, since its folder was listed
    // is found at its turn: the name is looked up once more, the folder read
    // afresh, before it is said to be missing.
    if (c.verdict == FileVerdict::not_found) {
        plat::fs_look_again();
        c = classify_once(s, own, name, measure);
    }
    return c;
}

bool measure_open(plat::File* f, Measure measure, uint32_t* length) {
    if (measure == Measure::content) return content_length(f, length);
    return plat::file_length(f, length) && plat::file_seek_set(f, 0);
}

FileCheck classify_ahead(const Session& s, const OwnFiles& own, const char* spelt, const plat::FileKey& folder,
                         Measure measure) {
    FileCheck c;
    plat::File* f = plat::file_open_found(spelt, folder, plat::open_as_spelt);
    plat::FileKey key;
    uint32_t length = 0;
    bool measured = f && plat::file_key(f, &key) && !may_be_own(own, key) && measure_open(f, measure, &length);
    if (measured) {
        c.length = length;
        c.verdict = length_verdict(length, s.compress_members);
    }
    if (measured && reaches_packer(c.verdict)) {
        c.f = f;
    } else {
        plat::file_close(f);
    }
    return c;
}

PackResult read_version(plat::File* f, Measure measure, uint32_t* length, PackedMember* m) {
    // A length a member cannot hold is that of a later version than the one
    // the caller judged.
    if (*length > MAX_MEMBER_BYTES) return PackResult::changed;
    for (int reads = 1;; ++reads) {
        PackResult r = read_member(f, static_cast<uint16_t>(*length), m);
        if (r == PackResult::no_memory) return r;
        // A read that came short may have met a file cut meanwhile: the look
        // tells that too.
        plat::FileVersion v = plat::file_recheck(f);
        if (v == plat::FileVersion::same) return r;
        if (r == PackResult::ok) release_member(m);
        if (v == plat::FileVersion::unknown) return PackResult::unreadable;
        if (reads == 2) return PackResult::changed;
        uint32_t again = 0;
        if (!measure_open(f, measure, &again)) return PackResult::unreadable;
        if (again > MAX_MEMBER_BYTES) return PackResult::changed;
        *length = again;
    }
}

}  // namespace qb
