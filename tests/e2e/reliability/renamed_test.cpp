// Names changed by another program while a run is on, the run held there by
// the faulty build. A file of the name list renamed to another case before
// its turn is found under its new spelling and stored: names are matched
// ignoring case at their turn. A folder made under the name of a member
// being extracted is left as it is, and the refusal says why. A folder
// swapped for a link to another after the run found a file in it leads
// nowhere: the file is read from the folder it was found in, or left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quilbox_run.h"
#include "spawn.h"

namespace {

TEST(RenamedBeforeItsTurn, ANameInAnotherCaseIsStillFound) {
    // -o keeps every file's read on the main thread at its turn: nothing of
    // f9.c is read ahead of the rename.
    for (const char* option : {"-uo", "-to"}) {
        tsup::TempDir d;
        tsup::TempDir io;
        for (const char* name : {"f0.c", "f5.c", "f9.c"}) d.write(name, std::string("int ") + name[1] + ";\n");
        const std::string hold = (io / "hold").string();
        const std::string out = (io / "out").string();
        const std::string err = (io / "err").string();
        // F0.C is resolved first, which reads the folder's listing.
        pid_t pid = trel::spawn(QUILBOX_FAULTY_EXE, {option, "lib.arc", "F0.C", "f5.c", "f9.c"}, d.path().string(),
                                {"QB_FAULT_KIND=open", "QB_FAULT_NAME=f5.c", "QB_FAULT_AT=1", "QB_FAULT_ERRNO=hold",
                                 "QB_FAULT_HOLD=" + hold},
                                out, err);
        ASSERT_TRUE(trel::eventually([&] { return std::filesystem::exists(hold); })) << option << ": never at f5.c";
        std::filesystem::rename(d / "f9.c", d / "F9.C");
        std::filesystem::remove(hold);
        EXPECT_EQ(trel::wait_for(pid), 0) << option;
        const std::string said = tsup::read_file(out) + tsup::read_file(err);
        EXPECT_EQ(said.find("not found"), std::string::npos) << option << ": " << said;
        std::vector<std::string> names;
        for (const tsup::Record& r : tsup::records_of(d.read("lib.arc"))) names.push_back(r.name);
        EXPECT_EQ(names, (std::vector<std::string>{"f0.c", "f5.c", "f9.c"})) << option;
    }
}

// A folder swapped for a link to another, which holds a file of the same
// name, while the run is held at an open: of the file itself, which is then
// read from the folder it was found in, or of its folder (for w.c or x.c,
// whichever a worker or the turn opens first), which is then found to be
// another and the file left out. quilbox resolves x.c from the folder's
// listing, which w.c, resolved first, has it read.
TEST(FolderSwappedForALink, NoFileIsReadThroughTheLink) {
    struct Case {
        const char* label;
        std::string exe;
        std::vector<std::string> args;
        const char* held_at;  // the name whose first open is held
        bool stored;          // x.c is stored as found, else a file is left out with the line
        const char* line;
    };
    // c.c is stored whatever becomes of the others.
    const std::vector<std::string> names = {"tree/sub/w.c", "tree/sub/x.c", "c.c"};
    auto quilbox = [&](const char* command) {
        std::vector<std::string> args = {command, "lib.arc"};
        args.insert(args.end(), names.begin(), names.end());
        return args;
    };
    const char* changed = "changed after it was read; left out";
    const Case cases[] = {
        {"qbtool pack --flat at the file", QBTOOL_FAULTY_EXE, {"pack", "--flat", "--store", "-q", "lib.arc", "tree"},
         "x.c", true, ""},
        {"qbtool pack --flat at the folder", QBTOOL_FAULTY_EXE, {"pack", "--flat", "--store", "-q", "lib.arc", "tree"},
         "sub", false, ": changed after the walk; left out\n"},
        {"quilbox -un at the file", QUILBOX_FAULTY_EXE, quilbox("-un"), "x.c", true, ""},
        {"quilbox -un at the folder", QUILBOX_FAULTY_EXE, quilbox("-un"), "sub", false, changed},
        {"quilbox -u at the folder", QUILBOX_FAULTY_EXE, quilbox("-u"), "sub", false, changed},
        {"quilbox -tn at the folder", QUILBOX_FAULTY_EXE, quilbox("-tn"), "sub", false, changed},
    };
    for (const Case& c : cases) {
        tsup::TempDir d;
        tsup::TempDir io;
        d.write("tree/sub/w.c", "int w;\n");
        d.write("c.c", "int c;\n");
        d.write("tree/sub/x.c", "int found_in_the_tree;\n");
        d.write("secret/x.c", "int secret_of_another_folder;\n");
        const std::string hold = (io / "hold").string();
        const std::string out = (io / "out").string();
        const std::string err = (io / "err").string();
        pid_t pid = trel::spawn(c.exe, c.args, d.path().string(),
                                {"QB_FAULT_KIND=open", std::string("QB_FAULT_NAME=") + c.held_at, "QB_FAULT_AT=1",
                                 "QB_FAULT_ERRNO=hold", "QB_FAULT_HOLD=" + hold},
                                out, err);
        ASSERT_TRUE(trel::eventually([&] { return std::filesystem::exists(hold) || trel::has_ended(pid); }) &&
                    !trel::has_ended(pid))
            << c.label << ": never held at " << c.held_at;
        std::filesystem::rename(d / "tree/sub", d / "moved");
        std::filesystem::create_directory_symlink("../secret", d / "tree/sub");
        std::filesystem::remove(hold);
        const int code = trel::wait_for(pid);
        EXPECT_TRUE(code == 0 || code == 1) << c.label << ": exit " << code;
        const std::string archive = d.exists("lib.arc") ? d.read("lib.arc") : "";
        EXPECT_EQ(archive.find("secret"), std::string::npos) << c.label << ": a file read through the link";
        if (c.stored) {
            EXPECT_NE(archive.find("found_in_the_tree"), std::string::npos) << c.label;
        }
        const std::string said = tsup::read_file(out) + tsup::read_file(err);
        EXPECT_NE(said.find(c.line), std::string::npos) << c.label << ": " << said;
    }
}

TEST(MadeDuringTheExtract, AFolderUnderTheMembersNameIsNamedAsTheCause) {
    tsup::TempDir d;
    tsup::TempDir io;
    d.write("lib.arc", tsup::make_archive({{"a.c", "int a;\n", 0}, {"b.c", std::string(700, 'b'), 0}}));
    const std::string hold = (io / "hold").string();
    const std::string err = (io / "err").string();
    // The first write is of b.c's temporary file.
    pid_t pid =
        trel::spawn(QUILBOX_FAULTY_EXE, {"-x", "lib.arc", "b.c"}, d.path().string(),
                    {"QB_FAULT_KIND=write", "QB_FAULT_AT=1", "QB_FAULT_ERRNO=hold", "QB_FAULT_HOLD=" + hold}, "", err);
    ASSERT_TRUE(trel::eventually([&] { return std::filesystem::exists(hold); })) << "never wrote b.c";
    std::filesystem::create_directory(d / "b.c");
    std::filesystem::remove(hold);
    EXPECT_EQ(trel::wait_for(pid), 8);
    EXPECT_EQ(tsup::read_file(err), tsup::TITLE +
                                        "\nError: cannot write b.c (a folder of that name was made meanwhile); the "
                                        "incomplete file was removed");
    EXPECT_TRUE(std::filesystem::is_directory(d / "b.c"));
    EXPECT_EQ(d.files(), std::vector<std::string>{"lib.arc"});
}

}  // namespace
