// The quick update's cut list: how far data moves down when the gaps are
// closed, and the one pass that closes them in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "archive/run/cuts.h"
#include "e2e.h"

namespace {

using Cut = std::pair<uint32_t, uint16_t>;  // offset, size

// A cut list with these cuts noted in this order.
qb::Cuts noted(std::initializer_list<Cut> cuts) {
    qb::Cuts list;
    for (const Cut& c : cuts) qb::cut_member_data(&list, c.first, c.second);
    return list;
}

TEST(Cuts, CutBeforeCountsTheBytesCutAheadOfAnOffset) {
    struct Case {
        const char* label;
        std::initializer_list<Cut> cuts;
        std::vector<std::pair<uint32_t, uint32_t>> offset_to_shift;
    };
    const Case cases[] = {
        {"no cuts", {}, {{0, 0}, {1000, 0}}},
        // Noted out of order, and one of no bytes, which is no cut at all.
        {"two cuts apart",
         {{100, 10}, {20, 5}, {60, 0}},
         {{0, 0}, {20, 0}, {25, 5}, {60, 5}, {100, 5}, {110, 15}, {4000000000u, 15}}},
        // An offset inside a cut lands where the cut began.
        {"inside a cut", {{20, 5}, {100, 10}}, {{21, 1}, {24, 4}, {101, 6}, {109, 14}}},
        {"cuts that touch", {{25, 5}, {20, 5}}, {{20, 0}, {25, 5}, {27, 7}, {30, 10}, {31, 10}}},
        {"from the first byte", {{0, 65535}}, {{0, 0}, {1, 1}, {65535, 65535}, {70000, 65535}}},
    };
    for (const Case& c : cases) {
        qb::Cuts cuts = noted(c.cuts);
        qb::sort_cuts(&cuts);
        for (const auto& [offset, shift] : c.offset_to_shift) {
            EXPECT_EQ(qb::cut_before(cuts, offset), shift) << c.label << ", offset " << offset;
        }
    }
}

TEST(Cuts, EveryCutOfAFullListIsCounted) {
    // Each of the most cuts a run may make, noted from the back: 3 bytes at
    // every tenth.
    qb::Cuts cuts;
    for (uint32_t i = qb::MAX_CUTS; i-- > 0;) qb::cut_member_data(&cuts, 10 * i, 3);
    qb::sort_cuts(&cuts);
    for (uint32_t i = 0; i < qb::MAX_CUTS; ++i) {
        ASSERT_EQ(qb::cut_before(cuts, 10 * i), 3 * i);
        ASSERT_EQ(qb::cut_before(cuts, 10 * i + 5), 3 * i + 3);
    }
}

// The member data "0123456789..." of length data_end followed by a
// directory the pass must not touch.
struct GapFile {
    tsup::TempDir d;
    plat::File* f = nullptr;
    std::string data;
    GapFile(size_t data_end, plat::OpenMode mode = plat::OpenMode::update) {
        for (size_t i = 0; i < data_end; ++i) data.push_back(static_cast<char>('0' + i % 43));
        d.write("lib.arc", data + "DIRECTORY");
        f = plat::file_open((d / "lib.arc").string().c_str(), mode);
        EXPECT_NE(f, nullptr);
    }
    ~GapFile() { plat::file_close(f); }
    std::string bytes() {
        plat::file_close(f);
        f = nullptr;
        return d.read("lib.arc");
    }
};

TEST(Cuts, CloseGapsMovesTheDataDownOverEveryCut) {
    struct Case {
        const char* label;
        uint32_t data_end;
        std::initializer_list<Cut> cuts;
    };
    const Case cases[] = {
        {"no cuts", 40, {}},
        {"one in the middle", 40, {{10, 5}}},
        {"at the start and at the end", 40, {{0, 4}, {36, 4}}},
        {"noted out of order, touching", 40, {{20, 5}, {10, 3}, {13, 7}}},
        {"all of it", 40, {{0, 40}}},
        // The data after the cut moves in several chunks, each over bytes
        // it has just read.
        {"a short cut before much data", 150000, {{3, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GapFile g(c.data_end);
        std::string want = g.data;
        uint32_t cut = 0;
        std::vector<Cut> sorted(c.cuts);
        std::sort(sorted.begin(), sorted.end());
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            want.erase(it->first, it->second);
            cut += it->second;
        }
        qb::Cuts cuts = noted(c.cuts);
        uint32_t data_end = c.data_end;
        ASSERT_TRUE(qb::close_gaps(g.f, &cuts, &data_end));
        EXPECT_EQ(data_end, c.data_end - cut);
        EXPECT_EQ(cuts.count, 0) << "the list is emptied";
        std::string after = g.bytes();
        EXPECT_TRUE(after.compare(0, want.size(), want) == 0) << tsup::show(after.substr(0, 80));
        EXPECT_EQ(after.substr(c.data_end), "DIRECTORY") << "what lies past the member data is left";
    }
}

TEST(Cuts, CloseGapsRefusesCutsItCannotMoveAndFailedWrites) {
    struct Case {
        const char* label;
        std::initializer_list<Cut> cuts;
        plat::OpenMode mode;
    };
    const Case cases[] = {
        {"cuts that overlap", {{10, 10}, {15, 10}}, plat::OpenMode::update},
        {"a cut past the member data", {{35, 10}}, plat::OpenMode::update},
        {"a cut after the member data", {{50, 2}}, plat::OpenMode::update},
        {"an archive that cannot be written", {{10, 5}}, plat::OpenMode::read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GapFile g(40, c.mode);
        qb::Cuts cuts = noted(c.cuts);
        uint32_t data_end = 40;
        EXPECT_FALSE(qb::close_gaps(g.f, &cuts, &data_end));
        EXPECT_EQ(data_end, 40u) << "the end of the member data is not moved";
    }
}

}  // namespace
