// The options in front of the command line, and the notes on stderr that say why a run ended:
// each through the real program and duatsim.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call_support.h"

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
                  "the call lasted 1 minutes, its limit (--call-limit, NIMBATH_CALL_LIMIT); "
                  "hung up"}),
    [](const ::testing::TestParamInfo<BoundCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace nimbath::e2e
