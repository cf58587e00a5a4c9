// The probes against the simulated PC: what each finds and misses, the exact
// order of its accesses, and that every byte it borrows is put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "probes.h"
#include "sim_pc.h"

namespace {

using sim::Access;
using sim::Op;

// Ports have no offset, so these entries carry 0 as Pc records it, and a whole log can be compared
// at once.
Access in(uint16_t port, uint8_t v) { return {Op::in, port, 0, v}; }
Access out(uint16_t port, uint8_t v) { return {Op::out, port, 0, v}; }

constexpr uint16_t WINDOW = 0xCE00;
constexpr uint32_t WINDOW_PHYS = 0xCE000;

// The simulated PC and the finder's rc and irma_block are global, so every test starts from reset,
// and tests that loop over cases call it again before each one.
class Probes : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    // A PC with nothing fitted, and the finder's state as at program start.
    void reset() {
        // Assigning to the same object keeps the fixture's pc reference good, but a board
        // reference taken before a reset must not be used after it.
        sim::pc() = sim::Pc{};
        finder::rc = 0;
        std::memset(finder::irma_block, 0, sizeof finder::irma_block);
    }

    sim::Pc& pc = sim::pc();

    size_t count(Op op, uint16_t where) const {
        return static_cast<size_t>(std::count_if(pc.log.begin(), pc.log.end(),
                                                 [&](const Access& a) { return a.op == op && a.where == where; }));
    }
    bool touched_memory() const {
        return std::any_of(pc.log.begin(), pc.log.end(),
                           [](const Access& a) { return a.op == Op::peek || a.op == Op::poke; });
    }
};

struct ProbeCase {
    const char* name;
    bool (*probe)();
    uint16_t bit;
    std::function<void(sim::Pc&)> fit;  // fits the device the probe looks for
};

// Base 0x200 puts the Forte board at 0x200 to 0x20F, clear of the IRMA ports 0x220 to 0x227, so
// that all the devices can be fitted together. The bits are distinct powers of two, so rc tells
// which probe succeeded.
const ProbeCase PROBES[] = {
    {"com1", finder::probe_com1, 1, [](sim::Pc& p) { p.add_com1(); }},
    {"com2", finder::probe_com2, 2, [](sim::Pc& p) { p.add_com2(); }},
    {"forte", finder::probe_forte_irma2, 4, [](sim::Pc& p) { p.add_forte(0x200); }},
    {"ibm", finder::probe_ibm_board, 8, [](sim::Pc& p) { p.add_ibm(); }},
    {"irma", finder::probe_irma_board, 16, [](sim::Pc& p) { p.add_irma(); }},
};

TEST_F(Probes, EachFindsItsDeviceAndAddsOnlyItsBit) {
    for (const ProbeCase& c : PROBES) {
        reset();
        c.fit(pc);
        EXPECT_TRUE(c.probe()) << c.name;
        EXPECT_EQ(finder::rc, c.bit) << c.name;
    }
}

TEST_F(Probes, EachMissesEveryOtherDevice) {
    for (const ProbeCase& c : PROBES) {
        reset();
        // The device left out is recognised by its address, so both loops must take PROBES
        // elements by reference; a copy would never match.
        for (const ProbeCase& other : PROBES) {
            if (&other != &c) other.fit(pc);
        }
        EXPECT_FALSE(c.probe()) << c.name;
        EXPECT_EQ(finder::rc, 0) << c.name;
    }
}

