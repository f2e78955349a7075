// The options in front of the command line, and the notes on stderr that say why a run ended:
// each through the real program and duatsim.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/pane.h"

namespace nimbath::e2e {
namespace {

const std::string kTwoAirports = kFastScenario +
                                 "airport ABC\nSA ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW "
                                 "132/72/64/0214G25/ 992/\n"
                                 "airport DEF\nSA DEF SP1432 CLR\n";

// The pty duatsim served, from its transcript ("-- pty /dev/pts/N").
std::string PtyOf(const CallDir& dir) {
  const std::string t = dir.Transcript();
  const std::size_t at = t.find("/dev/pts/");
  if (at == std::string::npos) return "";
  return t.substr(at, t.find_first_of(" \n", at) - at);
}

// Where the modem commands are in what the program sent.
std::size_t Find(const std::string& sent, const std::string& what) { return sent.find(what); }

struct InitCase {
  const char* name;
  std::string init;
  int status;
  std::string note;  // what follows "the modem ", with PTY for the device; "" on success
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class InitOption : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitOption, EachSetUpCommandMustBeAnsweredOk) {
  const InitCase& c = GetParam();
  CallDir dir;
  dir.WriteSettings();
  dir.WriteScenario(kTwoAirports);
  CallOptions options;
  options.args = {"--init", c.init, "ABC  \\1"};
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  const std::string sent = ClientBytes(dir.Transcript());
  const std::size_t ate1 = Find(sent, "ATE1\r");
  const std::size_t init = Find(sent, c.init + "\r");
  ASSERT_NE(init, std::string::npos) << sent;
  EXPECT_LT(ate1, init) << sent;
  if (c.status == 0) {
    EXPECT_LT(init, Find(sent, "ATDT5550100\r")) << sent;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir.Exists("ABC-MET.DAT"));
    return;
  }
  EXPECT_EQ(Find(sent, "ATD"), std::string::npos) << "no dial after a refused set-up";
  std::string note = c.note;
  note.replace(note.find("PTY"), 3, PtyOf(dir));
  EXPECT_EQ(r.err,
            "DIALING ERROR - HANGING UP: Error dialing telephone number 5550100\n"
            "nimbath: dialling 5550100 failed: the modem " +
                note + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modem, InitOption,
    ::testing::Values(InitCase{"Ok", "AT&F&C1&D2", 0, ""},
                      InitCase{"Error", "AT&Q5", 1, "answered \"ERROR\" to AT&Q5 on PTY"},
                      // Not a command line at all: a Hayes modem gives no answer.
                      InitCase{"NoAnswer", "XYZ", 1, "did not answer XYZ on PTY"}),
    [](const ::testing::TestParamInfo<InitCase>& p) { return std::string(p.param.name); });

TEST(Options, DirectoryAndDeviceReplaceTheWorkingDirectoryAndTheEnvironment) {
  CallDir dir;
  dir.WriteSettings();
  dir.WriteScenario(kTwoAirports);
  CallOptions options;
  // From the root, with NIMBATH_COM1 naming nothing: -C and -d must carry the call.
  options.command = {"/bin/sh",
                     "-c",
                     "dev=$NIMBATH_COM1; cd / && NIMBATH_COM1=/nonexistent exec \"$0\" -C \"$1\" "
                     "-d \"$dev\" --plain \"$2\"",
                     NimbathBin(),
                     dir.path().string(),
                     "ABC  \\1"};
  options.env["NIMBATH_UI"] = "curses";  // --plain wins
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("SESSION COMPLETED"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"ABC-MET.DAT", "NMB.CNF"}));
}

// What getopt_long would print for an option it cannot take, and the modem's command-line limit
// of --init and NIMBATH_INIT: usage errors, before anything is opened.
TEST(Options, MisusedOptionsAreUsageErrorsInGetoptLongsWords) {
  const std::string too_long = "AT&F&C1&D2" + std::string(51, 'S');  // 61 characters
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string first_line;
  } cases[] = {
      {"a value for an option that takes none",
       {"--plain=yes", "MULTI"},
       {},
       "nimbath: option '--plain' doesn't allow an argument"},
      {"an ambiguous abbreviation",
       {"--c", "MULTI"},
       {},
       "nimbath: option '--c' is ambiguous; possibilities: '--check' '--call-limit'"},
      {"a set-up command too long for the modem",
       {"--init", too_long, "MULTI"},
       {},
       "nimbath: --init: 'AT&F&C1&D2SSSSSSSSSS...' is longer than 60 characters (the modem's "
       "command line)"},
      {"the same from the environment",
       {"MULTI"},
       {{"NIMBATH_INIT", too_long}},
       "nimbath: NIMBATH_INIT: 'AT&F&C1&D2SSSSSSSSSS...' is longer than 60 characters (the "
       "modem's command line)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallDir dir;
    dir.WriteSettings();
    CallOptions options;
    options.args = c.args;
    options.env = c.env;
    options.under_sim = false;
    options.timeout = std::chrono::seconds(10);
    const RunResult r = dir.Call(options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.first_line + "\nTry 'nimbath --help'.\n");
    EXPECT_EQ(r.out, "");
  }
}

