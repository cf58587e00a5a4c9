// The in-memory directory: one block of packed records, searched by binary
// search and kept in name order.
#include "archive/format/directory.h"

namespace qb {
namespace {

// Keeps the records as packed 19-byte slots in one block, so an index becomes a byte offset by
// multiplying; 16 bits are enough because a table stops at 3,448 records. Loading fills the block
// in one read, and saving writes it back in one piece before the trailer. Lookup and insertion
// halve the range by name and so rely on name order, which insertion and removal keep. Loading
// takes the records in the order it finds them, and sort_directory restores the order after a name
// is changed.
uint16_t at(uint16_t index) { return static_cast<uint16_t>(index * DIR_ENTRY_BYTES); }

// The name of a record, terminated.
void name_of(const Directory& d, uint16_t index, char out[ENTRY_NAME_BYTES + 1]) {
    entry_name_in(d.table.bytes, at(index), out);
}

int compare_records(const Directory& d, uint16_t a, uint16_t b) {
    char na[ENTRY_NAME_BYTES + 1];
    char nb[ENTRY_NAME_BYTES + 1];
    name_of(d, a, na);
    name_of(d, b, nb);
    return compare_entry_names(na, nb);
}

void swap_records(Directory* d, uint16_t a, uint16_t b) {
    uint8_t tmp[DIR_ENTRY_BYTES];
    d->table.bytes.copy_out(at(a), tmp, DIR_ENTRY_BYTES);
    plat::FarBytes::copy(d->table.bytes, at(a), d->table.bytes, at(b), DIR_ENTRY_BYTES);
    d->table.bytes.copy_in(at(b), tmp, DIR_ENTRY_BYTES);
}

// Repairs a max-heap among records 0 to end - 1: the greater child moves up until neither child is
// greater. Both subtrees of root must already be heaps.
void sift_down(Directory* d, uint16_t root, uint16_t end) {
    for (;;) {
        uint32_t child = 2u * root + 1u;
        if (child >= end) return;
        uint16_t c = static_cast<uint16_t>(child);
        if (c + 1u < end && compare_records(*d, c, static_cast<uint16_t>(c + 1)) < 0) ++c;
        if (compare_records(*d, root, c) >= 0) return;
        swap_records(d, root, c);
        root = c;
    }
}

// Makes room for one more record: a larger block, the records copied over.
bool grow(Directory* d) {
    if (d->count < d->capacity) return true;
    if (d->count >= MAX_DIR_RECORDS) return false;
    // Grows by half, at least 16 records, so that repeated additions seldom copy the table: 0
    // becomes 16, 100 becomes 150, and 3,000 would become 4,500 but is held to 3,448.
    uint32_t step = d->count / 2u < 16u ? 16u : d->count / 2u;
    uint32_t want = d->count + step;
    if (want > MAX_DIR_RECORDS) want = MAX_DIR_RECORDS;
    plat::Block bigger;
    if (!plat::mem_get(want * DIR_ENTRY_BYTES, &bigger)) {
        want = d->count + 1u;
        if (!plat::mem_get(want * DIR_ENTRY_BYTES, &bigger)) return false;
    }
    // The old block is released only once the new one is in hand and filled, so a failed growth
    // leaves the table as it was.
    if (d->count > 0) plat::FarBytes::copy(bigger.bytes, 0, d->table.bytes, 0, at(d->count));
    plat::mem_release(&d->table);
    d->table = bigger;
    d->capacity = static_cast<uint16_t>(want);
    return true;
}

}  // namespace

bool load_directory(plat::File* archive, uint32_t tail_fill, Directory* d, uint32_t* distance) {
    *d = Directory{};
    uint32_t keep = 0;
    if (!plat::file_tell(archive, &keep)) return false;
    uint16_t count = 0;
    bool ok = open_directory(archive, tail_fill, &count) && count <= MAX_DIR_RECORDS &&
              plat::mem_get(static_cast<uint32_t>(count) * DIR_ENTRY_BYTES, &d->table);
    if (ok && count > 0) {
        uint16_t n = at(count);
        ok = plat::file_read_far(archive, d->table.bytes, n) == n;
    }
    if (ok) ok = plat::file_seek_set(archive, keep);
    if (!ok) {
        release_directory(d);
        return false;
    }
    d->count = count;
    d->capacity = count;
    *distance = directory_distance(count, tail_fill);
    return true;
}

bool save_directory(plat::File* archive, const Directory& d, uint32_t data_end) {
    if (!plat::file_seek_set(archive, data_end)) return false;
    if (d.count > 0 && !plat::file_write_far(archive, d.table.bytes, at(d.count))) return false;
    if (!write_trailer(archive, d.count)) return false;
    uint32_t end = 0;
    // The cut drops what is left of a longer old directory or its fill. Left there, it would hide
    // the new trailer, which readers look for from the end of the file.
    return plat::file_tell(archive, &end) && plat::file_set_length(archive, end) && plat::file_flush(archive);
}

std::optional<uint16_t> find_dir_entry(const Directory& d, const char* name) {
    uint32_t lo = 0;
    uint32_t hi = d.count;
    while (lo < hi) {
        uint16_t mid = static_cast<uint16_t>((lo + hi) / 2u);
        char n[ENTRY_NAME_BYTES + 1];
        name_of(d, mid, n);
        int c = compare_entry_names(n, name);
        if (c == 0) return mid;
        if (c < 0) {
            lo = mid + 1u;
        } else {
            hi = mid;
        }
    }
    return std::nullopt;
}

std::optional<uint16_t> add_dir_entry(Directory* d, const char* name, uint32_t offset, uint16_t size) {
    DirEntry e;
    set_entry_name(&e, name);
    e.offset = offset;
    e.size = size;
    e.type = TYPE_STORED;
    if (!grow(d)) return std::nullopt;
    // The first record with a greater name: the new one goes before it.
    uint32_t lo = 0;
    uint32_t hi = d->count;
    while (lo < hi) {
        uint16_t mid = static_cast<uint16_t>((lo + hi) / 2u);
        char n[ENTRY_NAME_BYTES + 1];
        name_of(*d, mid, n);
        // Equal names count as smaller, which puts the new record after them: with A, B, B, C in
        // the table, a new B ends at lo = 3.
        if (compare_entry_names(n, e.name) <= 0) {
            lo = mid + 1u;
        } else {
            hi = mid;
        }
    }
    uint16_t place = static_cast<uint16_t>(lo);
    if (place < d->count) {
        // Opens a gap of one record in the room grow provided: with 5 records and place 2, 57
        // bytes move from offset 38 to 57. The two ranges overlap when more than one record moves.
        plat::FarBytes::copy(d->table.bytes, at(static_cast<uint16_t>(place + 1)), d->table.bytes, at(place),
                             at(static_cast<uint16_t>(d->count - place)));
    }
    ++d->count;
    put_dir_entry(d, place, e);
    return place;
}

void remove_dir_entry(Directory* d, uint16_t index) {
    if (index >= d->count) return;
    uint16_t after = static_cast<uint16_t>(d->count - index - 1);
    if (after > 0) {
        plat::FarBytes::copy(d->table.bytes, at(index), d->table.bytes, at(static_cast<uint16_t>(index + 1)),
                             at(after));
    }
    --d->count;
}

// A heap sort, in place so that no second table is needed: the first loop builds the heap from the
// last parent back to the root, the second swaps the greatest record to the end and repairs the
// shorter heap.
void sort_directory(Directory* d) {
    if (d->count < 2) return;
    for (uint16_t i = static_cast<uint16_t>(d->count / 2); i-- > 0;) sift_down(d, i, d->count);
    for (uint16_t end = static_cast<uint16_t>(d->count - 1); end > 0; --end) {
        swap_records(d, 0, end);
        sift_down(d, 0, end);
    }
}

DirEntry get_dir_entry(const Directory& d, uint16_t index) {
    uint8_t raw[DIR_ENTRY_BYTES];
    d.table.bytes.copy_out(at(index), raw, DIR_ENTRY_BYTES);
    DirEntry e;
    decode_dir_entry(raw, &e);
    return e;
}

// The index is not checked and must lie within the block. A record whose name changes stays in its
// slot, so the caller has to sort before the next search.
void put_dir_entry(Directory* d, uint16_t index, const DirEntry& e) {
    uint8_t raw[DIR_ENTRY_BYTES];
    encode_dir_entry(e, raw);
    d->table.bytes.copy_in(at(index), raw, DIR_ENTRY_BYTES);
}

uint16_t record_size(const Directory& d, uint16_t index) { return entry_size_in(d.table.bytes, at(index)); }

uint32_t record_offset(const Directory& d, uint16_t index) { return entry_offset_in(d.table.bytes, at(index)); }

void set_record_offset(Directory* d, uint16_t index, uint32_t offset) {
    set_entry_offset_in(&d->table.bytes, at(index), offset);
}

void release_directory(Directory* d) {
    plat::mem_release(&d->table);
    d->count = 0;
    d->capacity = 0;
}

}  // namespace qb
