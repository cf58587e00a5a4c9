// The hardware probes. Every access is one byte, with no delay between
// accesses; the only bounded wait is the IRMA interface's status poll. A sum
// of four port bytes equal to 1020 means four bytes of 0xFF: nothing answered.
#include "probes.h"

#include "command.h"
#include "platform/ports.h"

namespace finder {

uint8_t irma_block[4];

namespace {

constexpr uint16_t COM1_IIR = 0x3FA;
constexpr uint16_t COM2_IIR = 0x2FA;
constexpr uint8_t IIR_ZERO_BITS = 0x38;

constexpr uint16_t IBM_PORT = 0x2D0;  // 0x2D0 to 0x2D3 identify, 0x2D4 status
constexpr uint8_t IBM_ABSENT_BITS = 0x06;
constexpr uint16_t WINDOW_SEGMENT = 0xCE00;

// Window offsets and IRMA board addresses tested, from the top down.
constexpr uint16_t TEST_HIGH = 0x7CF;
constexpr uint16_t TEST_LOW = 0x50;

constexpr uint16_t IRMA_BLOCK_PORT = 0x220;  // 0x220 to 0x223
constexpr uint16_t IRMA_COMMAND_PORT = 0x226;
constexpr uint16_t IRMA_STATUS_PORT = 0x227;
constexpr uint8_t IRMA_BUSY = 0x40;
constexpr uint16_t IRMA_STATUS_READS = 10000;
constexpr uint8_t IRMA_CMD_READ = 0;
constexpr uint8_t IRMA_CMD_WRITE = 1;
constexpr uint8_t IRMA_CMD_IDENTIFY = 2;

constexpr unsigned NOTHING_ANSWERS = 4 * 0xFF;

bool iir_shows_port(uint16_t iir) { return (plat::port_in(iir) & IIR_ZERO_BITS) == 0; }

// Writes pattern over the window byte at offset and puts the old byte back;
// true when the pattern read back.
bool window_holds(uint16_t offset, uint8_t pattern) {
    uint8_t kept = plat::peek(WINDOW_SEGMENT, offset);
    plat::poke(WINDOW_SEGMENT, offset, pattern);
    uint8_t back = plat::peek(WINDOW_SEGMENT, offset);
    plat::poke(WINDOW_SEGMENT, offset, kept);
    return back == pattern;
}

// The same for a board address behind the IRMA interface.
bool irma_holds(uint16_t address, uint8_t pattern) {
    uint8_t kept = irma_read(address);
    irma_write(address, pattern);
    uint8_t back = irma_read(address);
    irma_write(address, kept);
    return back == pattern;
}

void irma_fill(uint8_t command, uint16_t address, uint8_t data) {
    irma_block[0] = command;
    irma_block[1] = static_cast<uint8_t>(address);
    irma_block[2] = static_cast<uint8_t>(address >> 8);
    irma_block[3] = data;
}

}  // namespace

bool probe_com1() {
    if (!iir_shows_port(COM1_IIR)) return false;
    rc = static_cast<uint16_t>(rc + 1);
    return true;
}

bool probe_com2() {
    if (!iir_shows_port(COM2_IIR)) return false;
    rc = static_cast<uint16_t>(rc + 2);
    return true;
}

bool forte_test_base(uint16_t base) {
    const uint16_t clear_flag = static_cast<uint16_t>(base + 0x0A);
    const uint16_t set_flag = static_cast<uint16_t>(base + 0x0B);
    const uint16_t latch = static_cast<uint16_t>(base + 0x0C);
    const uint16_t flag = static_cast<uint16_t>(base + 0x0F);

    plat::port_in(clear_flag);
    if ((plat::port_in(flag) & 1) != 0) return false;
    plat::port_in(set_flag);
    if ((plat::port_in(flag) & 1) != 1) return false;
    plat::port_in(clear_flag);
    if ((plat::port_in(flag) & 1) != 0) return false;

    uint8_t kept = plat::port_in(latch);
    plat::port_out(latch, 0x55);
    if (plat::port_in(latch) != 0x55) return false;
    plat::port_out(latch, 0xAA);
    if (plat::port_in(latch) != 0xAA) return false;
    plat::port_out(latch, kept);
    return true;
}

bool probe_forte_irma2() {
    for (const uint16_t* base = forte_base_table; *base != 0; ++base) {
        if (forte_test_base(*base)) {
            rc = static_cast<uint16_t>(rc + 4);
            return true;
        }
    }
    return false;
}

bool probe_ibm_board() {
    unsigned sum = 0;
    for (uint16_t i = 0; i < 4; ++i) sum += plat::port_in(static_cast<uint16_t>(IBM_PORT + i));
    if (sum == NOTHING_ANSWERS) return false;

    for (uint16_t offset = TEST_HIGH; offset >= TEST_LOW; --offset) {
        if (!window_holds(offset, 0xAA)) return false;
        if (!window_holds(offset, 0x55)) return false;
    }

    if ((plat::port_in(static_cast<uint16_t>(IBM_PORT + 4)) & IBM_ABSENT_BITS) == IBM_ABSENT_BITS) return false;
    rc = static_cast<uint16_t>(rc + 8);
    return true;
}

bool irma_transact() {
    for (uint16_t i = 0; i < 4; ++i) plat::port_out(static_cast<uint16_t>(IRMA_BLOCK_PORT + i), irma_block[i]);
    plat::port_out(IRMA_COMMAND_PORT, 0);

    bool ready = false;
    for (uint16_t reads = 0; reads < IRMA_STATUS_READS && !ready; ++reads) {
        ready = (plat::port_in(IRMA_STATUS_PORT) & IRMA_BUSY) == 0;
    }
    if (!ready) return false;

    for (uint16_t i = 0; i < 4; ++i) irma_block[i] = plat::port_in(static_cast<uint16_t>(IRMA_BLOCK_PORT + i));
    return true;
}

uint8_t irma_read(uint16_t address) {
    irma_fill(IRMA_CMD_READ, address, 0);
    irma_transact();
    return irma_block[3];
}

bool irma_write(uint16_t address, uint8_t value) {
    irma_fill(IRMA_CMD_WRITE, address, value);
    return irma_transact();
}

bool probe_irma_board() {
    // Bytes 1 to 3 go out as they stand: nothing has used the block yet.
    irma_block[0] = IRMA_CMD_IDENTIFY;
    if (!irma_transact()) return false;
    unsigned sum = 0;
    for (uint8_t b : irma_block) sum += b;
    if (sum == NOTHING_ANSWERS) return false;

    for (uint16_t address = TEST_HIGH; address >= TEST_LOW; --address) {
        if (!irma_holds(address, 0xAA)) return false;
        if (!irma_holds(address, 0x55)) return false;
    }
    rc = static_cast<uint16_t>(rc + 16);
    return true;
}

}  // namespace finder
