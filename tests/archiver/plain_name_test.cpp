// is_plain_file_name: which names extract may write in the current folder.
#include <gtest/gtest.h>

#include <string>

#include "archive/plain_name.h"

namespace {

TEST(PlainName, OnlyNamesThatStayInTheCurrentFolder) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"a.c", true},
        {"abcdefgh.txt", true},
        {"makefile", true},
        {".profile", true},  // dots that are not "." or ".." whole
        {"...", true},
        {"a..b", true},
        {"end.", true},
        {"a b.c", true},
        {"\x82t\x82.txt", true},  // letters of the DOS code page
        {"", false},
        {".", false},
        {"..", false},
        {"../a.c", false},
        {"..\\a.c", false},
        {"sub/a.c", false},
        {"a.c/", false},
        {"\\a.c", false},
        {"c:a.c", false},
        {"a:", false},
        {"a\x01.c", false},
        {"a\x1f", false},
        {"a\x7f", false},
        {"\t", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qb::is_plain_file_name(c.name.c_str()), c.plain) << '"' << c.name << '"';
}

}  // namespace
