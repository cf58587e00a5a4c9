// One file stored by each command that stores files: update (-u), quick
// update (-t) and convert (-c) make the same member of it, the same archive
// byte for byte, at the sizes where the compression buffer reaches the
// largest block.
#include <gtest/gtest.h>

#include <string>

#include "quilbox_run.h"
#include "unpack.h"

namespace {

using tsup::TempDir;

// Text that compresses well.
std::string lines(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "    total += value_" + std::to_string(i % 11) + ";\n";
    s.resize(n);
    return s;
}

// What a command leaves from the one file f.c: a new archive for -u and -t,
// and for -c the old layout holding f.c, converted.
tsup::RunResult store(const TempDir& d, const std::string& option, const std::string& bytes) {
    if (option == "-cq") {
        d.write("lib.arc", "-ARCHIVE- f.c " + std::to_string(bytes.size()) + "\r\n" + bytes);
        return tsup::quilbox(d, {option, "lib.arc"});
    }
    d.write("f.c", bytes);
    return tsup::quilbox(d, {option, "lib.arc", "f.c"});
}

std::string stored_by(const std::string& option, const std::string& bytes) {
    TempDir d;
    EXPECT_EQ(store(d, option, bytes).exit_code, 0) << option;
    return d.exists("lib.arc") ? d.read("lib.arc") : std::string();
}

// From 43,678 bytes on, ((n + 4) / 2) x 3 passes the largest block of 65,520
// bytes: the buffer is capped there up to 43,687 bytes, and from 43,688 on the
// product wraps in 16 bits.
TEST(Store, UpdateQuickUpdateAndConvertMakeTheSameMember) {
    for (size_t n = 43676; n <= 43687; ++n) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        const std::string bytes = lines(n);
        const std::string by_update = stored_by("-uq", bytes);
        EXPECT_EQ(tsup::show(stored_by("-tq", bytes)), tsup::show(by_update)) << "-t differs from -u";
        EXPECT_EQ(tsup::show(stored_by("-cq", bytes)), tsup::show(by_update)) << "-c differs from -u";
        std::vector<tsup::Unpacked> m = tsup::unpack(by_update);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].type, (n + 255) / 256) << "not compressed";
        EXPECT_LT(m[0].size, n);
        EXPECT_EQ(m[0].data, bytes);
    }
    // One byte more: -u and -t refuse the file with ":2"; -c, which cannot
    // leave a member out, stores it as it is.
    const std::string bytes = lines(43688);
    for (const std::string option : {"-uq", "-tq"}) {
        TempDir d;
        tsup::RunResult r = store(d, option, bytes);
        EXPECT_EQ(r.exit_code, 8) << option;
        EXPECT_EQ(r.out, "\n--- Error: insufficient memory :2") << option;
    }
    std::vector<tsup::Unpacked> m = tsup::unpack(stored_by("-cq", bytes));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, 0);
    EXPECT_EQ(m[0].data, bytes);
}

}  // namespace
