// NMB.CNF and NMB.LST as the whole program reads them: what is refused and with which note,
// the Ctrl-Z that ends a DOS text file, and nimbath --check against duatsim's pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/sim_client.h"

namespace nimbath::e2e {
namespace {

// Runs the real nimbath binary on prepared settings and airport list files and compares its exit
// status and output with fixed texts. Cases that need no modem start it without duatsim, while the
// Ctrl-Z list case makes a whole simulated call and the check cases point it at a simulator's
// pseudo-terminal. Each test builds its files in temporary directories first, then runs the
// program to its end, and only then looks at the output, the files left behind or the simulator's
// transcript. The expected texts are compared as whole lines or whole streams, so a change of
// wording in the program must be repeated here.
constexpr auto kQuick = std::chrono::seconds(10);

// The line end is part of the text, so that this string plus one note line makes up the complete
// stderr of a failed run and can be compared with EXPECT_EQ.
const std::string kFatal = "UNRECOVERABLE ERROR: FATAL ERROR OCCURRED!\n";

// nimbath alone (no modem) with these arguments in dir.
RunResult RunAlone(CallDir& dir, const std::vector<std::string>& args) {
  CallOptions options;
  options.args = args;
  // With no simulator around it, stdout and stderr hold only what nimbath itself wrote, which the
  // exact comparisons of the callers rely on.
  options.under_sim = false;
  options.timeout = kQuick;
  return dir.Call(options);
}

// The whole line must match, not a part of it. Looking for "port: 1" therefore does not succeed on
// "port: 1 [FAILS: ...]", so a good value that is wrongly marked is noticed.
bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// NMB.CNF

struct SettingsFileCase {
  const char* name;
  // Creates the file at the given path, which does not exist yet. It is a plain function pointer,
  // so the lambdas given for it cannot capture anything.
  void (*make)(const std::filesystem::path& path);
  int status;
  // The complete stderr, not a part of it; empty for the files that PARSE accepts.
  std::string err;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name instead of
// the raw bytes of the struct.
void PrintTo(const SettingsFileCase& c, std::ostream* out) { *out << c.name; }

class SettingsFileTest : public ::testing::TestWithParam<SettingsFileCase> {};

// PARSE reads nothing but NMB.CNF: each kind of file ends at once, with the box and its note.
TEST_P(SettingsFileTest, ParseEndsWithTheNote) {
  const SettingsFileCase& c = GetParam();
  CallDir dir;
  // An ASSERT inside one of these lambdas returns from the lambda only; the test body goes on
  // after it.
  c.make(dir / "NMB.CNF");
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = RunAlone(dir, {"PARSE"});
  ASSERT_FALSE(r.timed_out) << r.err;
  // Tighter than the 10-second time limit of the run. A FIFO without a writer can block a plain
  // open for reading and /dev/zero has no end, so a program that did not look at the file type
  // first could hang here or read on and on.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
}

std::string GoodRecord() { return SettingsRecord(CallSettings{}); }

INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsFileTest,
    ::testing::Values(
        SettingsFileCase{"Missing", [](const std::filesystem::path&) {}, 1,
                         kFatal + "nimbath: NMB.CNF: No such file or directory\n"},
        SettingsFileCase{
            "Directory",
            [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, 1,
            kFatal + "nimbath: NMB.CNF: a directory\n"},
        SettingsFileCase{
            "Fifo", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
            1, kFatal + "nimbath: NMB.CNF: not a regular file\n"},
        SettingsFileCase{
            "LinkToDevZero",
            [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
            1, kFatal + "nimbath: NMB.CNF: not a regular file\n"},
        SettingsFileCase{"Oversized",
                         [](const std::filesystem::path& p) {
                           std::string bytes = GoodRecord();
                           // Pads the good record with spaces to 3 << 20 = 3145728 bytes, three
                           // times the 1 MB limit. The start of the file would be accepted, so the
                           // size has to be what refuses it.
                           bytes.resize(3 << 20, ' ');
                           WriteFile(p, bytes);
                         },
                         1, kFatal + "nimbath: NMB.CNF: larger than 1 MB; not a settings file\n"},
        SettingsFileCase{
            "StrayEmptyLine",
            [](const std::filesystem::path& p) { WriteFile(p, GoodRecord() + "\r\n"); }, 1,
            kFatal + "nimbath: NMB.CNF: line 2: the record has 1 item, 14 are "
                     "needed (a stray empty line after the last record?)\n"},
        SettingsFileCase{"ShortRecord",
                         [](const std::filesystem::path& p) {
                           // The second record stops after 555, its eighth item. Unlike the single
                           // item of an empty line, this count gives a note without the hint about
                           // a stray empty line.
                           WriteFile(p, GoodRecord() + "A,B,C,D,2,2400,TONE,555\r\n");
                         },
                         1,
                         kFatal + "nimbath: NMB.CNF: line 2: the record has 8 items, 14 are "
                                  "needed\n"},
        SettingsFileCase{
            "CtrlZAtTheEnd",
            [](const std::filesystem::path& p) { WriteFile(p, GoodRecord() + "\x1a"); }, 0, ""},
        SettingsFileCase{"CtrlZBeforeJunk",
                         [](const std::filesystem::path& p) {
                           // The empty line and the two-item record after the first Ctrl-Z would
                           // each be refused for their item count. Status 0 with an empty stderr
                           // therefore shows that reading stopped at that first Ctrl-Z and that
                           // the later ones do no harm.
                           WriteFile(p, GoodRecord() + "\x1a\r\n\r\nA,B\r\n\x1a\x1a");
                         },
                         0, ""}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(SettingsFile, UnreadableFileNotesTheSystemsText) {
  // Root is needed twice: to change to another user, and because root itself normally reads a file
  // whatever its mode, so without the change of user no error would appear.
  if (geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run as an unprivileged user";
  }
  CallDir dir;
  dir.WriteSettings();
  ASSERT_EQ(chmod((dir / "NMB.CNF").c_str(), 0), 0);
  // The other user must be able to search the directory. Otherwise the lookup of the file would
  // itself end in "Permission denied" and the test could pass without the file's own mode being
  // tried.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"NIMBATH_UI", "plain"}};
  options.timeout = kQuick;
  // Real and effective ids are both changed and the supplementary groups dropped, so no right of
  // root's user or groups is left to open the file with.
  const RunResult r = e2e::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                "--clear-groups", "--", NimbathBin(), "PARSE"},
                               options);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kFatal + "nimbath: NMB.CNF: Permission denied\n");
}

// ---------------------------------------------------------------------------------------------
// NMB.LST

// FileExists comes first, as in MULTI's start-up: what it does not find gives "NMB.LST not
// found." (status 2); what it opens but is no regular file fails in the reading (status 1).
TEST(AirportListFile, WhatMultiRefusesBeforeNmbCnfIsRead) {
  // The box and the note are kept apart because they are checked differently: the box as the start
  // of stderr, the note only where the case gives one.
  const struct {
    const char* name;
    void (*make)(const std::filesystem::path& path);
    int status;
    std::string box;
    std::string note;
  } cases[] = {
      {"a directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       2, "UNRECOVERABLE ERROR: NMB.LST not found.\n", ""},
      {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 1,
       kFatal, "nimbath: NMB.LST: not a regular file\n"},
      {"a link to /dev/zero",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, 1,
       kFatal, "nimbath: NMB.LST: not a regular file\n"},
      {"over 1 MB",
       [](const std::filesystem::path& p) { WriteFile(p, std::string((1 << 20) + 1, 'A')); }, 1,
       kFatal, "nimbath: NMB.LST: larger than 1 MB; not an airport list\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallDir dir;  // no NMB.CNF: the list is refused before it would be read
    c.make(dir / "NMB.LST");
    const RunResult r = RunAlone(dir, {"MULTI"});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, c.status);
    // Only the start is compared here, so for the directory case, which has no note, text after
    // the box does not fail the test. The other three cases have their whole stderr compared
    // below.
    EXPECT_EQ(r.err.substr(0, c.box.size()), c.box) << r.err;
    if (!c.note.empty()) {
      EXPECT_EQ(r.err, c.box + c.note);
    }
    EXPECT_EQ(r.out, "");
  }
}

// A list written by a DOS editor ends in Ctrl-Z: the call asks for the airports before it.
TEST(AirportListFile, CtrlZEndsTheListOfAMultiCall) {
  CallDir dir;
  dir.WriteSettings();
  // GHI stands after the Ctrl-Z, yet the scenario below has a forecast for it too. A program that
  // read on would thus be served normally, and the mistake would show in the identifiers and the
  // files rather than as a failed call.
  dir.WriteAirportList("ABC\r\nDEF\r\n\x1a\r\nGHI\r\n");
  dir.WriteScenario(
      "dial-delay-ms 20\nenq-delay-ms 20\nguard-ms 200\nprompt-eol yes\nlogoff-hangup no\n"
      "airport ABC\nFT ABC FORECAST\nairport DEF\nFT DEF FORECAST\n"
      "airport GHI\nFT GHI FORECAST\n");
  CallOptions options;
  options.args = {"MULTI"};
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> ids;
  for (const std::string& line : CheckLines(dir.Transcript(), "location identifier")) {
    // The identifier stands in quotes at the end of the line. For a line ending in x: "ABC" with x
    // at index 0, the size is 8 and quote is 1, so the text starts at 4 and has 8 - 1 - 4 = 3
    // characters, ABC, without the closing quote.
    const std::size_t quote = line.rfind(": \"");
    ids.push_back(line.substr(quote + 3, line.size() - quote - 4));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"ABC", "DEF"}));
  // The full listing also shows that no GHI-MET.DAT and no other leftover of the call is in the
  // directory.
  EXPECT_EQ(dir.Files(),
            (std::vector<std::string>{"ABC-MET.DAT", "DEF-MET.DAT", "NMB.CNF", "NMB.LST"}));
}

// ---------------------------------------------------------------------------------------------
// nimbath --check

constexpr char kScenario[] = "dial-delay-ms 20\nenq-delay-ms 20\n";

// Each test gets a fresh simulator and fresh directories, since GoogleTest builds a new fixture
// object for each. Within one test, Check can be called repeatedly against the same simulator, as
// it rewrites NMB.CNF on each call.
class CheckTest : public ::testing::Test {
 protected:
  // nimbath [OPTIONS] --check in dir_ with port 1 on duatsim's pty and lock files in a
  // directory of the test's own, and the environment extra.
  RunResult Check(const CallSettings& settings, const std::string& device,
                  const std::vector<std::string>& more_options = {},
                  const std::map<std::string, std::string>& extra = {}) {
    dir_.WriteSettings(settings);
    RunOptions options;
    options.cwd = dir_.path();
    options.env = {{"NIMBATH_COM1", device},
                   {"NIMBATH_UI", "plain"},
                   {"NIMBATH_LOCK_DIR", locks_.path().string()}};
    options.env.insert(extra.begin(), extra.end());
    options.timeout = kQuick;
    // The extra options go between the program name and --check, so the cases also cover options
    // given in front of it.
    std::vector<std::string> argv = {NimbathBin()};
    argv.insert(argv.end(), more_options.begin(), more_options.end());
    argv.push_back("--check");
    return e2e::Run(argv, options);
  }

