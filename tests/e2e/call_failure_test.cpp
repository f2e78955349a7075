// Calls that fail: every failure of the opening (port set-up, dialling, connection, go-ahead),
// a modem that never answers, an empty telephone number, and the start-up's own boxes. Each
// shows exactly its boxes (plain mode: stderr lines), its status lines, and ends with its status.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/call_support.h"

namespace nimbath::e2e {
namespace {

// The lines a weather call shows before it dials and waits for the connection.
const std::vector<std::string> kBeforeDialling = {
    "",
    "Calling DUATS to request terminal weather reports...",
    "",
    "",
    "INITIALIZING MODEM",
    "DIALING 5550100",
    "",
    "Please be patient..."};

// Ends with a newline because the program's own note follows it in the expected stderr, which is
// compared whole.
const std::string kConnectBox =
    "CONNECT ERROR - HANGING UP: BUSY or other error connecting with DUATS. / "
    "Try again in a few minutes.\n";

// Builds a box without its newline, to match one element of Lines(r.err). The code arrives already
// padded: " 40" gives "Error #  40" with two spaces. Port, address, IRQ and pace are constants
// here, so a case that changed those settings would need them as parameters.
std::string BoxLine(const std::string& title, const std::string& code, const std::string& baud) {
  return title + ": NMB-COMM Error # " + code + " / PORT = 1 / BAUD = " + baud +
         " / ADDR = 3F8 / IRQ  = 4 / PACE = 36";
}

// Takes a by value and appends to that copy, so the shared kBeforeDialling stays unchanged for the
// next test.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- The connection is not made, or the service never gives its go-ahead --------------------

struct ConnectCase {
  // Becomes part of the gtest name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* scenario;
  std::string err;  // the whole of stderr
};

// Test names and ctest's listing show the case's name, not its bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectFailure : public ::testing::TestWithParam<ConnectCase> {};

// Runs one call per ConnectCase. The cases differ in stderr alone: stdout, exit status and the
// hang-up sequence must be the same whether the dial was refused or the connection stayed silent.
TEST_P(ConnectFailure, HangsUpAndEndsWithStatusOne) {
  const ConnectCase& c = GetParam();
  CallDir dir;
  dir.WriteSettings();
  // The delays come first and the case adds its own line, so Busy runs "dial-delay-ms
  // 20\nenq-delay-ms 20\ndial busy\n".
  dir.WriteScenario(std::string("dial-delay-ms 20\nenq-delay-ms 20\n") + c.scenario);
  CallOptions options;
  // A single argument of seven characters: ABC, two spaces, a backslash and 1. Split at the spaces
  // it would be a different command line.
  options.args = {"ABC  \\1"};
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, PlainOut(Concat(kBeforeDialling, ClosingLines())));
  // The hang-up still goes out after the dial: the attention command and ATH.
  const std::string sent = ClientBytes(dir.Transcript());
  const std::size_t dial = sent.find("ATDT5550100\r");
  // Must stop the test here, because dial is the start position for the next search; with npos the
  // later checks would fail too and hide the real cause.
  ASSERT_NE(dial, std::string::npos) << sent;
  // Searching from the dial matters: ATQ0V1 also goes out before dialling, as the mute-modem test
  // shows, and that earlier one must not count as part of the hang-up. If none follows, attention
  // is npos and the ATH check fails as well.
  const std::size_t attention = sent.find("ATQ0V1\r", dial);
  EXPECT_NE(attention, std::string::npos) << sent;
  EXPECT_NE(sent.find("ATH\r", attention), std::string::npos) << sent;
  EXPECT_NE(dir.Transcript().find("modem: device closed"), std::string::npos);
  // A failed call leaves no report behind: the directory holds just the settings the test wrote.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"NMB.CNF"});
}

INSTANTIATE_TEST_SUITE_P(
    Opening, ConnectFailure,
    ::testing::Values(
        ConnectCase{
            "Busy", "dial busy\n",
            kConnectBox + "nimbath: no connection to 5550100: the modem answered \"BUSY\"\n"},
        ConnectCase{"NoDialTone", "dial no-dialtone\n",
                    kConnectBox +
                        "nimbath: no connection to 5550100: the modem answered \"NO DIALTONE\"\n"},
        // No ENQ within the wait time: no box at all, only the closing lines and the note.
        ConnectCase{"NoEnq", "enq no\n",
                    "nimbath: connected, but the service sent no go-ahead (ENQ) within 2 s (the "
                    "wait time, item 13 of NMB.CNF); hung up\n"}),
    [](const ::testing::TestParamInfo<ConnectCase>& param) {
      // Gives names such as Opening/ConnectFailure.HangsUpAndEndsWithStatusOne/Busy in place of a
      // bare index.
      return std::string(param.param.name);
    });

// With no answer to anything, ATQ0V1 fails twice: once before the dial, which is then not sent,
// and again in the hang-up. Each failure yields a box and a note, so stderr has four lines, and
// the port must still be closed afterwards.
TEST(DialFailure, MuteModemGivesTheDialAndHangUpBoxesAndStillReleasesThePort) {
  CallDir dir;
  dir.WriteSettings();
  dir.WriteScenario("modem mute\n");
  CallOptions options;
  options.args = {"ABC  \\1"};
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  // No "UnInitialize Port ERROR" box: the release succeeds.
  const std::string device = dir.Transcript().substr(dir.Transcript().find("/dev/pts/"));
  // The pty differs from run to run, so its name is read from the transcript and cut at the first
  // space or newline: "/dev/pts/7 x" gives "/dev/pts/7".
  const std::string pty = device.substr(0, device.find_first_of(" \n"));
  EXPECT_EQ(r.err,
            "DIALING ERROR - HANGING UP: Error dialing telephone number 5550100\n"
            "nimbath: dialling 5550100 failed: the modem did not answer ATQ0V1 on " +
                pty +
                "\n"
                "NMB ERROR REPORT: Hangup ERROR #        -1\n"
                "nimbath: hang-up failed (Hangup ERROR # -1): the modem did not answer ATQ0V1 on " +
                pty + "; closing the port drops DTR\n");
  // The dialling lines are expected even though no dial command goes out, since they are shown
  // before the modem is found to be mute.
  EXPECT_EQ(r.out, PlainOut(Concat(kBeforeDialling, ClosingLines())));
  const std::string transcript = dir.Transcript();
  EXPECT_EQ(ClientBytes(transcript).find("ATD"), std::string::npos) << "no dial without an OK";
  EXPECT_NE(transcript.find("modem: device closed"), std::string::npos);
}

// --- The port cannot be set up ---------------------------------------------------------------

enum class Holder { kNone, kFlock, kNoDevice };

// Pairs the way to provoke a set-up failure (speed, holder) with the stderr it must produce.
struct PortCase {
  const char* name;
  // Text rather than a number, written to the settings as it stands; the same value must be given
  // to BoxLine for the box to match.
  std::string speed;
  Holder holder;
  std::string box;     // the first stderr line
  std::string reason;  // the end of the program's note on stderr
  bool release_box;    // the release after the failed set-up reports 2
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortSetUpFailure : public ::testing::TestWithParam<PortCase> {};

// Checks stderr line by line rather than whole, because the note in the middle can contain a
// device name that changes with each run. Empty stdout shows that the failure comes before the
// first status line.
TEST_P(PortSetUpFailure, ShowsTheSetUpBoxAndDialsNothing) {
  const PortCase& c = GetParam();
  CallDir dir;
  CallSettings settings;
  settings.speed = c.speed;
  dir.WriteSettings(settings);
  dir.WriteScenario("dial-delay-ms 20\n");
  CallOptions options;
  options.args = {"ABC  \\1"};
  // The missing device needs no simulator, so the port path is set directly. For the lock, sh -c
  // assigns the program to $0 and the command line to $1; the quotes keep its two spaces intact.
  // flock holds the lock while its child runs, and -n makes it give up at once instead of waiting.
  if (c.holder == Holder::kNoDevice) {
    options.under_sim = false;
    options.env["NIMBATH_COM1"] = "/nonexistent";
  } else if (c.holder == Holder::kFlock) {
    // A second program holds the port's lock for as long as nimbath runs.
    options.command = {"/bin/sh", "-c", "exec flock -n \"$NIMBATH_COM1\" \"$0\" \"$1\"",
                       NimbathBin(), "ABC  \\1"};
  }
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> err = Lines(r.err);
  // Asserted before any indexing, since err[0], err[1] and, with a release box, err[2] are read
  // below.
  ASSERT_EQ(err.size(), c.release_box ? 3u : 2u) << r.err;
  EXPECT_EQ(err[0], c.box);
  EXPECT_EQ(err[1].rfind("nimbath: ", 0), 0u) << err[1];
  // An ends-with test: ": in use by another program" matches whatever path stands before it. The
  // size comparison must come first, or the unsigned subtraction would wrap around on a short
  // line.
  EXPECT_TRUE(err[1].size() >= c.reason.size() &&
              err[1].compare(err[1].size() - c.reason.size(), c.reason.size(), c.reason) == 0)
      << err[1];
  if (c.release_box) {
    EXPECT_EQ(err[2], "NMB ERROR REPORT: UnInitialize Port ERROR # 2");
  }
  // The missing-device case ran outside the simulator, so it has no exchange to inspect.
  if (c.holder != Holder::kNoDevice) {
    EXPECT_EQ(ClientBytes(dir.Transcript()), "") << dir.Transcript();
  }
}

// InUse and NoSuchDevice fail with a free choice of speed, while BadSpeed leaves the port
// available so that the speed alone is at fault; it is also the one case without a release box.
INSTANTIATE_TEST_SUITE_P(
    Opening, PortSetUpFailure,
    ::testing::Values(PortCase{"NoSuchDevice", "2400", Holder::kNoDevice,
                               BoxLine("Initialize Port Error", " 40", "2400"),
                               "/nonexistent: No such file or directory", true},
                      PortCase{"InUse", "2400", Holder::kFlock,
                               BoxLine("Initialize Port Error", " 41", "2400"),
                               ": in use by another program", true},
                      PortCase{"BadSpeed", "12345", Holder::kNone,
                               BoxLine("Set Port Characteristics Error", " 43", "12345"),
                               ": speed code 12345 not supported", false}),
    [](const ::testing::TestParamInfo<PortCase>& param) { return std::string(param.param.name); });

// The scenario itself is able to take a call, so the empty client bytes show that the program
// stopped by itself. It reports this with a plain note, without a box, and before any status line.
TEST(DialFailure, EmptyTelephoneNumberDialsNothing) {
  CallDir dir;
  CallSettings settings;
  settings.number = "";
  dir.WriteSettings(settings);
  dir.WriteScenario("dial-delay-ms 20\n");
  CallOptions options;
  options.args = {"ABC  \\1"};
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nimbath: NMB.CNF has no telephone number (item 8); nothing was dialled\n");
  EXPECT_EQ(ClientBytes(dir.Transcript()), "") << dir.Transcript();
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"NMB.CNF"});
}

