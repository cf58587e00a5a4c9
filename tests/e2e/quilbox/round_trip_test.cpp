// Commands mixed on one archive, then every member extracted and compared
// with the files it was made from: update, quick update, rename and delete
// each leave an archive the others and extract read correctly.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quilbox_run.h"

namespace {

using tsup::TempDir;

std::string text_file(int seed, size_t lines) {
    std::string s;
    for (size_t i = 0; i < lines; ++i) {
        s += "    int v" + std::to_string((seed * 31 + static_cast<int>(i)) % 17) + " = " +
             std::to_string(seed + static_cast<int>(i % 5)) + ";\n";
    }
    return s;
}

// Runs one command; a failure says which.
void ok(const TempDir& d, const std::vector<std::string>& args) {
    tsup::RunResult r = tsup::quilbox(d, args);
    ASSERT_EQ(r.exit_code, 0) << args[0] << "\n" << r.out << r.err;
}

std::vector<std::string> listing(const TempDir& d) {
    tsup::RunResult r = tsup::quilbox(d, {"-lq", "lib.arc"});
    std::vector<std::string> names;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        names.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

TEST(RoundTrip, UpdateQuickUpdateRenameDeleteThenExtractEverything) {
    TempDir d;
    // What each member must hold at the end, by member name.
    std::map<std::string, std::string> want;
    auto put = [&](const std::string& name, const std::string& bytes) {
        d.write("src/" + name, bytes);
        want[name] = bytes;
    };
    for (int i = 0; i < 12; ++i) put("f" + std::to_string(i) + ".c", text_file(i, 20 + 40 * static_cast<size_t>(i)));
    put("noise.bin", tsup::noise(900, 7));
    put("empty.txt", "");
    put("eof.txt", "ends with a mark\x1a");

    // A new archive by update (the empty file only goes in stored: -o).
    std::vector<std::string> all = {"-u", "lib.arc"};
    for (const auto& [name, bytes] : want) {
        if (!bytes.empty()) all.push_back("src\\" + name);
    }
    ok(d, all);
    ok(d, {"-uo", "lib.arc", "src\\empty.txt"});
    // The update drops a final 0x1A; the quick update below stores it again.
    want["eof.txt"] = "ends with a mark";

    // Quick update: members in the middle change length, one is new; then
    // a stored member of the same length is overwritten in place (-o).
    put("f3.c", text_file(103, 70));
    put("f7.c", "short now\n");
    put("new.c", text_file(55, 200));
    put("eof.txt", "ends with a mark\x1a");
    ok(d, {"-t", "lib.arc", "src\\f3.c", "src\\f7.c", "src\\new.c", "src\\eof.txt"});
    put("noise.bin", tsup::noise(900, 8));
    ok(d, {"-uo", "lib.arc", "src\\noise.bin"});
    put("noise.bin", tsup::noise(900, 9));
    ok(d, {"-to", "lib.arc", "src\\noise.bin"});

    // Rename one member to a name that sorts first, delete two.
    ok(d, {"-v", "lib.arc", "f10.c", "a-first.c"});
    want["a-first.c"] = want["f10.c"];
    want.erase("f10.c");
    ok(d, {"-d", "lib.arc", "f0.c", "new.c"});
    want.erase("f0.c");
    want.erase("new.c");
    // A last quick update after the delete compacted the archive.
    put("f5.c", text_file(500, 3));
    ok(d, {"-t", "lib.arc", "src\\f5.c"});

    std::vector<std::string> names;
    for (const auto& [name, bytes] : want) names.push_back(name);
    EXPECT_EQ(listing(d), names) << "the directory is in name order";

    std::vector<std::string> x = {"-x", "lib.arc"};
    x.insert(x.end(), names.begin(), names.end());
    ok(d, x);
    for (const auto& [name, bytes] : want) {
        ASSERT_TRUE(d.exists(name)) << name;
        EXPECT_EQ(d.read(name), bytes) << name;
    }
}

}  // namespace
