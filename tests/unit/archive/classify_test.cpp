// classify_file: the one verdict on a file to store, at each limit it meets
// (the member's size, the largest block, the codec's buffer), as the update
// and the quick update measure it, and for the files no command stores.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/run/classify.h"
#include "archive/names/own_files.h"
#include "archive_fixture.h"
#include "e2e.h"

namespace {

using namespace tsup;
using qb::FileVerdict;
using qb::Measure;

qb::Session session_in(const TempDir& d, bool compress) {
    qb::Session s;
    std::string path = d.path().string() + "/lib.arc";
    EXPECT_TRUE(qb::set_archive_path(path.c_str(), &s.names)) << path;
    s.compress_members = compress;
    return s;
}

qb::FileCheck check(const TempDir& d, bool compress, const std::string& name, Measure m) {
    qb::Session s = session_in(d, compress);
    qb::OwnFiles own;
    qb::find_own_files(s, &own);
    return qb::classify_file(s, own, (d / name).string().c_str(), m);
}

TEST(ClassifyFile, EachLimitInTheOrderStoringMeetsIt) {
    struct Case {
        size_t length;
        bool compress;
        FileVerdict want;
    };
    const Case cases[] = {
        {0, true, FileVerdict::empty},         // the codec refuses an empty source
        {0, false, FileVerdict::store_as_is},  // -o: a member of size 0
        {1, true, FileVerdict::store_compressed},
        {43687, true, FileVerdict::store_compressed},  // the last length whose buffer fits 16 bits
        {43688, true, FileVerdict::no_compress},       // ((n + 4) / 2) x 3 wraps
        {43688, false, FileVerdict::store_as_is},
        {65520, false, FileVerdict::store_as_is},  // the largest block
        {65521, false, FileVerdict::no_block},
        {65521, true, FileVerdict::no_block},  // the block for the bytes comes before the codec
        {65535, true, FileVerdict::no_block},  // the most a member's size holds
        {65536, true, FileVerdict::too_large},
        {65536, false, FileVerdict::too_large},
    };
    for (Measure m : {Measure::content, Measure::whole}) {
        for (const Case& c : cases) {
            TempDir d;
            d.write("f.c", std::string(c.length, 'a'));
            qb::FileCheck got = check(d, c.compress, "f.c", m);
            EXPECT_EQ(got.verdict, c.want) << c.length << " bytes, compress " << c.compress;
            EXPECT_EQ(got.length, c.length);
            // The update gets the file open at its start when the packer is reached.
            bool open = m == Measure::content && qb::reaches_packer(c.want);
            EXPECT_EQ(got.f != nullptr, open) << c.length;
            uint32_t at = 1;
            if (got.f) {
                EXPECT_TRUE(plat::file_tell(got.f, &at) && at == 0) << c.length;
            }
            plat::file_close(got.f);
        }
    }
}

TEST(ClassifyFile, TheUpdateLeavesOutAFinalEofByteAndTheQuickUpdateCountsIt) {
    TempDir d;
    d.write("f.c", std::string(65535, 'a') + "\x1A");
    qb::FileCheck content = check(d, true, "f.c", Measure::content);
    plat::file_close(content.f);
    EXPECT_EQ(content.verdict, FileVerdict::no_block);
    EXPECT_EQ(content.length, 65535u);
    qb::FileCheck whole = check(d, true, "f.c", Measure::whole);
    EXPECT_EQ(whole.verdict, FileVerdict::too_large);
    EXPECT_EQ(whole.length, 65536u);
}

TEST(ClassifyFile, FilesNoCommandStores) {
    for (Measure m : {Measure::content, Measure::whole}) {
        TempDir d;
        d.write("lib.arc", "not read");
        d.write("lib.bak", "");
        EXPECT_EQ(check(d, true, "missing.c", m).verdict, FileVerdict::not_found);
        // The archive and its backup, however the name is spelt.
        qb::FileCheck archive = check(d, true, "./lib.arc", m);
        EXPECT_EQ(archive.verdict, FileVerdict::own_file);
        EXPECT_EQ(archive.own_kind, 0);
        EXPECT_EQ(archive.f, nullptr);
        EXPECT_EQ(check(d, false, "lib.bak", m).own_kind, 1);
    }
}

}  // namespace
