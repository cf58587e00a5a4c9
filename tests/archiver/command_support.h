// Shared by the command tests: running the built quilbox in a temporary
// directory and the texts every run prints around a command's own output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"
#include "quilbox_run.h"

namespace tcmd {

using tsup::DONE;
using tsup::quilbox;
using tsup::TITLE;

// Three members for the in-place commands: a.c at 0 (6 bytes), b.c at 6
// (12 bytes), c.c at 18 (3 bytes, compressed).
inline const std::string DATA = "alpha\nbravo bravo\n\x01\x02\x03";
inline const std::string REC_A = tsup::dir_record("a.c", 6, 0, 0);
inline const std::string REC_B = tsup::dir_record("b.c", 12, 6, 0);
inline const std::string REC_C = tsup::dir_record("c.c", 3, 18, 3);
inline const std::string BEFORE = DATA + REC_A + REC_B + REC_C + tsup::trailer(3);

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
