// qbtool's reading side at the format's limits and beside other runs: an
// archive of 65,535 members listed, tested and extracted; shared names and
// case twins; the old layout extracted; a stop in the middle of extract;
// the shared lock against a quick update changing the archive in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"
#include "qbtool_run.h"
#include "spawn.h"

namespace {

using namespace tsup;

std::string name5(const char* stem, int i) {
    char n[16];
    std::snprintf(n, sizeof n, "%s%05d.c", stem, i);
    return n;
}

// The bytes of one compressed member and its type, as quilbox -u makes them.
FixtureMember packed_member(const TempDir& d, const std::string& text) {
    d.write("t.txt", text);
    EXPECT_EQ(quilbox(d, {"-uqn", "p.arc", "t.txt"}).exit_code, 0);
    std::string arc = d.read("p.arc");
    Record r = (*read_records(arc))[0];
    fs::remove(d / "p.arc");
    fs::remove(d / "t.txt");
    return {"", arc.substr(r.offset, r.size), r.type};
}

TEST(QbtoolAtTheLimit, SixtyFiveThousandMembersListedTestedAndExtracted) {
    TempDir d;
    const std::string text = text_of(3000);
    FixtureMember packed = packed_member(d, text);
    // 62,035 names of their own, then 3,500 members of one name: 65,535.
    std::vector<FixtureMember> members;
    std::vector<std::string> contents;  // each member's bytes as extracted
    for (int i = 0; i < 65535; ++i) {
        FixtureMember m;
        m.name = i < 62035 ? name5("m", i) : "zz.c";
        if (i % 97 == 0) {
            m.data = packed.data;
            m.type = packed.type;
            contents.push_back(text);
        } else {
            m.data = std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'x');
            contents.push_back(m.data);
        }
        members.push_back(m);
    }
    d.write("big.arc", make_archive(members));

