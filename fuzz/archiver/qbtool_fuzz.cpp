// qbtool's test, list and extract on arbitrary file bytes, in process. They
// end with 0, 1 or 2; an archive that test passes lists with 0; test and list
// write nothing, and extract writes nothing outside its folder.
#include <dirent.h>

#include <set>

#include "fuzz_support.h"
#include "workspace.h"

namespace {

int qbtool(std::vector<std::string> args) {
    args.insert(args.begin(), "qbtool");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, the by-value copy, so args must not change from
    // here until the call returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    static qbt::Workspace work;
    return qbt::run_qbtool(static_cast<int>(args.size()), argv.data(), &work);
}

// A directory that can't be opened gives an empty set, so remove_folder copes with a folder that
// extract never made.
std::set<std::string> entries(const char* dir) {
    std::set<std::string> out;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

void remove_folder(const char* dir) {
    for (const auto& n : entries(dir)) {
        if (n != "." && n != "..") unlink((std::string(dir) + "/" + n).c_str());
    }
    rmdir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    if (!qfz::write_file(qfz::ARCHIVE, data, size)) std::abort();
    const std::set<std::string> before = entries(".");
    int tested = qbtool({"test", qfz::ARCHIVE});
    int listed = qbtool({"list", qfz::ARCHIVE});
    int json = qbtool({"list", "--json", qfz::ARCHIVE});
    qfz::require(tested >= 0 && tested <= 2 && listed >= 0 && listed <= 2 && json == listed);
    // One-way: a test result of 1 with a list result of 0 passes, but 0 with 1 traps.
    qfz::require(tested != 0 || listed == 0);
    qfz::require(entries(".") == before);
    int extracted = qbtool({"extract", "-d", "out", qfz::ARCHIVE});
    qfz::require(extracted >= 0 && extracted <= 2);
    std::set<std::string> after = entries(".");
    // Erasing does nothing when extract made no folder, so both outcomes compare equal.
    after.erase("out");
    qfz::require(after == before);
    qfz::require(qfz::read_file(qfz::ARCHIVE) == std::string(reinterpret_cast<const char*>(data), size));
    // clear_dir doesn't remove this folder. Left behind, it would be in the next input's before
    // but erased from after, and that comparison would trap.
    remove_folder("out");
    qfz::flush_console();
    qfz::clear_dir();
    return 0;
}
