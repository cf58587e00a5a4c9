// The buffer that every file backend keeps over its raw reads and writes:
// one buffer per file, holding either bytes read ahead or bytes waiting to be
// written, never both. Reads and writes at the buffer's end go through it;
// transfers of a buffer's size or more go straight to the system.
//
// A backend describes its raw calls with a traits type T:
//   T::Pos                        file positions (64-bit on the host, 32 on DOS)
//   T::Addr, T::advance(a, n)     the caller's memory, and the address n bytes on
//   T::BUF_BYTES, T::MAX_DIRECT   the buffer's size; the most one raw call moves
//   T::read_at(f, pos, a, n)      bytes read (fewer at the end), or -1
//   T::write_at(f, pos, a, n)     true when all n went out (else f is marked failed)
//   T::fill(f, pos)               reads up to BUF_BYTES into the buffer: count or -1
//   T::drain(f, pos, n)           writes the buffer's first n bytes at pos
//   T::from_buffer(f, at, a, n), T::to_buffer(f, at, a, n)
//   T::physical_length(f, &pos)   the length the system reports
//   T::short_read_ends(f)         true when a read of fewer bytes than asked
//                                 is known to have met the end of the file
// and its File has can_read, can_write, pos, buf_start, buf_len, state, synced,
// failed and err.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace plat::common {

enum class BufState : uint8_t { empty, reading, writing };

// Marks the file failed; its error stays the first one met.
template <class F>
void mark_failed(F* f, FileError e) {
    if (!f->failed) f->err = e;
    f->failed = true;
}

// Writes out what waits in the buffer; the buffer is empty afterwards.
template <class T, class F>
bool flush_writes(F* f) {
    if (f->state != BufState::writing) return true;
    bool ok = f->buf_len == 0 || T::drain(f, f->buf_start, f->buf_len);
    f->state = BufState::empty;
    f->buf_len = 0;
    return ok;
}

// Forgets bytes read ahead (before a write or a change of length).
template <class F>
void drop_read_ahead(F* f) {
    if (f->state == BufState::reading) {
        f->state = BufState::empty;
        f->buf_len = 0;
    }
}

// Reads up to n bytes at the file's position into dst. Returns the count
// (fewer at the end of the file), or -1 on a read error.
template <class T, class F>
int32_t read_into(F* f, typename T::Addr dst, uint32_t n) {
    using Len = decltype(f->buf_len);
    if (!f->can_read) {
        f->err = FileError::access;
        return -1;
    }
    if (!flush_writes<T>(f)) return -1;
    uint32_t done = 0;
    while (done < n) {
        if (f->state == BufState::reading && f->pos >= f->buf_start && f->pos < f->buf_start + f->buf_len) {
            uint32_t at = static_cast<uint32_t>(f->pos - f->buf_start);
            uint32_t take = static_cast<uint32_t>(f->buf_len) - at;
            if (take > n - done) take = n - done;
            T::from_buffer(f, at, T::advance(dst, done), take);
            done += take;
            f->pos += take;
            continue;
        }
        uint32_t want = n - done;
        if (want >= T::BUF_BYTES) {
            if (want > T::MAX_DIRECT) want = T::MAX_DIRECT;
            int32_t r = T::read_at(f, f->pos, T::advance(dst, done), want);
            if (r < 0) return -1;
            done += static_cast<uint32_t>(r);
            f->pos += static_cast<uint32_t>(r);
            if (static_cast<uint32_t>(r) < want) break;
            continue;
        }
        int32_t r = T::fill(f, f->pos);
        if (r < 0) return -1;
        f->state = BufState::reading;
        f->buf_start = f->pos;
        f->buf_len = static_cast<Len>(r);
        if (r == 0) break;
        if (static_cast<uint32_t>(r) < T::BUF_BYTES && T::short_read_ends(f)) {
            // What the file holds from here is all in the buffer.
            uint32_t take = static_cast<uint32_t>(r) < n - done ? static_cast<uint32_t>(r) : n - done;
            T::from_buffer(f, 0, T::advance(dst, done), take);
            done += take;
            f->pos += take;
            break;
        }
    }
    return static_cast<int32_t>(done);
}

// Writes n bytes from src at the file's position. True only when all of them
// were accepted; a failure also marks the file.
template <class T, class F>
bool write_from(F* f, typename T::Addr src, uint32_t n) {
    using Len = decltype(f->buf_len);
    if (!f->can_write) {
        mark_failed(f, FileError::access);
        return false;
    }
    drop_read_ahead(f);
    f->synced = false;
    if (f->state == BufState::writing &&
        (f->pos != f->buf_start + f->buf_len || static_cast<uint32_t>(f->buf_len) + n > T::BUF_BYTES)) {
        if (!flush_writes<T>(f)) return false;
    }
    if (n >= T::BUF_BYTES) {
        uint32_t done = 0;
        while (done < n) {
            uint32_t chunk = n - done > T::MAX_DIRECT ? T::MAX_DIRECT : n - done;
            if (!T::write_at(f, f->pos, T::advance(src, done), chunk)) return false;
            f->pos += chunk;
            done += chunk;
        }
        return true;
    }
    if (f->state != BufState::writing) {
        f->state = BufState::writing;
        f->buf_start = f->pos;
        f->buf_len = 0;
    }
    T::to_buffer(f, static_cast<uint32_t>(f->buf_len), src, n);
    f->buf_len = static_cast<Len>(f->buf_len + n);
    f->pos += n;
    return true;
}

// Puts the position back bytes before the end of the file.
template <class T, class F>
bool seek_end(F* f, uint32_t back) {
    if (!flush_writes<T>(f)) return false;
    typename T::Pos len;
    if (!T::physical_length(f, &len)) return false;
    if (back > len) return false;
    f->pos = len - back;
    return true;
}

// The file's length, bytes waiting in the buffer included.
template <class T, class F>
bool buffered_length(F* f, typename T::Pos* length) {
    typename T::Pos len;
    if (!T::physical_length(f, &len)) return false;
    if (f->state == BufState::writing && f->buf_start + f->buf_len > len) len = f->buf_start + f->buf_len;
    *length = len;
    return true;
}

// The positions and the length of files.h for a backend whose positions are
// 64-bit (the host, Windows), where the programs' 32-bit ones are checked.
// Every seek writes out buffered data first.
template <class T, class F>
bool seek_set(F* f, uint32_t pos) {
    if (!flush_writes<T>(f)) return false;
    f->pos = pos;
    return true;
}

template <class T, class F>
bool seek_cur(F* f, int32_t delta) {
    if (!flush_writes<T>(f)) return false;
    int64_t np = static_cast<int64_t>(f->pos) + delta;
    if (np < 0 || np > 0xFFFFFFFFLL) return false;
    f->pos = static_cast<uint64_t>(np);
    return true;
}

template <class F>
bool tell32(const F* f, uint32_t* pos) {
    if (f->pos > 0xFFFFFFFFULL) return false;
    *pos = static_cast<uint32_t>(f->pos);
    return true;
}

template <class T, class F>
bool length32(F* f, uint32_t* length) {
    typename T::Pos len;
    if (!buffered_length<T>(f, &len) || len > 0xFFFFFFFFULL) return false;
    *length = static_cast<uint32_t>(len);
    return true;
}

}  // namespace plat::common
