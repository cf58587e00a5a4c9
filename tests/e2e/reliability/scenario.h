// Shared by the reliability tests: a small setting for each command that
// changes an archive (the files it starts from and the command line), and
// the judgement of what a run left behind.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"
#include "faults.h"

namespace trel {

// One command on one small archive in an otherwise empty directory.
struct Scenario {
    std::string label;
    std::vector<std::string> args;             // argv[1] on; the archive is "lib.arc"
    std::map<std::string, std::string> files;  // everything the directory starts with
    bool in_place = false;                     // t and v change the archive where it lies
    bool read_only = false;                    // l and x never change it
    // Runs of the same command with fewer names: an update whose file cannot
    // be opened or read skips that name and stores the others, which is a
    // complete archive too.
    std::vector<std::vector<std::string>> partial_args = {};
};

inline void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.label; }

inline const std::string ARCHIVE = "lib.arc";
inline const std::string BACKUP = "lib.bak";

// The member the extract scenario takes out, b.c.
inline const std::string EXTRACTED = std::string(700, 'b');

// Members chosen so that the commands have something to copy before and
// after the one they touch.
inline std::string small_archive() {
    return tsup::make_archive({
        {"a.c", "int a;\n", 0},
        {"b.c", EXTRACTED, 0},
        {"c.c", "int c(void) { return 3; }\n", 0},
    });
}

// 200 to 1,999 random letters.
inline std::string random_letters(std::mt19937& rng) {
    std::string data(200 + rng() % 1800, ' ');
    for (auto& c : data) c = static_cast<char>('a' + rng() % 26);
    return data;
}

// Members f000.c, f001.c... of random letters (a fixed seed, so that a
// failure can be replayed): an archive whose commands take long enough to be
// stopped part-way.
inline std::vector<tsup::FixtureMember> many_members(int count) {
    std::vector<tsup::FixtureMember> m;
    std::mt19937 rng(500);
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.c", i);
        m.push_back({name, random_letters(rng), 0});
    }
    return m;
}

inline std::string old_layout_archive() {
    return "-ARCHIVE- a.c 7\r\nint a;\n-ARCHIVE- b.c 12\r\nbbbbbbbbbbbb-ARCHIVE- c.c 0\r\n";
}

inline std::vector<Scenario> scenarios() {
    const std::string lib = small_archive();
    const std::string source = "int b(void) { return 2; }\nint b2(void) { return 22; }\n";
    return {
        {"update",
         {"-u", ARCHIVE, "b.c", "d.c"},
         {{ARCHIVE, lib}, {"b.c", source}, {"d.c", "int d;\n"}},
         false,
         false,
         {{"-u", ARCHIVE, "b.c"}, {"-u", ARCHIVE, "d.c"}}},
        {"update_new", {"-u", ARCHIVE, "d.c"}, {{"d.c", "int d;\n"}}},
        {"delete", {"-d", ARCHIVE, "b.c"}, {{ARCHIVE, lib}}},
        {"delete_nobak", {"-dn", ARCHIVE, "a.c", "c.c"}, {{ARCHIVE, lib}}},
        {"convert", {"-c", ARCHIVE}, {{ARCHIVE, old_layout_archive()}}},
        {"quick_update",
         {"-t", ARCHIVE, "b.c", "d.c"},
         {{ARCHIVE, lib}, {"b.c", source}, {"d.c", "int d;\n"}},
         true,
         false,
         {{"-t", ARCHIVE, "b.c"}, {"-t", ARCHIVE, "d.c"}}},
        {"quick_update_nobak",
         {"-tn", ARCHIVE, "b.c", "d.c"},
         {{ARCHIVE, lib}, {"b.c", source}, {"d.c", "int d;\n"}},
         true,
         false,
         {{"-tn", ARCHIVE, "b.c"}, {"-tn", ARCHIVE, "d.c"}}},
        {"rename", {"-v", ARCHIVE, "a.c", "z.c"}, {{ARCHIVE, lib}}, true},
        {"list", {"-l", ARCHIVE}, {{ARCHIVE, lib}}, false, true},
        {"extract", {"-x", ARCHIVE, "b.c"}, {{ARCHIVE, lib}}, false, true},
    };
}

