// Shared by the command tests: running the built quilbox in a temporary
// directory and the texts every run prints around a command's own output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"

namespace tcmd {

inline const std::string TITLE = "\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n";
inline const std::string DONE = "\nCommand completed successfully\n";

inline tsup::RunResult quilbox(const tsup::TempDir& d, const std::vector<std::string>& args,
                               const std::string& stdin_bytes = "") {
    tsup::RunOptions opts;
    opts.stdin_bytes = stdin_bytes;
    return tsup::run(QUILBOX_EXE, args, d.path(), opts);
}

// The files of the directory other than the ones named, so that a test can
// say "nothing else was left behind" (scratch files in particular).
inline std::vector<std::string> files_except(const tsup::TempDir& d, const std::vector<std::string>& known) {
    std::vector<std::string> out;
    for (const auto& f : d.files()) {
        bool k = false;
        for (const auto& n : known) k = k || n == f;
        if (!k) out.push_back(f);
    }
    return out;
}

}  // namespace tcmd
