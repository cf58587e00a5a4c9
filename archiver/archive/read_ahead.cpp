// The read-ahead window of read_ahead.h: a ring with one entry per name in
// flight.
#include "archive/read_ahead.h"

namespace qb {

struct ReadAhead {
    const Session* s = nullptr;
    ReadOneAhead read_one = nullptr;
    FileAhead slot[plat::MAX_JOBS_AHEAD];  // name k in slot[k % depth]
    uint16_t depth = 0;                    // names in flight, the current one included
    uint16_t next = 0;                     // the first name not yet read ahead
};

ReadAhead* start_read_ahead(const Session& s, ReadOneAhead read_one) {
    static ReadAhead r;  // kept out of the stack: the entries hold encoders
    r.s = &s;
    r.read_one = read_one;
    r.depth = plat::jobs_ahead();
    if (r.depth > plat::MAX_JOBS_AHEAD) r.depth = plat::MAX_JOBS_AHEAD;
    r.next = 0;
    return &r;
}

FileAhead* read_ahead_to(ReadAhead* r, uint16_t name) {
    uint16_t count = r->s->names->count;
    while (r->next < count && r->next - name < r->depth) {
        FileAhead* a = &r->slot[r->next % r->depth];
        *a = FileAhead{};
        r->read_one(*r->s, r->next, a);
        ++r->next;
    }
    return &r->slot[name % r->depth];
}

void drop_ahead(FileAhead* a) {
    if (a->held) drop_pack(&a->pack);
    a->held = false;
    plat::file_close(a->f);
    a->f = nullptr;
}

void end_read_ahead(ReadAhead* r) {
    for (uint16_t i = 0; i < r->depth; ++i) drop_ahead(&r->slot[i]);
}

}  // namespace qb
