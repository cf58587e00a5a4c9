// platform/ports.h answered by the simulated PC, linked in place of the
// host's real bus.
#include "platform/ports.h"
#include "sim_pc.h"

namespace plat {

bool bus_open() { return true; }

uint8_t port_in(uint16_t port) { return sim::pc().in(port); }
void port_out(uint16_t port, uint8_t value) { sim::pc().out(port, value); }
uint8_t peek(uint16_t segment, uint16_t offset) { return sim::pc().peek(segment, offset); }
void poke(uint16_t segment, uint16_t offset, uint8_t value) { sim::pc().poke(segment, offset, value); }

}  // namespace plat