// A terminal smaller than the 80x25 window: one line says so and the run goes on in plain mode
// with its usual status; the window's own size or a bigger one says nothing.
TEST(Options, ATerminalSmallerThanTheWindowRunsPlainAndSaysSo) {
  if (!TmuxServer::Available()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* name;
    int width;
    int height;
    const char* ui;  // NIMBATH_UI, "" for unset
    std::string err;
  } cases[] = {
      {"small", 70, 20, "",
       "nimbath: the terminal is 70x20, smaller than the 80x25 window; running in plain mode\n"},
      {"small, curses asked for", 79, 30, "curses",
       "nimbath: the terminal is 79x30, smaller than the 80x25 window; running in plain mode\n"},
      {"the window's size", 80, 25, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallDir dir;
    dir.WriteSettings();
    TmuxServer tmux(dir.path());
    // PARSE reads NMB.CNF and ends: the backend is chosen, no window is drawn, no call made.
    WriteFile(dir / "run.sh", "cd '" + dir.path().string() + "'\n" + "env -u NIMBATH_UI " +
                                  (*c.ui != '\0' ? std::string("NIMBATH_UI=") + c.ui + " " : "") +
                                  "'" + NimbathBin() + "' PARSE 2>err.txt\n" +
                                  "echo $? > status.txt\nexec sleep 60\n");
    tmux.Run("new-session -d -x " + std::to_string(c.width) + " -y " + std::to_string(c.height) +
             " -s small 'sh " + (dir / "run.sh").string() + "'");
    ASSERT_TRUE(tmux.WaitFor("small", [&] { return !dir.Read("status.txt").empty(); }));
    EXPECT_EQ(dir.Read("status.txt"), "0\n");
    EXPECT_EQ(dir.Read("err.txt"), c.err);
  }
}

TEST(Notes, AnAirportTheServiceDoesNotKnowGivesStatusFour) {
  CallDir dir;
  dir.WriteSettings();
  dir.WriteScenario(kTwoAirports);
  dir.WriteAirportList("ABC\r\nzzz\r\nDEF\r\n");
  CallOptions options;
  options.args = {"MULTI"};
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(r.err, "nimbath: zzz: the service does not know this location identifier\n");
  EXPECT_NE(dir.Read("zzz-MET.DAT").find("LOCATION IDENTIFIER NOT FOUND"), std::string::npos);
  EXPECT_NE(dir.Read("DEF-MET.DAT").find("DEF SP1432 CLR"), std::string::npos)
      << dir.Read("DEF-MET.DAT");
}

TEST(Notes, NoReportTypeSelectedStillCallsButSaysHowToQuote) {
  CallDir dir;
  dir.WriteSettings();
  dir.WriteScenario(kTwoAirports);
  CallOptions options;
  options.args = {"ABC", "1"};  // what the shell leaves of an unquoted \1
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "nimbath: no report type selected; the shell eats unquoted backslashes: write "
            "nimbath 'ABC  \\1'\n");
  EXPECT_TRUE(dir.Exists("ABC-MET.DAT"));
}

