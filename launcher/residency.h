// Whether the emulator is already resident. While it is, it keeps the tag
// "tavik" in the five bytes directly in front of the entry point of its
// keyboard (INT 09h) handler; nothing else ties the launcher to it.
#pragma once

#include <cstdint>

#include "platform/vectors.h"

namespace tavik {

inline constexpr uint8_t KEYBOARD_INTERRUPT = 0x09;
inline constexpr char RESIDENCY_TAG[] = "tavik";  // compared without its terminator
inline constexpr uint16_t RESIDENCY_TAG_BYTES = 5;

// The handler of interrupt `number`, from the vector table at 0000:0000.
// False when the table cannot be read.
bool read_vector(uint8_t number, plat::FarAddress* handler);

// True when the tag, letter case included, stands in the five bytes before
// the INT 09h handler's entry. Those bytes are taken within the handler's
// segment, so for an entry offset below 5 they come partly or wholly from
// the top of that segment. False when the memory cannot be read: then no
// emulator can be resident.
bool emulator_resident();

}  // namespace tavik
