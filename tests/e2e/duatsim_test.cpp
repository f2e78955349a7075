// duatsim driven through its pty by small clients: the Hayes modem, the escape, DTR, the
// service's dialogues and the checks of the client's answers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/sim_client.h"

namespace nimbath::e2e {
namespace {

using std::chrono::milliseconds;

// Fast and short: no pacing, short delays, a guard time of 200 ms.
const std::string kBase =
    "dial-delay-ms 20\n"
    "enq-delay-ms 20\n"
    "guard-ms 200\n"
    "comma-ms 10\n";

// ABC has an FT and an SA line but no FD, and its entry points to XYZ, which has only FD data.
// Asking ABC for FD therefore leads to the substitute, and asking it for "FT SA" gives two report
// lines, the count that "fault report 2 drop" relies on.
const std::string kAirports =
    "airport ABC nofd XYZ\n"
    "FT ABC 251010 C5 X 1 S-BS 3325G35 OCNL CO X OS+ BS.\n"
    "SA ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/\n"
    "airport XYZ\n"
    "FD FT 3000 6000 9000 12000 18000 24000 30000 34000 39000\n"
    "FD XYZ 2426 2726-09 2826-14 2930-21 2744-32 2751-41 275550 276050 276547\n";

constexpr milliseconds kQuiet{150};  // how long "no answer" is watched for

// An empty answer sends a bare CR. An empty prompt matches whatever has been read, so its answer
// goes out without a prompt being checked.
struct Step {
  std::string prompt;  // text to wait for
  std::string answer;  // sent with CR after it
};

// A running simulator with one client on its device.
class Sim {
 public:
  explicit Sim(const std::string& scenario) : server_(dir_, scenario), client_(server_.link()) {}
  SimServer& server() { return server_; }
  SimClient& client() { return client_; }

