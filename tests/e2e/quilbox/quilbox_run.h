// Running the built quilbox in a test directory; the texts every run prints
// around a command's own output; and the records of an archive it made,
// read back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"

namespace tsup {

inline const std::string TITLE = "\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n";
inline const std::string DONE = "\nCommand completed successfully\n";

// Runs quilbox in d with in as its standard input.
inline RunResult quilbox(const TempDir& d, const std::vector<std::string>& args, const std::string& in = "") {
    RunOptions o;
    o.stdin_bytes = in;
    return run(QUILBOX_EXE, args, d.path(), o);
}

// The records of an archive a command made, without fill bytes; a failure
// of the test when it has no trailer.
inline std::vector<Record> records_of(const std::string& archive) {
    std::optional<std::vector<Record>> records = read_records(archive);
    if (!records) {
        ADD_FAILURE() << "no trailer in " << show(archive.substr(archive.size() < 8 ? 0 : archive.size() - 8));
        return {};
    }
    return *records;
}

}  // namespace tsup
