// quilbox's words for what the library reports: each event's fixed text,
// the stream it goes to, and whether -q silences it.
#pragma once

#include "archive/run/report.h"

namespace qb {

class QuilboxReporter final : public Reporter {
public:
    bool quiet = false;  // -q: the progress lines and the notes on names are left out

    void report(Event e, va_list args) override;
};

}  // namespace qb
