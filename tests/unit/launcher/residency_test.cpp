// The residency test against memory images: where the INT 09h vector points
// and what stands in the five bytes before that entry.
#include <gtest/gtest.h>

#include <cstdlib>

#include "memory_image.h"
#include "residency.h"

namespace {

struct Case {
    const char* name;
    uint8_t vector;    // the entry that points at the handler
    uint16_t segment;  // the handler
    uint16_t offset;
    uint16_t bytes_at;  // where `bytes` are put, in the handler's segment
    const char* bytes;
    bool resident;
};

// Handlers at 0x1234:0x0100 unless the case is about the offset.
const Case CASES[] = {
    {"tag before the handler", 9, 0x1234, 0x0100, 0x00FB, "tavik", true},
    {"tag in capitals", 9, 0x1234, 0x0100, 0x00FB, "TAVIK", false},
    {"tag with a capital", 9, 0x1234, 0x0100, 0x00FB, "Tavik", false},
    {"last byte different", 9, 0x1234, 0x0100, 0x00FB, "tavic", false},
    {"first byte different", 9, 0x1234, 0x0100, 0x00FB, "xavik", false},
    {"tag one byte too early", 9, 0x1234, 0x0100, 0x00FA, "tavik", false},
    {"tag before another interrupt's handler", 8, 0x1234, 0x0100, 0x00FB, "tavik", false},
    {"offset 5: tag at the start of the segment", 9, 0x2000, 0x0005, 0x0000, "tavik", true},
    {"offset 2: tag wraps from the top of the segment", 9, 0x2000, 0x0002, 0xFFFD, "tavik", true},
    {"offset 0: tag wholly at the top of the segment", 9, 0x2000, 0x0000, 0xFFFB, "tavik", true},
};

class Residency : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("PLAT_SIM_MEMORY"); }

    bool resident_with(const ltest::MemoryImage& image) {
        image.save(dir_ / "memory");
        setenv("PLAT_SIM_MEMORY", (dir_ / "memory").c_str(), 1);
        return tavik::emulator_resident();
    }

    tsup::TempDir dir_;
};

TEST_F(Residency, TagBeforeTheKeyboardHandler) {
    for (const Case& c : CASES) {
        ltest::MemoryImage image;
        image.set_vector(c.vector, c.segment, c.offset);
        // Long enough to hold the handler's whole segment.
        image.put(c.segment, 0xFFFF, std::string(1, '\0'));
        image.put(c.segment, c.bytes_at, c.bytes);
        EXPECT_EQ(resident_with(image), c.resident) << c.name;
    }
}

TEST_F(Residency, TagJustBelowAWrappingHandlerIsNotSeen) {
    // The linear bytes right before 0x2000:0002 belong to the segment below;
    // a tag there must not count, since the offset wraps within 0x2000.
    ltest::MemoryImage image;
    image.set_vector(9, 0x2000, 0x0002);
    image.put(0x1000, 0xFFFD, "tav");
    image.put(0x2000, 0x0000, "ik");
    image.put(0x2000, 0xFFFF, std::string(1, '\0'));
    EXPECT_FALSE(resident_with(image));
}

TEST_F(Residency, UnreadableMemoryMeansNotResident) {
    EXPECT_FALSE(tavik::emulator_resident()) << "no memory image at all";

    ltest::MemoryImage short_image;  // the vector is there, the handler's bytes are not
    short_image.set_vector(9, 0x1234, 0x0100);
    EXPECT_FALSE(resident_with(short_image));
}

}  // namespace
