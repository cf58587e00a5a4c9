// The copy loop shared by the commands.
#include "archive/run/file_copy.h"

#include "archive/format/archive.h"
#include "platform/memory.h"

namespace qb {
namespace {

// A file_tell that fails is no error by itself: the seek is tried then, and its result decides.
bool stand_at(plat::File* f, uint32_t pos) {
    uint32_t at = 0;
    return (plat::file_tell(f, &at) && at == pos) || plat::file_seek_set(f, pos);
}

}  // namespace

bool copy_range(plat::File* src, uint32_t from, plat::File* dst, uint32_t to, uint32_t n) {
    uint8_t small[COPY_BUFFER_BYTES];
    plat::Block block;
    // A refused block needs no check here, since its null bytes send every chunk through small; a
    // copy that fits in small asks for no memory.
    if (n > sizeof small) plat::mem_get(n < plat::MAX_BLOCK_BYTES ? n : plat::MAX_BLOCK_BYTES, &block);
    const uint32_t room = block.bytes.null() ? sizeof small : block.size;
    bool ok = true;
    while (ok && n > 0) {
        uint16_t chunk = static_cast<uint16_t>(n < room ? n : room);
        ok = stand_at(src, from);
        if (ok) {
            int32_t got =
                block.bytes.null() ? plat::file_read(src, small, chunk) : plat::file_read_far(src, block.bytes, chunk);
            // When src and dst are one handle, the read has just moved the position they share, so
            // dst is placed anew for each chunk. A short read stops the copy before that chunk is
            // written.
            ok = got == chunk && stand_at(dst, to);
        }
        if (ok) {
            ok = block.bytes.null() ? plat::file_write(dst, small, chunk)
                                    : plat::file_write_far(dst, block.bytes, chunk);
        }
        from += chunk;
        to += chunk;
        n -= chunk;
    }
    plat::mem_release(&block);
    return ok;
}

}  // namespace qb
