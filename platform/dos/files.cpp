// DOS backend of the file layer: DOS handles (INT 21h 3Ch to 42h) under a
// buffer of our own in a far block. DOS reports a full disk only as a write
// that takes fewer bytes than asked, so every count is checked.
#include "platform/files.h"

#include <cstring>

#include "../common/file_buffer.h"
#include "dos.h"
#include "platform/filesys.h"
#include "platform/interrupt.h"

namespace plat {

namespace {
constexpr uint16_t BUF_BYTES = 8192;
constexpr unsigned MAX_FILES = 8;
using common::BufState;
using common::mark_failed;
}  // namespace

struct File {
    bool used = false;
    uint16_t handle = 0;
    bool can_read = false;
    bool can_write = false;
    uint32_t pos = 0;        // the logical position of the next read or write
    uint32_t buf_start = 0;  // file position of the buffer's first byte
    uint16_t buf_len = 0;    // bytes read ahead, or bytes waiting to be written
    BufState state = BufState::empty;
    bool synced = false;  // nothing written or cut since the last successful sync
    bool failed = false;
    FileError err = FileError::none;
    Block buf;
};

namespace {

File g_files[MAX_FILES];

FileError error_from_dos(uint16_t code) {
    switch (code) {
    case 2:  // file not found
    case 3:  // path not found
        return FileError::not_found;
    case 5:     // access denied
    case 0x20:  // sharing violation
        return FileError::access;
    case 0x50:  // file exists
        return FileError::exists;
    default: return FileError::io;
    }
}

bool seek_handle(File* f, uint32_t pos) {
    dos::Regs r = dos::regs(0x4200);
    r.bx = f->handle;
    r.cx = static_cast<uint16_t>(pos >> 16);
    r.dx = static_cast<uint16_t>(pos);
    if (dos::call(r)) return true;
    mark_failed(f, error_from_dos(r.ax));
    return false;
}

// Reads up to n bytes at pos into seg:off; returns the count, or -1.
int32_t read_at(File* f, uint32_t pos, uint16_t seg, uint16_t off, uint16_t n) {
    if (!seek_handle(f, pos)) return -1;
    uint16_t got = 0;
    while (got < n) {
        dos::Regs r = dos::regs(0x3F00);
        r.bx = f->handle;
        r.cx = static_cast<uint16_t>(n - got);
        r.ds = seg;
        r.dx = static_cast<uint16_t>(off + got);
        if (!dos::call(r)) {
            f->err = error_from_dos(r.ax);
            return -1;
        }
        if (r.ax == 0) break;
        got = static_cast<uint16_t>(got + r.ax);
    }
    return got;
}

// Writes all n bytes of seg:off at pos. A write that takes fewer bytes than
// asked means the disk is full.
bool write_at(File* f, uint32_t pos, uint16_t seg, uint16_t off, uint16_t n) {
    if (!seek_handle(f, pos)) return false;
    if (n == 0) return true;  // a write of 0 bytes would set the length here
    dos::Regs r = dos::regs(0x4000);
    r.bx = f->handle;
    r.cx = n;
    r.ds = seg;
    r.dx = off;
    if (!dos::call(r)) {
        mark_failed(f, error_from_dos(r.ax));
        return false;
    }
    if (r.ax != n) {
        mark_failed(f, FileError::no_space);
        return false;
    }
    return true;
}

bool physical_length(File* f, uint32_t* out) {
    dos::Regs r = dos::regs(0x4202);
    r.bx = f->handle;
    if (!dos::call(r)) {
        mark_failed(f, error_from_dos(r.ax));
        return false;
    }
    *out = (uint32_t{r.dx} << 16) | r.ax;
    return true;
}

bool close_handle(uint16_t handle) {
    dos::Regs r = dos::regs(0x3E00);
    r.bx = handle;
    return dos::call(r);
}

// The raw calls under the shared buffer (common/file_buffer.h). The
// caller's memory is a segment and an offset: near data is DS-relative, a
// block is its own segment.
struct DosIo {
    struct Addr {
        uint16_t seg;
        uint16_t off;
    };
    using Pos = uint32_t;
    static constexpr uint32_t BUF_BYTES = plat::BUF_BYTES;
    static constexpr uint32_t MAX_DIRECT = 0xFFF0u;
    static Addr advance(Addr a, uint32_t n) { return Addr{a.seg, static_cast<uint16_t>(a.off + n)}; }
    static int32_t read_at(File* f, Pos pos, Addr a, uint32_t n) {
        return plat::read_at(f, pos, a.seg, a.off, static_cast<uint16_t>(n));
    }
    static bool write_at(File* f, Pos pos, Addr a, uint32_t n) {
        return plat::write_at(f, pos, a.seg, a.off, static_cast<uint16_t>(n));
    }
    static int32_t fill(File* f, Pos pos) { return plat::read_at(f, pos, f->buf.bytes.segment(), 0, BUF_BYTES); }
    static bool drain(File* f, Pos pos, uint16_t n) { return plat::write_at(f, pos, f->buf.bytes.segment(), 0, n); }
    static void from_buffer(File* f, uint32_t at, Addr a, uint32_t n) {
        dosfar::move(a.seg, a.off, f->buf.bytes.segment(), static_cast<uint16_t>(at), static_cast<uint16_t>(n));
    }
    static void to_buffer(File* f, uint32_t at, Addr a, uint32_t n) {
        dosfar::move(f->buf.bytes.segment(), static_cast<uint16_t>(at), a.seg, a.off, static_cast<uint16_t>(n));
    }
    static bool physical_length(File* f, Pos* out) { return plat::physical_length(f, out); }
    // Every handle is a file (file_open refuses a device): a short read is its end.
    static bool short_read_ends(const File*) { return true; }
};

bool flush_writes(File* f) { return common::flush_writes<DosIo>(f); }

int32_t read_into(File* f, uint16_t seg, uint16_t off, uint32_t n) {
    return common::read_into<DosIo>(f, DosIo::Addr{seg, off}, n);
}

bool write_from(File* f, uint16_t seg, uint16_t off, uint32_t n) {
    return common::write_from<DosIo>(f, DosIo::Addr{seg, off}, n);
}

}  // namespace

File* file_open(const char* path, OpenMode mode, uint8_t flags, FileError* err) {
    if (err) *err = FileError::none;
    File* f = nullptr;
    for (File& slot : g_files) {
        if (!slot.used) {
            f = &slot;
            break;
        }
    }
    if (!f) {
        if (err) *err = FileError::io;
        return nullptr;
    }
    // DOS has neither symbolic links nor a lock to wait for: the flags ask
    // for nothing here.
    dos::Regs r;
    switch (mode) {
    case OpenMode::read: r = dos::regs(0x3D00); break;
    case OpenMode::update: r = dos::regs(0x3D02); break;
    case OpenMode::create:
    case OpenMode::create_update: r = dos::regs(0x3C00); break;
    case OpenMode::create_new: r = dos::regs(0x5B00); break;
    }
    r.cx = 0;  // attributes of a created file: none
    r.dx = dos::near_offset(path);
    if (!dos::call(r)) {
        if (err) *err = error_from_dos(r.ax);
        return nullptr;
    }
    // From here on a break (interrupt.cpp) closes the handle, and removes a
    // file to track, before the kernel could look for one again.
    *f = File{};
    f->used = true;
    f->handle = r.ax;
    if (flags & open_track) interrupt_track(path);
    auto refuse = [&](FileError e) {
        if (flags & open_track) interrupt_untrack(path);
        close_handle(f->handle);
        *f = File{};
        if (err) *err = e;
        return nullptr;
    };
    // A device name (CON, AUX, NUL...) opens the device, whose reads wait for
    // the keyboard or give nothing: bit 7 of its device word (IOCTL 4400h)
    // tells it from a file, which is all the programs ever open.
    dos::Regs info = dos::regs(0x4400);
    info.bx = f->handle;
    if (!dos::call(info) || (info.dx & 0x80u)) return refuse(FileError::not_regular);
    Block buf;
    if (!mem_get(BUF_BYTES, &buf)) return refuse(FileError::io);
    f->buf = buf;
    f->can_read = mode != OpenMode::create && mode != OpenMode::create_new;
    f->can_write = mode != OpenMode::read;
    return f;
}

File* file_open_again(const File*, const char* path) { return file_open(path, OpenMode::read); }

namespace dos {

void close_every_file() {
    for (File& f : g_files) {
        if (f.used) close_handle(f.handle);
        f.used = false;
    }
}

}  // namespace dos

bool file_close(File* f) {
    if (!f) return true;
    bool ok = flush_writes(f) && !f->failed;
    if (!close_handle(f->handle)) ok = false;
    mem_release(&f->buf);
    *f = File{};
    return ok;
}

int32_t file_read(File* f, void* dst, uint32_t n) {
    return read_into(f, dos::data_segment(), dos::near_offset(dst), n);
}

int32_t file_read_far(File* f, FarBytes dst, uint16_t n) { return read_into(f, dst.segment(), dst.base(), n); }

bool file_write(File* f, const void* src, uint32_t n) {
    return write_from(f, dos::data_segment(), dos::near_offset(src), n);
}

bool file_write_far(File* f, FarBytes src, uint16_t n) { return write_from(f, src.segment(), src.base(), n); }

bool file_seek_set(File* f, uint32_t pos) {
    if (!flush_writes(f)) return false;
    f->pos = pos;
    return true;
}

bool file_seek_cur(File* f, int32_t delta) {
    if (!flush_writes(f)) return false;
    uint32_t magnitude = delta < 0 ? 0u - static_cast<uint32_t>(delta) : static_cast<uint32_t>(delta);
    if (delta < 0 && magnitude > f->pos) return false;
    if (delta > 0 && magnitude > 0xFFFFFFFFu - f->pos) return false;
    f->pos = delta < 0 ? f->pos - magnitude : f->pos + magnitude;
    return true;
}

bool file_seek_end(File* f, uint32_t back) { return common::seek_end<DosIo>(f, back); }

bool file_tell(File* f, uint32_t* pos) {
    *pos = f->pos;
    return true;
}

bool file_length(File* f, uint32_t* length) { return common::buffered_length<DosIo>(f, length); }

// Names ignore case here: the name as it is finds the file.
bool fs_spelling(const char* path, char* out, uint32_t cap, FileKey* folder) {
    *folder = FileKey{};
    size_t n = std::strlen(path);
    if (n >= cap) return false;
    std::memcpy(out, path, n + 1);
    return true;
}

File* file_open_found(const char* spelt, const FileKey&, uint8_t flags, FileError* err) {
    return file_open(spelt, OpenMode::read, flags, err);
}

// Nothing else runs while the program does: a file open for reading stays as it was.
FileVersion file_recheck(File*) { return FileVersion::same; }

bool file_set_length(File* f, uint32_t length) {
    if (!flush_writes(f)) return false;
    common::drop_read_ahead(f);
    f->synced = false;
    // DOS extends a file with whatever its clusters held (the bytes a cut
    // left in the last one, old data in new ones; DOSBox gives zeros): the
    // zeros are written out.
    static const uint8_t zeros[64] = {};
    uint32_t now;
    if (!physical_length(f, &now)) return false;
    while (now < length) {
        uint16_t n = length - now < sizeof zeros ? static_cast<uint16_t>(length - now) : uint16_t{sizeof zeros};
        if (!write_at(f, now, dos::data_segment(), dos::near_offset(zeros), n)) return false;
        now += n;
    }
    if (!seek_handle(f, length)) return false;
    // A write of 0 bytes makes the file end at the position.
    dos::Regs r = dos::regs(0x4000);
    r.bx = f->handle;
    r.cx = 0;
    if (!dos::call(r)) {
        mark_failed(f, error_from_dos(r.ax));
        return false;
    }
    if (!physical_length(f, &now)) return false;
    if (now != length) {
        mark_failed(f, FileError::no_space);
        return false;
    }
    return true;
}

bool file_flush(File* f) { return flush_writes(f) && !f->failed; }

bool file_sync(File* f) {
    if (!file_flush(f)) return false;
    if (f->synced) return true;
    // Closing a duplicate of the handle has DOS write out the file's buffers
    // and its directory entry, on every DOS version.
    dos::Regs r = dos::regs(0x4500);
    r.bx = f->handle;
    if (!dos::call(r) || !close_handle(r.ax)) {
        mark_failed(f, FileError::io);
        return false;
    }
    f->synced = true;
    return true;
}

bool file_install(File* f, const char* from, const char* to) {
    // DOS renames a closed file only, and never over an existing one.
    bool ok = file_sync(f);
    ok = file_close(f) && ok;
    return ok && fs_replace(from, to);
}

bool file_key(const File*, FileKey*) { return false; }

uint32_t file_length_limit() { return 0xFFFFFFFFu; }

bool file_failed(const File* f) { return f->failed; }
FileError file_error(const File* f) { return f->err; }

}  // namespace plat
