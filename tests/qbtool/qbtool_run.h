// Running qbtool and quilbox in a test's folder, and what the qbtool tests
// check their runs and files with, the JSON of list --json included.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e.h"

namespace tsup {

inline RunResult qbtool(const TempDir& d, const std::vector<std::string>& args, const RunOptions& opts = {}) {
    return run(QBTOOL_EXE, args, d.path(), opts);
}
inline RunResult quilbox(const TempDir& d, const std::vector<std::string>& args) {
    return run(QUILBOX_EXE, args, d.path());
}

// The names in a folder, sorted.
inline std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline void expect_run(const RunResult& r, int code, const std::string& out, const std::string& err) {
    EXPECT_EQ(r.exit_code, code) << "stderr: " << show(r.err);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}

// A file of text that compresses: lines with a counter.
inline std::string text_of(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of the text\n";
    s.resize(n);
    return s;
}

// ---- The JSON of list --json, parsed: each line one flat object whose
// values are strings, integers or null (kept as "null"; strings as "s:...").
using JsonObject = std::map<std::string, std::string>;

inline std::string parse_json_string(const std::string& t, size_t* i) {
    std::string out;
    EXPECT_EQ(t[*i], '"');
    for (++*i; *i < t.size() && t[*i] != '"'; ++*i) {
        if (t[*i] != '\\') {
            out += t[*i];
            continue;
        }
        char e = t[++*i];
        if (e == 'u') {
            out += static_cast<char>(std::stoi(t.substr(*i + 1, 4), nullptr, 16));
            *i += 4;
        } else {
            EXPECT_TRUE(e == '"' || e == '\\') << "escape \\" << e;
            out += e;
        }
    }
    ++*i;
    return out;
}

inline std::vector<JsonObject> parse_json_lines(const std::string& text) {
    std::vector<JsonObject> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string t = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        JsonObject o;
        size_t i = 0;
        EXPECT_EQ(t[i++], '{') << t;
        while (i < t.size() && t[i] != '}') {
            std::string key = parse_json_string(t, &i);
            EXPECT_EQ(t[i++], ':') << t;
            if (t[i] == '"') {
                o[key] = "s:" + parse_json_string(t, &i);
            } else {
                size_t j = t.find_first_of(",}", i);
                o[key] = t.substr(i, j - i);
                i = j;
            }
            if (t[i] == ',') ++i;
        }
        EXPECT_EQ(i + 1, t.size()) << "trailing bytes in " << t;
        out.push_back(o);
    }
    return out;
}

}  // namespace tsup
