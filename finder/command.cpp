// wexbrill's command line, help text, screen report and quiet run. Every
// piece of output is flushed before the next step, so that "<Checking>"
// stands on the screen for as long as its probe runs.
#include "command.h"

#include <cstring>

#include "platform/console.h"
#include "platform/ports.h"
#include "probes.h"

namespace finder {

// Probes add their bit with plus, not OR, so each may run at most once per process: COM1 counted
// twice would give 2, which reads as COM2.
uint16_t rc;

namespace {

// Ten backspaces, one for each character of "<Checking>", bring the cursor back to where the
// answer starts.
constexpr const char* BACKSPACES = "\b\b\b\b\b\b\b\b\b\b";
// Both answers are padded to ten characters so that they cover the whole placeholder; a bare "Yes"
// would leave "ecking>" behind it.
constexpr const char* ANSWER_YES = "Yes       ";
constexpr const char* ANSWER_NO = "No        ";

constexpr const char* UNRECOGNISED = "Wexbrill could not recognize the arguments.";

struct ReportLine {
    const char* text;  // ends in "<Checking>", the width of an answer field
    bool (*probe)();
};

// The report and the quiet run both walk this table, so they probe the same devices in the same
// order and reach the same rc.
constexpr ReportLine REPORT_LINES[] = {
    {"\n\n                      Comm. Port 1:       <Checking>", probe_com1},
    {"\n                      Comm. Port 2:       <Checking>", probe_com2},
    {"\n\n             FORTE or IRMAII Board:       <Checking>", probe_forte_irma2},
    {"\n                         IBM Board:       <Checking>", probe_ibm_board},
    {"\n                        IRMA Board:       <Checking>", probe_irma_board},
};

void out(const char* text) {
    plat::con_puts(plat::Stream::out, text);
    plat::con_flush(plat::Stream::out);
}

// Changes the caller's argv text itself. Only ASCII A to Z move, whatever the locale; an empty
// word stays empty.
void fold_to_lower(char* word) {
    for (; *word; ++word) {
        if (*word >= 'A' && *word <= 'Z') *word = static_cast<char>(*word - 'A' + 'a');
    }
}

}  // namespace

void show_help(const char* message) {
    if (message) {
        plat::con_printf(plat::Stream::out, "\n\n%s\n\n", message);
    } else {
        // The format holds one %s for each of the 13 strings after it, so a line added to the text
        // needs its own.
        plat::con_printf(plat::Stream::out, "%s%s%s%s%s%s%s%s%s%s%s%s%s",
                         "\n                              Wexbrill V1.3",
                         "\n                             ===============",
                         "\n\n     Finds out what Communications Hardware is present in your PC.",
                         "\n\n\n     Type 'WEXBRILL.EXE R' (Report) to get a report displayed on the screen.",
                         "\n\n     Type 'WEXBRILL.EXE Q' (Quiet)  if you do not want the screen report.",
                         "\n\n\n     In both cases, Wexbrill returns a code (RC) that describes what",
                         "\n     hardware is in your PC, following these rules:",
                         "\n\n            If no Communications Hardware:        RC is 0",
                         "\n            If there is a  COM 1:                 add  1 to RC",
                         "\n            If there is a  COM 2:                 add  2 to RC",
                         "\n            If there is a  Forte or IrmaII Board: add  4 to RC",
                         "\n            If there is an IBM Board:             add  8 to RC",
                         "\n            If there is an IRMA Board:            add 16 to RC.\n\n");
    }
    plat::con_flush(plat::Stream::out);
}

void show_report() {
    out("\n           This PC contains the following communications");
    out("\n                     media supported by Tavik:");
    for (const ReportLine& line : REPORT_LINES) {
        out(line.text);
        // The probe adds to rc itself; the result kept here only picks the answer.
        bool found = line.probe();
        plat::con_printf(plat::Stream::out, "%s%s", BACKSPACES, found ? ANSWER_YES : ANSWER_NO);
        plat::con_flush(plat::Stream::out);
    }
    // With COM1, COM2 and an IRMA board, 1 + 2 + 16 prints as "rc = 19 = 13H".
    plat::con_printf(plat::Stream::out, "\n\n (rc = %d = %xH) ", rc, static_cast<unsigned>(rc));
    plat::con_flush(plat::Stream::out);
}

void run_quiet() {
    for (const ReportLine& line : REPORT_LINES) line.probe();
}

uint16_t run_finder(int argc, char** argv) {
    if (argc < 2) {
        show_help(nullptr);
        return rc;
    }
    char* word = argv[1];
    fold_to_lower(word);
    // The whole word must match: "R" passes once folded, while "report" or "/r" gets the message.
    if (std::strcmp(word, "r") == 0) {
        plat::bus_open();
        show_report();
    } else if (std::strcmp(word, "q") == 0) {
        plat::bus_open();
        run_quiet();
    } else {
        show_help(UNRECOGNISED);
    }
    // After an unrecognised word rc is still 0, the same code as a probe run that found nothing.
    return rc;
}

}  // namespace finder
