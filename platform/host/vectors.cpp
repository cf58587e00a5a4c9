// Host backend of the vector table: the table and the bytes around the
// handlers are read from a file that mirrors real-mode memory (see
// vectors_source.h). A Linux process cannot hold interrupts off; the four
// bytes of an entry come in one read of the file, which gives the same
// guarantee that both words belong to one state of the entry.
#include "platform/vectors.h"

#include <fcntl.h>

#include "sys.h"
#include "vectors_source.h"

namespace plat {
namespace {

// Reads n bytes at linear address `linear`. False when the file cannot be
// opened or does not hold all of them.
bool read_linear(uint32_t linear, uint8_t* dst, uint32_t n) {
    const char* file = host::vectors_memory_file();
    if (file == nullptr) return false;
    int fd = host::sys().open(file, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = true;
    uint32_t got = 0;
    while (ok && got < n) {
        ssize_t r = host::retry_on_eintr(
            [&] { return host::sys().pread(fd, dst + got, n - got, static_cast<off_t>(linear + got)); });
        if (r <= 0) {
            ok = false;
            break;
        }
        got += static_cast<uint32_t>(r);
    }
    host::sys().close(fd);
    return ok;
}

}  // namespace

bool vec_read_entry(uint8_t number, FarAddress* out) {
    uint8_t entry[4];
    if (!read_linear(number * 4u, entry, sizeof entry)) return false;
    out->offset = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
    out->segment = static_cast<uint16_t>(entry[2] | (entry[3] << 8));
    return true;
}

bool vec_read_bytes(uint16_t segment, uint16_t offset, uint8_t* dst, uint16_t n) {
    uint32_t base = segment * 16u;
    // Up to the end of the segment, then on from its start.
    uint32_t first = 0x10000u - offset;
    if (first > n) first = n;
    if (!read_linear(base + offset, dst, first)) return false;
    return first == n || read_linear(base, dst + first, n - first);
}

}  // namespace plat
