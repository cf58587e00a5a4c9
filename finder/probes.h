// The five hardware probes and the IRMA board interface they talk through.
// Each probe works on fixed I/O ports (and the IBM probe on the memory at
// segment 0xCE00) through the platform's bus; a probe that finds its device
// adds its bit to rc and returns true.
#pragma once

#include <cstdint>

namespace finder {

// Candidate port bases of a FORTE or IRMA II board, in the order tried,
// ended by 0.
inline constexpr uint16_t forte_base_table[] = {
    0x200, 0x220, 0x240, 0x260, 0x280, 0x2A0, 0x2C0, 0x300, 0x320, 0x340, 0,
};

// The block exchanged with the IRMA board interface: command, board address
// low byte, high byte, data. Sent as it stands, then overwritten by the
// board's answer. All 0 at program start.
extern uint8_t irma_block[4];

// Port 0x3FA (COM1) or 0x2FA (COM2), the interrupt identification register:
// present when bits 3 to 5 read 0. Adds 1 or 2.
bool probe_com1();
bool probe_com2();

// Tries forte_base_table in order; the first base that answers adds 4.
bool probe_forte_irma2();

// True when a board answers at base: reading base + 0x0A clears, and reading
// base + 0x0B sets, the flag in bit 0 of base + 0x0F, and base + 0x0C holds
// 0x55 and 0xAA. The latch's former value is written back only when both
// patterns held.
bool forte_test_base(uint16_t base);

// Ports 0x2D0 to 0x2D3 not all 0xFF, every byte of the window at CE00:0050
// to CE00:07CF holding 0xAA and 0x55 (each restored before it is compared),
// and port 0x2D4 without both bits 1 and 2. Adds 8.
bool probe_ibm_board();

// Sends irma_block, waits at most 10000 status reads for the board and reads
// the block back. False on a time-out, with irma_block left as sent.
bool irma_transact();

// A board memory byte through the interface; 0 when the transaction timed out.
uint8_t irma_read(uint16_t address);

// Writes a board memory byte; false on a time-out.
bool irma_write(uint16_t address, uint8_t value);

// The interface answers command 2 with a block that is not all 0xFF, and
// board addresses 0x50 to 0x7CF hold 0xAA and 0x55 (each restored). Adds 16.
bool probe_irma_board();

}  // namespace finder
