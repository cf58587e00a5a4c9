// classify_file of classify.h.
#include "archive/classify.h"

#include "archive/archive.h"
#include "archive/member_packer.h"
#include "platform/filesys.h"
#include "platform/memory.h"

namespace qb {

// The order of the tests decides the verdict: the size limits come first, so they hold whether or
// not members are compressed. A zero length gives store_as_is without compression and empty only
// with it.
FileVerdict length_verdict(uint32_t length, bool compress) {
    if (length > MAX_MEMBER_BYTES) return FileVerdict::too_large;
    if (length > plat::MAX_BLOCK_BYTES) return FileVerdict::no_block;
    if (!compress) return FileVerdict::store_as_is;
    if (length == 0) return FileVerdict::empty;
    if (compression_capacity(length) < length) return FileVerdict::no_compress;
    return FileVerdict::store_compressed;
}

namespace {

FileCheck classify_once(const Session& s, const OwnFiles& own, const char* name, Measure measure) {
    FileCheck c;
    plat::FileError err = plat::FileError::none;
    if (measure == Measure::content) c.f = plat::file_open(name, plat::OpenMode::read, plat::open_default, &err);
    // The open file's own key where the system gives it, else the name's.
    plat::FileKey key;
    // Under Measure::whole no file is opened here, so the key comes from the name. When neither
    // source gives a key, own_file_kind is not asked and own_kind keeps its initial value.
    bool keyed = (c.f && plat::file_key(c.f, &key)) || plat::fs_key(name, &key);
    if (keyed) c.own_kind = own_file_kind(s, own, key, name);
    if (c.own_kind >= 0) {
        c.verdict = FileVerdict::own_file;
    } else if (measure == Measure::whole) {
        plat::FileStatus st;
        if (plat::fs_status(name, &st) && st.is_other) {
            c.verdict = FileVerdict::not_regular;
        } else if (st.exists) {
            // Clamped, not just cast: a size of 4,294,967,301 bytes would otherwise wrap to 5 and
            // be judged a small file.
            c.length = st.size_bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(st.size_bytes);
            c.verdict = length_verdict(c.length, s.compress_members);
        }
    } else if (c.f) {
        c.verdict =
            content_length(c.f, &c.length) ? length_verdict(c.length, s.compress_members) : FileVerdict::unreadable;
    } else if (err == plat::FileError::not_regular) {
        c.verdict = FileVerdict::not_regular;
    }
    // The caller receives an open handle only with a verdict that reaches the packer; with others
    // c.f is null.
    if (!reaches_packer(c.verdict)) {
        plat::file_close(c.f);
        c.f = nullptr;
    }
    return c;
}

}  // namespace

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

// Measures through the open handle under either Measure, and has no second lookup as classify_file
// does. If a step fails or the file may be an own one, the verdict stays as FileCheck sets it,
// with no handle.
FileCheck classify_ahead(const Session& s, const OwnFiles& own, const char* name, Measure measure) {
    FileCheck c;
    plat::File* f = plat::file_open(name, plat::OpenMode::read, plat::open_as_spelt);
    plat::FileKey key;
    uint32_t length = 0;
    // The order matters: key is filled by file_key before may_be_own reads it, and length counts
    // only when the whole chain holds.
    bool measured = f && plat::file_key(f, &key) && !may_be_own(own, key) &&
                    (measure == Measure::content ? content_length(f, &length) : plat::file_length(f, &length));
    if (measured) {
        c.length = length;
        c.verdict = length_verdict(length, s.compress_members);
    }
    // A measured file that is refused, for example as too_large, still returns its length and
    // verdict, but its handle is closed here.
    if (measured && reaches_packer(c.verdict)) {
        c.f = f;
    } else {
        plat::file_close(f);
    }
    return c;
}

}  // namespace qb
