// Records, trailer and layout detection of the archive file.
#include <cstring>

#include "archive/format/archive.h"

namespace qb {
namespace {

// Turns records and trailers into bytes and back, and tells which layout an open file has.
// Detection tries the older layout's mark at the start, then works from the end: past the fill to
// the trailer's number, then its count, then the directory that count implies. TextReader parses
// both the older headers and the trailer's number; its one held byte hands a delimiter from one
// read to the next. While a byte is held, the stream stands one byte ahead of the reader.
void put_le16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get_le16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

// One record's bytes, as the field readers and writers of archive.h take them.
struct RecordIn {
    const uint8_t* p;
    void copy_out(uint16_t at, void* dst, uint16_t n) const { std::memcpy(dst, p + at, n); }
    uint16_t get16(uint16_t at) const { return get_le16(p + at); }
};

struct RecordOut {
    uint8_t* p;
    void set16(uint16_t at, uint16_t v) { put_le16(p + at, v); }
};

}  // namespace

// The name is padded with zeros, so bytes after its terminator in memory do not reach the file. A
// 12-character name fills the field and is stored with no terminator.
void encode_dir_entry(const DirEntry& e, uint8_t out[DIR_ENTRY_BYTES]) {
    size_t n = strnlen(e.name, ENTRY_NAME_BYTES);
    std::memcpy(out + ENTRY_NAME_AT, e.name, n);
    std::memset(out + ENTRY_NAME_AT + n, 0, ENTRY_NAME_BYTES - n);
    RecordOut r{out};
    set_entry_size_in(&r, 0, e.size);
    set_entry_offset_in(&r, 0, e.offset);
    out[ENTRY_TYPE_AT] = e.type;
}

void decode_dir_entry(const uint8_t in[DIR_ENTRY_BYTES], DirEntry* e) {
    RecordIn r{in};
    entry_name_in(r, 0, e->name);
    e->size = entry_size_in(r, 0);
    e->offset = entry_offset_in(r, 0);
    e->type = in[ENTRY_TYPE_AT];
}

void set_entry_name(DirEntry* e, const char* text) {
    std::memset(e->name, 0, sizeof e->name);
    size_t n = strnlen(text, ENTRY_NAME_BYTES);
    std::memcpy(e->name, text, n);
}

bool write_dir_entry(plat::File* f, const DirEntry& e) {
    uint8_t raw[DIR_ENTRY_BYTES];
    encode_dir_entry(e, raw);
    return plat::file_write(f, raw, DIR_ENTRY_BYTES);
}

int compare_entry_names(const char* a, const char* b) {
    for (uint16_t i = 0; i < ENTRY_NAME_BYTES; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
    return 0;
}

// strcmp compares bytes as unsigned too, so this agrees with the order of compare_entry_names, as
// find_dir_record needs. A longer wanted name that matches all 12 characters meets the terminator
// at index 12, and the record sorts before it.
int compare_entry_with_name(const DirEntry& e, const char* wanted) {
    return std::strcmp(e.name, wanted);  // e.name is always terminated
}

bool write_trailer(plat::File* f, uint16_t count) {
    uint8_t t[TRAILER_BYTES];
    put_le16(t, count);
    std::memcpy(t + 2, TRAILER_MARK, sizeof TRAILER_MARK);
    return plat::file_write(f, t, TRAILER_BYTES);
}

bool content_length(plat::File* f, uint32_t* length) {
    uint32_t len = 0;
    if (!plat::file_length(f, &len)) return false;
    if (len > 0) {
        uint8_t last = 0;
        if (!plat::file_seek_end(f, 1) || plat::file_read(f, &last, 1) != 1) return false;
        if (last == 0x1A) --len;
    }
    *length = len;
    return plat::file_seek_set(f, 0);
}

uint32_t find_tail_fill(plat::File* f) {
    uint32_t keep = 0;
    plat::file_tell(f, &keep);
    uint32_t len = 0;
    uint32_t fill = 0;
    if (content_length(f, &len)) {
        // The count runs back from the physical end of the file, so a final 0x1A, being neither
        // fill byte, gives 0; so does a failed read.
        uint32_t n = len < MAX_TAIL_FILL ? len : MAX_TAIL_FILL;
        uint8_t tail[MAX_TAIL_FILL];
        if (n > 0 && plat::file_seek_end(f, n) && plat::file_read(f, tail, n) == static_cast<int32_t>(n)) {
            while (fill < n && (tail[n - 1 - fill] == 0x00 || tail[n - 1 - fill] == 0x20)) ++fill;
        }
    }
    plat::file_seek_set(f, keep);
    return fill;
}

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int TextReader::next() {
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

int TextReader::skip_space() {
    int c = next();
    while (c >= 0 && is_space(c)) c = next();
    return c;
}

void TextReader::skip_blanks() {
    int c = skip_space();
    if (c >= 0) give_back(c);
}

bool TextReader::match(const char* text) {
    for (const char* p = text; *p; ++p) {
        // The byte that differs has been consumed by the time this returns false; detect_layout
        // recovers by seeking afresh.
        if (next() != static_cast<uint8_t>(*p)) return false;
    }
    return true;
}

bool TextReader::read_number(bool* negative, uint32_t* magnitude) {
    int c = skip_space();
    *negative = c == '-';
    if (c == '+' || c == '-') c = next();
    if (c < '0' || c > '9') return false;
    uint32_t v = 0;
    while (c >= '0' && c <= '9') {
        // Digits past the limit are consumed but not added, so v cannot overflow: it stays at or
        // below 999,999,999. For example 12345678901 gives 123,456,789, still above 65,535, so
        // read_old_header refuses such a length all the same.
        if (v < 100000000u) v = v * 10u + static_cast<uint32_t>(c - '0');
        c = next();
    }
    if (c >= 0) give_back(c);
    *magnitude = v;
    return true;
}

OldHeader read_old_header(TextReader* r, OldMember* m, const char** damage) {
    *m = OldMember{};
    if (r->next() < 0 || !r->match(OLD_MARK + 1)) return r->failed ? OldHeader::damaged : OldHeader::end;
    int c = r->skip_space();
    uint16_t n = 0;
    while (c >= 0 && !is_space(c)) {
        // Characters past the twelfth are read and dropped. The 13th byte, zeroed above, is not
        // written, so the name stays terminated.
        if (n < ENTRY_NAME_BYTES) m->name[n++] = static_cast<char>(c);
        c = r->next();
    }
    if (n == 0) {
        *damage = "damaged: a member header has no name";
        return OldHeader::damaged;
    }
    if (c >= 0) r->give_back(c);
    bool negative = false;
    uint32_t length = 0;
    if (!r->read_number(&negative, &length)) {
        *damage = "damaged: a member header has no length";
        return OldHeader::damaged;
    }
    // Tested before the cast to 16 bits below, which would turn 65,536 into 0. A length written as
    // -0 passes as 0.
    if ((negative && length > 0) || length > MAX_MEMBER_BYTES) {
        *damage = "damaged: a member's length is not 0 to 65,535";
        return OldHeader::damaged;
    }
    // The byte that ended the number was given back, so it is the first of these two: after a 5
    // followed by CR and LF, both are taken here and the member's bytes come next.
    if (r->next() < 0 || r->next() < 0) {
        *damage = "damaged: a member runs past the end of the file";
        return OldHeader::damaged;
    }
    m->length = static_cast<uint16_t>(length);
    return OldHeader::member;
}

Layout detect_layout(plat::File* f, uint32_t* tail_fill) {
    *tail_fill = 0;
    plat::file_seek_set(f, 0);
    // The old layout: its mark is the first word, after any blanks.
    TextReader head{f};
    head.skip_blanks();
    if (head.match(OLD_MARK)) {
        plat::file_seek_set(f, 0);
        return Layout::old;
    }
    uint32_t fill = find_tail_fill(f);
    // Lands on the two digits just before the fill. The first fill byte, or the end of the file,
    // ends the number.
    bool current = plat::file_seek_end(f, fill + TRAILER_NUMBER_BYTES);
    if (current) {
        TextReader mark{f};
        bool negative = false;
        uint32_t value = 0;
        current = mark.read_number(&negative, &value) && !negative && value == TRAILER_NUMBER;
    }
    if (current) {
        // The trailer and the directory it claims must lie inside the file.
        uint32_t len = 0;
        uint16_t count = 0;
        // The length is tested before the count is read, and the directory is measured once the
        // count is known: with 3 records and no fill the file must hold at least 63 bytes.
        current = plat::file_length(f, &len) && len >= fill + TRAILER_BYTES && open_directory(f, fill, &count) &&
                  directory_distance(count, fill) <= len;
    }
    plat::file_seek_set(f, 0);
    if (!current) return Layout::not_archive;
    *tail_fill = fill;
    return Layout::current;
}

bool open_directory(plat::File* f, uint32_t tail_fill, uint16_t* count) {
    uint8_t raw[2];
    if (!plat::file_seek_end(f, tail_fill + TRAILER_BYTES) || plat::file_read(f, raw, 2) != 2) return false;
    *count = get_le16(raw);
    // The claimed count is not compared with the file's length here; detect_layout and
    // open_dir_cursor do that themselves.
    return plat::file_seek_end(f, directory_distance(*count, tail_fill));
}

}  // namespace qb
