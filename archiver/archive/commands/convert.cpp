// The convert command: an archive of the old layout (a text header
// "-ARCHIVE- name length", a line end, then the member's bytes, member after
// member) read once from front to back and written as a current-layout
// archive, each member compressed when that pays. A damaged old archive is
// reported and left as it was; nothing is installed.
#include "archive/format/archive.h"
#include "archive/commands/commands.h"
#include "archive/run/member_packer.h"
#include "archive/run/prefetcher.h"
#include "archive/run/rebuild.h"

namespace qb {
namespace {

// A member's header as its turn finds it.
struct OldTurn {
    OldHeader h = OldHeader::end;
    OldMember m;
    const char* stop = nullptr;  // why a damaged header was refused
};

// The same, read ahead of its turn with the member's bytes, whose
// compression a worker runs: the bytes follow the header in the one stream
// of the old archive, which the main thread alone reads.
struct OldAhead {
    OldTurn t;
    PackAhead pack;  // holds() the member's bytes

    void drop() {
        if (pack.holds()) drop_pack(&pack);
    }
};

void read_header(TextReader* r, OldTurn* t) {
    const char* damage = "";
    t->h = read_old_header(r, &t->m, &damage);
    if (t->h == OldHeader::damaged) t->stop = r->failed ? "a read failed" : damage;
}

// What reading a member ahead needs of the run.
struct OldReading {
    TextReader* r;  // the old archive, read once from front to back
    Compression compress;
};

// Reads the next header and, when it begins a member, packs the member's
// bytes ahead. False when nothing more may be read ahead: the archive's
// position must stay where it is for this member's turn (its bytes could not
// be read yet) or there is nothing after it.
bool read_old_ahead(void* reading, uint16_t, OldAhead* a) {
    const OldReading& o = *static_cast<const OldReading*>(reading);
    read_header(o.r, &a->t);
    if (a->t.h != OldHeader::member) return false;
    return pack_ahead(o.r->f, a->t.m.length, o.compress, &a->pack) && a->pack.stage != PackAhead::Stage::short_read;
}

// Stores the members in the new archive, as many as it will hold, and counts
// them in *count. Null when every member was stored (or a write of the new
// archive failed, left in rb), else why the conversion cannot be finished.
const char* convert_members(const Session& s, TextReader* reader, Rebuild* rb, uint32_t* count) {
    // With workers, the members after the current one are read ahead (in the
    // order a one-thread run reads them) and compressed while it is written.
    OldReading reading{reader, writers_compression(s.compress_members)};
    Prefetcher<OldAhead> ahead(Prefetcher<OldAhead>::STREAM, plat::jobs_ahead(), read_old_ahead, &reading);
    // Blanks before the first header are allowed, as the layout check allows them.
    reader->skip_blanks();
    ahead.start();
    for (;; ++*count) {
        uint16_t turn = static_cast<uint16_t>(*count);
        OldAhead* a = ahead.take(turn);
        OldTurn now;
        OldTurn* t = a ? &a->t : &now;
        if (!a) read_header(reader, t);
        if (t->h == OldHeader::end) return nullptr;
        if (t->h == OldHeader::damaged) return t->stop;
        if (*count == MAX_MEMBERS) return "more than 65,535 members";
        // A member that cannot be compressed is stored as it is: leaving it
        // out would lose it.
        // The members after it are read on once the stream is past its
        // bytes: at once when they were read ahead, else once the turn has
        // read them.
        bool read_ahead = a && a->pack.holds();
        if (read_ahead) ahead.advance(turn);
        PackedMember p;
        PackResult r = pack_at_turn(a ? &a->pack : nullptr, reading.compress, Unpacked::store, &p,
                                    [&](PackedMember* into) { return read_member(reader->f, t->m.length, into); });
        // Convert's own line alone says why it stops; the packer's event
        // (a member larger than a block) is not reported beside it.
        if (r != PackResult::ok) {
            return r == PackResult::no_memory ? "a member does not fit in memory"
                                              : "damaged: a member runs past the end of the file";
        }
        if (!read_ahead) ahead.advance(turn);
        DirEntry e;
        set_entry_name(&e, t->m.name);
        e.type = p.type;
        bool stored = store_member(rb, e, p.bytes(), p.size);
        release_member(&p);
        if (!stored) return nullptr;
    }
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
    const char* stop = convert_members(s, &reader, &rb, &count);  // why the conversion cannot be finished
    if (stop) {
        abandon_rebuild(&rb);
        plat::file_close(archive);
        report(s.reporter, Event::convert_refused, s.names.path, stop);
        return EXIT_FAILED;
    }
    return complete_rebuild(s, &rb, archive, static_cast<uint16_t>(count)) ? EXIT_OK : EXIT_FAILED;
}

}  // namespace qb
