// The whole directory of an archive held in one memory block, for the
// commands that change an archive in place (rename, quick update): records
// packed 19 bytes each exactly as on disk, kept in name order, written back
// after the member data with a fresh trailer.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/format/archive.h"
#include "platform/memory.h"

namespace qb {

// The most records one block can hold: 19 x 3,448 = 65,512 bytes.
inline constexpr uint16_t MAX_DIR_RECORDS = static_cast<uint16_t>(plat::MAX_BLOCK_BYTES / DIR_ENTRY_BYTES);

struct Directory {
    plat::Block table;      // count records of 19 bytes; null until loaded or first added
    uint16_t count = 0;     // records held
    uint16_t capacity = 0;  // records the block has room for
};

// Reads the directory of a current-layout archive into d (which must hold no
// table). The stream position is kept. On success *distance is the distance
// from the end of the file to the first record (19 x count + 6 + tail_fill);
// the caller takes data_end as the file's length less it. False, with no
// table, when the block cannot be had (more than 3,448 records included) or
// the records cannot be read.
bool load_directory(plat::File* archive, uint32_t tail_fill, Directory* d, uint32_t* distance);

// Writes the records and the trailer at data_end and makes the file end just
// after them. False when a seek, write or the cut failed.
bool save_directory(plat::File* archive, const Directory& d, uint32_t data_end);

// The record whose name equals the first 12 characters of name, by binary
// search; nothing when there is none.
std::optional<uint16_t> find_dir_entry(const Directory& d, const char* name);

// Adds a record (name cut to 12, offset, size, type 0) at its place in name
// order, after any records of an equal name, and returns its index. Nothing
// when the table cannot grow; the table is then as it was.
std::optional<uint16_t> add_dir_entry(Directory* d, const char* name, uint32_t offset, uint16_t size);

// Removes the record at index; the others keep their order.
void remove_dir_entry(Directory* d, uint16_t index);

// Sorts every record by name (the order of equal names is left open).
void sort_directory(Directory* d);

// Reads or replaces the record at index.
DirEntry get_dir_entry(const Directory& d, uint16_t index);
void put_dir_entry(Directory* d, uint16_t index, const DirEntry& e);

// The size and offset fields of the record at index, read and written in
// place, for the passes over every record that need nothing else of it (a
// whole record decoded from the block each time made a quick update of 40
// names in a directory of 3,000 a quarter slower on DOS).
uint16_t record_size(const Directory& d, uint16_t index);
uint32_t record_offset(const Directory& d, uint16_t index);
void set_record_offset(Directory* d, uint16_t index, uint32_t offset);

// Releases the table.
void release_directory(Directory* d);

}  // namespace qb
