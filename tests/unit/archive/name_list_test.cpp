// The name list: file-name parts, sorting by them, and de-duplication.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/run/name_list.h"

namespace {

std::vector<std::string> names_of(const qb::NameList& l) {
    std::vector<std::string> v;
    for (uint16_t i = 0; i < l.count; ++i) v.push_back(l.name(i));
    return v;
}

// Each call empties and refills the same static list, so a pointer from an earlier call shows the
// new names. The argument strings die on return, so the list must have its own copies by then.
qb::NameList* list_from(std::vector<std::string> args) {
    static qb::NameList l;
    qb::init_name_list(&l);
    std::vector<const char*> names;
    for (const auto& a : args) names.push_back(a.c_str());
    EXPECT_EQ(qb::append_names(&l, names.data(), static_cast<uint32_t>(names.size())), qb::NameResult::ok);
    return &l;
}

TEST(FileNamePart, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"d:\\src\\report.txt", "report.txt"},
        {"notes.text", "notes.tex"},
        {"verylongname.c", "verylong.c"},
        {"a/b\\c.h", "c.h"},
        {"noext", "noext"},
        {"a.b.cdef", "a.b.cde"},
        {"x:", ""},
        {"", ""},
    };
    for (const auto& [in, want] : cases) {
        // Eight characters, a dot, three of extension and the terminator make 13. The last dot
        // divides the name: "a.b.cdef" keeps "a.b" and cuts "cdef" to "cde".
        char out[13];
        qb::file_name_part(in, out);
        EXPECT_STREQ(out, want) << in;
    }
}

TEST(NameList, LowersOnlyAtoZ) {
    // The byte 0xC9 has to come through unchanged, whatever letter a code page gives it.
    qb::NameList* l = list_from({"D:\\SRC\\REPORT.TXT", "\xC9T\xC9.C"});
    EXPECT_EQ(names_of(*l), (std::vector<std::string>{"d:\\src\\report.txt", "\xC9t\xC9.c"}));
}

TEST(NameList, SortsByFileNamePartAndDropsAdjacentRepeats) {
    qb::NameList* l = list_from({"b", "a", "src\\c.h", "a"});
    qb::sort_names(l);
    EXPECT_EQ(names_of(*l), (std::vector<std::string>{"a", "a", "b", "src\\c.h"}));
    // Needs the sorted order: in the list as given, the two "a" entries stand apart and would not
    // be adjacent.
    qb::remove_duplicate_names(l);
    EXPECT_EQ(names_of(*l), (std::vector<std::string>{"a", "b", "src\\c.h"}));
}

TEST(NameList, SameFileNameInTwoDirectoriesIsKeptTwice) {
    // Both x.c entries have equal parts, so dropping repeats has to look at the whole name. "w.c"
    // comes first because directories don't count in the sort; their order between themselves is
    // left open.
    qb::NameList* l = list_from({"b\\x.c", "a\\x.c", "w.c"});
    qb::sort_names(l);
    qb::remove_duplicate_names(l);
    ASSERT_EQ(l->count, 3);
    EXPECT_EQ(std::string(l->name(0)), "w.c");
}

TEST(NameList, MoreThan511ArgumentsAreRefused) {
    static qb::NameList l;
    qb::init_name_list(&l);
    std::vector<std::string> store(512, "n.c");
    std::vector<const char*> names;
    for (const auto& a : store) names.push_back(a.c_str());
    EXPECT_EQ(qb::append_names(&l, names.data(), static_cast<uint32_t>(names.size())), qb::NameResult::too_many);
    names.pop_back();
    // Starts again from an empty list, so the 511 names are counted without anything from the
    // refused call. All are equal, which shows that appending itself drops no repeats.
    qb::init_name_list(&l);
    EXPECT_EQ(qb::append_names(&l, names.data(), static_cast<uint32_t>(names.size())), qb::NameResult::ok);
    EXPECT_EQ(l.count, 511);
}

TEST(NameList, TwoListsKeepTheirOwnNames) {
    static qb::NameList first, second;
    qb::init_name_list(&first);
    qb::init_name_list(&second);
    const char* a[] = {"one.c"};
    const char* b[] = {"two.c", "three.c"};
    ASSERT_EQ(qb::append_names(&first, a, 1), qb::NameResult::ok);
    ASSERT_EQ(qb::append_names(&second, b, 2), qb::NameResult::ok);
    // Read after the second list was filled, so storage shared between the lists would show here.
    EXPECT_EQ(names_of(first), std::vector<std::string>{"one.c"});
    EXPECT_EQ(names_of(second), (std::vector<std::string>{"two.c", "three.c"}));
}

}  // namespace

namespace {

TEST(NameList, SortsAShuffledListOf511) {
    std::vector<std::string> args;
    // 263 and 511 have no common factor, so the products run through every number from 0 to 510
    // once, out of order: i = 2 gives 526 % 511 = 15, hence "d2\n15.c".
    for (int i = 0; i < 511; ++i)
        args.push_back("d" + std::to_string(i % 7) + "\\n" + std::to_string((i * 263) % 511) + ".c");
    qb::NameList* l = list_from(args);
    qb::sort_names(l);
    ASSERT_EQ(l->count, 511);
    for (uint16_t i = 1; i < l->count; ++i) {
        // The order is that of text, not of numbers: "n10.c" comes before "n2.c".
        EXPECT_LE(std::strcmp(l->part[i - 1], l->part[i]), 0) << i;
        // Works the part out afresh from the name, so a sort that moved one without the other is
        // caught.
        char part[13];
        qb::file_name_part(l->name(i), part);
        EXPECT_STREQ(part, l->part[i]) << "name and part stay together";
    }
}

}  // namespace
