// Host backend of the PC bus. On x86 Linux a process granted port access
// (ioperm, or iopl as a fallback; both need CAP_SYS_RAWIO) reaches the real
// ports with in and out instructions, and the memory below 1 MB through
// /dev/mem. A process without that grant, or another processor, meets the
// empty bus: every byte reads 0xFF and writes go nowhere.
#include "platform/ports.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/console.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QB_HAVE_PORT_IO 1
#else
#define QB_HAVE_PORT_IO 0
#endif

namespace plat {
namespace {

constexpr uint8_t EMPTY_BUS = 0xFF;

// Ports 0x000 to 0x3FF: the whole ISA range the probes use.
constexpr unsigned long PORT_RANGE = 0x400;

struct BusState {
    bool opened = false;
    bool ports = false;  // the real ports are reached
    int mem_fd = -1;     // /dev/mem, or -1: memory reads as the empty bus
};

BusState g_bus;

bool grant_ports() {
#if QB_HAVE_PORT_IO
    if (ioperm(0, PORT_RANGE, 1) == 0) return true;
    return iopl(3) == 0;
#else
    return false;
#endif
}

void ensure_open() {
    if (!g_bus.opened) bus_open();
}

off_t physical(uint16_t segment, uint16_t offset) {
    return static_cast<off_t>(static_cast<uint32_t>(segment) * 16u + offset);
}

}  // namespace

bool bus_open() {
    if (g_bus.opened) return g_bus.ports;
    g_bus.opened = true;
    g_bus.ports = grant_ports();
    if (!g_bus.ports) {
        con_puts(Stream::err,
                 "The I/O ports could not be reached (they need root, or the raw-I/O capability CAP_SYS_RAWIO): "
                 "every port reads as an empty bus.\n");
        con_flush(Stream::err);
        return false;
    }
    g_bus.mem_fd = ::open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (g_bus.mem_fd < 0) {
        con_puts(Stream::err,
                 "The memory below 1 MB could not be reached (it needs /dev/mem open for reading and writing): "
                 "it reads as an empty bus.\n");
        con_flush(Stream::err);
    }
    return true;
}

uint8_t port_in(uint16_t port) {
    ensure_open();
#if QB_HAVE_PORT_IO
    if (g_bus.ports && port < PORT_RANGE) return inb(port);
#else
    (void)port;
#endif
    return EMPTY_BUS;
}

void port_out(uint16_t port, uint8_t value) {
    ensure_open();
#if QB_HAVE_PORT_IO
    if (g_bus.ports && port < PORT_RANGE) outb(value, port);
#else
    (void)port;
    (void)value;
#endif
}

uint8_t peek(uint16_t segment, uint16_t offset) {
    ensure_open();
    uint8_t b = EMPTY_BUS;
    if (g_bus.mem_fd >= 0 && ::pread(g_bus.mem_fd, &b, 1, physical(segment, offset)) != 1) b = EMPTY_BUS;
    return b;
}

void poke(uint16_t segment, uint16_t offset, uint8_t value) {
    ensure_open();
    if (g_bus.mem_fd >= 0) (void)!::pwrite(g_bus.mem_fd, &value, 1, physical(segment, offset));
}

}  // namespace plat
