// The calls of files.h that are the shared buffer's (file_buffer.h) over a
// backend's raw I/O, for the backends whose block addresses are plain
// pointers (the host and Windows). Each such backend compiles this file with
// its own file_record.h in its private include folder: its File, and the
// alias BufferedIo for its FlatIo (flat/flat_file.h).
#include "platform/files.h"

#include "file_record.h"
#include "plain_new.h"

namespace plat {

int32_t file_read(File* f, void* dst, uint32_t n) {
    return common::read_into<BufferedIo>(f, static_cast<unsigned char*>(dst), n);
}

int32_t file_read_far(File* f, FarBytes dst, uint16_t n) { return file_read(f, dst.host_ptr(), n); }

bool file_write(File* f, const void* src, uint32_t n) {
    // The buffer only reads from src.
    return common::write_from<BufferedIo>(f, static_cast<unsigned char*>(const_cast<void*>(src)), n);
}

bool file_write_far(File* f, FarBytes src, uint16_t n) { return file_write(f, src.host_ptr(), n); }

bool file_seek_set(File* f, uint32_t pos) { return common::seek_set<BufferedIo>(f, pos); }

bool file_seek_cur(File* f, int32_t delta) { return common::seek_cur<BufferedIo>(f, delta); }

bool file_seek_end(File* f, uint32_t back) { return common::seek_end<BufferedIo>(f, back); }

bool file_tell(File* f, uint32_t* pos) { return common::tell32(f, pos); }

bool file_length(File* f, uint32_t* length) { return common::length32<BufferedIo>(f, length); }

bool file_flush(File* f) { return common::flush_writes<BufferedIo>(f) && !f->failed; }

bool file_close(File* f) {
    if (!f) return true;
    bool ok = file_flush(f);
    if (!BufferedIo::Calls::close(f)) ok = false;
    common::free_plain(f);
    return ok;
}

FileVersion file_recheck(File* f) {
    uint64_t length = 0;
    common::Version now;
    if (!BufferedIo::Calls::version(f, &length, &now)) return FileVersion::unknown;
    if (length == f->opened_length && common::same_version(now, f->version)) return FileVersion::same;
    f->opened_length = length;
    f->version = now;
    common::drop_read_ahead(f);
    return FileVersion::changed;
}

bool file_set_length(File* f, uint32_t length) {
    if (!common::flush_writes<BufferedIo>(f)) return false;
    common::drop_read_ahead(f);
    f->synced = false;
    return BufferedIo::Calls::set_length(f, length);
}

bool file_sync(File* f) {
    if (!file_flush(f)) return false;
    if (f->synced) return true;
    if (!BufferedIo::Calls::sync(f)) return false;
    f->synced = true;
    return true;
}

bool file_install(File* f, const char* from, const char* to) {
    // The file is made durable and renamed while it is still open (and so
    // still locked), so that no other run can take the scratch name over
    // between the last write and the rename.
    bool renamed = file_sync(f) && BufferedIo::Calls::rename_open(from, to);
    // Once the synced file is in place the work is done; a failing close
    // can no longer lose any of it.
    file_close(f);
    return renamed;
}

bool file_key(const File* f, FileKey* key) {
    *key = f->key;
    return f->key.length != 0;
}

bool file_failed(const File* f) { return f->failed; }
FileError file_error(const File* f) { return f->err; }

}  // namespace plat