// With nothing fitted every byte reads 0xFF; each probe gives up at its
// first test that sees that.
TEST_F(Probes, EmptyBusFailsEachProbeAtItsFirstTest) {
    // 0xFF has bits 3 to 5 set, so a single read is enough to rule the port out.
    EXPECT_FALSE(finder::probe_com1());
    EXPECT_EQ(pc.log, (std::vector<Access>{in(0x3FA, 0xFF)}));
    pc.log.clear();

    EXPECT_FALSE(finder::probe_com2());
    EXPECT_EQ(pc.log, (std::vector<Access>{in(0x2FA, 0xFF)}));
    pc.log.clear();

    // Each of the ten bases fails on its first look at the flag.
    EXPECT_FALSE(finder::probe_forte_irma2());
    // Each base costs two reads: +0x0A should clear the flag, but bit 0 of the 0xFF at +0x0F still
    // shows it set. A zero ends the table.
    std::vector<Access> forte;
    for (const uint16_t* b = finder::forte_base_table; *b; ++b) {
        forte.push_back(in(static_cast<uint16_t>(*b + 0x0A), 0xFF));
        forte.push_back(in(static_cast<uint16_t>(*b + 0x0F), 0xFF));
    }
    EXPECT_EQ(pc.log, forte);
    pc.log.clear();

    // The port sum ends the IBM probe before the window is touched.
    EXPECT_FALSE(finder::probe_ibm_board());
    EXPECT_EQ(pc.log, (std::vector<Access>{in(0x2D0, 0xFF), in(0x2D1, 0xFF), in(0x2D2, 0xFF), in(0x2D3, 0xFF)}));
    pc.log.clear();

    // The IRMA probe sends command 2 and times out on the status.
    EXPECT_FALSE(finder::probe_irma_board());
    // The three zeros after the command are the block as reset left it. The empty bus gives 0xFF
    // with bit 6 set, which counts as busy, so the status is read until the limit of 10000.
    std::vector<Access> irma = {out(0x220, 2), out(0x221, 0), out(0x222, 0), out(0x223, 0), out(0x226, 0)};
    irma.insert(irma.end(), 10000, in(0x227, 0xFF));
    EXPECT_EQ(pc.log, irma);

    EXPECT_EQ(finder::rc, 0);
}

// 0xC7 leaves bits 3 to 5 clear and still passes, while 0x08, 0x10 and 0x20 each fail with just
// one of them set. Both ports get the same value, so rc is either 1 + 2 = 3 or 0.
TEST_F(Probes, SerialPortsTestOnlyBitsThreeToFive) {
    struct {
        uint8_t iir;
        bool present;
    } cases[] = {{0x00, true}, {0x01, true}, {0xC7, true}, {0x08, false}, {0x10, false}, {0x20, false}, {0xFF, false}};
    for (auto c : cases) {
        reset();
        pc.add_com1(c.iir);
        pc.add_com2(c.iir);
        EXPECT_EQ(finder::probe_com1(), c.present) << std::hex << int(c.iir);
        EXPECT_EQ(finder::probe_com2(), c.present) << std::hex << int(c.iir);
        EXPECT_EQ(finder::rc, c.present ? 3 : 0);
        for (const Access& a : pc.log) EXPECT_EQ(a.op, Op::in) << "nothing is written to the controller";
    }
}

TEST_F(Probes, ForteTestOnAWorkingBoardInOrderAndLatchRestored) {
    sim::ForteBoard& board = pc.add_forte(0x280);
    // Differs from both test patterns, so a latch left at 0x55 or 0xAA would show.
    board.latch = 0x3C;
    EXPECT_TRUE(finder::forte_test_base(0x280));
    EXPECT_EQ(pc.log, (std::vector<Access>{
                          in(0x28A, 0x00), in(0x28F, 0xF0),   // flag cleared
                          in(0x28B, 0x00), in(0x28F, 0xF1),   // flag set
                          in(0x28A, 0x00), in(0x28F, 0xF0),   // cleared again
                          in(0x28C, 0x3C),                    // latch kept
                          out(0x28C, 0x55), in(0x28C, 0x55),  //
                          out(0x28C, 0xAA), in(0x28C, 0xAA),  //
                          out(0x28C, 0x3C),                   // latch put back
                      }));
    EXPECT_EQ(board.latch, 0x3C);
}