// --- The start-up's own boxes ------------------------------------------------------------------

TEST(StartUp, BoxesAndStatusesBeforeAnyCall) {
  // Each row is a complete run with its exact stderr. The expected status is 1 where NMB.CNF is
  // missing, 0 for the good PARSE and 2 in the other rows.
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool settings;
    std::string err;
    int status;
  } cases[] = {
      {"no arguments",
       {},
       true,
       "UNRECOVERABLE ERROR: Illegal Command Line Call\n"
       "nimbath: no command line: name an airport, MULTI, RADAR or PARSE (try --help)\n",
       2},
      {"a command line that begins with - after --",
       {"--", "-ABC"},
       true,
       "UNRECOVERABLE ERROR: Illegal Command Line Call\n"
       "nimbath: \"-ABC\": a command line cannot begin with \"-\" (try --help)\n",
       2},
      {"MULTI without NMB.LST",
       {"MULTI"},
       true,
       "UNRECOVERABLE ERROR: NMB.LST not found.\n"
       "nimbath: NMB.LST: not found (MULTI reads the airports from it)\n",
       2},
      {"MULT is a short single-airport line",
       {"MULT"},
       true,
       "UNRECOVERABLE ERROR: FATAL ERROR OCCURRED!\n"
       "nimbath: \"MULT\": a command line needs at least five characters (try --help)\n",
       2},
      {"an identifier that would leave the directory",
       {"../  \\1"},
       true,
       "UNRECOVERABLE ERROR: Illegal location identifier\n"
       "nimbath: \"../\": illegal location identifier (no \"/\", \"\\\" or control characters)\n",
       2},
      {"PARSE with a good NMB.CNF", {"PARSE"}, true, "", 0},
      {"PARSE without NMB.CNF",
       {"PARSE"},
       false,
       "UNRECOVERABLE ERROR: FATAL ERROR OCCURRED!\n"
       "nimbath: NMB.CNF: No such file or directory\n",
       1},
      {"an unknown option",
       {"--foo", "MULTI"},
       true,
       "nimbath: unrecognized option '--foo'\nTry 'nimbath --help'.\n",
       2},
      {"an option without its value",
       {"--flow"},
       true,
       "nimbath: option '--flow' requires an argument\nTry 'nimbath --help'.\n",
       2},
      {"a modem command with a control character",
       {"--init", "ATZ\rATDT1", "MULTI"},
       true,
       "nimbath: --init: the modem command holds a control or non-ASCII character\n"
       "Try 'nimbath --help'.\n",
       2},
      {"a directory that does not exist",
       {"-C", "/nonexistent/dir", "PARSE"},
       true,
       "nimbath: /nonexistent/dir: No such file or directory\n",
       2},
      {"--check with a command line",
       {"--check", "MULTI"},
       true,
       "nimbath: --check takes no command line\nTry 'nimbath --help'.\n",
       2},
  };
  for (const auto& c : cases) {
    // All rows share the checks below, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    CallDir dir;
    if (c.settings) dir.WriteSettings();
    CallOptions options;
    options.args = c.args;
    // These runs end before a modem is needed, so no simulator is started.
    options.under_sim = false;
    options.timeout = std::chrono::seconds(10);
    const RunResult r = dir.Call(options);
    // A timeout returns from the whole test, so the rows after it are not run.
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // The directory must end as it began, with or without NMB.CNF, so neither a rejected command
    // line nor PARSE may leave a file.
    EXPECT_EQ(dir.Files(),
              c.settings ? std::vector<std::string>{"NMB.CNF"} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace nimbath::e2e
