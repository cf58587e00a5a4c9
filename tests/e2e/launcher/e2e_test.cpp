// tavik run end to end: the test build reads a memory image instead of the
// machine's memory, and a stand-in TAVIK.EXE (a shell script) writes its
// arguments and one environment variable to standard output and ends with a
// chosen exit code, so that standard output shows the banner followed by
// what the started program saw.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <string>
#include <vector>

#include "e2e.h"
#include "memory_image.h"

namespace {

std::string rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}
std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Standard output before the start, as a UTF-8 console shows it.
const std::string BANNER_OUT = "\n╔" + rep("═", 60) +
                               "╗\n"
                               "║" +
                               blanks(24) + "Talvora Inc." + blanks(24) +
                               "║\n"
                               "║" +
                               blanks(60) +
                               "║\n"
                               "║" +
                               blanks(12) + "┌" + rep("─", 33) + "┐" + blanks(13) +
                               "║\n"
                               "║" +
                               blanks(12) + "│" + blanks(14) + "Tavik" + blanks(14) + "│" + blanks(13) +
                               "║\n"
                               "║" +
                               blanks(12) + "│" + blanks(11) + "Version 6.10" + blanks(10) + "│" + blanks(13) +
                               "║\n"
                               "║" +
                               blanks(12) + "└" + rep("─", 33) + "┘" + blanks(13) +
                               "║\n"
                               "║" +
                               blanks(60) +
                               "║\n"
                               "║" +
                               blanks(12) + "(C) Copyright Talvora Inc. 1986-1990" + blanks(12) +
                               "║\n"
                               "╚" +
                               rep("═", 60) +
                               "╝\n"
                               "\nLoading Tavik, please wait...\n\n";

const std::string RESIDENT_OUT = "\nTavik is already in memory, type EXIT and press Enter to return.\n";
const std::string MARK = "TAVIK_TEST_MARK=handed on";

// A stand-in that says who it is, lists its arguments one a line in
// brackets, shows the mark variable and exits with `code`.
void write_stand_in(const tsup::fs::path& file, const std::string& who, int code, mode_t mode = 0755) {
    tsup::write_file(file,
                     "#!/bin/sh\n"
                     "printf '%s\\n' " +
                         who +
                         "\n"
                         "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                         "printf 'mark=%s\\n' \"$TAVIK_TEST_MARK\"\n"
                         "exit " +
                         std::to_string(code) + "\n");
    chmod(file.c_str(), mode);
}

// What a stand-in writes when started with `words`.
std::string record(const std::string& who, const std::vector<std::string>& words) {
    std::string r = who + "\n";
    for (const std::string& w : words) r += "[" + w + "]\n";
    return r + "mark=handed on\n";
}

class Launcher : public ::testing::Test {
protected:
    // Runs the test build in work_ with only PATH (when given), the mark and
    // the memory image in its environment.
    tsup::RunResult run(const std::vector<std::string>& args, const std::string* path) {
        tsup::RunOptions opts;
        opts.replace_env = true;
        opts.env = {MARK};
        if (path) opts.env.push_back("PATH=" + *path);
        if (tsup::fs::exists(image_file_)) opts.env.push_back("PLAT_SIM_MEMORY=" + image_file_.string());
        return tsup::run(TAVIK_SIM_EXE, args, work_.path(), opts);
    }
    tsup::RunResult run(const std::vector<std::string>& args, const std::string& path) { return run(args, &path); }

    void use_image_with_tag(const std::string& tag) {
        ltest::MemoryImage image;
        image.set_vector(9, 0x1234, 0x0100);
        image.put(0x1234, 0xFFFF, std::string(1, '\0'));
        image.put(0x1234, 0x00FB, tag);
        image.save(image_file_);
    }

    std::string bin() const { return bin_.path().string(); }

    tsup::TempDir work_;  // the current directory
    tsup::TempDir bin_;   // a directory for PATH
    tsup::TempDir other_;
    tsup::fs::path image_file_ = other_ / "memory";
};

