// The archive format and the operations every command shares: directory
// records, the trailer, finding the directory and the layout, and the reader
// of the older text-headed layout.
//
// Layout: member data blocks, then count 19-byte DirEntry records in name
// order, then the 6-byte trailer (count, 0x01, 0x04, "12"), then up to 128
// fill bytes (0x00 or 0x20) that readers ignore. docs/archive-format.md has
// the tables.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace qb {

// Where each field of a 19-byte record begins: name NUL-padded to 12, size
// (2), offset (4), type (1), little-endian.
inline constexpr uint16_t ENTRY_NAME_AT = 0;
inline constexpr uint16_t ENTRY_SIZE_AT = 12;
inline constexpr uint16_t ENTRY_OFFSET_AT = 14;
inline constexpr uint16_t ENTRY_TYPE_AT = 18;
inline constexpr uint32_t DIR_ENTRY_BYTES = ENTRY_TYPE_AT + 1;

// The trailer: count (2, little-endian) at its start, then TRAILER_MARK; the
// last two bytes of the mark read as the decimal number TRAILER_NUMBER.
inline constexpr uint32_t TRAILER_BYTES = 6;
inline constexpr uint8_t TRAILER_MARK[] = {0x01, 0x04, '1', '2'};
inline constexpr uint32_t TRAILER_NUMBER_BYTES = 2;
inline constexpr uint32_t TRAILER_NUMBER = 12;
static_assert(TRAILER_BYTES == 2 + sizeof TRAILER_MARK);
inline constexpr uint32_t MAX_TAIL_FILL = 128;
inline constexpr uint16_t ENTRY_NAME_BYTES = 12;
inline constexpr uint32_t MAX_MEMBER_BYTES = 0xFFFF;  // the most a record's 16-bit size holds
inline constexpr uint16_t MAX_MEMBERS = 0xFFFF;       // the most records the 16-bit count holds
inline constexpr uint32_t COPY_BUFFER_BYTES = 1024;
inline constexpr uint8_t TYPE_STORED = 0;
inline constexpr uint8_t TYPE_WIDE = 255;  // compressed with codes up to 12 bits
// The codec's max_bits for each type of compressed member; the writers make
// types 1..254 only.
inline constexpr uint16_t NARROW_MAX_BITS = 11;  // types 1..254
inline constexpr uint16_t WIDE_MAX_BITS = 12;    // type 255

// One directory record. In memory the name has a 13th byte that is always
// 0x00, so that a 12-character name is still terminated.
struct DirEntry {
    char name[ENTRY_NAME_BYTES + 1] = {};
    uint16_t size = 0;    // bytes of the data block as stored
    uint32_t offset = 0;  // first byte of the data block, from the start of the file
    uint8_t type = 0;     // 0 stored; 1..254 compressed, 11-bit codes; 255 compressed, 12-bit codes
};

// True when the data block of e lies wholly within the first end bytes of
// the file (the file's length, or where the member data ends).
inline bool lies_within(const DirEntry& e, uint32_t end) { return e.offset <= end && e.size <= end - e.offset; }

// The 19 bytes of a record, and back. decode never reads past 19 bytes.
void encode_dir_entry(const DirEntry& e, uint8_t out[DIR_ENTRY_BYTES]);
void decode_dir_entry(const uint8_t in[DIR_ENTRY_BYTES], DirEntry* e);

// The name, size and offset fields of the record that begins at base in
// bytes, read and written where they stand. bytes copies bytes out
// (copy_out), or reads (get16) or writes (set16) a little-endian word at an
// index: a block of records (plat::FarBytes), or one record's bytes in the
// coder above, which goes through these for those fields, so that they are
// the one reading of the layout.
template <typename Bytes>
void entry_name_in(const Bytes& bytes, uint16_t base, char out[ENTRY_NAME_BYTES + 1]) {
    bytes.copy_out(static_cast<uint16_t>(base + ENTRY_NAME_AT), out, ENTRY_NAME_BYTES);
    out[ENTRY_NAME_BYTES] = '\0';
}

template <typename Bytes>
uint16_t entry_size_in(const Bytes& bytes, uint16_t base) {
    return bytes.get16(static_cast<uint16_t>(base + ENTRY_SIZE_AT));
}