// A faulty board ends the test at the step that sees the fault; nothing is
// written back after a pattern failed.
TEST_F(Probes, ForteTestStopsAtTheFailingStep) {
    // The counts include the failing read. Six flag reads and the latch read come first, then a
    // write and a read per pattern: a mask of 0xFE turns 0x55 into 0x54, failing at access 9; 0x7F
    // leaves 0x55 whole but turns 0xAA into 0x2A, failing at access 11.
    struct {
        const char* fault;
        bool flag_stuck;
        bool flag_at_start;
        uint8_t latch_bits;
        size_t accesses;
    } cases[] = {
        {"flag stuck set", true, true, 0xFF, 2},
        {"flag stuck clear", true, false, 0xFF, 4},
        {"latch bit 0 stuck at 0", false, true, 0xFE, 9},
        {"latch bit 7 stuck at 0", false, true, 0x7F, 11},
    };
    for (auto c : cases) {
        reset();
        sim::ForteBoard& b = pc.add_forte(0x200);
        b.flag_stuck = c.flag_stuck;
        b.flag = c.flag_at_start;
        b.latch_bits = c.latch_bits;
        EXPECT_FALSE(finder::forte_test_base(0x200)) << c.fault;
        EXPECT_EQ(pc.log.size(), c.accesses) << c.fault;
    }
}

TEST_F(Probes, ForteBoardIsSoughtOnlyAtTheCandidateBases) {
    pc.add_forte(0x300);
    EXPECT_TRUE(finder::probe_forte_irma2());
    EXPECT_EQ(finder::rc, 4);
    // Seven bases below fail on the flag (two reads each), then 0x300 passes.
    ASSERT_EQ(pc.log.size(), 7u * 2 + 12);
    // Entries 0 to 13 are the seven failing bases, so 13 is the flag read for base 0x2C0 and 14
    // the first read of the board at 0x300.
    EXPECT_EQ(pc.log[13], in(0x2CF, 0xFF));
    EXPECT_EQ(pc.log[14], in(0x30A, 0x00));

    reset();
    // This board would work, but 0x2E0 is not in the candidate table, so its flag ports must never
    // be read.
    pc.add_forte(0x2E0);
    EXPECT_FALSE(finder::probe_forte_irma2());
    EXPECT_EQ(count(Op::in, 0x2EA) + count(Op::in, 0x2EF), 0u);
    EXPECT_EQ(finder::rc, 0);
}

// If the value were added for the second board as well, rc would become 8, which stands for the
// IBM board.
TEST_F(Probes, TwoForteBoardsAddFourOnce) {
    pc.add_forte(0x220);
    pc.add_forte(0x340);
    EXPECT_TRUE(finder::probe_forte_irma2());
    EXPECT_EQ(finder::rc, 4);
    EXPECT_EQ(count(Op::in, 0x34A), 0u) << "the first passing base ends the probe";
}

// The probe walks down from 0x7CF to 0x50: 1999 - 80 + 1 = 1920 offsets. At each one, for 0xAA and
// then for 0x55, it reads the byte, writes the pattern, reads that back and restores the byte, so
// only one cell is changed at a time.
TEST_F(Probes, IbmWindowTestOrderPerOffset) {
    pc.add_ibm();
    EXPECT_TRUE(finder::probe_ibm_board());
    // Four port reads, 1920 offsets of eight accesses, the status port.
    ASSERT_EQ(pc.log.size(), 4u + 1920 * 8 + 1);
    const uint8_t top = sim::fill_pattern(0x7CF);
    EXPECT_EQ(std::vector<Access>(pc.log.begin() + 4, pc.log.begin() + 12), (std::vector<Access>{
                                                                                {Op::peek, WINDOW, 0x7CF, top},
                                                                                {Op::poke, WINDOW, 0x7CF, 0xAA},
                                                                                {Op::peek, WINDOW, 0x7CF, 0xAA},
                                                                                {Op::poke, WINDOW, 0x7CF, top},
                                                                                {Op::peek, WINDOW, 0x7CF, top},
                                                                                {Op::poke, WINDOW, 0x7CF, 0x55},
                                                                                {Op::peek, WINDOW, 0x7CF, 0x55},
                                                                                {Op::poke, WINDOW, 0x7CF, top},
                                                                            }));
    EXPECT_EQ(pc.log[pc.log.size() - 2].offset, 0x50) << "the lowest offset tested";
    EXPECT_EQ(pc.log.back(), in(0x2D4, 0x00));
}

