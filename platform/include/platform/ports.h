// The PC bus: single bytes of the I/O ports and of the memory below 1 MB,
// addressed as segment and offset. A port or a byte where nothing answers
// reads 0xFF, and a write there goes nowhere, as on a PC bus with no device.
//
// On the host the real bus is used only where the process has been granted
// access to it; elsewhere every access meets the empty bus. Tests link a
// simulated PC in place of the real bus.
#pragma once

#include <cstdint>

namespace plat {

// Makes the bus ready before the first access. Returns true when the real
// ports are reached; otherwise says once on standard error that they could
// not be, and every later access meets the empty bus. Calling it again
// returns the first answer and prints nothing. The accessors open the bus
// themselves if it has not been opened.
bool bus_open();

// One byte of the I/O port.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// One byte of memory at segment:offset (physical address segment * 16 + offset).
uint8_t peek(uint16_t segment, uint16_t offset);
void poke(uint16_t segment, uint16_t offset, uint8_t value);

}  // namespace plat
