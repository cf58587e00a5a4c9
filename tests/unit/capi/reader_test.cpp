// The reading half of quilbox.h: every index field and every byte through
// the calls, archives without an index, damaged and hostile archives with
// the status and message each gives, and two readers in two threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "qbtool_run.h"
#include "capi_reader.h"
#include "quilbox.h"
#include "tree_fixture.h"

namespace {

using namespace tsup;

// Tests refer to these by position: 2 is text that compresses, 3 noise that is stored as it is, 4
// the largest file. With seven items, 7 is the first position out of range. The -5 is a time
// before 1970, and the folder name with bytes above 0x7f checks that paths come back byte for
// byte.
std::vector<TreeItem> sample_tree() {
    return {{FOLDER_ENTRY, "src", "", 0755, 1700000000, 5},
            {FILE_ENTRY, "src/empty.txt", "", 0600, 1700000001, 6},
            {FILE_ENTRY, "src/text.txt", text_of(3000), 0644, 1700000002, 999999999},
            {FILE_ENTRY, "src/noise.bin", noise(500, 3), 0755, -5, 0},
            {FILE_ENTRY, "src/big.txt", text_of(140000), 0644, 1700000004, 7},
            {FOLDER_ENTRY, "src/caf\xc3\xa9", "", 0700, 1700000005, 8},
            {LINK_ENTRY, "src/l", "text.txt", 0777, 1700000006, 9}};
}

// The buffer is made exactly as long as the entry says, so the read must accept a buffer with no
// room to spare. The checks are EXPECT because gtest's ASSERT can only be used in functions that
// return void.
std::string read_whole(quilbox_reader* r, size_t i) {
    quilbox_entry e;
    EXPECT_EQ(quilbox_reader_entry(r, i, &e), QUILBOX_OK);
    std::string out(e.length, '\0');
    size_t n = 0;
    EXPECT_EQ(quilbox_reader_read(r, i, out.data(), out.size(), &n), QUILBOX_OK) << quilbox_reader_message(r);
    EXPECT_EQ(n, e.length);
    return out;
}

// A sink for quilbox_reader_read_to. It appends, so the result is right however many pieces the
// bytes arrive in, and returns 0 to go on; a sink returning 1 ends the read with QUILBOX_STOPPED.
int append_to(void* s, const void* bytes, size_t n) {
    static_cast<std::string*>(s)->append(static_cast<const char*>(bytes), n);
    return 0;
}

// Every field of every entry, and every file's bytes both ways, from an
// archive opened by name and from one opened by descriptor.
TEST(CapiRead, EveryIndexFieldAndEveryByteComeBack) {
    TempDir d;
    std::vector<TreeItem> items = sample_tree();
    d.write("t.arc", tree_archive(items));
    for (bool by_fd : {false, true}) {
        Reader r;
        int fd = ::open((d / "t.arc").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Both ways of opening must lead to the same results, so everything after this line is
        // shared by the two rounds.
        ASSERT_EQ(by_fd ? quilbox_reader_open_fd(r, fd, 0) : quilbox_reader_open(r, (d / "t.arc").c_str(), 0),
                  QUILBOX_OK)
            << quilbox_reader_message(r);
        ::close(fd);  // the reader holds its own descriptor
        EXPECT_EQ(quilbox_reader_has_index(r), 1);
        size_t count = 0;
        ASSERT_EQ(quilbox_reader_count(r, &count), QUILBOX_OK);
        ASSERT_EQ(count, items.size());
        for (size_t i = 0; i < count; ++i) {
            const TreeItem& it = items[i];
            quilbox_entry e;
            ASSERT_EQ(quilbox_reader_entry(r, i, &e), QUILBOX_OK);
            // The path is checked once by its length and once as a C string. Both agree here, and
            // would differ for a path with a NUL inside.
            EXPECT_EQ(std::string(e.path, e.path_bytes), it.path);
            EXPECT_EQ(std::string(e.path), it.path);
            EXPECT_EQ(e.kind, it.kind) << it.path;
            EXPECT_EQ(e.mode, it.mode) << it.path;
            EXPECT_EQ(e.mtime_s, it.seconds) << it.path;
            EXPECT_EQ(e.mtime_ns, it.nanoseconds) << it.path;
            EXPECT_EQ(e.fields, QUILBOX_HAS_LENGTH | QUILBOX_HAS_TIME | QUILBOX_HAS_MODE | QUILBOX_HAS_CRC);
            EXPECT_EQ(e.problem, QUILBOX_OK);
            EXPECT_EQ(e.problem_text, nullptr);
            // 99 is no valid position, so a find that reports success without setting the result
            // is caught.
            size_t found = 99;
            EXPECT_EQ(quilbox_reader_find(r, it.path.c_str(), &found), QUILBOX_OK);
            EXPECT_EQ(found, i);
            if (it.kind == LINK_ENTRY) {
                EXPECT_EQ(std::string(e.target), it.bytes);
            }
            // A link's target is in e.target and does not count as length. Reading a folder or
            // link fails by its kind, even with a null buffer of size 0.
            if (it.kind != FILE_ENTRY) {
                EXPECT_EQ(e.length, 0u);
                size_t n = 0;
                EXPECT_EQ(quilbox_reader_read(r, i, nullptr, 0, &n), QUILBOX_NOT_A_FILE);
                continue;
            }
            EXPECT_EQ(e.length, it.bytes.size());
            EXPECT_EQ(e.crc32, crc32_of(it.bytes));
            EXPECT_EQ(read_whole(r, i), it.bytes) << it.path;
            std::string through;
            EXPECT_EQ(quilbox_reader_read_to(r, i, append_to, &through), QUILBOX_OK);
            EXPECT_EQ(through, it.bytes) << it.path;
        }
        quilbox_entry e;
        // Positions 3 and 4 are src/noise.bin and src/big.txt, one for each method.
        ASSERT_EQ(quilbox_reader_entry(r, 3, &e), QUILBOX_OK);
        EXPECT_EQ(e.method, QUILBOX_STORED);  // noise does not compress
        ASSERT_EQ(quilbox_reader_entry(r, 4, &e), QUILBOX_OK);
        EXPECT_EQ(e.method, QUILBOX_COMPRESSED);
        EXPECT_LT(e.stored_size, e.length);
        // The second argument receives the failing entry and may be null when the caller does not
        // want it.
        EXPECT_EQ(quilbox_reader_test(r, nullptr), QUILBOX_OK) << quilbox_reader_message(r);
    }
}

// Without an index each member is an entry of its own name; a member the
// index does not hold comes after the index's entries.
TEST(CapiRead, MembersWithoutAnIndexAndOutsideIt) {
    TempDir d;
    std::string text = text_of(3000);
    FixtureMember packed = piece_member("text.txt", text);
    // Type 0 marks a stored member. If the text had not been packed, the checks for
    // QUILBOX_COMPRESSED below would have nothing to work on, so the test stops here.
    ASSERT_NE(packed.type, 0);
    d.write("flat.arc", make_archive({{"a.txt", "stored\n", 0}, packed}));
    TreeParts p = tree_parts(sample_tree());
    p.members.push_back({"extra.txt", "added by quilbox\n", 0});
    d.write("tree.arc", tree_archive_of(p, index_stream(p)));

    Reader r;
    ASSERT_EQ(quilbox_reader_open(r, (d / "flat.arc").c_str(), 0), QUILBOX_OK) << quilbox_reader_message(r);
    EXPECT_EQ(quilbox_reader_has_index(r), 0);
    size_t count = 0;
    quilbox_reader_count(r, &count);
    ASSERT_EQ(count, 2u);
    quilbox_entry e;
    ASSERT_EQ(quilbox_reader_entry(r, 1, &e), QUILBOX_OK);
    EXPECT_EQ(std::string(e.path), "text.txt");
    EXPECT_EQ(e.method, QUILBOX_COMPRESSED);
    EXPECT_EQ(e.length, text.size());
    EXPECT_EQ(e.stored_size, packed.data.size());
    // Without an index the length is the only one of these fields that is known; time, mode and
    // CRC-32 are not flagged.
    EXPECT_EQ(e.fields, QUILBOX_HAS_LENGTH);
    EXPECT_EQ(read_whole(r, 0), "stored\n");
    EXPECT_EQ(read_whole(r, 1), text);
    char small[10];
    size_t n = 0;
    // A buffer of 10 bytes is refused, but n still receives the full 3000, so a caller can learn
    // the size, allocate and read again.
    EXPECT_EQ(quilbox_reader_read(r, 1, small, sizeof small, &n), QUILBOX_TOO_SMALL);
    EXPECT_EQ(n, text.size());
    EXPECT_EQ(std::string(quilbox_reader_message(r)), "text.txt: the buffer is too small for it");

    // The same reader is opened again without being freed: the new archive takes the place of the
    // old one, and the count goes from 2 to 8.
    ASSERT_EQ(quilbox_reader_open(r, (d / "tree.arc").c_str(), 0), QUILBOX_OK) << quilbox_reader_message(r);
    quilbox_reader_count(r, &count);
    // Seven indexed entries and the one member outside the index, which is last, at position 7.
    ASSERT_EQ(count, sample_tree().size() + 1);
    ASSERT_EQ(quilbox_reader_entry(r, count - 1, &e), QUILBOX_OK);
    EXPECT_EQ(std::string(e.path), "extra.txt");
    EXPECT_EQ(read_whole(r, count - 1), "added by quilbox\n");
    size_t found = 0;
    EXPECT_EQ(quilbox_reader_find(r, "extra.txt", &found), QUILBOX_OK);
    EXPECT_EQ(found, count - 1);

    // The members as they are, the index's own among them.
    ASSERT_EQ(quilbox_reader_open(r, (d / "tree.arc").c_str(), QUILBOX_OPEN_MEMBERS), QUILBOX_OK);
    // The archive does have an index, but with QUILBOX_OPEN_MEMBERS it is not used as one, and its
    // member can be found like any other.
    EXPECT_EQ(quilbox_reader_has_index(r), 0);
    EXPECT_EQ(quilbox_reader_find(r, "~qbtree.000", &found), QUILBOX_OK);

    // The old text-headed layout: its members, each stored; one whose bytes
    // run past the end refuses the open.
    d.write("old.arc", "-ARCHIVE- a.c 5\r\nhello-ARCHIVE- b.c 3\r\nbye");
    // Each header gives a name and a length, and the next header follows straight after that many
    // bytes: 5 for "hello", then 3 for "bye".
    ASSERT_EQ(quilbox_reader_open(r, (d / "old.arc").c_str(), 0), QUILBOX_OK) << quilbox_reader_message(r);
    quilbox_reader_count(r, &count);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(quilbox_reader_entry(r, 1, &e), QUILBOX_OK);
    EXPECT_EQ(std::string(e.path), "b.c");
    EXPECT_EQ(e.method, QUILBOX_STORED);
    EXPECT_EQ(read_whole(r, 0), "hello");
    EXPECT_EQ(read_whole(r, 1), "bye");
    // The second header claims 9 bytes and only the 5 of "short" are left.
    d.write("cut.arc", "-ARCHIVE- a.c 5\r\nhello-ARCHIVE- b.c 9\r\nshort");
    EXPECT_NE(quilbox_reader_open(r, (d / "cut.arc").c_str(), 0), QUILBOX_OK);
}

// A flipped bit in a member's stored block: the read and the test name the
// file, and the other files still read.
TEST(CapiDamage, AFlippedBitIsNamedByItsPath) {
    struct Case {
        const char* member;
        size_t entry;
        const char* read_message;  // the read's, after the path
    };
    // The noise is stored, so the flipped bit reaches the output and the file's CRC-32 in the
    // index finds it. The text is compressed, where a flipped bit can upset the unpacking in
    // different ways, so only the path at the start of the message is checked.
    const Case cases[] = {
        {"noise.bin", 3, "src/noise.bin: its bytes are not those the index holds the CRC-32 of"},
        {"text.txt", 2, "src/text.txt: "},
    };
    for (const Case& c : cases) {
        TempDir d;
        std::string arc = tree_archive(sample_tree());
        // The step through uint8_t matters where char is signed: a byte 0xC8 would otherwise widen
        // to 0xFFFFFFC8 and spoil the numbers put together with | below.
        auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(arc[at])); };
        // The record of the member: 19 bytes each, before the 6-byte trailer.
        size_t records = byte(arc.size() - 6) | byte(arc.size() - 5) << 8;
        // The trailer starts with the record count, low byte first, and the records end where it
        // starts. With 9 records the table begins 6 + 171 bytes before the end.
        size_t at = arc.size() - 6 - 19 * records;
        // A record starts with its member's name. Comparing one byte more than the name takes in
        // the closing NUL, so "text.txt" cannot match a longer name that starts the same way.
        while (at < arc.size() - 6 &&
               arc.compare(at, std::strlen(c.member) + 1, c.member, std::strlen(c.member) + 1) != 0) {
            at += 19;
        }
        // The search moves by whole records, so a name that is not there leaves at exactly on the
        // trailer. Stopping here keeps the test from flipping a bit somewhere unrelated.
        ASSERT_LT(at, arc.size() - 6) << c.member;
        // Three bytes of offset and two of size, low byte first: size bytes 0xF4 0x01 make 500.
        uint32_t offset = byte(at + 14) | byte(at + 15) << 8 | byte(at + 16) << 16;
        uint32_t size = byte(at + 12) | byte(at + 13) << 8;
        // Hits the middle of the member's data, byte 250 of a block of 500. Exclusive or changes
        // the bit whatever its value was, and a CRC-32 detects every single-bit change. The
        // archive is written only after this.
        arc[offset + size / 2] ^= 0x10;
        d.write("t.arc", arc);
        Reader r;
        // The index is untouched, so the open succeeds and the damage appears only when the data
        // is used.
        ASSERT_EQ(quilbox_reader_open(r, (d / "t.arc").c_str(), 0), QUILBOX_OK);
        // Larger than the largest file, 140000 bytes, so the read cannot fail with
        // QUILBOX_TOO_SMALL instead.
        std::string buf(200000, '\0');
        size_t n = 0;
        EXPECT_EQ(quilbox_reader_read(r, c.entry, buf.data(), buf.size(), &n), QUILBOX_DAMAGED) << c.member;
        EXPECT_EQ(std::string(quilbox_reader_message(r)).rfind(c.read_message, 0), 0u) << quilbox_reader_message(r);
        size_t bad = 99;
        EXPECT_EQ(quilbox_reader_test(r, &bad), QUILBOX_DAMAGED);
        EXPECT_EQ(bad, c.entry);
        // The test's message differs from the read's: it names the member and speaks of the CRC-32
        // of its stored data, not of the file's bytes.
        EXPECT_EQ(std::string(quilbox_reader_message(r)), std::string(sample_tree()[c.entry].path) +
                                                              ": the stored data of its member " + c.member +
                                                              " is damaged: its CRC-32 is not the index's");
        // Read with the same reader after two failures, which must leave it usable.
        EXPECT_EQ(read_whole(r, 4), text_of(140000));
    }
}

