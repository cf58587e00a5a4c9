// The progress line on a terminal's standard error.
#include "progress.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/format.h"

namespace qbt {
namespace {

// Keeps one status line on standard error, redrawn over itself with a carriage return.
// progress_begin resets the state, progress_step counts and draws when due, and progress_hide
// wipes the line so that other output can be printed; a later step brings it back.
constexpr uint32_t QUIET_MS = 700;   // a run shorter than this shows nothing
constexpr uint32_t REDRAW_MS = 100;  // the line is redrawn at most this often
constexpr uint32_t BAR_CELLS = 24;
constexpr uint32_t LINE_CHARS = 79;

void draw(Progress* p) {
    char bar[BAR_CELLS + 1];
    // A total of 0 takes the first branch, which avoids dividing by zero; 5 of 40 fills 5 * 24 /
    // 40 = 3 cells.
    uint32_t filled = p->total == 0 || p->done >= p->total ? BAR_CELLS : p->done * BAR_CELLS / p->total;
    for (uint32_t i = 0; i < BAR_CELLS; ++i) bar[i] = i < filled ? '#' : '.';
    bar[BAR_CELLS] = '\0';
    char line[LINE_CHARS + 1];
    if (p->total == 0) {
        plat::fmt_format(line, sizeof line, "\r%s: %u files found", p->what, p->done);
    } else {
        plat::fmt_format(line, sizeof line, "\r%s %u/%u, %u KB [%s]", p->what, p->done, p->total, p->bytes / 1024, bar);
    }
    plat::con_puts(plat::Stream::err, line);
    plat::con_flush(plat::Stream::err);
    p->shown = true;
}

}  // namespace

void progress_begin(Progress* p, const char* what, uint32_t total) {
    *p = Progress{};
    p->what = what;
    p->total = total;
    p->enabled = plat::con_is_terminal(plat::Stream::err);
    p->started_ms = plat::clock_ms();
}

void progress_step(Progress* p, uint32_t n) {
    ++p->done;
    p->bytes += n;
    if (!p->enabled) return;
    uint32_t now = plat::clock_ms();
    // Unsigned differences stay right when the clock wraps. After a hide, the redraw interval is
    // not waited for.
    if (now - p->started_ms < QUIET_MS || (p->shown && now - p->drawn_ms < REDRAW_MS)) return;
    p->drawn_ms = now;
    draw(p);
}

void progress_hide(Progress* p) {
    if (!p->shown) return;
    char blank[LINE_CHARS + 3];
    blank[0] = '\r';
    // 78 blanks cover the longest line draw can make, whose 79 characters include the carriage
    // return.
    for (uint32_t i = 1; i <= LINE_CHARS - 1; ++i) blank[i] = ' ';
    blank[LINE_CHARS] = '\r';
    blank[LINE_CHARS + 1] = '\0';
    plat::con_puts(plat::Stream::err, blank);
    plat::con_flush(plat::Stream::err);
    p->shown = false;
}

}  // namespace qbt