    auto listed = qbtool(d, {"list", "--json", "big.arc"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    auto objects = parse_json_lines(listed.out);
    ASSERT_EQ(objects.size(), 65535u);
    for (size_t i = 0; i < objects.size(); i += 1) {
        ASSERT_EQ(objects[i]["name"], "s:" + members[i].name) << i;
        ASSERT_EQ(objects[i]["length"], std::to_string(contents[i].size())) << i;
    }

    auto tested = qbtool(d, {"test", "big.arc"});
    EXPECT_EQ(tested.exit_code, 0);
    EXPECT_NE(tested.out.find("\nbig.arc: 65535 members, no problems found, 3499 notes\n"), std::string::npos)
        << tested.out.substr(tested.out.size() > 300 ? tested.out.size() - 300 : 0);

    auto extracted = qbtool(d, {"extract", "-d", "out", "big.arc"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(extracted.out.rfind("zz.c: another member has this name; written as zz~1.c\n", 0), 0u);
    EXPECT_NE(extracted.out.find(
                  "\nzz.c: another member has this name; written as zz~3499.c\n65535 members written to out\n"),
              std::string::npos);
    size_t found = 0;
    for (int i = 0; i < 65535; ++i) {
        std::string name = i < 62035 ? name5("m", i) : i == 62035 ? "zz.c" : "zz~" + std::to_string(i - 62035) + ".c";
        ASSERT_EQ(read_file(d / "out" / name), contents[static_cast<size_t>(i)]) << name;
        ++found;
    }
    EXPECT_EQ(files_in(d / "out").size(), found) << "a file beyond the members";
}

// Names as the file system compares them: a case twin is a shared name; the
// names given avoid every stored name, even one further on.
TEST(QbtoolSharedNames, CaseTwinsAndGivenNamesAvoidEveryStoredName) {
    TempDir d;
    d.write("t.arc", make_archive({{"XT_CONN.H", "upper"},
                                   {"xt_conn.h", "lower"},
                                   {"xt_conn.h", "lower again"},
                                   {"xt_con~1.h", "a stored name like a given one"}}));
    expect_run(qbtool(d, {"extract", "-d", "o", "t.arc"}), 0,
               "xt_conn.h: another member has this name; written as xt_con~2.h\n"
               "xt_conn.h: another member has this name; written as xt_con~3.h\n"
               "4 members written to o\n",
               "");
    std::map<std::string, std::string> want = {{"o/XT_CONN.H", "upper"},
                                               {"o/xt_con~2.h", "lower"},
                                               {"o/xt_con~3.h", "lower again"},
                                               {"o/xt_con~1.h", "a stored name like a given one"},
                                               {"t.arc", d.read("t.arc")}};
    EXPECT_EQ(d.snapshot(), want);
}

TEST(QbtoolSharedNames, TheOldLayoutIsExtractedAsItStands) {
    TempDir d;
    d.write("old.arc", "-ARCHIVE- a.c 5\r\nhello-ARCHIVE- a.c 3\r\nbye-ARCHIVE- ../b.c 1\r\nb");
    expect_run(qbtool(d, {"extract", "-d", "o", "old.arc"}), 0,
               "a.c: another member has this name; written as a~1.c\n"
               "../b.c: not a plain file name; written as b.c\n"
               "3 members written to o\n",
               "");
    EXPECT_EQ(d.read("o/a.c"), "hello");
    EXPECT_EQ(d.read("o/a~1.c"), "bye");
    EXPECT_EQ(d.read("o/b.c"), "b");
    expect_run(qbtool(d, {"extract", "-c", "old.arc", "A.C"}), 0, "hellobye", "");
    d.write("cut.arc", "-ARCHIVE- a.c 5\r\nhello-ARCHIVE- b.c 9\r\nshort");
    expect_run(qbtool(d, {"extract", "-d", "p", "cut.arc"}), 1, "1 member written to p\n",
               "qbtool extract: cut.arc cannot be read past its first 1 members; qbtool test tells why\n");
}

// Stopped part way, extract leaves whole member files and nothing else.
TEST(QbtoolStopped, SigintInTheMiddleOfExtractLeavesNoTemporaryFile) {
    TempDir d;
    std::vector<FixtureMember> members;
    for (int i = 0; i < 20000; ++i)
        members.push_back({name5("f", i), std::string(3000, static_cast<char>('a' + i % 26)), 0});
    d.write("s.arc", make_archive(members));
    const std::string err = (d / "err.txt").string();
    // A run started with SIGINT ignored (a shell's background job) keeps it so.
    signal(SIGINT, SIG_DFL);
    pid_t pid = trel::spawn(QBTOOL_EXE, {"extract", "-d", "out", "s.arc"}, d.path().string(), {}, "", err);
    // The 300th file is there: the run is part way.
    for (int i = 0; i < 20000 && !fs::exists(d / "out" / name5("f", 299)); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(pid, SIGINT);
    ASSERT_EQ(trel::wait_for(pid), 130) << "the run ended before the signal";
    EXPECT_EQ(read_file(err), "qbtool extract: interrupted; no file was left half-written\n");
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(d / "out")) {
        std::string name = e.path().filename().string();
        ASSERT_EQ(name.size(), 8u) << "not a member's file: " << name;
        int i = std::stoi(name.substr(1, 5));
        EXPECT_EQ(read_file(e.path()), members[static_cast<size_t>(i)].data) << name;
        ++n;
    }
    EXPECT_GE(n, 300u);
    EXPECT_LT(n, 20000u);
}

// The shared lock: extract and test read the archive only as a quick update
// left it, never while it changes it, in a loop long enough to have caught
// them reading it half changed.
TEST(QbtoolLocks, ExtractAndTestBesideAQuickUpdateSeeOneWholeArchive) {
    TempDir d;
    const int FILES = 150;
    std::vector<std::string> names;
    for (int i = 0; i < FILES; ++i) {
        names.push_back(name5("f", i));
        // The two versions differ in length, so that each update moves data.
        d.write("va/" + names.back(), text_of(1000 + static_cast<size_t>(i * 7)));
        d.write("vb/" + names.back(), "b " + text_of(1500 + static_cast<size_t>(i * 11)));
    }
    std::vector<std::string> args = {"-uqn", "../a.arc"};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(run(QUILBOX_EXE, args, d / "va").exit_code, 0);
    args[0] = "-tqn";
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string from = round % 2 ? "vb" : "va";  // the archive holds this version before the round
        const std::string to = round % 2 ? "va" : "vb";
        pid_t update = trel::spawn(QUILBOX_EXE, args, (d / to).string());
        pid_t test = trel::spawn(QBTOOL_EXE, {"test", "a.arc"}, d.path().string(), {}, (d / "test.txt").string());
        auto x = qbtool(d, {"extract", "--force", "-d", "out", "a.arc"});
        ASSERT_EQ(trel::wait_for(update), 0);
        ASSERT_EQ(trel::wait_for(test), 0) << read_file(d / "test.txt");
        ASSERT_EQ(x.exit_code, 0) << x.err;
        std::string seen;  // the version every file came from
        for (const auto& n : names) {
            std::string got = d.read("out/" + n);
            std::string version = got == d.read(from + "/" + n) ? from : got == d.read(to + "/" + n) ? to : "neither";
            if (seen.empty()) seen = version;
            ASSERT_EQ(version, seen) << n << " is not of the version the other files are";
        }
    }
}

// A run that waited for another says so on a terminal, and reads the
// archive as that run left it: here another file put under the name.
TEST(QbtoolLocks, ARunThatWaitedSaysSoAndReadsWhatTheOtherLeft) {
    TempDir d;
    d.write("a.arc", make_archive({{"old.c", "old"}}));
    d.write("new.arc", make_archive({{"new.c", "new"}}));
    int held = open((d / "a.arc").c_str(), O_RDONLY | O_CLOEXEC);  // the run must not inherit the lock
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    TerminalRun t(QBTOOL_EXE, {"list", "a.arc"}, d.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(t.screen().find("old.c"), std::string::npos) << "list read the archive while it was held";
    fs::rename(d / "new.arc", d / "a.arc");
    close(held);
    EXPECT_EQ(t.finish(), 0);
    EXPECT_NE(t.screen().find("qbtool list: waited for another run to finish with a.arc\n"), std::string::npos)
        << show(t.screen());
    EXPECT_NE(t.screen().find("new.c"), std::string::npos) << show(t.screen());
    EXPECT_EQ(t.screen().find("old.c"), std::string::npos) << show(t.screen());
}

}  // namespace