inline void lay_out(const tsup::TempDir& d, const Scenario& sc) {
    for (const auto& [name, bytes] : sc.files) d.write(name, bytes);
}

inline std::string old_archive(const Scenario& sc) {
    auto it = sc.files.find(ARCHIVE);
    return it == sc.files.end() ? std::string() : it->second;
}

enum class Left { old_archive, new_archive, partial, same_members, old_in_backup, damaged };

inline const char* left_name(Left l) {
    switch (l) {
    case Left::old_archive: return "old";
    case Left::new_archive: return "new";
    case Left::partial: return "new without a skipped file";
    case Left::same_members: return "new, a member stored another way";
    case Left::old_in_backup: return "old in .bak";
    case Left::damaged: return "DAMAGED";
    }
    return "?";
}

inline std::string read_or_absent(const tsup::TempDir& d, const std::string& name) {
    return d.exists(name) ? d.read(name) : std::string("<absent>");
}

inline std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// Every member of an archive, by name, extracted with the real program;
// nothing when the archive does not list or a listed member does not
// extract.
inline std::optional<std::map<std::string, std::string>> contents(const std::string& archive_bytes) {
    tsup::TempDir d;
    d.write(ARCHIVE, archive_bytes);
    auto listing = tsup::run(QUILBOX_EXE, {"-lq", ARCHIVE}, d.path());
    if (listing.exit_code != 0) return std::nullopt;
    std::map<std::string, std::string> m;
    std::vector<std::string> names = lines_of(listing.out);
    if (names.empty()) return m;
    std::vector<std::string> args = {"-xq", ARCHIVE};
    args.insert(args.end(), names.begin(), names.end());
    auto x = tsup::run(QUILBOX_EXE, args, d.path());
    if (x.exit_code != 0) return std::nullopt;
    for (const auto& n : names) {
        if (!d.exists(n)) return std::nullopt;
        m[n] = d.read(n);
    }
    return m;
}

// What a run left where the archive was: the old bytes, the new bytes, the
// bytes of a run that skipped a name, another archive with the new one's
// members (a member the run could not compress is stored as it is), or (only
// for the commands that change it in place) something else beside a backup
// that holds the old bytes.
inline Left judge(const tsup::TempDir& d, const Scenario& sc, const std::string& new_bytes,
                  const std::vector<std::string>& partial_bytes = {}) {
    std::string now = read_or_absent(d, ARCHIVE);
    std::string old = sc.files.count(ARCHIVE) ? old_archive(sc) : std::string("<absent>");
    if (now == new_bytes) return Left::new_archive;
    for (const auto& p : partial_bytes) {
        if (now == p) return Left::partial;
    }
    if (now == old) return Left::old_archive;
    if (d.exists(ARCHIVE)) {
        auto members = contents(now);
        if (members && members == contents(new_bytes)) return Left::same_members;
    }
    if (sc.in_place && d.exists(BACKUP) && d.read(BACKUP) == old) return Left::old_in_backup;
    return Left::damaged;
}

// True when the archive lists and every member extracts.
inline bool consistent(const tsup::TempDir& d) { return d.exists(ARCHIVE) && contents(d.read(ARCHIVE)).has_value(); }

// False when an extract left b.c but not whole: a file that looks complete
// and is not.
inline bool no_partial_extract(const tsup::TempDir& d, const Scenario& sc) {
    return sc.label != "extract" || !d.exists("b.c") || d.read("b.c") == EXTRACTED;
}

// Files other than the ones the scenario started with, the archive and its
// backup (and a whole b.c for extract): scratch files, or anything else a
// run should not leave.
inline std::vector<std::string> strays(const tsup::TempDir& d, const Scenario& sc) {
    std::vector<std::string> out;
    for (const auto& f : d.files()) {
        if (f == ARCHIVE || f == BACKUP || sc.files.count(f)) continue;
        if (f == "b.c" && no_partial_extract(d, sc)) continue;
        out.push_back(f);
    }
    return out;
}

inline std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

}  // namespace trel