TEST_F(Launcher, ResidentEmulatorIsNotStartedAgain) {
    use_image_with_tag("tavik");
    write_stand_in(work_ / "TAVIK.EXE", "cwd", 42);
    tsup::RunResult r = run({"a"}, bin());
    EXPECT_EQ(r.out, RESIDENT_OUT);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Launcher, CurrentDirectoryComesBeforePathAndTheExitCodeIsTheEmulators) {
    use_image_with_tag("TAVIK");  // another letter case: not resident
    write_stand_in(work_ / "TAVIK.EXE", "cwd", 42);
    write_stand_in(bin_ / "TAVIK.EXE", "path", 3);
    tsup::RunResult r = run({"a", "b"}, bin());
    EXPECT_EQ(r.out, BANNER_OUT + record("cwd", {"a", "b"})) << tsup::show(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 42);
}

TEST_F(Launcher, FoundOnPath) {
    write_stand_in(bin_ / "TAVIK.EXE", "path", 3);
    tsup::TempDir empty;
    const std::string missing = (other_ / "missing").string();
    const std::string paths[] = {
        bin(),
        bin() + "/",
        missing + ";" + empty.path().string() + ";" + bin(),
        missing + ":" + bin(),  // the host's own separator
        ";" + bin() + ";",
    };
    for (const std::string& path : paths) {
        tsup::RunResult r = run({"x"}, path);
        EXPECT_EQ(r.out, BANNER_OUT + record("path", {"x"})) << path << "\n" << tsup::show(r.out);
        EXPECT_EQ(r.err, "") << path;
        EXPECT_EQ(r.exit_code, 3) << path;
    }
}

TEST_F(Launcher, FoundNowhere) {
    const std::string nowhere = (other_ / "missing").string() + ";" + bin();
    for (const std::string* path : {&nowhere, static_cast<const std::string*>(nullptr)}) {
        tsup::RunResult r = run({"x"}, path);
        EXPECT_EQ(r.out, BANNER_OUT);
        EXPECT_EQ(r.err, "Error in TAVIK.COM: No such file or directory\n");
        EXPECT_EQ(r.exit_code, 0);
    }
}

TEST_F(Launcher, NameIsMatchedIgnoringCase) {
    write_stand_in(bin_ / "tavik.exe", "path", 3);
    tsup::RunResult r = run({}, bin());
    EXPECT_EQ(r.out, BANNER_OUT + record("path", {})) << tsup::show(r.out);
    EXPECT_EQ(r.exit_code, 3);
}

TEST_F(Launcher, SearchEndsAtAProgramThatCannotBeStarted) {
    write_stand_in(bin_ / "TAVIK.EXE", "path", 3);
    struct Case {
        const char* name;
        std::string bytes;
        mode_t mode;
        const char* err;
    };
    const Case cases[] = {
        {"no execute permission", "#!/bin/sh\nexit 42\n", 0644, "Error in TAVIK.COM: Permission denied\n"},
        {"not a program", "MZ, but not really", 0755, "Error in TAVIK.COM: Exec format error\n"},
    };
    for (const Case& c : cases) {
        tsup::write_file(work_ / "TAVIK.EXE", c.bytes);
        chmod((work_ / "TAVIK.EXE").c_str(), c.mode);
        tsup::RunResult r = run({}, bin());
        EXPECT_EQ(r.out, BANNER_OUT) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.exit_code, 0) << c.name;
    }
}