template <typename Bytes>
uint32_t entry_offset_in(const Bytes& bytes, uint16_t base) {
    uint16_t at = static_cast<uint16_t>(base + ENTRY_OFFSET_AT);
    return static_cast<uint32_t>(bytes.get16(at)) |
           (static_cast<uint32_t>(bytes.get16(static_cast<uint16_t>(at + 2))) << 16);
}

template <typename Bytes>
void set_entry_size_in(Bytes* bytes, uint16_t base, uint16_t size) {
    bytes->set16(static_cast<uint16_t>(base + ENTRY_SIZE_AT), size);
}

template <typename Bytes>
void set_entry_offset_in(Bytes* bytes, uint16_t base, uint32_t offset) {
    uint16_t at = static_cast<uint16_t>(base + ENTRY_OFFSET_AT);
    bytes->set16(at, static_cast<uint16_t>(offset));
    bytes->set16(static_cast<uint16_t>(at + 2), static_cast<uint16_t>(offset >> 16));
}

// Sets e->name from text: at most 12 characters, the rest zero.
void set_entry_name(DirEntry* e, const char* text);

// Writes one record at the current position. False on a failed write.
bool write_dir_entry(plat::File* f, const DirEntry& e);

// Compares two entry names byte by byte (unsigned) over at most 12 bytes,
// stopping at a 0x00.
int compare_entry_names(const char* a, const char* b);

// Compares a whole stored name (at most 12 bytes) with a whole wanted name;
// a wanted name of 13 or more characters never compares equal.
int compare_entry_with_name(const DirEntry& e, const char* wanted);

// Writes count and TRAILER_MARK at the current position.
bool write_trailer(plat::File* f, uint16_t count);

enum class Layout : uint8_t { current, old, not_archive };

// The file's length, less one when its last byte is 0x1A; 0 for an empty
// file. The stream is left at offset 0. False when the file cannot be read.
bool content_length(plat::File* f, uint32_t* length);

// The number of fill bytes (0x00 or 0x20) at the end of the file, at most
// 128 and at most content_length. The stream position is kept.
uint32_t find_tail_fill(plat::File* f);

// Tells the layout of a freshly opened file and, for the current layout,
// its tail_fill. A file whose trailer claims more directory than the file
// holds is not an archive. Leaves the stream at offset 0.
Layout detect_layout(plat::File* f, uint32_t* tail_fill);

// Reads count from the trailer and leaves the stream at the first record.
bool open_directory(plat::File* f, uint32_t tail_fill, uint16_t* count);

// Byte by byte over a stream, with room to give one byte back, as a
// formatted read does after a number: the reader of the layout's text parts
// (the older layout's headers, the trailer's mark).
struct TextReader {
    plat::File* f;
    int held = -1;        // the byte given back, or -1
    bool failed = false;  // a read error, as opposed to the end of the file

    // The next byte, or -1 at the end of the file or after a failed read.
    int next();
    void give_back(int c) { held = c; }
    // The first byte that is not blank, or -1.
    int skip_space();
    // Skips blanks, leaving the first other byte to be read next.
    void skip_blanks();
    // Reads the bytes of text while they match; false at the first that does not.
    bool match(const char* text);
    // Reads a decimal number as a formatted read of one integer does: blanks
    // skipped, an optional sign, digits, the byte after them given back. The
    // magnitude stops growing past 99,999,999. False when there are no digits.
    bool read_number(bool* negative, uint32_t* magnitude);
};

// The older layout: a plain sequence of members, each the header
// "-ARCHIVE- name length", two bytes that end the line, then the member's
// bytes. OLD_MARK is the header's text; the file begins with it.
inline constexpr const char* OLD_MARK = "-ARCHIVE-";

enum class OldHeader : uint8_t { member, end, damaged };

struct OldMember {
    char name[ENTRY_NAME_BYTES + 1] = {};  // longer names are cut to 12
    uint16_t length = 0;
};

// Reads one header and its line end, leaving r at the member's bytes. Its
// first byte is taken whatever it is; `end` at the end of the file or when
// the bytes after the first are not the rest of the mark (fill after the last
// member); `damaged`, with *damage saying why, for a header that begins but
// cannot be read (a failed read included).
OldHeader read_old_header(TextReader* r, OldMember* m, const char** damage);

// The distance from the end of the file to the first record.
inline uint32_t directory_distance(uint16_t count, uint32_t tail_fill) {
    return tail_fill + TRAILER_BYTES + DIR_ENTRY_BYTES * static_cast<uint32_t>(count);
}

}  // namespace qb