// Only the pair counts: 0x02 and 0x04 each set one of the two bits and pass, 0xF9 sets all the
// other bits and passes, and 0x06 sets both and fails.
TEST_F(Probes, IbmStatusBitsOneAndTwoTogetherMeanAbsent) {
    struct {
        uint8_t status;
        bool present;
    } cases[] = {{0x00, true}, {0x02, true}, {0x04, true}, {0xF9, true}, {0x06, false}, {0xFF, false}};
    for (auto c : cases) {
        reset();
        pc.add_ibm(c.status);
        EXPECT_EQ(finder::probe_ibm_board(), c.present) << std::hex << int(c.status);
        EXPECT_EQ(finder::rc, c.present ? 8 : 0);
    }
}

// Whatever the outcome, the window holds what it held before.
TEST_F(Probes, IbmWindowKeepsItsContents) {
    struct {
        const char* board;
        bool writable;
        std::optional<uint32_t> stuck;
        uint8_t status;
        bool present;
    } cases[] = {
        {"working", true, {}, 0x00, true},
        {"status says absent", true, {}, 0x06, false},
        {"one cell ignores writes", true, 0x300, 0x00, false},
        {"read-only window", false, {}, 0x00, false},
    };
    for (const auto& c : cases) {
        reset();
        sim::MemRegion* w = pc.add_ibm(c.status);
        w->writable = c.writable;
        // Cell 0x300 holds 0x03 from the fill, so neither pattern can be read back there. The
        // probe works downwards, so the cells above it have been written and restored by then.
        w->stuck_cell = c.stuck;
        const std::vector<uint8_t> before = w->bytes;
        EXPECT_EQ(finder::probe_ibm_board(), c.present) << c.board;
        EXPECT_EQ(w->bytes, before) << c.board;
    }
}

TEST_F(Probes, IbmPortsWithoutWindowMeanAbsent) {
    pc.add_ibm(0x00, false);
    EXPECT_FALSE(finder::probe_ibm_board());
    EXPECT_EQ(count(Op::peek, WINDOW), 2u) << "the byte kept, then the failed read-back";
}

TEST_F(Probes, IbmProbeNeverTouchesTheFirstEightyBytes) {
    pc.add_ibm();
    finder::probe_ibm_board();
    for (const Access& a : pc.log) {
        if (a.op == Op::peek || a.op == Op::poke) {
            EXPECT_EQ(a.where, WINDOW);
            EXPECT_GE(a.offset, 0x50);
            EXPECT_LE(a.offset, 0x7CF);
        }
    }
    EXPECT_EQ(pc.memory_at(WINDOW_PHYS), sim::fill_pattern(0));
}

TEST_F(Probes, IrmaTransactionSendsWaitsAndReadsBack) {
    sim::IrmaBoard& b = pc.add_irma();
    b.busy_reads = 2;
    b.memory[0x1234] = 0x9C;
    EXPECT_EQ(finder::irma_read(0x1234), 0x9C);
    EXPECT_EQ(pc.log, (std::vector<Access>{
                          out(0x220, 0), out(0x221, 0x34), out(0x222, 0x12), out(0x223, 0),  // read, address, data
                          out(0x226, 0),                                                     // start
                          in(0x227, 0x41), in(0x227, 0x41), in(0x227, 0xBF),                 // busy, busy, ready
                          in(0x220, 0), in(0x221, 0x34), in(0x222, 0x12), in(0x223, 0x9C),   // the answer
                      }));
    EXPECT_TRUE(finder::irma_write(0x1234, 0x5A));
    EXPECT_EQ(b.memory[0x1234], 0x5A);
    // The answer to a write repeats the block as sent, so the first byte is still command 1.
    EXPECT_EQ(finder::irma_block[0], 1);
}

