// Picking paths of a tree: a path and everything below it, a pattern on the
// last part anywhere, a pattern on the whole path, and the sets and escapes
// of the patterns.
#include "selector.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* selector;
    const char* path;
    bool picked;
};

TEST(Selector, PicksPathsFoldersAndPatterns) {
    const Case cases[] = {
        // A path: itself and what lies below it, never a longer name.
        {"src/a/main.c", "src/a/main.c", true},
        {"src", "src/a/main.c", true},
        {"src/", "src/a/main.c", true},
        {"src", "srcx/main.c", false},
        {"src/a", "src/ab", false},
        {"main.c", "src/a/main.c", false},
        {"SRC", "src", false},
        // Without '/': the last part of the path or of a folder above it.
        {"*.c", "src/a/main.c", true},
        {"*.c", "main.c", true},
        {"*.c", "src/a/main.h", false},
        {"a", "src/a/main.c", false},
        {"[ab]", "src/a/main.c", true},
        {"?", "src/a/main.c", true},
        {"m*n.c", "src/main.c", true},
        {"*", "x", true},
        // With '/': the whole path, no wildcard taking a '/'.
        {"src/*.c", "src/main.c", true},
        {"src/*.c", "src/a/main.c", false},
        {"src/*", "src/a/main.c", true},
        {"*/main.c", "src/main.c", true},
        {"*/main.c", "src/a/main.c", false},
        {"s*c/a/*.c", "src/a/main.c", true},
        {"src?main.c", "src/main.c", false},
        {"src[/]main.c", "src/main.c", false},
        // Sets, ranges, negation, escapes, an unclosed '['.
        {"f[0-9].c", "f7.c", true},
        {"f[0-9].c", "fx.c", false},
        {"f[!0-9].c", "fx.c", true},
        {"f[^0-9].c", "f7.c", false},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"\\*.c", "*.c", true},
        {"\\*.c", "x.c", false},
        {"a[b", "a[b", true},
        {"*\\?", "why?", true},
        {"*\\?", "why", false},
        // Bytes from 0x80 up are bytes like any other.
        {"caf\xc3\xa9*", "d/caf\xc3\xa9.txt", true},
        {"*.txt", "\xe3\x83\x95\xe3\x82\xa1.txt", true},
        {"**a*b", "xxaxxbxx", false},
        {"**a*b*", "xxaxxbxx", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qbt::selects(c.selector, c.path), c.picked) << c.selector << " against " << c.path;
    }
}

TEST(Selector, MarksEverySelectorThatPicks) {
    const char* const selectors[] = {"*.c", "doc", "src/a"};
    bool matched[3] = {};
    EXPECT_TRUE(qbt::any_selects(selectors, 3, "src/a/main.c", matched));
    EXPECT_TRUE(matched[0]);
    EXPECT_FALSE(matched[1]);
    EXPECT_TRUE(matched[2]);
    EXPECT_FALSE(qbt::any_selects(selectors, 3, "src/b/x.h", nullptr));
    EXPECT_TRUE(qbt::any_selects(selectors, 0, "anything", nullptr));
}

}  // namespace
