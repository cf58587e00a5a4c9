// is_plain_file_name: which names extract may write in the current folder;
// is_device_name_of: which names are a device on DOS or on Windows.
#include <gtest/gtest.h>

#include <string>

#include "archive/names/plain_name.h"
#include "platform/filesys.h"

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

// The same table answers for each system, whichever one runs the test.
TEST(DeviceName, EachSystemsDevicesInAnyCaseWithAnyExtension) {
    const struct {
        const char* name;
        bool dos, windows;
    } cases[] = {
        {"CON", true, true},       {"con", true, true},     {"Nul.c", true, true},     {"aux.tar.gz", true, true},
        {"prn.", true, true},      {"com1", true, true},    {"COM4.TXT", true, true},  {"lpt3", true, true},
        {"con .txt", true, true},  {"com5", false, true},   {"COM9.c", false, true},   {"lpt4", false, true},
        {"LPT9.LOG", false, true}, {"clock$", true, false}, {"Clock$.c", true, false}, {"com0", false, false},
        {"com10", false, false},   {"lpt", false, false},   {"console", false, false}, {"nu", false, false},
        {"clock", false, false},   {"", false, false},      {".con", false, false},    {" con", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::is_device_name_of(c.name, plat::device_of_dos), c.dos) << '"' << c.name << "\" on DOS";
        EXPECT_EQ(plat::is_device_name_of(c.name, plat::device_of_windows), c.windows)
            << '"' << c.name << "\" on Windows";
        EXPECT_EQ(plat::is_device_name_of(c.name, plat::device_of_any), c.dos || c.windows) << '"' << c.name << '"';
    }
}

}  // namespace
