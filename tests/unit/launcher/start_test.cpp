// The command tail and the names tried along PATH.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "start.h"

namespace {

// Tests two steps of starting a program: joining words into a command tail, and listing the names
// to try along a search path. The tail cases pair words with the result and text expected; the
// path cases run the search to its end and compare the whole list, so order counts too.
struct Tail {
    std::vector<std::string> words;
    bool fits;
    std::string tail;
};

TEST(CommandTail, WordsEachAfterOneBlankUpTo125Characters) {
    // Each word costs its length plus one blank: 61 + 62 + 2 = 125 fits, 62 + 62 + 2 = 126 does
    // not.
    const Tail cases[] = {
        {{}, true, ""},
        {{"a"}, true, " a"},
        {{"/n", "host b"}, true, " /n host b"},
        {{std::string(124, 'x')}, true, " " + std::string(124, 'x')},  // 125 characters
        {{std::string(125, 'x')}, false, ""},                          // 126
        {{std::string(61, 'x'), std::string(62, 'y')}, true, " " + std::string(61, 'x') + " " + std::string(62, 'y')},
        {{std::string(62, 'x'), std::string(62, 'y')}, false, ""},
    };
    for (const Tail& c : cases) {
        std::vector<const char*> argv;
        for (const std::string& w : c.words) argv.push_back(w.c_str());
        char tail[plat::MAX_COMMAND_TAIL + 1];
        bool fits = tavik::build_command_tail(static_cast<int>(argv.size()), argv.data(), tail);
        EXPECT_EQ(fits, c.fits) << c.tail.size();
        // Compared after a refusal as well: the buffer must then hold an empty string, not some of
        // the words.
        EXPECT_EQ(std::string(tail), c.tail);
    }
}

// The search keeps its place in path, here a local copy of the pointer, so each call goes on where
// the last one stopped.
std::vector<std::string> candidates(const char* path, const char* separators, size_t cap = tavik::MAX_PROGRAM_PATH) {
    std::vector<std::string> out;
    std::string buf(cap, '\0');
    while (tavik::next_path_candidate(&path, separators, "TAVIK.EXE", buf.data(), cap)) out.emplace_back(buf.c_str());
    return out;
}

TEST(PathSearch, DirectoriesInOrderWithABackslashWhereNeeded) {
    using V = std::vector<std::string>;
    EXPECT_EQ(candidates("\\bin;\\tools\\;/usr/x/;lib", ";"),
              (V{"\\bin\\TAVIK.EXE", "\\tools\\TAVIK.EXE", "/usr/x/TAVIK.EXE", "lib\\TAVIK.EXE"}));
    EXPECT_EQ(candidates(";;\\a;;", ";"), (V{"\\a\\TAVIK.EXE"})) << "empty entries passed over";
    EXPECT_EQ(candidates("/a:/b;/c", ";:"), (V{"/a\\TAVIK.EXE", "/b\\TAVIK.EXE", "/c\\TAVIK.EXE"}));
    EXPECT_EQ(candidates("", ";"), V{});
    // "\toolong\TAVIK.EXE" needs 19 bytes with its terminator.
    EXPECT_EQ(candidates("\\toolong;\\ok", ";", 18), (V{"\\ok\\TAVIK.EXE"})) << "an entry too long is passed over";
}

}  // namespace
