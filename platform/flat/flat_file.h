// The record of an open file, and the raw calls of the shared buffer
// (file_buffer.h) over it, for the backends whose positions are 64-bit and
// whose memory is flat (the host, Windows). A backend's File is a FlatFile of
// its system handle; its calls on the handle come as the static members of a
// type R (each failure but close's also marks f failed):
//   R::read_at(f, pos, p, n)      bytes read (fewer only at the end), or -1 with f->err set
//   R::write_at(f, pos, p, n)     true when all n went out
//   R::system_length(f, &length)  the length the system reports
//   R::set_length(f, length)      the file cut or extended to length
//   R::sync(f)                    what was written is durable
//   R::close(f)                   the handle closed; false when the system reports a failure
//   R::rename_open(from, to)      the open, synced file renamed from to to, replacing a file of that name
//   R::version(f, &length, times) the length and the times (Version) the system gives for the open file
#pragma once

#include <cstdint>
#include <cstring>

#include "../common/file_buffer.h"
#include "platform/filesys.h"

namespace plat::common {

inline constexpr uint32_t FLAT_BUF_BYTES = 32768;

// A file's modification and change times as the system gives them, compared
// whole; a backend that knows no change time leaves it 0.
struct Version {
    uint64_t modified = 0;
    uint64_t changed = 0;
};

inline bool same_version(const Version& a, const Version& b) {
    return a.modified == b.modified && a.changed == b.changed;
}

template <class Handle>
struct FlatFile {
    Handle handle{};  // the system's, set by the open
    bool can_read = false;
    bool can_write = false;
    uint64_t pos = 0;        // the position of the next read or write (each raw call names its own)
    uint64_t buf_start = 0;  // file position of buf[0]
    uint32_t buf_len = 0;    // bytes read ahead, or bytes waiting to be written
    BufState state = BufState::empty;
    bool synced = false;         // nothing written or cut since the last successful sync
    uint64_t opened_length = 0;  // the length of a file opened for reading, which it keeps
    Version version;             // its times with that length: at the open, or the last file_recheck that
                                 // found them changed
    FileKey key;                 // set by the open; empty for a file made by create_new
    bool failed = false;
    FileError err = FileError::none;
    unsigned char buf[FLAT_BUF_BYTES];
};

template <class F, class R>
struct FlatIo {
    using Calls = R;
    using Pos = uint64_t;
    using Addr = unsigned char*;
    static constexpr uint32_t BUF_BYTES = FLAT_BUF_BYTES;
    static constexpr uint32_t MAX_DIRECT = 1u << 30;
    static Addr advance(Addr a, uint32_t n) { return a + n; }
    static int32_t read_at(F* f, Pos pos, Addr a, uint32_t n) { return R::read_at(f, pos, a, n); }
    static bool write_at(F* f, Pos pos, Addr a, uint32_t n) { return R::write_at(f, pos, a, n); }
    static int32_t fill(F* f, Pos pos) { return R::read_at(f, pos, f->buf, BUF_BYTES); }
    static bool drain(F* f, Pos pos, uint32_t n) { return R::write_at(f, pos, f->buf, n); }
    static void from_buffer(F* f, uint32_t at, Addr a, uint32_t n) { std::memcpy(a, f->buf + at, n); }
    static void to_buffer(F* f, uint32_t at, Addr a, uint32_t n) { std::memcpy(f->buf + at, a, n); }
    static bool physical_length(F* f, Pos* out) {
        if (!f->can_write) {
            *out = f->opened_length;
            return true;
        }
        return R::system_length(f, out);
    }
    // Only regular files are opened, and a short read there is the end.
    static bool short_read_ends(const F*) { return true; }
};

}  // namespace plat::common
