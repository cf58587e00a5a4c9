// An archive named through a symbolic link: the commands that change it work
// on the file the link leads to. The new archive replaces that file, the
// scratch files and the backup are made beside it, and the link stays.
#include <filesystem>
#include <string>

#include "quilbox_run.h"

namespace {

using namespace tsup;
namespace fs = std::filesystem;

const std::string CURRENT = make_archive({{"a.c", "int a;\n", 0}, {"b.c", std::string(300, 'b'), 0}});
// The length in the header must match the data: "int a;\n" is 7 bytes. Only the convert case
// starts from this layout.
const std::string OLD_LAYOUT = "-ARCHIVE- a.c 7\r\nint a;\n";

// Each case runs one command twice, on a plain lib.arc and on a lib.arc that is a link, and takes
// the plain run's files as the expected result, so both directories must start with the same
// contents.
TEST(ArchiveLink, TheFileTheLinkLeadsToIsChangedAndTheLinkStays) {
    const struct {
        const char* label;
        std::vector<std::string> args;  // on lib.arc
        const std::string& archive;
        std::vector<std::string> links;  // lib.arc, then each link it leads through
    } cases[] = {
        {"update", {"-uq", "lib.arc", "n.c"}, CURRENT, {"lib.arc"}},
        {"update through two links", {"-uq", "lib.arc", "n.c"}, CURRENT, {"lib.arc", "store/mid.arc"}},
        {"delete", {"-dq", "lib.arc", "a.c"}, CURRENT, {"lib.arc"}},
        {"convert", {"-cq", "lib.arc"}, OLD_LAYOUT, {"lib.arc"}},
        {"quick update", {"-tq", "lib.arc", "n.c"}, CURRENT, {"lib.arc"}},
        {"rename", {"-vq", "lib.arc", "a.c", "z.c"}, CURRENT, {"lib.arc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The same command on a plain archive.
        TempDir plain;
        plain.write("lib.arc", c.archive);
        plain.write("n.c", "int n;\n");
        RunResult want = quilbox(plain, c.args);
        // Without this stop, two runs that both failed and changed nothing would compare as equal.
        ASSERT_EQ(want.exit_code, 0) << want.err;

        TempDir d;
        fs::create_directory(d / "store");
        d.write("store/real.arc", c.archive);
        d.write("n.c", "int n;\n");
        // Each link is relative to its own directory.
        for (size_t i = 0; i < c.links.size(); ++i) {
            // The last link in the list leads to the real archive, each earlier one to the link
            // after it.
            std::string next = i + 1 < c.links.size() ? c.links[i + 1] : "store/real.arc";
            fs::path from = fs::path(c.links[i]).parent_path();
            // A relative target is resolved from the directory holding the link. With two links,
            // lib.arc gets "store/mid.arc", while store/mid.arc gets just "real.arc".
            fs::create_symlink(fs::path(next).lexically_relative(from.empty() ? "." : from), d / c.links[i]);
        }
        RunResult got = quilbox(d, c.args);
        EXPECT_EQ(got.exit_code, 0) << got.err;
        // is_symlink looks at the link itself, so a regular file written over it fails here.
        for (const std::string& link : c.links) EXPECT_TRUE(fs::is_symlink(d / link)) << link << " is no link now";
        EXPECT_EQ(show(d.read("store/real.arc")), show(plain.read("lib.arc")));
        // The plain run decides whether a backup is due; its lib.bak corresponds to real.bak,
        // named after the file the link leads to.
        if (plain.exists("lib.bak")) {
            EXPECT_EQ(show(d.read("store/real.bak")), show(plain.read("lib.bak")));
        } else {
            EXPECT_FALSE(d.exists("store/real.bak"));
        }
        EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc", "n.c"}))
            << "a backup or a scratch file beside the link";
        for (const auto& e : fs::directory_iterator(d / "store")) {
            std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "real.arc" || n == "real.bak" || n == "mid.arc") << n << " left in store";
        }
    }
}

TEST(ArchiveLink, ALinkToANameLongerThanAnArchiveNameMayBeIsRefused) {
    TempDir d;
    // The directories alone take 28 + 1 + 34 = 63 characters, so adding "/real.arc" makes 72, over
    // the limit of 63.
    const std::string deep = "a-directory-with-a-long-name/another-directory-with-a-long-name";
    fs::create_directories(d / deep);
    d.write(deep + "/real.arc", CURRENT);
    fs::create_symlink(deep + "/real.arc", d / "lib.arc");
    d.write("n.c", "int n;\n");
    RunResult r = quilbox(d, {"-uq", "lib.arc", "n.c"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.err, "Error, the name of the file lib.arc leads to is longer than 63 characters\n");
    // The refusal has to come before anything is written: the archive keeps its bytes.
    EXPECT_EQ(d.read(deep + "/real.arc"), CURRENT);
    EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc", "n.c"}));
}

}  // namespace