// The board may answer on the last of the 10000 status reads, not later.
TEST_F(Probes, IrmaTransactionWaitsTenThousandStatusReads) {
    sim::IrmaBoard& b = pc.add_irma();
    b.busy_reads = 9999;
    // Command 2 asks for the identity, whose four bytes replace the block once the status is
    // ready.
    finder::irma_block[0] = 2;
    EXPECT_TRUE(finder::irma_transact());
    EXPECT_EQ(count(Op::in, 0x227), 10000u);
    EXPECT_EQ(std::string(finder::irma_block, finder::irma_block + 4), "\x02IRM");

    reset();
    // b belonged to the board that reset removed, so a new one is fitted. After 10000 busy answers
    // the ready one would come at read 10001, past the limit.
    pc.add_irma().busy_reads = 10000;
    const uint8_t sent[4] = {0, 0x34, 0x12, 0};
    std::memcpy(finder::irma_block, sent, 4);
    EXPECT_FALSE(finder::irma_transact());
    EXPECT_EQ(count(Op::in, 0x227), 10000u);
    EXPECT_EQ(count(Op::in, 0x220), 0u) << "no read-back after a time-out";
    EXPECT_EQ(0, std::memcmp(finder::irma_block, sent, 4)) << "the block stays as sent";
}

TEST_F(Probes, IrmaReadThatTimesOutYieldsZero) {
    // No board is fitted, so both calls time out. Since 0 is also a possible stored byte,
    // irma_read's result alone does not reveal a time-out.
    EXPECT_EQ(finder::irma_read(0x0123), 0);
    EXPECT_FALSE(finder::irma_write(0x0123, 0x77));
}

TEST_F(Probes, IrmaProbeTransactions) {
    pc.add_irma().busy_reads = 2;
    EXPECT_TRUE(finder::probe_irma_board());
    // One identify and 1920 addresses of eight transactions make 1 + 1920 * 8 = 15361. Each write
    // to 0x226 starts one transaction.
    EXPECT_EQ(count(Op::out, 0x226), 15361u) << "identify, then eight per address";
    // Identifying takes 12 accesses (five writes, three status reads, four
    // reads); the next transaction reads the top board address.
    ASSERT_GT(pc.log.size(), 15u);
    // Command 0 reads, and the address goes low byte first: 0xCF then 0x07 is 0x07CF, the same top
    // offset as in the IBM window.
    EXPECT_EQ(pc.log[12], out(0x220, 0));
    EXPECT_EQ(pc.log[13], out(0x221, 0xCF));
    EXPECT_EQ(pc.log[14], out(0x222, 0x07));
}

// Board memory holds what it held before, whatever the outcome.
TEST_F(Probes, IrmaBoardMemoryKeepsItsContents) {
    struct {
        const char* board;
        std::optional<uint16_t> stuck;
        bool answers_identity;
        bool present;
    } cases[] = {
        {"working", {}, true, true},
        {"one cell ignores writes", 0x400, true, false},
        {"identity reads all 0xFF", {}, false, false},
    };
    for (const auto& c : cases) {
        reset();
        sim::IrmaBoard& b = pc.add_irma();
        b.stuck_cell = c.stuck;
        if (!c.answers_identity) b.identity = {0xFF, 0xFF, 0xFF, 0xFF};
        const std::vector<uint8_t> before = b.memory;
        EXPECT_EQ(finder::probe_irma_board(), c.present) << c.board;
        EXPECT_EQ(finder::rc, c.present ? 16 : 0) << c.board;
        EXPECT_TRUE(b.memory == before) << c.board;
    }
}

TEST_F(Probes, IrmaBoardThatNeverGetsReadyIsAbsent) {
    // Far more than the 10000 reads allowed, so the identify transaction times out and the probe
    // ends there.
    pc.add_irma().busy_reads = 1u << 30;
    EXPECT_FALSE(finder::probe_irma_board());
    EXPECT_EQ(count(Op::out, 0x226), 1u);
    EXPECT_EQ(count(Op::in, 0x227), 10000u);
}

}  // namespace
