// The convert command: an archive of the old layout (a text header
// "-ARCHIVE- name length", a line end, then the member's bytes, member after
// member) read once from front to back and written as a current-layout
// archive, each member compressed when that pays. A damaged old archive is
// reported and left as it was; nothing is installed.
#include "archive/archive.h"
#include "archive/commands.h"
#include "archive/rebuild.h"
#include "codec/lz.h"
#include "platform/console.h"

namespace qb {
namespace {

constexpr uint16_t COMPRESS_MEMORY_KB = 16;

// Makes b hold at least n bytes; the old block goes first, so that both are
// never held at once. False when no such block can be had.
bool hold_at_least(plat::Block* b, uint32_t n) {
    if (!b->bytes.null() && b->size >= n) return true;
    plat::mem_release(b);
    return plat::mem_get(n, b);
}

uint8_t compressed_type(uint16_t n) {
    uint16_t t = static_cast<uint16_t>(n / 256u);
    if (n == 0 || n % 256u != 0) ++t;
    return static_cast<uint8_t>(t);
}

}  // namespace

int convert_archive(const Session& s, plat::File* archive) {
    Rebuild rb;
    if (!begin_rebuild(s, &rb)) {
        plat::file_close(archive);
        return 8;
    }
    TextReader reader{archive};
    plat::Block data;  // the member's bytes; kept and grown from member to member
    plat::Block work;  // its compressed form
    uint32_t count = 0;
    const char* stop = nullptr;  // why the conversion cannot be finished

    // Blanks before the first header are allowed, as the layout check allows them.
    reader.skip_blanks();
    for (;;) {
        OldMember m;
        const char* damage = "";
        OldHeader h = read_old_header(&reader, &m, &damage);
        if (h == OldHeader::end) break;
        if (h == OldHeader::damaged) {
            stop = reader.failed ? "a read failed" : damage;
            break;
        }
        if (count == 0xFFFFu) {
            stop = "more than 65,535 members";
            break;
        }
        if (!hold_at_least(&data, m.length)) {
            stop = "a member does not fit in memory";
            break;
        }
        if (plat::file_read_far(archive, data.bytes, m.length) != static_cast<int32_t>(m.length)) {
            stop = "damaged: a member runs past the end of the file";
            break;
        }
        DirEntry e;
        set_entry_name(&e, m.name);
        plat::FarBytes bytes = data.bytes;
        uint16_t size = m.length;
        uint32_t capacity = 3u * (static_cast<uint32_t>(m.length) + 4u) / 2u;
        if (s.compress_members && capacity <= MAX_MEMBER_BYTES && hold_at_least(&work, capacity)) {
            int32_t packed = lz_compress(data.bytes, m.length, work.bytes, static_cast<uint16_t>(capacity),
                                         COMPRESS_MEMORY_KB);
            if (packed >= 0 && static_cast<uint16_t>(packed) < m.length) {
                bytes = work.bytes;
                size = static_cast<uint16_t>(packed);
                e.type = compressed_type(m.length);
            }
        }
        if (!store_member(&rb, e, bytes, size)) break;
        ++count;
    }
    plat::mem_release(&data);
    plat::mem_release(&work);
    if (stop) {
        abandon_rebuild(&rb);
        plat::file_close(archive);
        plat::con_printf(plat::Stream::err, "\nError: %s cannot be converted (%s); it was left as it was\n", s.archive_path,
                         stop);
        return 8;
    }
    return complete_rebuild(s, &rb, archive, static_cast<uint16_t>(count)) ? 0 : 8;
}

}  // namespace qb