// The notes on a pilot's common mistakes come out in plain mode before anything of the call, and
// the call goes on as the line decides. stderr is sent into stdout to show the order.
TEST(Notes, CommonMistakesAreNotedBeforeTheCallAndTheCallGoesOn) {
  const struct {
    const char* name;
    std::string line;
    std::string list;  // NMB.LST, "" for none
    std::string note;  // the first line out, and the only note
    std::vector<std::string> files;
  } cases[] = {
      {"selectors one blank too early",
       "ABC \\1\\2",
       "",
       "nimbath: the selectors begin at the sixth character and 'ABC \\1\\2' has one blank "
       "before them; write 'ABC  \\1\\2'",
       {"ABC-MET.DAT", "NMB.CNF"}},
      {"more than six airports",
       "MULTI",
       "ABC\r\nDEF\r\nABC\r\nDEF\r\nABC\r\nDEF\r\n\r\nABC\r\nDEF\r\n",
       "nimbath: NMB.LST: lines 6, 8 (DEF ABC) are ignored: at most six airports, and slot 6 "
       "takes the last line (9: DEF)",
       {"ABC-MET.DAT", "DEF-MET.DAT", "NMB.CNF", "NMB.LST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallDir dir;
    dir.WriteSettings();
    dir.WriteScenario(kTwoAirports);
    if (!c.list.empty()) dir.WriteAirportList(c.list);
    CallOptions options;
    options.command = {"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", NimbathBin(), c.line};
    const RunResult r = dir.Call(options);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> out = Lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), c.note) << r.out;
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string& l) { return l.starts_with("nimbath:"); }),
              1)
        << r.out;
    EXPECT_NE(std::find(out.begin(), out.end(), "DIALING 5550100"), out.end()) << r.out;
    EXPECT_NE(r.out.find("SESSION COMPLETED"), std::string::npos) << r.out;
    EXPECT_EQ(dir.Files(), c.files);
  }
}

TEST(Notes, SigtermSaysTheLineWasDroppedWithoutModemCommands) {
  CallDir dir;
  dir.WriteSettings();
  // The service falls silent after the first report line.
  dir.WriteScenario(kTwoAirports + "fault report 1 stall\n");
  CallOptions options;
  options.args = {"ABC  \\1"};
  auto call = dir.Start(options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (dir.Transcript().find("service: stops sending") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const pid_t nimbath = call->FindProcess("nimbath");
  ASSERT_GT(nimbath, 0);
  kill(nimbath, SIGTERM);
  const RunResult r = call->Wait();
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "nimbath: terminated by SIGTERM; the line was dropped without modem commands\n");
}

// No wait is unbounded. The clock runs four times as fast (libfaketime), so the 120 s of silence
// and a one-minute call limit pass in 30 and 15 s; the program's waits all follow the clock.
struct BoundCase {
  const char* name;
  std::string scenario;
  std::vector<std::string> args;
  std::string note;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class BoundedWait : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedWait, EndsInOrderWithStatusOneAndSaysWhy) {
  if (!HaveTool("faketime")) GTEST_SKIP() << "faketime is not installed";
  const BoundCase& c = GetParam();
  CallDir dir;
  dir.WriteSettings();
  dir.WriteScenario(c.scenario);
  CallOptions options;
  options.args = c.args;
  options.faketime = FastClock("@2026-12-20 15:00:00");
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string transcript = dir.Transcript();
  EXPECT_EQ(r.err, "nimbath: " + c.note + "\n")
      << "the transcript's end:\n"
      << transcript.substr(transcript.size() - std::min<std::size_t>(transcript.size(), 4000));
  // The call was closed in order: the hang-up went out and the device was closed.
  EXPECT_NE(ClientBytes(dir.Transcript()).find("ATH\r"), std::string::npos);
  EXPECT_NE(dir.Transcript().find("modem: device closed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BoundedWait,
    ::testing::Values(
        // The location prompt straddles two reads and is never found; the service waits.
        BoundCase{"SilenceInAPromptStep",
                  "dial-delay-ms 20\nenq-delay-ms 20\nguard-ms 200\nprompt-eol yes\n"
                  "prompt-column location 70\nairport ABC\nSA ABC CLR\n",
                  {"ABC  \\1"},
                  "no response from the service for 120 s while waiting for "
                  "\"Location Identifier(s)?\"; hung up"},
        // A reception that never ends, at 2400 bit/s: the call limit closes it.
        BoundCase{"TheCallLimitWithAServiceThatNeverStops",
                  "speed 2400\ndial-delay-ms 20\nenq-delay-ms 20\nguard-ms 200\nprompt-eol yes\n"
                  "page-lines 1000000\nairport ABC\ngenerate FT 100000000\n",
                  {"--call-limit", "1", "ABC  \\1"},
                  "the call lasted 1 minute, its limit (--call-limit, NIMBATH_CALL_LIMIT); "
                  "hung up"}),
    [](const ::testing::TestParamInfo<BoundCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace nimbath::e2e
