// The names extract gives its files, held so that a name is looked up in
// constant time however many members there are: member names as DOS
// compares them (ignoring case), each with whether a file has taken it and
// the last "~N" tried for it, so that the k-th member of one name costs
// about as much as the first.
#pragma once

#include <cstdint>

#include "archive/format/archive.h"
#include "block_array.h"

namespace qbt {

struct NameSet {
    BlockArray slots;   // open addressing: a power of two of them, at most half in use
    uint32_t mask = 0;  // slots - 1
};

// Room for up to names names. False when memory cannot be had for them.
bool name_set_get(NameSet* s, uint32_t names);
void name_set_release(NameSet* s);

// The slot of name: the one that holds it (*found true) or, when none does,
// the free one where it would go. name is at most 12 bytes.
uint32_t name_set_find(const NameSet& s, const char* name, bool* found);

// Puts name in the free slot that name_set_find gave for it.
void name_set_add(NameSet* s, uint32_t slot, const char* name, bool taken);

// Whether a file has the name of the slot, and marking that one has.
bool name_taken(const NameSet& s, uint32_t slot);
void take_name(NameSet* s, uint32_t slot);

// The last N of "~N" tried for the slot's name, 0 before the first.
uint16_t name_suffix(const NameSet& s, uint32_t slot);
void set_name_suffix(NameSet* s, uint32_t slot, uint16_t n);

}  // namespace qbt
