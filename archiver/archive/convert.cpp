// The convert command: an archive of the old layout (a text header
// "-ARCHIVE- name length", a line end, then the member's bytes, member after
// member) read once from front to back and written as a current-layout
// archive, each member compressed when that pays. A damaged old archive is
// reported and left as it was; nothing is installed.
#include "archive/archive.h"
#include "archive/commands.h"
#include "archive/member_packer.h"
#include "archive/rebuild.h"
#include "platform/console.h"

namespace qb {

int convert_archive(const Session& s, plat::File* archive) {
    Rebuild rb;
    if (!begin_rebuild(s, &rb)) {
        plat::file_close(archive);
        return 8;
    }
    TextReader reader{archive};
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
        if (count == MAX_MEMBERS) {
            stop = "more than 65,535 members";
            break;
        }
        // A member that cannot be compressed is stored as it is: leaving it
        // out would lose it.
        PackedMember p;
        PackResult r = pack_member(archive, m.length, s.compress_members, Unpacked::store, &p);
        if (r != PackResult::ok) {
            stop = r == PackResult::no_memory ? "a member does not fit in memory"
                                              : "damaged: a member runs past the end of the file";
            break;
        }
        DirEntry e;
        set_entry_name(&e, m.name);
        e.type = p.type;
        bool stored = store_member(&rb, e, p.bytes(), p.size);
        release_member(&p);
        if (!stored) break;
        ++count;
    }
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
