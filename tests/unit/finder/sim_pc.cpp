// The simulated PC's devices and its record of accesses.
#include "sim_pc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

constexpr uint8_t EMPTY_BUS = 0xFF;
constexpr uint16_t IRMA_BLOCK = 0x220;
constexpr uint16_t IRMA_COMMAND = 0x226;
constexpr uint16_t IRMA_STATUS = 0x227;
constexpr uint8_t IRMA_BUSY = 0x41;   // bit 6 set
constexpr uint8_t IRMA_READY = 0xBF;  // every bit but 6

// Widened before the multiplication; the largest result, for 0xFFFF:0xFFFF, is 0x10FFEF, with no
// wrap at 1 MB.
uint32_t physical(uint16_t segment, uint16_t offset) { return static_cast<uint32_t>(segment) * 16u + offset; }

}  // namespace

// Neighbouring bytes differ by 7 modulo 256, so an access one cell off shows; the pattern repeats
// every 256 bytes.
uint8_t fill_pattern(uint32_t i) { return static_cast<uint8_t>(i * 7u + 3u); }

// One instance for the whole program, so the bus functions and the tests act on the same devices
// and log.
Pc& pc() {
    static Pc the_pc;
    return the_pc;
}

ForteBoard& Pc::add_forte(uint16_t base) {
    fortes_.push_back(ForteBoard{});
    fortes_.back().base = base;
    return fortes_.back();
}

MemRegion& Pc::add_memory(uint32_t start, uint32_t size, bool writable) {
    MemRegion r;
    r.start = start;
    r.writable = writable;
    for (uint32_t i = 0; i < size; ++i) r.bytes.push_back(fill_pattern(i));
    memory_.push_back(std::move(r));
    return memory_.back();
}

// Returns null when window is false: the ports answer but no memory does. The 0x800 bytes reach
// past 0x7CF, the last offset the probe tests.
MemRegion* Pc::add_ibm(uint8_t status, bool window) {
    // Identification bytes that are not all 0xFF.
    set_port(0x2D0, 0x00);
    set_port(0x2D1, 0x11);
    set_port(0x2D2, 0x22);
    set_port(0x2D3, 0xFF);
    set_port(0x2D4, status);
    return window ? &add_memory(physical(0xCE00, 0), 0x800) : nullptr;
}

IrmaBoard& Pc::add_irma() {
    irma_.emplace();
    for (uint32_t i = 0; i < 0x10000; ++i) irma_->memory.push_back(fill_pattern(i));
    return *irma_;
}

// Words are split at commas or spaces. "com1, forte@280" gives "com1", an empty word that is
// skipped, and a board at 0x280. An unknown word returns false but leaves the devices named before
// it fitted.
bool Pc::configure(const std::string& words) {
    size_t i = 0;
    while (i < words.size()) {
        size_t end = words.find_first_of(", ", i);
        if (end == std::string::npos) end = words.size();
        std::string w = words.substr(i, end - i);
        i = end + 1;
        if (w.empty()) continue;
        if (w == "com1") add_com1();
        else if (w == "com2") add_com2();
        else if (w == "ibm") add_ibm();
        else if (w == "irma") add_irma();
        else if (w.rfind("forte@", 0) == 0) add_forte(static_cast<uint16_t>(std::strtoul(w.c_str() + 6, nullptr, 16)));
        else return false;
    }
    return true;
}

void Pc::record(Op op, uint16_t where, uint16_t offset, uint8_t value) {
    log.push_back(Access{op, where, offset, value});
    if (log_fd >= 0) {
        static const char* const names[] = {"in", "out", "peek", "poke"};
        // The longest line fits: 17 characters as in "peek ffff ffff ff", 21 for the position and
        // the newline, 39 in all.
        char line[64];
        int n = std::snprintf(line, sizeof line, "%s %x %x %x", names[static_cast<int>(op)], where, offset, value);
        // The file offset of standard output ties each access to the output written so far; it
        // needs a seekable file, since lseek returns -1 on a pipe.
        if (log_output_position) {
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " @%lld",
                               static_cast<long long>(::lseek(1, 0, SEEK_CUR)));
        }
        line[n++] = '\n';
        (void)!::write(log_fd, line, static_cast<size_t>(n));
    }
}