// Entries a hostile index holds are shown with their problem and never
// read; an index refused whole refuses the open.
TEST(CapiHostile, RefusedEntriesAndIndexes) {
    struct Case {
        const char* what;
        void (*change)(TreeParts* p);
        size_t entry;         // the entry refused; SIZE_MAX: the open fails
        const char* message;  // the read's, or the open's after the archive's name
    };
    // Entry 2 is src/text.txt and entry 3 is src/noise.bin. Messages are compared as prefixes, so
    // the first case spells out the whole path rule and the next two only its start. The path with
    // a NUL needs its length of 13 given, since a plain literal would end at "src/te", which is
    // also all the message can show. The lengths 499 and 2999 are one short of the true 500 and
    // 3000: one for a stored member, the other for a compressed one. The claim of 40 entries
    // stands against seven held.
    const Case cases[] = {
        {"a .. part", [](TreeParts* p) { p->entries[2].path = "src/../../escaped.txt"; }, 2,
         "src/../../escaped.txt: a path that is empty, absolute, or holds an empty, \".\" or \"..\" part or a NUL"},
        {"an absolute path", [](TreeParts* p) { p->entries[2].path = "/tmp/escaped.txt"; }, 2,
         "/tmp/escaped.txt: a path that is empty, absolute"},
        {"a NUL", [](TreeParts* p) { p->entries[2].path = std::string("src/te\0xt.txt", 13); }, 2,
         "src/te: a path that is empty, absolute"},
        {"a path twice", [](TreeParts* p) { p->entries[3].path = "src/text.txt"; }, 3,
         "src/text.txt: a path given twice"},
        {"overlapping members",
         [](TreeParts* p) {
             p->entries[3].first = p->entries[2].first;
             // The length is copied along with the first member so that it agrees with the
             // members; otherwise the entry could be refused for its length and not for the
             // sharing.
             p->entries[3].length = p->entries[2].length;
         },
         3, "src/noise.bin: members shared with a different file"},
        {"a length the members do not hold", [](TreeParts* p) { p->entries[3].length = 499; }, 3,
         "src/noise.bin: a length that disagrees with its members"},
        {"a compressed member of another length", [](TreeParts* p) { p->entries[2].length = 2999; }, 2,
         "src/text.txt: a member of it expands to another length than its place in the file"},
        {"more entries claimed than held", [](TreeParts* p) { p->claimed_entries = 40; }, SIZE_MAX,
         ": its tree index is refused: the tree index claims more entries or members than it holds"},
    };
    for (const Case& c : cases) {
        TempDir d;
        TreeParts p = tree_parts(sample_tree());
        // The parts are changed before they are encoded, so the archive around the index is built
        // as usual and only the index is hostile.
        c.change(&p);
        d.write("t.arc", tree_archive_of(p, index_stream(p)));
        Reader r;
        std::string path = (d / "t.arc").string();
        // The result is kept, as failure is the right outcome for the cases marked SIZE_MAX and
        // success for the others.
        int opened = quilbox_reader_open(r, path.c_str(), 0);
        if (c.entry == SIZE_MAX) {
            EXPECT_EQ(opened, QUILBOX_DAMAGED) << c.what;
            EXPECT_EQ(std::string(quilbox_reader_message(r)), path + c.message) << c.what;
            // The same reader can open the archive after the refusal, because the members can be
            // listed without relying on the index.
            EXPECT_EQ(quilbox_reader_open(r, path.c_str(), QUILBOX_OPEN_MEMBERS), QUILBOX_OK) << c.what;
            continue;
        }
        ASSERT_EQ(opened, QUILBOX_OK) << c.what << ": " << quilbox_reader_message(r);
        // More than the 3000 bytes of the longest entry refused here, so a short buffer is never
        // the reason for the failure.
        std::string buf(5000, '\0');
        size_t n = 0;
        EXPECT_EQ(quilbox_reader_read(r, c.entry, buf.data(), buf.size(), &n), QUILBOX_DAMAGED) << c.what;
        EXPECT_EQ(std::string(quilbox_reader_message(r)).rfind(c.message, 0), 0u)
            << c.what << ": " << quilbox_reader_message(r);
        size_t bad = 99;
        EXPECT_EQ(quilbox_reader_test(r, &bad), QUILBOX_DAMAGED) << c.what;
        // The position shows that the test stopped at the changed entry and found nothing wrong
        // with those before it.
        EXPECT_EQ(bad, c.entry) << c.what;
    }
}

