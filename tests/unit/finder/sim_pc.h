// A simulated PC for the finder: the bus of platform/ports.h answered by
// devices that are present, absent or faulty, with every access recorded so
// that tests can check the order of the accesses and that every byte was put
// back. Where no device answers, a byte reads 0xFF and a write goes nowhere.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Op : uint8_t { in, out, peek, poke };

struct Access {
    Op op;
    uint16_t where;   // the port, or the segment for peek and poke
    uint16_t offset;  // 0 for ports
    uint8_t value;    // read or written

    bool operator==(const Access&) const = default;
};

// A FORTE or IRMA II board: reading base + 0x0A clears its flag, reading
// base + 0x0B sets it, bit 0 of base + 0x0F shows it; base + 0x0C is a latch.
struct ForteBoard {
    uint16_t base = 0;
    bool flag = true;
    uint8_t latch = 0x3C;
    // Faults: a flag that never moves, latch bits that always read 0.
    bool flag_stuck = false;
    uint8_t latch_bits = 0xFF;
};

// The IRMA board interface: the block at 0x220 to 0x223, the command port
// 0x226 (a write starts the command in the block), busy in bit 6 of 0x227,
// and the board's memory. Command 0 reads a byte into block byte 3, command 1
// writes block byte 3, command 2 answers with `identity`. The answer shows in
// the block only once the status has read ready.
struct IrmaBoard {
    std::array<uint8_t, 4> block{};
    std::array<uint8_t, 4> identity{2, 0x49, 0x52, 0x4D};
    std::vector<uint8_t> memory;         // 64 KB of board memory
    uint32_t busy_reads = 2;             // status reads that show busy after a command
    std::optional<uint16_t> stuck_cell;  // a board address that ignores writes

    uint32_t busy_left = 0;
    bool answer_pending = false;
    std::array<uint8_t, 4> answer{};
};

// Memory that answers at [start, start + bytes.size()) of the physical
// address space; read-only memory keeps what it holds.
struct MemRegion {
    uint32_t start = 0;
    std::vector<uint8_t> bytes;
    bool writable = true;
    std::optional<uint32_t> stuck_cell;  // an offset in the region that ignores writes
};

class Pc {
public:
    // Devices.
    void set_port(uint16_t port, uint8_t value) { fixed_[port] = value; }  // a register that reads value
    void add_com1(uint8_t iir = 0x01) { set_port(0x3FA, iir); }
    void add_com2(uint8_t iir = 0x01) { set_port(0x2FA, iir); }
    ForteBoard& add_forte(uint16_t base);
    // The IBM board: identification ports 0x2D0 to 0x2D3, status port 0x2D4,
    // and 2 KB of window memory at CE00:0000 (pass window = false for none).
    MemRegion* add_ibm(uint8_t status = 0x00, bool window = true);
    MemRegion& add_memory(uint32_t start, uint32_t size, bool writable = true);
    IrmaBoard& add_irma();

    // Configures from words separated by commas or blanks: com1, com2,
    // forte@HEX (a board at that base), ibm, irma. Returns false on a word it
    // does not know.
    bool configure(const std::string& words);

    // The bus.
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);
    uint8_t peek(uint16_t segment, uint16_t offset);
    void poke(uint16_t segment, uint16_t offset, uint8_t value);

    // State seen from outside the bus, unrecorded.
    uint8_t memory_at(uint32_t physical) const;
    IrmaBoard* irma() { return irma_ ? &*irma_ : nullptr; }
    std::deque<ForteBoard>& fortes() { return fortes_; }

    std::vector<Access> log;
    int log_fd = -1;  // when set, each access is also written there as a line
    // With log_fd: each line also gives how many bytes had reached standard
    // output (a file) when the access was made.
    bool log_output_position = false;

private:
    void record(Op op, uint16_t where, uint16_t offset, uint8_t value);
    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);
    MemRegion* region_of(uint32_t physical, uint32_t* at);

    std::map<uint16_t, uint8_t> fixed_;
    std::deque<ForteBoard> fortes_;  // deques: references handed out stay valid
    std::deque<MemRegion> memory_;
    std::optional<IrmaBoard> irma_;
};

// The PC that the bus functions of platform/ports.h reach in a build linked
// with the simulation.
Pc& pc();

// Contents used to fill simulated memory, so that a byte put back wrongly shows.
uint8_t fill_pattern(uint32_t i);

}  // namespace sim
