// What a library caller of qbtool's extract sets in its run on the host and
// Windows: where the refusals go, and the one tree entry to give back.
#pragma once

#include <cstdint>

namespace qbt {

// Where an extract's refusals go when it is not qbtool's run, which says
// each on standard error: a library caller's record of them.
class ExtractReporter {
public:
    // shown (a member name or a path, made safe to print) was not written,
    // or not wholly given back, for the reason why.
    virtual void refused(const char* shown, const char* why) = 0;
    // The run could not go on, for the reason why.
    virtual void failed(const char* why) = 0;

protected:
    ~ExtractReporter() = default;
};

struct ExtractHooks {
    ExtractReporter* reporter = nullptr;  // null: qbtool's lines on standard error
    uint32_t one_entry = 0;               // the one tree entry to give back, + 1; 0: all the names pick
};

}  // namespace qbt
