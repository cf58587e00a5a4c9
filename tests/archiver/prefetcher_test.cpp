// The prefetcher on its own, with entries that record what was done to them:
// which names are read ahead and when, what the turns find, and that every
// entry read is dropped once.
#include "archive/run/prefetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Log {
    std::vector<std::string> events;  // "read 3", "drop 3", "close"
    int refuse_after = -1;            // read_one returns false for this name
    uint16_t end = 0xFFFF;            // a stream's names end here: read_one returns false
};

struct Entry {
    Log* log = nullptr;
    int name = -1;  // the name held, -1 for none

    void drop() {
        if (name >= 0) log->events.push_back("drop " + std::to_string(name));
        name = -1;
    }
    void close() {
        if (log) log->events.push_back("close");
    }
};

bool read_one(const void* context, uint16_t k, Entry* e) {
    Log* log = const_cast<Log*>(static_cast<const Log*>(context));
    EXPECT_EQ(e->name, -1) << "name " << k << " read into an entry that still holds " << e->name;
    log->events.push_back("read " + std::to_string(k));
    e->log = log;
    if (k >= log->end) return false;
    e->name = k;
    return k != log->refuse_after;
}

// The names read, in the order they were read.
std::vector<int> reads(const Log& log) {
    std::vector<int> out;
    for (const std::string& ev : log.events)
        if (ev.rfind("read ", 0) == 0) out.push_back(std::stoi(ev.substr(5)));
    return out;
}

uint16_t depth() { return std::min(plat::jobs_ahead(), plat::MAX_JOBS_AHEAD); }

TEST(Prefetcher, TurnsFindTheirNamesReadInOrderAndNoFurtherThanTheDepth) {
    const uint16_t d = depth();
    if (d < 2) GTEST_SKIP() << "this run has no worker, so nothing is read ahead";
    const uint16_t count = static_cast<uint16_t>(3 * d + 1);
    Log log;
    {
        qb::Prefetcher<Entry> ahead(count, read_one, &log);
        for (uint16_t i = 0; i < count; ++i) {
            Entry* e = ahead.take(i);
            // Name 0 has its turn before anything is read ahead.
            if (i == 0) {
                EXPECT_EQ(e, nullptr);
            } else {
                ASSERT_NE(e, nullptr) << "name " << i;
                EXPECT_EQ(e->name, i);
            }
            ahead.advance(i);
            // A turn may take its entry after advancing: one not read ahead stays null.
            EXPECT_EQ(ahead.take(i), e) << "name " << i << " after advancing past it";
            std::vector<int> r = reads(log);
            EXPECT_EQ(r.back(), std::min<int>(i + d - 1, count - 1)) << "after the turn of " << i;
            if (i % 2 == 0 && e) e->name = -1;  // this turn takes what its entry holds
        }
    }
    std::vector<int> expected;
    for (int k = 1; k < count; ++k) expected.push_back(k);
    EXPECT_EQ(reads(log), expected);
    // Each name left in its entry is dropped once; every entry is closed at the end.
    int drops = 0, closes = 0;
    for (const std::string& ev : log.events) {
        drops += ev.rfind("drop ", 0) == 0;
        closes += ev == "close";
    }
    EXPECT_EQ(drops, count / 2);  // the odd names
    EXPECT_EQ(closes, d);
}

TEST(Prefetcher, AStreamThatCannotGoPastANameWaitsForItsTurn) {
    const uint16_t d = depth();
    if (d < 3) GTEST_SKIP() << "this run reads too few names ahead";
    Log log;
    log.refuse_after = 1;
    log.end = 5;
    qb::Prefetcher<Entry> ahead(qb::Prefetcher<Entry>::STREAM, read_one, &log);
    ahead.start();
    EXPECT_EQ(reads(log), (std::vector<int>{0, 1}));
    ahead.advance(0);
    EXPECT_EQ(reads(log), (std::vector<int>{0, 1})) << "read past name 1 before its turn";
    ASSERT_NE(ahead.take(1), nullptr);
    ahead.advance(1);
    ASSERT_GE(reads(log).size(), 3u);
    EXPECT_EQ(reads(log)[2], 2);
    // The end of the stream stops the reading: its turn ends the run.
    for (uint16_t i = 2; i < 5; ++i) ahead.advance(i);
    std::vector<int> r = reads(log);
    EXPECT_EQ(r.back(), 5) << "read past the end of the stream";
    EXPECT_EQ(ahead.take(6), nullptr);
}

TEST(Prefetcher, NothingIsReadOfAnEmptyList) {
    Log log;
    {
        qb::Prefetcher<Entry> ahead(0, read_one, &log);
        ahead.start();
        ahead.advance(0);
        EXPECT_EQ(ahead.take(0), nullptr);
    }
    EXPECT_TRUE(reads(log).empty());
}

}  // namespace
