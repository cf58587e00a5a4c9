// Writes the damaged, truncated and hostile archives of the Python module's
// tests into a folder, one file a case, built from the same tables as
// qbtool's own tests (tree_fixture.h), so that the module meets exactly the
// archives qbtool is tested on.
//
//   hostile_archives FOLDER
//
// Paths the hostile indexes aim at outside a folder aim at FOLDER itself
// (FOLDER/escaped.txt, a link to FOLDER): the tests extract into
// FOLDER/out and check that nothing else appears in FOLDER.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e.h"
#include "qbtool_run.h"
#include "tree_fixture.h"

namespace {

using namespace tsup;

// The tree of every case: a folder, a text that compresses and noise that
// is stored.
std::vector<TreeItem> small_tree() {
    return {{FOLDER_ENTRY, "src", "", 0755}, {FILE_ENTRY, "src/text.txt", text_of(3000), 0644},
            {FILE_ENTRY, "src/noise.bin", noise(500, 3), 0600}};
}

std::string with_index(const std::function<void(TreeParts*)>& change) {
    TreeParts p = tree_parts(small_tree());
    change(&p);
    return tree_archive_of(p, index_stream(p));
}

// The archive with one bit of the named member's stored block flipped.
std::string flipped(const std::string& member) {
    std::string arc = tree_archive(small_tree());
    const std::vector<Record> records = read_records(arc).value();
    for (const Record& r : records) {
        if (r.name == member) arc[r.offset + r.size / 2] ^= 0x10;
    }
    return arc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_archives FOLDER\n");
        return 2;
    }
    const fs::path dir = fs::absolute(argv[1]);
    const std::string good = tree_archive(small_tree());
    TreeParts parts = tree_parts(small_tree());
    const std::string stream = index_stream(parts);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"good.arc", good},
        // Damage: the whole archive or the index cannot be read.
        {"truncated.arc", good.substr(0, good.size() / 2)},
        {"not-an-archive.arc", text_of(200)},
        {"empty-file.arc", ""},
        {"directory-past-end.arc", good.substr(0, good.size() - 6) + trailer(60000)},
        {"index-truncated.arc", tree_archive_of(parts, stream.substr(0, stream.size() - 7))},
        {"index-claims-more.arc", with_index([](TreeParts* p) { p->claimed_entries = 4; })},
        // Damage within a file: found by test and by reading it.
        {"flipped-text.arc", flipped("text.txt")},
        {"flipped-noise.arc", flipped("noise.bin")},
        // Hostile entries, each refused alone.
        {"dotdot.arc", with_index([](TreeParts* p) { p->entries[1].path = "src/../../escaped.txt"; })},
        {"absolute.arc", with_index([&](TreeParts* p) { p->entries[1].path = (dir / "escaped.txt").string(); })},
        {"empty-part.arc", with_index([](TreeParts* p) { p->entries[1].path = "src//text.txt"; })},
        {"nul.arc", with_index([](TreeParts* p) { p->entries[1].path = std::string("src/te\0xt.txt", 13); })},
        {"through-link.arc", with_index([&](TreeParts* p) { through_index_link(p, 1, dir.string()); })},
        {"twice.arc", with_index([](TreeParts* p) { p->entries[2].path = "src/text.txt"; })},
        {"overlap.arc", with_index([](TreeParts* p) {
             p->entries[2].first = p->entries[1].first;
             p->entries[2].length = p->entries[1].length;
         })},
        {"bad-length.arc", with_index([](TreeParts* p) { p->entries[2].length = 499; })},
        {"bad-expansion.arc", with_index([](TreeParts* p) { p->entries[1].length = 2999; })},
    };
    for (const auto& [name, bytes] : cases) write_file(dir / name, bytes);
    return 0;
}
