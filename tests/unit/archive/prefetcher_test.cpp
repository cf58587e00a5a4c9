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

bool read_one(void* context, uint16_t k, Entry* e) {
    auto* log = static_cast<Log*>(context);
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

// The depths a run gives: the least that reads ahead, an odd one, and the most.
constexpr uint16_t DEPTHS[] = {2, 3, plat::MAX_JOBS_AHEAD};

TEST(Prefetcher, TurnsFindTheirNamesReadInOrderAndNoFurtherThanTheDepth) {
    for (uint16_t d : DEPTHS) {
        SCOPED_TRACE("depth " + std::to_string(d));
        const uint16_t count = static_cast<uint16_t>(3 * d + 1);
        Log log;
        {
            qb::Prefetcher<Entry> ahead(count, d, read_one, &log);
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
}

TEST(Prefetcher, AStreamThatCannotGoPastANameWaitsForItsTurn) {
    for (uint16_t d : {uint16_t{3}, plat::MAX_JOBS_AHEAD}) {
        SCOPED_TRACE("depth " + std::to_string(d));
        Log log;
        log.refuse_after = 1;
        log.end = 5;
        qb::Prefetcher<Entry> ahead(qb::Prefetcher<Entry>::STREAM, d, read_one, &log);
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
}

// An empty list, and a run with no worker (depth 0), read nothing ahead:
// every turn finds no entry and does its name itself.
TEST(Prefetcher, NothingIsReadOfAnEmptyListOrWithoutWorkers) {
    const struct { uint16_t count, depth; } cases[] = {{0, plat::MAX_JOBS_AHEAD}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", depth " + std::to_string(c.depth));
        Log log;
        {
            qb::Prefetcher<Entry> ahead(c.count, c.depth, read_one, &log);
            ahead.start();
            for (uint16_t i = 0; i < c.count || i == 0; ++i) {
                EXPECT_EQ(ahead.take(i), nullptr);
                ahead.advance(i);
            }
        }
        EXPECT_TRUE(reads(log).empty());
    }
}

}  // namespace
