// The DOS interpreter's copy line, built on the host from the DOS backend's
// own source: only plain names, and no line longer than a command tail takes.
#include <gtest/gtest.h>

#include <string>

#include "copy_line.h"
#include "shell.h"

namespace {

TEST(CopyCommandLine, PlainNamesOnly) {
    struct Case {
        const char* from;
        const char* to;
        const char* line;  // nullptr: the line may not be built
    };
    const Case cases[] = {
        {"lib.arc", "lib.bak", "copy lib.arc lib.bak > nul"},
        {"d:\\rel.2\\src\\lib.arc", "d:\\rel.2\\src\\lib.bak", "copy d:\\rel.2\\src\\lib.arc d:\\rel.2\\src\\lib.bak > nul"},
        {"..\\lib", "..\\lib.bak", "copy ..\\lib ..\\lib.bak > nul"},
        {"c:lib.x", "c:lib.bak", "copy c:lib.x c:lib.bak > nul"},
        {"a&b.arc", "a&b.bak", nullptr},
        {"my lib.arc", "my lib.bak", nullptr},
        {"%lib%.arc", "%lib%.bak", nullptr},
        {"a>b.arc", "a>b.bak", nullptr},
        {"a|b.arc", "a|b.bak", nullptr},
        {"a+b.arc", "a+b.bak", nullptr},
        {"*.arc", "*.bak", nullptr},
        {"a;b.arc", "a;b.bak", nullptr},
        {"rel.2/lib.arc", "rel.2/lib.bak", nullptr},  // a slash starts a switch
        {"lib.arc", "my lib.bak", nullptr},           // the second name is checked too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        char line[200];
        bool built = plat::dos::copy_command_line(c.from, c.to, line, sizeof line);
        if (!c.line) {
            EXPECT_FALSE(built) << line;
        } else {
            ASSERT_TRUE(built);
            EXPECT_STREQ(line, c.line);
        }
    }
}

// "copy " + from + " " + to + " > nul": the longest line the tail takes is
// built, one character more is not, nor a line longer than the buffer.
TEST(CopyCommandLine, UpToTheLongestLineTheInterpreterTakes) {
    const size_t fixed = std::string("copy ").size() + 1 + std::string(" > nul").size();
    const std::string to = "lib.bak";
    const std::string fits(plat::dos::MAX_COMMAND_LINE_CHARS - fixed - to.size(), 'a');
    char line[200];
    EXPECT_TRUE(plat::dos::copy_command_line(fits.c_str(), to.c_str(), line, sizeof line));
    EXPECT_EQ(std::string(line).size(), plat::dos::MAX_COMMAND_LINE_CHARS);
    EXPECT_FALSE(plat::dos::copy_command_line((fits + "a").c_str(), to.c_str(), line, sizeof line));
    EXPECT_FALSE(plat::dos::copy_command_line("lib.arc", to.c_str(), line, 20));
}

}  // namespace
