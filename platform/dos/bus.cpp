// DOS backend of the PC bus (ports.h): IN and OUT, and the memory below
// 1 MB through a segment register. Real mode has the bus to itself.
#include "platform/ports.h"

#include "far_bytes_target.h"

namespace plat {

bool bus_open() { return true; }

uint8_t port_in(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    return v;
}

void port_out(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

uint8_t peek(uint16_t segment, uint16_t offset) { return dosfar::get8(segment, offset); }

void poke(uint16_t segment, uint16_t offset, uint8_t value) { dosfar::set8(segment, offset, value); }

}  // namespace plat
