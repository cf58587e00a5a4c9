// The progress line of a long run: members done of the total, bytes, and a
// bar, on standard error, only when it is a terminal and the run has lasted
// more than a moment. It is rubbed out before any other output and at the end.
#pragma once

#include <cstdint>

namespace qbt {

struct Progress {
    const char* what = "";
    bool enabled = false;  // standard error is a terminal
    bool shown = false;    // the line is on the screen now
    uint32_t started_ms = 0;
    uint32_t drawn_ms = 0;  // when the line was last drawn
    uint32_t total = 0;     // members (or files) in all
    uint32_t done = 0;
    uint32_t bytes = 0;  // bytes done so far
};

// A total of 0 counts what is found, with no bar: "pack: 1234 files found".
void progress_begin(Progress* p, const char* what, uint32_t total);

// One more member (or file) done, of n bytes.
void progress_step(Progress* p, uint32_t n);

// Rubs the line out, so that other output starts on a clean line.
void progress_hide(Progress* p);

}  // namespace qbt
