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
namespace {

constexpr const char* MARK_TAIL = "ARCHIVE-";  // after the header's first "-"

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Byte by byte over the old archive, with room to give one byte back, as a
// formatted read does after a number.
struct OldReader {
    plat::File* f;
    int held = -1;
    bool failed = false;        // a read error, as opposed to the end of the file
    const char* damage = "";    // why the last header was refused

    int next() {
        if (held >= 0) {
            int c = held;
            held = -1;
            return c;
        }
        uint8_t b = 0;
        int32_t got = plat::file_read(f, &b, 1);
        if (got < 0) failed = true;
        return got == 1 ? b : -1;
    }
    void give_back(int c) { held = c; }
    int skip_space() {
        int c = next();
        while (c >= 0 && is_space(c)) c = next();
        return c;
    }
};

enum class Header : uint8_t { member, end, damaged };

struct OldMember {
    char name[ENTRY_NAME_BYTES + 1] = {};
    uint16_t length = 0;
};

// Reads one header and its line end. `end` when the bytes that follow do
// not begin a header (the end of the file, or fill bytes after the last
// member); `damaged` for a header that begins but cannot be read.
Header read_header(OldReader* r, OldMember* m) {
    *m = OldMember{};
    int c = r->next();
    if (c != '-') return r->failed ? Header::damaged : Header::end;
    for (const char* p = MARK_TAIL; *p; ++p) {
        if (r->next() != *p) return r->failed ? Header::damaged : Header::end;
    }
    c = r->skip_space();
    uint16_t n = 0;
    while (c >= 0 && !is_space(c)) {
        if (n < ENTRY_NAME_BYTES) m->name[n++] = static_cast<char>(c);  // longer names are cut to 12
        c = r->next();
    }
    if (n == 0) {
        r->damage = "damaged: a member header has no name";
        return Header::damaged;
    }
    if (c >= 0) r->give_back(c);
    c = r->skip_space();
    bool negative = c == '-';
    if (c == '+' || c == '-') c = r->next();
    if (c < '0' || c > '9') {
        r->damage = "damaged: a member header has no length";
        return Header::damaged;
    }
    uint32_t length = 0;
    while (c >= '0' && c <= '9') {
        if (length <= LARGEST_MEMBER_BYTES) length = length * 10u + static_cast<uint32_t>(c - '0');
        c = r->next();
    }
    if (c >= 0) r->give_back(c);
    if ((negative && length > 0) || length > LARGEST_MEMBER_BYTES) {
        r->damage = "damaged: a member's length is not 0 to 65,535";
        return Header::damaged;
    }
    if (r->next() < 0 || r->next() < 0) {
        r->damage = "damaged: a member runs past the end of the file";
        return Header::damaged;
    }
    m->length = static_cast<uint16_t>(length);
    return Header::member;
}

}  // namespace

int convert_archive(const Session& s, plat::File* archive) {
    Rebuild rb;
    if (!begin_rebuild(s, &rb)) {
        plat::file_close(archive);
        return 8;
    }
    OldReader reader{archive};
    uint32_t count = 0;
    const char* stop = nullptr;  // why the conversion cannot be finished

    // Blanks before the first header are allowed, as the layout check allows them.
    int first = reader.skip_space();
    if (first >= 0) reader.give_back(first);
    for (;;) {
        OldMember m;
        Header h = read_header(&reader, &m);
        if (h == Header::end) break;
        if (h == Header::damaged) {
            stop = reader.failed ? "a read failed" : reader.damage;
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