TEST(CapiHostile, ATruncatedIndexRefusesTheOpen) {
    TempDir d;
    TreeParts p = tree_parts(sample_tree());
    std::string stream = index_stream(p);
    // Seven bytes are cut from the index before it is put into the archive, so the archive's own
    // structure is intact and the refusal comes from the index.
    d.write("t.arc", tree_archive_of(p, stream.substr(0, stream.size() - 7)));
    Reader r;
    EXPECT_EQ(quilbox_reader_open(r, (d / "t.arc").c_str(), 0), QUILBOX_DAMAGED);
    EXPECT_NE(std::string(quilbox_reader_message(r))
                  .find(": its tree index is refused: a member of the tree index has the wrong length"),
              std::string::npos)
        << quilbox_reader_message(r);
    // Starts at 5 so that the 0 must have been written by the call. Counting with no archive open
    // is not an error.
    size_t count = 5;
    EXPECT_EQ(quilbox_reader_count(r, &count), QUILBOX_OK);
    EXPECT_EQ(count, 0u);  // closed
}

// What is not an archive, or not there, and the calls' misuse.
TEST(CapiErrors, EachFailureHasItsStatusMessageAndErrno) {
    TempDir d;
    d.write("text.arc", "no archive at all, just some words\n");
    d.write("t.arc", tree_archive(sample_tree()));
    fs::create_directory(d / "folder");
    Reader r;
    EXPECT_EQ(quilbox_reader_open(r, (d / "none.arc").c_str(), 0), QUILBOX_NOT_FOUND);
    EXPECT_EQ(quilbox_reader_errno(r), ENOENT);
    EXPECT_EQ(std::string(quilbox_reader_message(r)), (d / "none.arc").string() + ": no such file");
    EXPECT_EQ(quilbox_reader_open(r, (d / "text.arc").c_str(), 0), QUILBOX_NOT_ARCHIVE);
    EXPECT_EQ(std::string(quilbox_reader_message(r)), (d / "text.arc").string() + ": not an archive");
    // Not being an archive is no system error, and the ENOENT of the open before must not linger.
    EXPECT_EQ(quilbox_reader_errno(r), 0);
    EXPECT_EQ(quilbox_reader_open(r, (d / "folder").c_str(), 0), QUILBOX_SYSTEM);
    // A folder counts as a system failure with EACCES, not as something that is not an archive.
    EXPECT_EQ(quilbox_reader_errno(r), EACCES);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Nothing is written to the pipe and its writing end stays open, so a read from it would block
    // forever. The refusal has to come without waiting for bytes.
    EXPECT_EQ(quilbox_reader_open_fd(r, pipe_ends[0], 0), QUILBOX_NOT_ARCHIVE);
    EXPECT_EQ(quilbox_reader_open_fd(r, -1, 0), QUILBOX_SYSTEM);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);

    ASSERT_EQ(quilbox_reader_open(r, (d / "t.arc").c_str(), 0), QUILBOX_OK);
    // A successful open clears the message that the failures above left behind.
    EXPECT_EQ(std::string(quilbox_reader_message(r)), "");
    quilbox_entry e;
    // The sample has seven entries, so the last valid position is 6.
    EXPECT_EQ(quilbox_reader_entry(r, 7, &e), QUILBOX_INVALID);
    size_t i = 0;
    EXPECT_EQ(quilbox_reader_find(r, "src/missing", &i), QUILBOX_NOT_FOUND);
    EXPECT_EQ(std::string(quilbox_reader_message(r)), "src/missing: no such entry in the archive");
    // Paths are matched exactly: a slash at the end is not trimmed to find src/text.txt.
    EXPECT_EQ(quilbox_reader_find(r, "src/text.txt/", &i), QUILBOX_NOT_FOUND);
    EXPECT_EQ(quilbox_reader_read_to(r, 1, nullptr, nullptr), QUILBOX_INVALID);
    // A sink that stops.
    std::string got;
    // Any bytes handed over are ignored and the first return of 1 ends the read, so got stays
    // empty. The status is the caller's stop, not damage.
    EXPECT_EQ(quilbox_reader_read_to(
                  r, 4, [](void*, const void*, size_t) { return 1; }, &got),
              QUILBOX_STOPPED);
    EXPECT_EQ(std::string(quilbox_reader_message(r)), "src/big.txt: the caller stopped the read");
    EXPECT_EQ(std::string(quilbox_status_text(QUILBOX_DAMAGED)), "the archive is damaged");
    // An unknown number still gives a printable text, so callers need not check for null.
    EXPECT_EQ(std::string(quilbox_status_text(1234)), "an unknown status");
    EXPECT_EQ(quilbox_reader_open(nullptr, "x", 0), QUILBOX_INVALID);
    // Freeing null does nothing, as with free().
    quilbox_reader_free(nullptr);
}

