// A real source tree through quilbox and back: every regular file under
// 43,688 bytes below /usr/include, copied into a temporary folder, goes in
// with -u in runs of at most 500 names and comes out with -x byte for byte.
// Files whose member names would collide go into separate archives.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "quilbox_run.h"

namespace {

using namespace tsup;
namespace fs = std::filesystem;

constexpr size_t RUN_NAMES = 500;
constexpr uintmax_t COMPRESSIBLE_LIMIT = 43688;

std::string lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The member name a file name becomes: base name cut to 8, extension (from
// the last dot) cut to 4 with its dot.
std::string member_name(const std::string& file) {
    size_t dot = file.rfind('.');
    std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : file.substr(dot);
    return base.substr(0, 8) + ext.substr(0, 4);
}

struct Group {
    std::set<std::string> members;
    std::vector<std::string> names;           // as given to -u, relative to the work folder
    std::map<std::string, std::string> want;  // member name -> bytes
};

TEST(Corpus, IncludeTreeRoundTrip) {
    const fs::path root = "/usr/include";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no " << root;
    TempDir d;
    std::vector<Group> groups;
    size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file() || it->is_symlink()) continue;
        uintmax_t size = it->file_size();
        if (size == 0 || size >= COMPRESSIBLE_LIMIT) continue;  // empty files cannot be compressed
        std::string file = lower(it->path().filename().string());
        std::string bytes = read_file(it->path());
        if (bytes.back() == '\x1a') bytes.pop_back();  // a final 0x1A is not stored
        std::string member = member_name(file);
        size_t g = 0;
        while (g < groups.size() && groups[g].members.count(member)) ++g;
        if (g == groups.size()) groups.emplace_back();
        // Each group's files sit in their own folder under their lowered names.
        std::string rel = "in" + std::to_string(g) + "/" + file;
        if (groups[g].names.empty()) fs::create_directory(d / ("in" + std::to_string(g)));
        write_file(d / rel, read_file(it->path()));
        groups[g].members.insert(member);
        groups[g].names.push_back(rel);
        groups[g].want[member] = bytes;
        ++files;
    }
    ASSERT_GT(files, 0u);

    for (size_t g = 0; g < groups.size(); ++g) {
        const std::string archive = "g" + std::to_string(g) + ".arc";
        const Group& grp = groups[g];
        for (size_t at = 0; at < grp.names.size(); at += RUN_NAMES) {
            std::string in;
            for (size_t i = at; i < std::min(at + RUN_NAMES, grp.names.size()); ++i) in += grp.names[i] + "\n";
            RunResult r = quilbox(d, {"-urqn", archive}, in);
            ASSERT_EQ(r.exit_code, 0) << archive << " from name " << at << ": " << r.out << r.err;
            ASSERT_EQ(r.out, "") << archive;
        }
        std::vector<Record> recs = records_of(d.read(archive));
        ASSERT_EQ(recs.size(), grp.want.size()) << archive;

        const fs::path out = d / ("out" + std::to_string(g));
        fs::create_directory(out);
        std::vector<std::string> members(grp.members.begin(), grp.members.end());
        for (size_t at = 0; at < members.size(); at += RUN_NAMES) {
            std::string in;
            for (size_t i = at; i < std::min(at + RUN_NAMES, members.size()); ++i) in += members[i] + "\n";
            RunOptions opts;
            opts.stdin_bytes = in;
            opts.timeout_seconds = 600;
            RunResult r = run(QUILBOX_EXE, {"-xrq", "../" + archive}, out, opts);
            ASSERT_EQ(r.exit_code, 0) << archive << ": " << r.out << r.err;
            ASSERT_EQ(r.out, "") << archive;
        }
        size_t differ = 0;
        for (const auto& [member, bytes] : grp.want) {
            if (read_file(out / member) != bytes) {
                if (++differ < 5) ADD_FAILURE() << member << " in " << archive << " came back different";
            }
        }
        EXPECT_EQ(differ, 0u) << archive;
    }
}

}  // namespace