TEST_F(Launcher, ArgumentsReachTheEmulatorAsWordsOfOneTail) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"no arguments", {}, {}},
        {"blanks collapsed", {"one", "", "two   three", "\tfour  "}, {"one", "two", "three", "four"}},
        {"quoted argument: quotes gone, words apart", {"quoted words", "x"}, {"quoted", "words", "x"}},
        {"quotes in the tail keep a word together", {"\"kept  together\""}, {"kept  together"}},
        {"125-character tail", {std::string(124, 'w')}, {std::string(124, 'w')}},
    };
    write_stand_in(work_ / "TAVIK.EXE", "cwd", 0);
    for (const Case& c : cases) {
        tsup::RunResult r = run(c.args, bin());
        EXPECT_EQ(r.out, BANNER_OUT + record("cwd", c.words)) << c.name << "\n" << tsup::show(r.out);
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.exit_code, 0) << c.name;
    }
}

TEST_F(Launcher, TailOf126CharactersIsRefused) {
    write_stand_in(work_ / "TAVIK.EXE", "cwd", 42);
    for (const auto& args : {std::vector<std::string>{std::string(125, 'w')},
                             std::vector<std::string>{std::string(62, 'a'), std::string(62, 'b')}}) {
        tsup::RunResult r = run(args, bin());
        EXPECT_EQ(r.out, BANNER_OUT);
        EXPECT_EQ(r.err, "Error in TAVIK.COM: Arg list too long\n");
        EXPECT_EQ(r.exit_code, 0);
    }
}

// A reader that closed the launcher's output before it ran: the banner goes
// nowhere, and the emulator still starts, with SIGPIPE as the launcher got it
// (not ignored), and hands back its exit code.
TEST_F(Launcher, ClosedOutputPipeStillStartsTheEmulator) {
    tsup::write_file(work_ / "TAVIK.EXE",
                     "#!/bin/sh\n"
                     "while read -r key value; do\n"
                     "  if [ \"$key\" = SigIgn: ]; then echo \"$value\" > ignored; fi\n"
                     "done < /proc/$$/status\n"
                     "exit 7\n");
    chmod((work_ / "TAVIK.EXE").c_str(), 0755);
    tsup::RunOptions opts;
    opts.replace_env = true;
    opts.env = {MARK, "PATH=" + bin()};
    opts.stdout_reader_gone = true;
    tsup::RunResult r = tsup::run(TAVIK_SIM_EXE, {"a"}, work_.path(), opts);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 7);
    ASSERT_TRUE(work_.exists("ignored")) << "the emulator was not started";
    unsigned long ignored = std::stoul(work_.read("ignored"), nullptr, 16);
    EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0u) << "the emulator was started with SIGPIPE ignored";
}

// The program itself, linked with the machine's memory, run only as an
// unprivileged user: such a process cannot read physical memory, so no
// emulator can be resident and it goes on to the start.
TEST_F(Launcher, ProgramWithoutMemoryAccessStartsTheEmulator) {
    const std::vector<std::string> drop = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    auto as_nobody = [&](std::vector<std::string> cmd) {
        std::vector<std::string> args = drop;
        args.insert(args.end(), cmd.begin(), cmd.end());
        tsup::RunOptions opts;
        opts.replace_env = true;
        opts.env = {MARK, "PATH=" + bin()};
        return tsup::run("/usr/bin/setpriv", args, work_.path(), opts);
    };
    tsup::fs::permissions(work_.path(), tsup::fs::perms::all, tsup::fs::perm_options::add);
    if (!tsup::fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "/usr/bin/setpriv is not installed";
    if (as_nobody({"/usr/bin/id", "-u"}).out != "65534\n")
        GTEST_SKIP() << "setpriv cannot switch to user 65534 (the test does not run as root)";
    // A copy in the scratch folder, which that user can reach wherever the
    // build tree is.
    const tsup::fs::path tavik = work_ / "tavik";
    tsup::fs::copy_file(TAVIK_EXE, tavik);
    write_stand_in(work_ / "TAVIK.EXE", "cwd", 5);
    tsup::RunResult r = as_nobody({tavik.string(), "a"});
    EXPECT_EQ(r.out, BANNER_OUT + record("cwd", {"a"})) << tsup::show(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 5);
}

}  // namespace
