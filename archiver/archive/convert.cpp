// The convert command: an archive of the old layout (a text header
// "-ARCHIVE- name length", a line end, then the member's bytes, member after
// member) read once from front to back and written as a current-layout
// archive, each member compressed when that pays. A damaged old archive is
// reported and left as it was; nothing is installed.
#include "archive/archive.h"
#include "archive/commands.h"
#include "archive/member_packer.h"
#include "archive/read_ahead.h"
#include "archive/rebuild.h"

namespace qb {
namespace {

// A member's header as its turn finds it.
struct OldTurn {
    OldHeader h = OldHeader::end;
    OldMember m;
    const char* stop = nullptr;  // why a damaged header was refused
};

// The same, read ahead of its turn with the member's bytes.
struct OldAhead {
    OldTurn t;
    bool held = false;  // pack holds the member's bytes
    PackAhead pack;
};

void read_header(TextReader* r, OldTurn* t) {
    const char* damage = "";
    t->h = read_old_header(r, &t->m, &damage);
    if (t->h == OldHeader::damaged) t->stop = r->failed ? "a read failed" : damage;
}

// Reads the next header and, when it begins a member, packs the member's
// bytes ahead. False when nothing more may be read ahead: the archive's
// position must stay where it is for this member's turn (its bytes could not
// be read yet) or there is nothing after it.
bool read_member_ahead(TextReader* r, bool compress, OldAhead* a) {
    read_header(r, &a->t);
    if (a->t.h != OldHeader::member) return false;
    a->held = pack_ahead(r->f, a->t.m.length, compress, &a->pack);
    return a->held && a->pack.stage != PackAhead::Stage::short_read;
}

}  // namespace

int convert_archive(const Session& s, plat::File* archive) {
    Rebuild rb;
    if (!begin_rebuild(s, &rb)) {
        plat::file_close(archive);
        return EXIT_FAILED;
    }
    TextReader reader{archive};
    uint32_t count = 0;
    const char* stop = nullptr;  // why the conversion cannot be finished

    // With workers, the members after the current one are read ahead (in the
    // order a one-thread run reads them) and compressed while it is written.
    AheadRing<OldAhead>* ring = start_ring<OldAhead>(0, nullptr, nullptr);  // slots from first on, not by name
    uint16_t depth = ring ? ring->depth : 0;
    uint16_t first = 0;   // the slot of the next turn's member
    uint16_t filled = 0;  // members read ahead
    bool more = true;     // the next header may be read ahead
    OldTurn now;          // the member at its turn, when nothing is read ahead

    // Blanks before the first header are allowed, as the layout check allows them.
    reader.skip_blanks();
    for (;;) {
        OldTurn* t = &now;
        OldAhead* a = nullptr;
        if (depth == 0) {
            read_header(&reader, t);
        } else {
            for (; more && filled < depth; ++filled) {
                more = read_member_ahead(&reader, s.compress_members, &ring->slot[(first + filled) % depth]);
            }
            a = &ring->slot[first];
            t = &a->t;
            first = static_cast<uint16_t>((first + 1) % depth);
            // The last member read ahead leaves the position right for what
            // follows it once its turn has read what it could not.
            if (--filled == 0) more = true;
        }
        if (t->h == OldHeader::end) break;
        if (t->h == OldHeader::damaged) {
            stop = t->stop;
            break;
        }
        if (count == MAX_MEMBERS) {
            stop = "more than 65,535 members";
            break;
        }
        // A member that cannot be compressed is stored as it is: leaving it
        // out would lose it.
        PackedMember p;
        PackResult r = a && a->held ? finish_pack(&a->pack, s.compress_members, Unpacked::store, &p)
                                    : pack_member(archive, t->m.length, s.compress_members, Unpacked::store, &p);
        if (a) a->held = false;
        // Convert's own line alone says why it stops; the packer's event
        // (a member larger than a block) is not reported beside it.
        if (r != PackResult::ok) {
            stop = r == PackResult::no_memory ? "a member does not fit in memory"
                                              : "damaged: a member runs past the end of the file";
            break;
        }
        DirEntry e;
        set_entry_name(&e, t->m.name);
        e.type = p.type;
        bool stored = store_member(&rb, e, p.bytes(), p.size);
        release_member(&p);
        if (!stored) break;
        ++count;
    }
    end_ring(ring, [](OldAhead* o) {
        if (o->held) drop_pack(&o->pack);
        o->held = false;
    });
    if (stop) {
        abandon_rebuild(&rb);
        plat::file_close(archive);
        report(s.reporter, Event::convert_refused, s.archive_path, stop);
        return EXIT_FAILED;
    }
    return complete_rebuild(s, &rb, archive, static_cast<uint16_t>(count)) ? EXIT_OK : EXIT_FAILED;
}

}  // namespace qb
