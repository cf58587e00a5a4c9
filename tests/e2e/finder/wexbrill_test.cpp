// wexbrill end to end: the help text, the message, the report and the quiet
// run byte for byte, with the exit code. These run wexbrill_sim, the same
// sources linked with the simulated PC; the real wexbrill runs only as an
// unprivileged user, where it meets the empty bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using tsup::show;

const std::string HELP =
    "\n                              Wexbrill V1.3"
    "\n                             ==============="
    "\n\n     Finds out what Communications Hardware is present in your PC."
    "\n\n\n     Type 'WEXBRILL.EXE R' (Report) to get a report displayed on the screen."
    "\n\n     Type 'WEXBRILL.EXE Q' (Quiet)  if you do not want the screen report."
    "\n\n\n     In both cases, Wexbrill returns a code (RC) that describes what"
    "\n     hardware is in your PC, following these rules:"
    "\n\n            If no Communications Hardware:        RC is 0"
    "\n            If there is a  COM 1:                 add  1 to RC"
    "\n            If there is a  COM 2:                 add  2 to RC"
    "\n            If there is a  Forte or IrmaII Board: add  4 to RC"
    "\n            If there is an IBM Board:             add  8 to RC"
    "\n            If there is an IRMA Board:            add 16 to RC.\n\n";

const std::string UNRECOGNISED = "\n\nWexbrill could not recognize the arguments.\n\n";

// The report as it comes out for the five answers, in report order.
std::string report(const std::vector<bool>& found, const std::string& rc_text) {
    static const char* const lines[] = {
        "\n\n                      Comm. Port 1:       <Checking>",
        "\n                      Comm. Port 2:       <Checking>",
        "\n\n             FORTE or IRMAII Board:       <Checking>",
        "\n                         IBM Board:       <Checking>",
        "\n                        IRMA Board:       <Checking>",
    };
    std::string r =
        "\n           This PC contains the following communications"
        "\n                     media supported by Tavik:";
    for (size_t i = 0; i < 5; ++i) {
        r += lines[i];
        r += std::string(10, '\b');
        r += found[i] ? "Yes       " : "No        ";
    }
    return r + "\n\n (rc = " + rc_text + ") ";
}

struct Sim {
    tsup::TempDir dir;

    // Runs wexbrill_sim on a PC with the devices named; the bus accesses go
    // to a log file in dir.
    tsup::RunResult run(const std::vector<std::string>& args, const std::string& devices = "",
                        bool log_output = false) {
        tsup::RunOptions o;
        o.env = {"WEXBRILL_SIM=" + devices, "WEXBRILL_SIM_LOG=" + (dir / "bus.log").string()};
        if (log_output) o.env.push_back("WEXBRILL_SIM_LOG_OUTPUT=1");
        return tsup::run(WEXBRILL_SIM_EXE, args, dir.path(), o);
    }
    std::string bus_log() const { return dir.read("bus.log"); }
};

const char* const ALL_FIVE = "com1,com2,forte@300,ibm,irma";

TEST(Wexbrill, ReportShowsWhatIsFitted) {
    struct {
        std::vector<std::string> args;
        std::string devices;
        std::vector<bool> found;
        std::string rc_text;
        int rc;
    } cases[] = {
        {{"R"}, "", {false, false, false, false, false}, "0 = 0H", 0},
        {{"r"}, ALL_FIVE, {true, true, true, true, true}, "31 = 1fH", 31},
        {{"R"}, "com1,irma", {true, false, false, false, true}, "17 = 11H", 17},
        {{"r"}, "com2,forte@200,ibm", {false, true, true, true, false}, "14 = eH", 14},
        {{"R", "Q"}, "com1", {true, false, false, false, false}, "1 = 1H", 1},  // only the first word counts
    };
    for (const auto& c : cases) {
        Sim sim;
        tsup::RunResult r = sim.run(c.args, c.devices);
        EXPECT_EQ(show(r.out), show(report(c.found, c.rc_text))) << c.devices;
        EXPECT_EQ(r.err, "") << c.devices;
        EXPECT_EQ(r.exit_code, c.rc) << c.devices;
    }
}

// Each device's line, up to its "<Checking>", has reached standard output
// before its probe makes its first access, and nothing more comes out until
// the probe is done.
TEST(Wexbrill, ReportLineIsOutWhileItsProbeRuns) {
    Sim sim;
    tsup::RunResult r = sim.run({"R"}, ALL_FIVE, true);
    ASSERT_EQ(r.exit_code, 31);
    std::vector<long> expected;
    std::string full = report({true, true, true, true, true}, "31 = 1fH");
    for (size_t at = full.find("<Checking>"); at != std::string::npos; at = full.find("<Checking>", at + 1)) {
        expected.push_back(static_cast<long>(at + 10));
    }
    std::vector<long> seen;  // the output positions at the accesses, runs of one value merged
    std::istringstream log(sim.bus_log());
    std::string line;
    while (std::getline(log, line)) {
        long pos = std::stol(line.substr(line.find('@') + 1));
        if (seen.empty() || seen.back() != pos) seen.push_back(pos);
    }
    EXPECT_EQ(seen, expected);
}