// Reads change state: +0x0A and +0x0B clear and set the Forte flag, and a status read advances the
// IRMA board. A port no device handles falls through to the fixed values, then to 0xFF.
uint8_t Pc::read_port(uint16_t port) {
    for (ForteBoard& f : fortes_) {
        if (port < f.base || port > f.base + 0x0F) continue;
        switch (port - f.base) {
        case 0x0A:
            if (!f.flag_stuck) f.flag = false;
            return 0x00;
        case 0x0B:
            if (!f.flag_stuck) f.flag = true;
            return 0x00;
        case 0x0C: return f.latch;
        case 0x0F: return static_cast<uint8_t>(0xF0 | (f.flag ? 1 : 0));
        default: break;
        }
    }
    if (irma_ && port >= IRMA_BLOCK && port <= IRMA_STATUS) {
        IrmaBoard& b = *irma_;
        if (port < IRMA_BLOCK + 4) return b.block[port - IRMA_BLOCK];
        if (port == IRMA_STATUS) {
            if (b.busy_left > 0) {
                --b.busy_left;
                return IRMA_BUSY;
            }
            // The answer reaches the block only with the first ready status, so until then the
            // block ports still show what was sent.
            if (b.answer_pending) {
                b.block = b.answer;
                b.answer_pending = false;
            }
            return IRMA_READY;
        }
    }
    auto it = fixed_.find(port);
    return it == fixed_.end() ? EMPTY_BUS : it->second;
}

void Pc::write_port(uint16_t port, uint8_t value) {
    for (ForteBoard& f : fortes_) {
        if (port == f.base + 0x0C) f.latch = static_cast<uint8_t>(value & f.latch_bits);
    }
    if (!irma_) return;
    IrmaBoard& b = *irma_;
    if (port >= IRMA_BLOCK && port < IRMA_BLOCK + 4) {
        b.block[port - IRMA_BLOCK] = value;
    } else if (port == IRMA_COMMAND) {
        // The command acts at once on the block as it stands; only the answer is held back until
        // the busy reads are used up.
        uint16_t address = static_cast<uint16_t>(b.block[1] | b.block[2] << 8);
        b.answer = b.block;
        switch (b.block[0]) {
        case 0: b.answer[3] = b.memory[address]; break;
        case 1:
            // An empty stuck_cell equals no address, so every write is stored.
            if (b.stuck_cell != address) b.memory[address] = b.block[3];
            break;
        case 2: b.answer = b.identity; break;
        default: break;
        }
        b.answer_pending = true;
        b.busy_left = b.busy_reads;
    }
}

MemRegion* Pc::region_of(uint32_t phys, uint32_t* at) {
    for (MemRegion& r : memory_) {
        if (phys >= r.start && phys - r.start < r.bytes.size()) {
            *at = phys - r.start;
            return &r;
        }
    }
    return nullptr;
}

uint8_t Pc::in(uint16_t port) {
    uint8_t v = read_port(port);
    record(Op::in, port, 0, v);
    return v;
}

void Pc::out(uint16_t port, uint8_t value) {
    record(Op::out, port, 0, value);
    write_port(port, value);
}

uint8_t Pc::peek(uint16_t segment, uint16_t offset) {
    uint32_t at = 0;
    MemRegion* r = region_of(physical(segment, offset), &at);
    uint8_t v = r ? r->bytes[at] : EMPTY_BUS;
    record(Op::peek, segment, offset, v);
    return v;
}

void Pc::poke(uint16_t segment, uint16_t offset, uint8_t value) {
    record(Op::poke, segment, offset, value);
    uint32_t at = 0;
    MemRegion* r = region_of(physical(segment, offset), &at);
    // A poke to nowhere, to read-only memory or to the stuck cell is logged but stores nothing.
    if (r && r->writable && r->stuck_cell != at) r->bytes[at] = value;
}

// Looks without logging, so a test can check memory without changing the access record.
uint8_t Pc::memory_at(uint32_t phys) const {
    for (const MemRegion& r : memory_) {
        if (phys >= r.start && phys - r.start < r.bytes.size()) return r.bytes[phys - r.start];
    }
    return EMPTY_BUS;
}

}  // namespace sim