  // The order of declaration matters: sim_ is built from side_, so side_ must come first, and as
  // members are destroyed in reverse order the simulator goes before the directory it was given.
  TempDir side_, locks_;
  SimServer sim_{side_, kScenario};
  CallDir dir_;
};

// Good settings: every line says what the call would use, the status is 0, and the modem never
// saw the device opened (which would raise DTR on a real port) nor a byte.
TEST_F(CheckTest, GoodSettingsOnThePty) {
  dir_.WriteAirportList("ABC\r\nxyz\r\n");
  const RunResult r = Check({}, sim_.link());
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // This has to come before the simulator is stopped, because canonical throws when the link or
  // its target no longer exists. For a link named modem to /dev/pts/7, number is 7 and the
  // expected lock names are LCK..modem, LCK..pts_7 and LCK..7.
  const std::string resolved = std::filesystem::canonical(sim_.link()).string();
  const std::string number = resolved.substr(resolved.rfind('/') + 1);
  const std::string link_name = std::filesystem::path(sim_.link()).filename().string();
  for (const std::string& line :
       {std::string("NMB.CNF: 1 record"), std::string("port: 1"), "device: " + sim_.link(),
        "device exists: yes (" + resolved + ")", std::string("device is a terminal: yes"),
        std::string("device access: read and write"), std::string("device lock: free"),
        "lock names: LCK.." + link_name + ", LCK..pts_" + number + ", LCK.." + number,
        std::string("speed: 2400 (speed code 5 = 2400 bit/s, supported by the serial layer)"),
        std::string("set-up commands: none"), std::string("dialling: tone"),
        std::string("number: 5550100 (dialled as ATDT5550100)"),
        std::string("wait time: 36 ticks (2.0 seconds)"), std::string("NMB.LST: 2 airports"),
        std::string("airport 1: ABC (report file ABC-MET.DAT)"),
        std::string("airport 2: xyz (report file xyz-MET.DAT)"),
        std::string("result: good: nothing here makes a call fail")}) {
    EXPECT_TRUE(HasLine(r.out, line)) << line << "\n" << r.out;
  }
  // The simulator is ended before its transcript is read, so that the checks for absent text look
  // at the log of the whole run.
  EXPECT_EQ(sim_.Stop(), 0);
  const std::string transcript = sim_.Transcript();
  EXPECT_EQ(transcript.find("device opened"), std::string::npos) << transcript;
  EXPECT_EQ(ClientBytes(transcript), "");
  // The check leaves nothing in the working directory: no report file is created for ABC or xyz,
  // although their names are shown.
  EXPECT_EQ(dir_.Files(), (std::vector<std::string>{"NMB.CNF", "NMB.LST"}));
}

// The set-up commands a dial would send: NIMBATH_INIT's, or those of --init, which replace it.
TEST_F(CheckTest, ShowsTheSetUpCommandsADialWouldSend) {
  const struct {
    std::vector<std::string> options;
    std::string line;
  } cases[] = {
      {{}, "set-up commands: ATZ"},
      {{"--init", "AT&F&C1&D2", "--init", "ATS7=60"}, "set-up commands: AT&F&C1&D2, ATS7=60"},
  };
  for (const auto& c : cases) {
    // NIMBATH_INIT is set in both cases. As the whole line is compared, the second case fails if
    // ATZ is still listed beside the --init commands, or if their order changes.
    const RunResult r = Check({}, sim_.link(), c.options, {{"NIMBATH_INIT", "ATZ"}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(HasLine(r.out, c.line)) << c.line << "\n" << r.out;
  }
}

// Bad settings: each value that would make the call fail is marked, and the status is 1.
TEST_F(CheckTest, BadSettingsAreMarked) {
  // Each case spoils a single value and leaves the others at their good defaults, so that exactly
  // one failure is to be counted.
  const struct {
    const char* name;
    CallSettings settings;
    bool missing_device;
    std::string line;
  } cases[] = {
      {"port 5",
       {.port = "5"},
       false,
       "port: 5 [FAILS: only ports 1 to 4 exist; the port set-up gives 44]"},
      {"a speed the serial layer lacks",
       {.speed = "2401"},
       false,
       "speed: 2401 (speed code 2401) [FAILS: the serial layer does not support it; the port "
       "set-up gives 43]"},
      {"no number",
       {.number = ""},
       false,
       "number: \"\" [FAILS: nothing is dialled: the call ends at once]"},
      {"no device", {}, true, "device exists: no [FAILS: the port set-up gives 40]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r =
        Check(c.settings, c.missing_device ? (side_ / "no-such-modem").string() : sim_.link());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(HasLine(r.out, c.line)) << r.out;
    // The count must stay at 1 for the missing device too: the device lines that depend on it may
    // not add failures of their own.
    EXPECT_TRUE(HasLine(r.out, "result: 1 value will make a call fail")) << r.out;
  }
  // One simulator serves the whole loop, so it is stopped only after the last case, and this
  // single look at the transcript covers all of them.
  EXPECT_EQ(sim_.Stop(), 0);
  EXPECT_EQ(sim_.Transcript().find("device opened"), std::string::npos);
}

}  // namespace
}  // namespace nimbath::e2e