TEST(Wexbrill, QuietRunPrintsNothingAndReturnsWhatTheReportWould) {
    for (const char* devices : {"", "com1,irma", ALL_FIVE}) {
        Sim report_run;
        tsup::RunResult rep = report_run.run({"R"}, devices);
        for (const char* word : {"Q", "q"}) {
            Sim quiet_run;
            tsup::RunResult q = quiet_run.run({word, "R"}, devices);
            EXPECT_EQ(q.out, "") << devices;
            EXPECT_EQ(q.err, "") << devices;
            EXPECT_EQ(q.exit_code, rep.exit_code) << devices;
            EXPECT_EQ(quiet_run.bus_log(), report_run.bus_log()) << "the same probes in the same order";
        }
    }
}

TEST(Wexbrill, NoArgumentShowsHelpAndProbesNothing) {
    Sim sim;
    tsup::RunResult r = sim.run({}, ALL_FIVE);
    EXPECT_EQ(show(r.out), show(HELP));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(sim.bus_log(), "");
}

TEST(Wexbrill, UnrecognisedArgumentShowsMessageAndProbesNothing) {
    for (const char* word : {"report", "rq", "/r", "-R", "Rr", "x", ""}) {
        Sim sim;
        tsup::RunResult r = sim.run({word, "R"}, ALL_FIVE);
        EXPECT_EQ(show(r.out), show(UNRECOGNISED)) << word;
        EXPECT_EQ(r.err, "") << word;
        EXPECT_EQ(r.exit_code, 0) << word;
        EXPECT_EQ(sim.bus_log(), "") << word;
    }
}

// The effective and ambient capabilities of this process, from /proc.
bool has_capabilities() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0 || line.rfind("CapAmb:", 0) == 0) {
            if (std::stoull(line.substr(7), nullptr, 16) != 0) return true;
        }
    }
    return false;
}

// "wexbrill R | true": the reader has gone before anything is written, and
// the exit code is still the bit mask of what was found, not a signal.
TEST(Wexbrill, ClosedOutputPipeKeepsTheExitCode) {
    struct {
        std::vector<std::string> args;
        std::string devices;
        int rc;
    } cases[] = {
        {{"R"}, "com1,irma", 17}, {{"r"}, ALL_FIVE, 31}, {{"Q"}, "com2", 2}, {{}, ALL_FIVE, 0},  // the help text
    };
    for (const auto& c : cases) {
        tsup::TempDir dir;
        tsup::RunOptions o;
        o.env = {"WEXBRILL_SIM=" + c.devices};
        o.stdout_reader_gone = true;
        tsup::RunResult r = tsup::run(WEXBRILL_SIM_EXE, c.args, dir.path(), o);
        EXPECT_EQ(r.exit_code, c.rc) << c.devices;
        EXPECT_EQ(r.err, "") << c.devices;
    }
}

// Runs the real wexbrill with no privilege at all: as nobody when this test
// runs as root, as this user when it holds no capability; otherwise skips.
tsup::RunResult run_unprivileged(const std::vector<std::string>& args) {
    tsup::TempDir dir;
    if (geteuid() == 0) {
        std::vector<std::string> a = {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                                      WEXBRILL_EXE};
        a.insert(a.end(), args.begin(), args.end());
        return tsup::run("/usr/bin/setpriv", a, dir.path());
    }
    return tsup::run(WEXBRILL_EXE, args, dir.path());
}

bool can_run_unprivileged() {
    if (geteuid() == 0) return access("/usr/bin/setpriv", X_OK) == 0;
    return !has_capabilities();
}

const std::string NO_PORTS =
    "The I/O ports could not be reached (they need root, or the raw-I/O capability CAP_SYS_RAWIO): "
    "every port reads as an empty bus.\n";

TEST(WexbrillUnprivileged, QuietRunMeetsTheEmptyBus) {
    if (!can_run_unprivileged()) GTEST_SKIP() << "no way to run without privilege here";
    tsup::RunResult r = run_unprivileged({"Q"});
    if (r.err.rfind("setpriv:", 0) == 0) GTEST_SKIP() << "setpriv could not run it: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NO_PORTS);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(WexbrillUnprivileged, ReportFindsNothing) {
    if (!can_run_unprivileged()) GTEST_SKIP() << "no way to run without privilege here";
    tsup::RunResult r = run_unprivileged({"r"});
    if (r.err.rfind("setpriv:", 0) == 0) GTEST_SKIP() << "setpriv could not run it: " << r.err;
    EXPECT_EQ(show(r.out), show(report({false, false, false, false, false}, "0 = 0H")));
    EXPECT_EQ(r.err, NO_PORTS);
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