// Two readers of one archive in two threads, each failing to open a name
// that leads nowhere, then reading every file many times and extracting
// the tree: nothing they hold is shared (the thread sanitizer build runs it).
TEST(CapiThreads, TwoReadersInTwoThreads) {
    TempDir d;
    std::vector<TreeItem> items = sample_tree();
    d.write("t.arc", tree_archive(items));
    std::string path = (d / "t.arc").string();
    std::string missing = (d / "missing.arc").string();
    // Each thread makes its own Reader and reports through its own flag; what the lambda captures
    // by reference is only read. The output folder's number is the flag's address modulo 1000, so
    // flags at 5004 and 5005 would give out4 and out5.
    auto work = [&](bool* ok) {
        Reader r;
        // A name that leads nowhere, then the archive.
        *ok = quilbox_reader_open(r, missing.c_str(), 0) == QUILBOX_NOT_FOUND;
        *ok = *ok && quilbox_reader_open(r, path.c_str(), 0) == QUILBOX_OK;
        // After a failure the flag stays false, which ends the rounds and skips the extract.
        for (int round = 0; round < 20 && *ok; ++round) {
            for (size_t i = 0; i < items.size(); ++i) {
                if (items[i].kind != FILE_ENTRY) continue;
                std::string got;
                *ok = *ok && quilbox_reader_read_to(r, i, append_to, &got) == QUILBOX_OK && got == items[i].bytes;
            }
            *ok = *ok && quilbox_reader_test(r, nullptr) == QUILBOX_OK;
        }
        // And each gives the tree back into a folder of its own.
        std::string out = (d / ("out" + std::to_string(reinterpret_cast<uintptr_t>(ok) % 1000))).string();
        *ok = *ok && quilbox_reader_extract_all(r, out.c_str(), 0) == QUILBOX_OK;
    };
    bool ok1 = false, ok2 = false;
    std::thread t1(work, &ok1), t2(work, &ok2);
    // Both joins come before the flags are read. They make the threads' writes visible here and
    // keep the flags, the items and the temporary folder alive until the work is done.
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
