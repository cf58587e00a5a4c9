// Running qbtool and quilbox in a test's folder, and what the qbtool tests
// check their runs and files with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace tsup