  // Dials and waits for CONNECT and ENQ, answering ENQ with CR.
  void DialAndAnswerEnq() {
    // The ASSERT macros need a void function and leave only this helper when they fail; the
    // calling test runs on, so its later expectations may fail as well.
    client_.Send("ATDT5551212\r");
    // ReadUntil can come back without the text it was asked for, so the end of what it returned is
    // checked as well.
    ASSERT_TRUE(EndsWith(client_.ReadUntil("CONNECT 2400\r\n"), "CONNECT 2400\r\n"));
    ASSERT_TRUE(EndsWith(client_.ReadUntil("\x05"), "\x05"));
    client_.Send("\r");
  }
  // Closes the client's device, waits until duatsim has seen it closed (the line dropped, what
  // was still on its way thrown away), then opens it again. A fixed pause was not always enough
  // on a loaded machine: reopened in time, the device still held the service's last text.
  void ReopenClient() {
    // Counts the closes reported in the transcript so far. The count matters and not the mere
    // presence of the text, since a transcript may already hold an earlier close.
    const auto closes = [this] {
      const std::string t = server_.Transcript();
      std::size_t n = 0;
      for (std::size_t at = t.find("modem: device closed"); at != std::string::npos;
           at = t.find("modem: device closed", at + 1)) {
        ++n;
      }
      return n;
    };
    // The count is taken before Close: taken after it, the new entry could already be included,
    // and the loop below would wait out its full 10 seconds.
    const std::size_t before = closes();
    client_.Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // On reaching the deadline the device is reopened without a failure being recorded here; the
    // caller's next expectations have to show that something went wrong.
    while (closes() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    client_.Open();
  }
  // Waits for each prompt and answers it; returns everything read.
  std::string Walk(const std::vector<Step>& steps) {
    std::string all;
    for (const Step& step : steps) {
      // The text up to the prompt is kept even when the prompt is missing, so the returned string
      // still shows how far the dialogue came.
      const std::string got = client_.ReadUntil(step.prompt);
      all += got;
      if (!EndsWith(got, step.prompt)) {
        // This method returns a string, which rules out ASSERT, so the failure is recorded and the
        // walk stops: answering later prompts after a missed one would put the dialogue out of
        // step.
        ADD_FAILURE() << "no prompt \"" << step.prompt << "\"; got: " << got;
        break;
      }
      client_.Send(step.answer + "\r");
    }
    return all;
  }
  static bool EndsWith(const std::string& text, const std::string& end) {
    // The size comparison must come first: the sizes are unsigned, so subtracting a longer end
    // from a shorter text would wrap round to a huge position and compare would throw.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

 private:
  // The order of these members matters. The server is built in the directory and the client from
  // the server's link; destruction runs the other way, so the client goes first and the directory
  // last.
  TempDir dir_;
  SimServer server_;
  SimClient client_;
};

// The steps from the access prompt to the first menu after the aircraft ID. They assume that ENQ
// has been answered. The bare "?" matches the next question mark to arrive, so it is only right in
// this order.
const std::vector<Step> kToReportMenu = {{"Enter Access Code.....?", ""},
                                         {"[80]", ""},
                                         {"[24]", ""},
                                         {"?", "1"},
                                         {"Aircraft ID...........?", "QWERTYU"}};

// Takes the first list by value, so appending changes a copy and the shared kToReportMenu stays as
// it is for the other tests.
std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// With then_quiet set, nothing more may follow the reply. It is needed where the reply is only the
// echo, because a result code arriving after it would otherwise go unnoticed.
struct Exchange {
  std::string send;
  std::string reply;  // exactly what comes back (echo included)
  bool then_quiet = false;
};

// The exchanges of one case run in order on the same modem, so a later one can show what an
// earlier one set: after "ATE" the next "AT" comes back without its echo.
struct ModemCase {
  const char* name;
  std::vector<Exchange> exchanges;
};

TEST(DuatsimModem, AnswersCommandsInCommandState) {
  // A reply is the echo followed by the result. "AT\r" gives "AT\r" and then "\r\nOK\r\n", hence
  // the doubled CR; after V0 the result is a digit and a CR, as in "ATV0\r0\r". The line that
  // turns echo off is still echoed itself.
  const std::vector<ModemCase> cases = {
      {"echo on at start", {{"AT\r", "AT\r\r\nOK\r\n"}}},
      {"lower-case prefix", {{"at\r", "at\r\r\nOK\r\n"}}},
      {"mixed-case prefix is no command", {{"At\r", "At\r", true}, {"aT\r", "aT\r", true}}},
      {"several commands on a line", {{"ATQ0V1E1\r", "ATQ0V1E1\r\r\nOK\r\n"}}},
      {"E alone is E0", {{"ATE\r", "ATE\r\r\nOK\r\n"}, {"AT\r", "\r\nOK\r\n"}}},
      {"numeric codes after V0",
       {{"ATV0\r", "ATV0\r0\r"}, {"ATJ\r", "ATJ\r4\r"}, {"ATV1\r", "ATV1\r\r\nOK\r\n"}}},
      {"unknown command", {{"ATJ\r", "ATJ\r\r\nERROR\r\n"}, {"ATE2\r", "ATE2\r\r\nERROR\r\n"}}},
      {"Q1 suppresses results", {{"ATQ1\r", "ATQ1\r", true}, {"ATQ0\r", "ATQ0\r\r\nOK\r\n"}}},
      {"ATZ restores echo and verbose codes",
       {{"ATE0V0\r", "ATE0V0\r0\r"}, {"ATZ\r", "\r\nOK\r\n"}, {"AT\r", "AT\r\r\nOK\r\n"}}},
      {"H alone and H0 offline", {{"ATH\r", "ATH\r\r\nOK\r\n"}, {"ATH0\r", "ATH0\r\r\nOK\r\n"}}},
      {"offline +++ gets no answer", {{"+++", "+++", true}}},
      {"dial modifiers and ; stay in command state",
       {{"ATDT555,12*#;\r", "ATDT555,12*#;\r\r\nOK\r\n"}, {"ATDPW5;\r", "ATDPW5;\r\r\nOK\r\n"}}},
      {"bad dial character", {{"ATDT555X\r", "ATDT555X\r\r\nERROR\r\n"}}},
  };
  for (const ModemCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new simulator for each case keeps settings such as E0, V0 or Q1 from leaking into the next
    // one.
    Sim sim(kBase);
    for (const Exchange& e : c.exchanges) {
      sim.client().Send(e.send);
      // Comparing the whole text, not just its end, also catches an unwanted echo or extra output
      // ahead of the result.
      EXPECT_EQ(sim.client().ReadUntil(e.reply, milliseconds(2000)), e.reply);
      if (e.then_quiet) {
        EXPECT_EQ(sim.client().ReadFor(milliseconds(300)), "");
      }
    }
  }
}

TEST(DuatsimModem, DialGivesTheScenarioOutcome) {
  // V0 and the dial command may share a line, and the outcome then comes as a digit: 7 for busy, 5
  // for a 1200 connection. The dialled number ends in 2, so waiting for "7\r" or "5\r" cannot stop
  // early inside the echo.
  const struct {
    const char* scenario;
    const char* command;
    const char* reply;
  } cases[] = {
      {"dial busy\n", "ATDT5551212\r", "\r\nBUSY\r\n"},
      {"dial no-dialtone\n", "ATDT5551212\r", "\r\nNO DIALTONE\r\n"},
      {"dial no-answer\n", "ATDT@5551212\r", "\r\nNO ANSWER\r\n"},
      {"dial no-carrier\n", "ATD5551212\r", "\r\nNO CARRIER\r\n"},
      {"dial busy\n", "ATV0DT5551212\r", "7\r"},
      {"connect 1200\n", "ATV0DT5551212\r", "5\r"},
      {"connect 2400\n", "ATDT5551212\r", "\r\nCONNECT 2400\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario + std::string(c.command));
    Sim sim(kBase + c.scenario);
    sim.client().Send(c.command);
    const std::string echo = std::string(c.command);
    EXPECT_EQ(sim.client().ReadUntil(c.reply), echo + c.reply);
  }
}

TEST(DuatsimModem, EscapeNeedsTheGuardTime) {
  Sim sim(kBase);
  sim.DialAndAnswerEnq();
  // Walk ends by sending a CR, so the "+++" that follows at once has no guard time before it.
  sim.Walk({{"Enter Access Code.....?", ""}});
  // "+++" right after other data: no escape, the plus signs reach the service as data.
  sim.client().Send("+++");
  // Watching for 500 ms outlasts the 200 ms guard time, so an OK from a wrongly accepted escape
  // would show up here.
  const std::string on_line = sim.client().ReadFor(milliseconds(500));
  EXPECT_EQ(on_line.find("OK"), std::string::npos);
  EXPECT_NE(on_line.find("[80]"), std::string::npos) << "the service goes on";
  // "+++" whose signs stand further apart than the guard time: no escape either.
  sim.client().SendSlowly("+++", milliseconds(300));
  // This watch also provides the silence the real escape below needs: its 500 ms are well over the
  // 200 ms guard time.
  EXPECT_EQ(sim.client().ReadFor(milliseconds(500)).find("OK"), std::string::npos);
  // After a guard time of silence, and silence after: OK, online command state, no echo of
  // the escape itself.
  const auto start = std::chrono::steady_clock::now();
  sim.client().Send("+++");
  EXPECT_EQ(sim.client().ReadUntil("\r\nOK\r\n"), "\r\nOK\r\n");
  // The lower bound proves that OK was held back until the guard time after the plus signs had
  // passed, and not sent as soon as the third one arrived.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(190));  // clocks tick in ms
  // ATO goes back on line: the service is still there and takes the answers.
  sim.client().Send("ATO\r");
  EXPECT_EQ(sim.client().ReadUntil("CONNECT 2400\r\n"), "ATO\r\r\nCONNECT 2400\r\n");
  // The plus signs went out as data: the first CR ends them as a stray line, the second
  // answers "[80]".
  sim.client().Send("\r\r");
  EXPECT_TRUE(Sim::EndsWith(sim.client().ReadUntil("[24]"), "[24]")) << sim.server().Transcript();
  // Status 0 means that no check of the client's answers failed, even though the dialogue was left
  // unfinished; a failed check gives 90, as in CatchBadAnswers.
  EXPECT_EQ(sim.server().Stop(), 0) << sim.server().Stderr();
}

TEST(DuatsimModem, AthInOnlineCommandStateHangsUpAsTheScenarioSays) {
  for (const auto& [setting, reply] :
       {std::pair{"ath-online no-carrier\n", "NO CARRIER"}, std::pair{"ath-online ok\n", "OK"}}) {
    SCOPED_TRACE(setting);
    Sim sim(kBase + setting);
    sim.DialAndAnswerEnq();
    // The CR that answered ENQ has just been sent, so 250 ms of silence must pass to satisfy the
    // 200 ms guard time before "+++".
    std::this_thread::sleep_for(milliseconds(250));
    sim.client().Send("+++");
    // The access prompt has not been read yet, so it comes ahead of OK. Its closing "? " standing
    // directly before the result shows that the plus signs were not echoed.
    EXPECT_TRUE(Sim::EndsWith(sim.client().ReadUntil("\r\nOK\r\n"), "? \r\nOK\r\n"));
    sim.client().Send("ATH\r");
    EXPECT_EQ(sim.client().ReadUntil(std::string(reply) + "\r\n"),
              std::string("ATH\r\r\n") + reply + "\r\n");
    sim.client().Send("ATO\r");  // nothing to go back to
    EXPECT_EQ(sim.client().ReadUntil("NO CARRIER\r\n"), "ATO\r\r\nNO CARRIER\r\n");
  }
}

TEST(DuatsimModem, ClosingTheDeviceDropsTheLine) {
  Sim sim(kBase);
  sim.DialAndAnswerEnq();
  sim.ReopenClient();
  // An echo and an OK show that the modem is back in command state; on line, these bytes would
  // have gone to the service as data.
  sim.client().Send("AT\r");
  EXPECT_EQ(sim.client().ReadUntil("OK\r\n"), "AT\r\r\nOK\r\n");
}

TEST(DuatsimModem, FaultyModems) {
  {
    SCOPED_TRACE("mute");
    Sim sim(kBase + "modem mute\n");
    sim.client().Send("ATQ0V1\r");
    // Empty means that not even the echo came back, which sets a mute modem apart from one that
    // merely suppresses result codes.
    EXPECT_EQ(sim.client().ReadFor(kQuiet), "");
  }
  {
    SCOPED_TRACE("answers only after the device is reopened");
    Sim sim(kBase + "modem until-reopen\n");
    sim.client().Send("ATQ0V1\r");
    EXPECT_EQ(sim.client().ReadFor(kQuiet), "");
    sim.ReopenClient();
    sim.client().Send("ATQ0V1\r");
    EXPECT_EQ(sim.client().ReadUntil("OK\r\n"), "ATQ0V1\r\r\nOK\r\n");
  }
  {
    SCOPED_TRACE("answers only after +++");
    Sim sim(kBase + "modem stuck-online\n");
    sim.client().Send("ATQ0V1\r");
    // Besides showing that the command gets no answer, the 250 ms serve as the guard time before
    // the escape that follows.
    EXPECT_EQ(sim.client().ReadFor(milliseconds(250)), "");
    sim.client().Send("+++");
    EXPECT_EQ(sim.client().ReadUntil("\r\nOK\r\n"), "\r\nOK\r\n");
    sim.client().Send("ATH\r");
    // This scenario sets no ath-online, and hanging up is reported as NO CARRIER. The AT after it
    // then gets the usual echo and OK, so the modem works normally from here on.
    EXPECT_EQ(sim.client().ReadUntil("NO CARRIER\r\n"), "ATH\r\r\nNO CARRIER\r\n");
    sim.client().Send("AT\r");
    EXPECT_EQ(sim.client().ReadUntil("OK\r\n"), "AT\r\r\nOK\r\n");
  }
}

TEST(DuatsimService, SendsNoiseThenEnqThenTheAccessPrompt) {
  for (const auto& [setting, prompt_end] :
       {std::pair{"prompt-eol no\n", "? "}, std::pair{"prompt-eol yes\n", "? \r\n"}}) {
    SCOPED_TRACE(setting);
    Sim sim(kBase + "noise-before-enq 25\n" + setting);
    sim.client().Send("ATDT5551212\r");
    sim.client().ReadUntil("CONNECT 2400\r\n");
    const std::string before_enq = sim.client().ReadUntil("\x05");
    // 25 characters of noise plus the ENQ itself make 26. CONNECT was read separately above, so it
    // does not count.
    ASSERT_EQ(before_enq.size(), 26u);
    EXPECT_EQ(before_enq.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(sim.client().ReadFor(kQuiet), "") << "nothing until the CR";
    sim.client().Send("\r");
    const std::string prompt = sim.client().ReadUntil("Enter Access Code.....?");
    EXPECT_TRUE(Sim::EndsWith(prompt, "Enter Access Code.....?")) << prompt;
    // The question mark was consumed with the prompt, so only what follows it is left: a space for
    // "? ", or a space and CR LF for "? \r\n".
    EXPECT_EQ(sim.client().ReadFor(kQuiet), std::string(prompt_end).substr(1));
  }
}

TEST(DuatsimService, WeatherDialogueWithFdSubstitution) {
  Sim sim(kBase + kAirports);
  sim.DialAndAnswerEnq();
  // FD is asked of ABC, which has none, so after the first "Y" the client goes on to XYZ, as the
  // service's notice tells it to, and asks for FD there.
  const std::string text = sim.Walk(Then(kToReportMenu, {{"?", "E"},
                                                         {"?", "5"},
                                                         {"Location Identifier(s)?", "ABC"},
                                                         {"Departure Time........?", "1230"},
                                                         {"Enter Report Types....?", "FT SA FD"},
                                                         {"Y/N", "Y"},
                                                         {"Location Identifier(s)?", "XYZ"},
                                                         {"Departure Time........?", "1230"},
                                                         {"Enter Report Types....?", "FD"},
                                                         {"Y/N", "N"}}));
  EXPECT_NE(text.find("\r\nABC 251010 C5 X 1 S-BS 3325G35 OCNL CO X OS+ BS.\r\n"),
            std::string::npos);
  const std::size_t fd = text.find("ABC doesn't report FD");
  // This must stop the test when the notice is missing, because substr with npos as its start
  // would throw.
  ASSERT_NE(fd, std::string::npos);
  const std::string line = text.substr(fd, text.find("\r\n", fd) - fd);
  EXPECT_EQ(line.substr(0, 21), "ABC doesn't report FD");
  // The notice has fixed columns: the text fills the first 21 characters and the substitute's name
  // starts at offset 37. What lies between them is not checked.
  EXPECT_EQ(line.substr(37, 3), "XYZ");
  EXPECT_NE(
      text.find("\r\nFT 3000 6000 9000 12000 18000 24000 30000 34000 39000\r\nXYZ 2426 2726-09"),
      std::string::npos);
  // After "N" the service logs off and drops the line.
  EXPECT_TRUE(Sim::EndsWith(sim.client().ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n"));
  EXPECT_EQ(sim.server().Stop(), 0) << sim.server().Stderr();
  // The reply alone does not show that the simulator followed the client's choice; this transcript
  // entry shows that it recognised XYZ as the substitute it had named.
  EXPECT_NE(sim.server().Transcript().find("OK   next location is the FD substitute XYZ"),
            std::string::npos);
}

TEST(DuatsimService, PagesLongReportsAndGeneratesLines) {
  // Seven generated lines at three to a page break as 3, 3 and 1, which makes two pauses and so
  // two "C" answers below. The single FT line makes it 3, 3 and 2, still two pauses.
  Sim sim(kBase + "page-lines 3\nairport ABC\ngenerate SA 7\n");
  sim.DialAndAnswerEnq();
  const std::string text = sim.Walk(Then(kToReportMenu, {{"?", "E"},
                                                         {"?", "5"},
                                                         {"Location Identifier(s)?", "ABC"},
                                                         {"Departure Time........?", "2400"},
                                                         {"Enter Report Types....?", "FT SA"},
                                                         {"R to return:", "C"},
                                                         {"R to return:", "C"},
                                                         {"Y/N", "N"}}));
  EXPECT_NE(text.find("NO CURRENT FT FOR ABC"), std::string::npos);
  EXPECT_NE(text.find("\r\nABC SP"), std::string::npos);
  EXPECT_EQ(sim.server().Stop(), 0) << sim.server().Stderr();
}

TEST(DuatsimService, RadarDialogue) {
  Sim sim(kBase + "radar-generate 3\nradar 11 23 7A65,44\n");
  sim.DialAndAnswerEnq();
  const std::string text = sim.Walk(Then(kToReportMenu, {{"?", "C"}, {"?", "2"}}));
  // The packet starts arriving once "2" is sent, so it is read here and not by Walk.
  const std::string packet = sim.client().ReadUntil("COMPOSITE");
  // A row written out in the scenario must arrive unchanged, next to the generated rows, which
  // start with a bar and digits.
  EXPECT_NE(packet.find("\r\n11 23 7A65,44\r\n"), std::string::npos);
  EXPECT_NE(packet.find("\r\n|0000"), std::string::npos);
  EXPECT_TRUE(Sim::EndsWith(packet, "COMPOSITE")) << packet;
  EXPECT_EQ(sim.server().Stop(), 0) << sim.server().Stderr();
}

TEST(DuatsimService, CarrierLossInTheReports) {
  Sim sim(kBase + kAirports + "fault report 2 drop\n");
  sim.DialAndAnswerEnq();
  sim.Walk(Then(kToReportMenu, {{"?", "E"},
                                {"?", "5"},
                                {"Location Identifier(s)?", "ABC"},
                                {"Departure Time........?", "0100"},
                                {"Enter Report Types....?", "FT SA"}}));
  const std::string rest = sim.client().ReadUntil("NO CARRIER\r\n");
  // Two report lines, then the modem's own report of the lost carrier.
  EXPECT_TRUE(Sim::EndsWith(rest,
                            "BS.\r\nABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/"
                            "\r\n\r\nNO CARRIER\r\n"))
      << rest;
  // After the loss the modem must take commands again, with echo on, without the device being
  // reopened.
  sim.client().Send("AT\r");
  EXPECT_EQ(sim.client().ReadUntil("OK\r\n"), "AT\r\r\nOK\r\n");
}

TEST(DuatsimChecks, CatchBadAnswers) {
  Sim sim(kBase + kAirports);
  sim.DialAndAnswerEnq();
  // "N12345" has six characters and contains digits, so it breaks the rule of seven letters.
  sim.Walk({{"Enter Access Code.....?", ""},
            {"[80]", ""},
            {"[24]", ""},
            {"?", "1"},
            {"Aircraft ID...........?", "N12345"}});
  // The service refuses the answer and asks again; the stray modem command is not judged.
  EXPECT_TRUE(Sim::EndsWith(sim.client().ReadUntil("Aircraft ID...........?"),
                            "INVALID ENTRY - PLEASE TRY AGAIN\r\nAircraft ID...........?"));
  sim.client().Send("ATQ0V1\r");
  // The repeated aircraft prompt was already read above, so this step has an empty prompt and
  // sends its answer straight away. "2500" further down lies just beyond the latest time allowed,
  // 2459.
  sim.Walk({{"", "ABCDEFG"},
            {"?", "E"},
            {"?", "5"},
            {"Location Identifier(s)?", "ABC"},
            {"Departure Time........?", "2500"}});
  EXPECT_TRUE(
      Sim::EndsWith(sim.client().ReadUntil("Departure Time........?"), "Departure Time........?"));
  // The bad answers do not end the session: the service asks again each time, and the failed
  // checks appear in the final status and on stderr.
  EXPECT_EQ(sim.server().Stop(), 90);
  const std::string err = sim.server().Stderr();
  EXPECT_NE(err.find("check failed: aircraft id of seven letters: \"N12345\""), std::string::npos)
      << err;
  EXPECT_NE(err.find("check failed: departure time HHMM 0100-2459: \"2500\""), std::string::npos)
      << err;
  EXPECT_EQ(err.find("ATQ0V1"), std::string::npos) << err;
}

TEST(DuatsimCommand, PassesOnTheCommandsStatus) {
  TempDir dir;
  WriteFile(dir / "s.txt", kBase);
  // A command killed by a signal is reported as the shell does it, 128 plus the signal number, so
  // SIGTERM gives 143. The last script exits 0 only if NIMBATH_COM1 is set and equal to
  // NIMBATH_COM4.
  const struct {
    const char* script;
    int status;
  } cases[] = {{"exit 7", 7},
               {"kill -TERM $$", 128 + 15},
               {"test -n \"$NIMBATH_COM1\" && test \"$NIMBATH_COM1\" = \"$NIMBATH_COM4\"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const RunResult r = e2e::Run(
        {DuatsimBin(), "--scenario", (dir / "s.txt").string(), "--", "/bin/sh", "-c", c.script});
    EXPECT_EQ(r.status, c.status) << r.err;
    // None of the scripts prints anything, so output here could only come from duatsim, which must
    // keep stdout for the command.
    EXPECT_EQ(r.out, "");
  }
  // Without "--" and a command there is nothing to run, which is a usage error with the same
  // status as a bad scenario.
  const RunResult usage = e2e::Run({DuatsimBin(), "--scenario", (dir / "s.txt").string()});
  EXPECT_EQ(usage.status, 2);
  WriteFile(dir / "bad.txt", "speed fast\n");
  const RunResult bad =
      e2e::Run({DuatsimBin(), "--scenario", (dir / "bad.txt").string(), "--", "/bin/true"});
  EXPECT_EQ(bad.status, 2);
  // The message must name the file and the line. Only the end of the path is matched, since the
  // directory in front of it is temporary.
  EXPECT_NE(bad.err.find("bad.txt:1: not a number: fast"), std::string::npos) << bad.err;
}

TEST(DuatsimCommand, ShipsScenariosThatLoad) {
  int count = 0;
  // Whatever lies in this directory is run as a scenario, so a file of another kind placed there
  // would fail the test.
  for (const auto& entry : std::filesystem::directory_iterator(SourceDir() / "sim/scenarios")) {
    SCOPED_TRACE(entry.path().string());
    const RunResult r =
        e2e::Run({DuatsimBin(), "--scenario", entry.path().string(), "--", "/bin/true"});
    EXPECT_EQ(r.status, 0) << r.err;
    ++count;
  }
  // Without a minimum, an empty directory would pass, as the loop would then check nothing.
  EXPECT_GE(count, 2);
}

}  // namespace
}  // namespace nimbath::e2e
