// The simulated modem in process: the client's bytes in at a given time, the bytes it would
// write to the client out. The far end is the real service of the scenario.
#include "sim/modem.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/service.h"
#include "sim/transcript.h"

namespace nimbath::sim {
namespace {

// What the client does next: send bytes, or keep silent for ms.
struct Step {
  Step(const char* text) : bytes(text) {}             // NOLINT(google-explicit-constructor)
  Step(std::string text) : bytes(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  std::string bytes;
  Millis ms = 0;
};
Step Pause(Millis ms) {
  Step step("");
  step.ms = ms;
  return step;
}

// The modem and its far end on a clock the test moves.
class Line {
 public:
  explicit Line(Scenario scenario)
      : scenario_(std::move(scenario)),
        checks_(&transcript_),
        service_(scenario_, &checks_, &transcript_),
        modem_(scenario_, &service_, &transcript_, now_) {
    modem_.OnClientOpened(now_);
  }

  // The client writes bytes now; returns what the modem has for it at once.
  std::string Send(std::string_view bytes) {
    modem_.OnClientBytes(bytes, now_);
    modem_.Tick(now_);
    return modem_.TakeOutput();
  }
  // Lets ms pass, running the modem at each of its deadlines; returns what it wrote meanwhile.
  std::string Wait(Millis ms) {
    const Millis until = now_ + ms;
    std::string out;
    for (int rounds = 0; rounds < 1000000; ++rounds) {
      const Millis next = modem_.NextWakeup(now_);
      if (next == kNever || next > until) break;
      now_ = std::max(now_, next);
      modem_.Tick(now_);
      out += modem_.TakeOutput();
    }
    now_ = until;
    modem_.Tick(now_);
    return out + modem_.TakeOutput();
  }
  // Sends a command line (CR added) and takes the answer and what follows within ms.
  std::string Command(const std::string& line, Millis ms = 0) {
    std::string out = Send(line + "\r");
    return out + Wait(ms);
  }
  // The steps in turn; returns everything the modem wrote meanwhile.
  std::string Run(std::initializer_list<Step> steps) {
    std::string out;
    for (const Step& step : steps) out += step.ms > 0 ? Wait(step.ms) : Send(step.bytes);
    return out;
  }
  void Close() { modem_.OnClientClosed(now_); }
  void Open() { modem_.OnClientOpened(now_); }
  Millis NextWakeup() const { return modem_.NextWakeup(now_); }
  Millis now() const { return now_; }
  const Checks& checks() const { return checks_; }
  const Modem& modem() const { return modem_; }

  // Dials, takes CONNECT and ENQ and answers ENQ with CR, and takes the first prompt: the line
  // is up and the service waits for the access code.
  void Connect() {
    ASSERT_EQ(Command("ATDT5551212", scenario_.dial_delay_ms),
              "ATDT5551212\r\r\nCONNECT " + std::to_string(scenario_.connect_rate) + "\r\n");
    ASSERT_EQ(WaitFor("", "\x05"), "\x05");
    const std::string answer = Send("\r");
    ASSERT_NE(WaitFor(answer, "Enter Access Code.....? ").find("Enter"), std::string::npos);
  }
  // Lets time pass a millisecond at a time until text has come after got, at most 10 s;
  // returns got and what came.
  std::string WaitFor(std::string got, const std::string& text) {
    for (int n = 0; n < 10000 && got.find(text) == std::string::npos; ++n) got += Wait(1);
    return got;
  }
  // Where the modem is: "online" (a command line goes to the far end unanswered), "online
  // command" (ATO reconnects) or "command" (ATO finds no call). Ends on line in the first two.
  std::string State() {
    std::string answer = Command("ATO");
    if (answer.rfind("ATO\r", 0) == 0) answer.erase(0, 4);  // the echo
    if (answer.empty()) return "online";
    if (answer == "\r\nCONNECT 2400\r\n") return "online command";
    if (answer == "\r\nNO CARRIER\r\n") return "command";
    return "unexpected answer to ATO: " + Quote(answer);
  }

 private:
  Scenario scenario_;
  Transcript transcript_;
  Checks checks_;
  Service service_;
  Millis now_ = 1000;
  Modem modem_;
};

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

TEST(ModemTest, CommandLinesInCommandState) {
  struct Case {
    std::vector<std::string> before;  // command lines sent first, their answers not checked
    std::string bytes;                // then these bytes
    std::string out;                  // and this is what the client reads
  };
  const Case cases[] = {
      // The prefix: "AT" or "at", never a mixed case; other lines get no answer.
      {{}, "AT\r", "AT\r" + kOk},
      {{}, "at\r", "at\r" + kOk},
      {{}, "At\r", "At\r"},
      {{}, "aT\r", "aT\r"},
      {{}, "hello\r", "hello\r"},
      {{}, "\r", "\r"},
      // Several commands after one prefix, blanks between them, one result code.
      {{}, "ATQ0V1E1\r", "ATQ0V1E1\r" + kOk},
      {{}, "AT E1 V1 X4\r", "AT E1 V1 X4\r" + kOk},
      {{}, "atq0v1e1x4l2m1\r", "atq0v1e1x4l2m1\r" + kOk},
      {{}, "ATX5\r", "ATX5\r" + kError},
      {{}, "ATE2\r", "ATE2\r" + kError},
      {{}, "ATQ2\r", "ATQ2\r" + kError},
      {{}, "ATY\r", "ATY\r" + kError},
      {{}, "ATE1V1Y\r", "ATE1V1Y\r" + kError},
      // The &-commands it accepts.
      {{}, "AT&F\r", "AT&F\r" + kOk},
      {{}, "AT&C1&D2\r", "AT&C1&D2\r" + kOk},
      {{}, "AT&K3&W\r", "AT&K3&W\r" + kOk},
      {{}, "AT&F&C1&D2&K0\r", "AT&F&C1&D2&K0\r" + kOk},
      {{}, "AT&D7\r", "AT&D7\r" + kError},
      {{}, "AT&Z\r", "AT&Z\r" + kError},
      {{}, "AT&\r", "AT&\r" + kError},
      // Offline, H and H0 hang up (nothing to hang up), ATZ resets, ATO finds no call.
      {{}, "ATH\r", "ATH\r" + kOk},
      {{}, "ATH0\r", "ATH0\r" + kOk},
      {{}, "ATH2\r", "ATH2\r" + kError},
      {{}, "ATZ\r", "ATZ\r" + kOk},
      {{}, "ATO\r", "ATO\r\r\nNO CARRIER\r\n"},
      {{}, "ATI\r", "ATI\r\r\nDUATSIM HAYES-COMPATIBLE 2400\r\n" + kOk},
      // Backspace and DEL edit the line (and are echoed); LF is ignored.
      {{}, "ATX9\b\b\r", "ATX9\b\b\r" + kOk},
      {{}, "ATY\x7f\r", "ATY\x7f\r" + kOk},
      {{}, "\nAT\r", "\nAT\r" + kOk},
      // Verbose and numeric codes, echo, quiet.
      {{"ATV0"}, "AT\r", "AT\r0\r"},
      {{"ATV0"}, "ATY\r", "ATY\r4\r"},
      {{"ATV0"}, "ATV1\r", "ATV1\r" + kOk},
      {{}, "ATV0\r", "ATV0\r0\r"},
      {{}, "ATE0\r", "ATE0\r" + kOk},
      {{"ATE0"}, "AT\r", kOk},
      {{"ATE"}, "AT\r", kOk},
      {{"ATE0"}, "ATE1\r", kOk},
      {{"ATE0", "ATE1"}, "AT\r", "AT\r" + kOk},
      {{"ATQ1"}, "AT\r", "AT\r"},
      {{"ATQ1"}, "ATY\r", "ATY\r"},
      {{"ATQ1"}, "ATQ0\r", "ATQ0\r" + kOk},
      {{"ATQ"}, "AT\r", "AT\r" + kOk},
      // ATZ brings back echo, verbose codes and result codes.
      {{"ATE0V0Q1"}, "ATZ\r", kOk},
      {{"ATE0V0Q1", "ATZ"}, "AT\r", "AT\r" + kOk},
      // Offline, "+++" is text of a command line like any other: no answer, however long.
      {{"ATE0"}, "+++", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quote(c.bytes));
    Line line{Scenario{}};
    for (const std::string& before : c.before) line.Command(before);
    EXPECT_EQ(line.Run({c.bytes, Pause(5000)}), c.out);
  }
}

TEST(ModemTest, AnErrorLeavesTheSettingsAsTheyWere) {
  struct Case {
    std::vector<std::string> before;  // command lines sent first, their answers not checked
    std::string command;
    std::string error;  // its answer, ERROR in the settings as they were
    std::string out;    // then the answer to "AT"
  };
  const Case cases[] = {
      {{}, "ATV2", "ATV2\r" + kError, "AT\r" + kOk},  // still verbose
      {{}, "ATE2", "ATE2\r" + kError, "AT\r" + kOk},  // still echoing
      {{"ATQ1"}, "ATQ2", "ATQ2\r", "AT\r"},           // still quiet
      {{"ATE0V0"}, "ATV2", "4\r", "0\r"},             // still numeric
      {{"ATE0"}, "ATE9", kError, kOk},                // still silent
      {{"ATE0"}, "ATZ1", kError, kOk},                // no reset
      {{"ATE0"}, "ATI10", kError, kOk},               // no text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Line line{Scenario{}};
    for (const std::string& before : c.before) line.Command(before);
    EXPECT_EQ(line.Command(c.command), c.error);
    EXPECT_EQ(line.Command("AT"), c.out);
  }
}

TEST(ModemTest, TheRangesOfTheNumericCommands) {
  struct Case {
    std::string command;
    int highest;  // the highest value it takes; the next is ERROR
  };
  const Case cases[] = {{"E", 1},  {"Q", 1},  {"V", 1},  {"H", 1},  {"X", 4},
                        {"L", 3},  {"M", 3},  {"&C", 1}, {"&D", 3}, {"&K", 6},
                        {"&F", 6}, {"&W", 6}, {"Z", 0},  {"I", 9},  {"S7=", 255}};
  for (const Case& c : cases) {
    for (const int value : {0, c.highest, c.highest + 1}) {
      const std::string command = "ATE0" + c.command + std::to_string(value) + "V1Q0";
      SCOPED_TRACE(command);
      Line line{Scenario{}};
      const std::string answer = line.Command(command);
      const bool error = answer.size() >= kError.size() &&
                         answer.compare(answer.size() - kError.size(), kError.size(), kError) == 0;
      EXPECT_EQ(error, value > c.highest) << Quote(answer);
    }
  }
}

// The value an S-register read gave, or -1 when the answer is not "\r\nNNN\r\n" and OK in
// verbose form, "NNN\r\n" and "0\r" in numeric form (leading zeros allowed).
int RegisterRead(const std::string& answer, bool verbose) {
  static const std::regex kVerbose("\r\n0*([0-9]+)\r\n\r\nOK\r\n");
  static const std::regex kNumeric("0*([0-9]+)\r\n0\r");
  std::smatch m;
  if (!std::regex_match(answer, m, verbose ? kVerbose : kNumeric)) return -1;
  return std::stoi(m[1].str());
}

TEST(ModemTest, SRegistersAreSetAndRead) {
  struct Case {
    std::function<void(Scenario&)> scenario;
    std::string set;  // a command line sent first, "" for none
    std::string read;
    bool verbose;
    int value;
  };
  const auto standard = [](Scenario&) {};
  const Case cases[] = {
      {standard, "", "ATE0S2?", true, 43},   // the escape character, '+'
      {standard, "", "ATE0S12?", true, 50},  // the guard time in 50ths of a second
      {[](Scenario& s) { s.guard_ms = 200; }, "", "ATE0S12?", true, 10},
      {standard, "ATS7=45", "ATE0S7?", true, 45},
      {standard, "ATS0=0S7=255", "ATE0S7?", true, 255},
      {standard, "ATS39=9", "ATE0S39?", true, 9},
      {standard, "ATS7=45", "ATE0V0S7?", false, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set + " " + c.read);
    Scenario scenario;
    c.scenario(scenario);
    Line line(scenario);
    if (!c.set.empty()) {
      EXPECT_EQ(line.Command(c.set), c.set + "\r" + kOk);
    }
    EXPECT_EQ(RegisterRead(line.Command(c.read).substr(c.read.size() + 1), c.verbose), c.value);
  }
}

TEST(ModemTest, ZRestoresTheStoredProfileAndAmpFTheFactorys) {
  struct Case {
    std::vector<std::string> lines;  // sent in turn, their answers not checked
    std::string at;                  // then the answer to "AT": echo, verbose and quiet
    int s7, s2, s12;                 // and the registers' values
  };
  const Case cases[] = {
      // Nothing stored: ATZ, like AT&F, brings back the factory's settings, S-registers included.
      {{"ATE0V0Q1S7=45S2=42S12=10", "ATZ"}, "AT\r" + kOk, 0, 43, 50},
      {{"ATE0V0Q1S7=45S2=42S12=10", "AT&F"}, "AT\r" + kOk, 0, 43, 50},
      // AT&W stores the settings as they are; ATZ brings them back.
      {{"ATE0S7=45S2=42S12=10&W", "ATE1S7=9S2=43S12=20", "ATZ"}, kOk, 45, 42, 10},
      {{"ATV0S7=45&W", "ATV1S7=1", "ATZ"}, "AT\r0\r", 45, 43, 50},
      {{"ATQ1&W", "ATQ0", "ATZ"}, "AT\r", 0, 43, 50},
      // AT&F leaves the stored profile alone, until AT&W stores the factory's.
      {{"ATE0S7=45&W", "AT&F"}, "AT\r" + kOk, 0, 43, 50},
      {{"ATE0S7=45&W", "AT&F", "ATZ"}, kOk, 45, 43, 50},
      {{"ATE0S7=45&W", "AT&F&W", "ATE0S7=3", "ATZ"}, "AT\r" + kOk, 0, 43, 50},
      // Commands after the restore on the same line still count.
      {{"ATS7=45&W", "ATZE0"}, kOk, 45, 43, 50},
      {{"ATS7=45", "AT&FS7=9"}, "AT\r" + kOk, 9, 43, 50},
      // ATZ1 is an error and restores nothing.
      {{"ATE0S7=45", "ATZ1"}, kOk, 45, 43, 50},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& l : c.lines) what += l + " ";
    SCOPED_TRACE(what);
    Line line{Scenario{}};
    for (const std::string& l : c.lines) line.Command(l);
    EXPECT_EQ(line.Command("AT"), c.at);
    line.Command("ATE0V1Q0");
    EXPECT_EQ(RegisterRead(line.Command("ATS7?"), true), c.s7);
    EXPECT_EQ(RegisterRead(line.Command("ATS2?"), true), c.s2);
    EXPECT_EQ(RegisterRead(line.Command("ATS12?"), true), c.s12);
  }
}

TEST(ModemTest, TheFactoryGuardTimeIsTheScenarios) {
  Scenario scenario;
  scenario.guard_ms = 200;
  Line line(scenario);
  line.Command("ATE0S12=100&W");
  EXPECT_EQ(line.Command("AT&FE0"), kOk);
  EXPECT_EQ(RegisterRead(line.Command("ATS12?"), true), 10);
  EXPECT_EQ(line.Command("ATZ"), kOk);
  EXPECT_EQ(RegisterRead(line.Command("ATS12?"), true), 100);
}

TEST(ModemTest, InformationTextIsFramedForV1AndV0) {
  struct Case {
    std::string command;  // sent with echo off
    std::string out;
  };
  const std::string kInfo = "DUATSIM HAYES-COMPATIBLE 2400";
  const Case cases[] = {
      // A register's value in three digits: verbose CR LF before and after, numeric after only.
      {"ATS2?", "\r\n043\r\n" + kOk},
      {"ATS0?", "\r\n000\r\n" + kOk},
      {"ATS7=5S7?", "\r\n005\r\n" + kOk},
      {"ATS7=255S7?", "\r\n255\r\n" + kOk},
      {"ATS2?S12?", "\r\n043\r\n\r\n050\r\n" + kOk},
      {"ATV0S2?", "043\r\n0\r"},
      {"ATV0S2?S12?", "043\r\n050\r\n0\r"},
      // ATI's text alike.
      {"ATI", "\r\n" + kInfo + "\r\n" + kOk},
      {"ATV0I", kInfo + "\r\n0\r"},
      {"ATV0I0", kInfo + "\r\n0\r"},
      // Q1 drops the result code, not the text.
      {"ATQ1S2?", "\r\n043\r\n"},
      {"ATQ1V0I", kInfo + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Line line{Scenario{}};
    line.Command("ATE0");
    EXPECT_EQ(line.Command(c.command), c.out);
  }
}

TEST(ModemTest, BadSRegisterCommandsAreErrors) {
  for (const std::string command : {"ATS7", "ATS7=256", "ATS40=1", "ATS40?", "ATS7x"}) {
    SCOPED_TRACE(command);
    Line line{Scenario{}};
    line.Command("ATS7=45");
    EXPECT_EQ(line.Command(command), command + "\r" + kError);
    EXPECT_EQ(RegisterRead(line.Command("ATE0S7?").substr(8), true), 45);  // unchanged
  }
}

TEST(ModemTest, DialGivesTheScenarioOutcomeAfterTheDialDelay) {
  struct Case {
    DialOutcome dial;
    long rate;
    std::string verbose;
    std::string numeric;
    std::string after;  // the state after the result
  };
  const Case cases[] = {
      {DialOutcome::kConnect, 2400, "CONNECT 2400", "10", "online"},
      {DialOutcome::kConnect, 1200, "CONNECT 1200", "5", "online"},
      {DialOutcome::kConnect, 9600, "CONNECT 9600", "1", "online"},
      {DialOutcome::kBusy, 2400, "BUSY", "7", "command"},
      {DialOutcome::kNoCarrier, 2400, "NO CARRIER", "3", "command"},
      {DialOutcome::kNoDialtone, 2400, "NO DIALTONE", "6", "command"},
      {DialOutcome::kNoAnswer, 2400, "NO ANSWER", "8", "command"},
      {DialOutcome::kError, 2400, "ERROR", "4", "command"},
  };
  for (const Case& c : cases) {
    for (const bool verbose : {true, false}) {
      SCOPED_TRACE(c.verbose + (verbose ? " (V1)" : " (V0)"));
      Scenario scenario;
      scenario.dial = c.dial;
      scenario.connect_rate = c.rate;
      scenario.dial_delay_ms = 700;
      Line line(scenario);
      if (!verbose) line.Command("ATV0");
      EXPECT_EQ(line.Command("ATDT5551212", 699), "ATDT5551212\r");
      EXPECT_EQ(line.Wait(1), verbose ? "\r\n" + c.verbose + "\r\n" : c.numeric + "\r");
      if (c.after == "online") {
        EXPECT_EQ(line.Command("AT", 10000), "\x05");  // no echo, no answer: the far end's ENQ
      } else {
        EXPECT_EQ(line.Command("ATE0"), verbose ? "ATE0\r" + kOk : "ATE0\r0\r");
        EXPECT_EQ(line.Command("ATO"), verbose ? "\r\nNO CARRIER\r\n" : "3\r");
      }
    }
  }
}

TEST(ModemTest, TheXLevelChoosesTheDialResults) {
  struct Case {
    std::string x;  // command lines sent before the dial
    DialOutcome dial;
    long rate;
    std::string verbose;
    std::string numeric;
  };
  const Case cases[] = {
      // X0: the basic codes only.
      {"ATX0", DialOutcome::kConnect, 2400, "CONNECT", "1"},
      {"ATX0", DialOutcome::kConnect, 1200, "CONNECT", "1"},
      {"ATX", DialOutcome::kConnect, 2400, "CONNECT", "1"},
      {"ATX0", DialOutcome::kBusy, 2400, "NO CARRIER", "3"},
      {"ATX0", DialOutcome::kNoDialtone, 2400, "NO CARRIER", "3"},
      {"ATX0", DialOutcome::kNoAnswer, 2400, "NO CARRIER", "3"},
      {"ATX0", DialOutcome::kNoCarrier, 2400, "NO CARRIER", "3"},
      // X1: the rate, no busy or dial tone detection.
      {"ATX1", DialOutcome::kConnect, 2400, "CONNECT 2400", "10"},
      {"ATX1", DialOutcome::kConnect, 1200, "CONNECT 1200", "5"},
      {"ATX1", DialOutcome::kBusy, 2400, "NO CARRIER", "3"},
      {"ATX1", DialOutcome::kNoDialtone, 2400, "NO CARRIER", "3"},
      {"ATX1", DialOutcome::kNoAnswer, 2400, "NO ANSWER", "8"},
      // X2: the dial tone; X3: busy, dialling blind.
      {"ATX2", DialOutcome::kConnect, 2400, "CONNECT 2400", "10"},
      {"ATX2", DialOutcome::kBusy, 2400, "NO CARRIER", "3"},
      {"ATX2", DialOutcome::kNoDialtone, 2400, "NO DIALTONE", "6"},
      {"ATX3", DialOutcome::kConnect, 1200, "CONNECT 1200", "5"},
      {"ATX3", DialOutcome::kBusy, 2400, "BUSY", "7"},
      {"ATX3", DialOutcome::kNoDialtone, 2400, "NO CARRIER", "3"},
      // X4: all of them; the default, and the factory's.
      {"ATX4", DialOutcome::kBusy, 2400, "BUSY", "7"},
      {"ATX4", DialOutcome::kNoDialtone, 2400, "NO DIALTONE", "6"},
      {"ATX0&F", DialOutcome::kBusy, 2400, "BUSY", "7"},
      // AT&W stores it, ATZ brings it back.
      {"ATX1&WX4Z", DialOutcome::kBusy, 2400, "NO CARRIER", "3"},
  };
  for (const Case& c : cases) {
    for (const bool verbose : {true, false}) {
      SCOPED_TRACE(c.x + " " + c.verbose + (verbose ? " (V1)" : " (V0)"));
      Scenario scenario;
      scenario.dial = c.dial;
      scenario.connect_rate = c.rate;
      Line line(scenario);
      line.Command(c.x);
      line.Command(verbose ? "ATE0" : "ATE0V0");
      EXPECT_EQ(line.Command("ATDT5551212", scenario.dial_delay_ms),
                verbose ? "\r\n" + c.verbose + "\r\n" : c.numeric + "\r");
    }
  }
}

TEST(ModemTest, DialStringsAndTheirPauses) {
  struct Case {
    std::string command;
    Millis result_after;  // ms from the command to the result
    std::string result;
    std::string after;
  };
  // dial-delay 300 ms, a comma 2 s.
  const Case cases[] = {
      {"ATDT5551212", 300, "\r\nCONNECT 2400\r\n", "online"},
      {"ATD5551212", 300, "\r\nCONNECT 2400\r\n", "online"},
      {"ATDP(316) 555-1212", 300, "\r\nCONNECT 2400\r\n", "online"},
      {"atdt9,5551212", 2300, "\r\nCONNECT 2400\r\n", "online"},
      {"ATDT9,,W5551212@", 4300, "\r\nCONNECT 2400\r\n", "online"},
      {"ATDT*70,#5551212!", 2300, "\r\nCONNECT 2400\r\n", "online"},
      // ";": back to command state after dialling, OK instead of the call.
      {"ATDT5551212;", 300, kOk, "command"},
      // A character no dial string holds, or a dial on line: ERROR at once.
      {"ATDT555X1212", 0, kError, "command"},
      {"ATDT555.1212", 0, kError, "command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Line line{Scenario{}};
    line.Command("ATE0");
    if (c.result_after > 0) {
      EXPECT_EQ(line.Command(c.command, c.result_after - 1), "");
      EXPECT_EQ(line.Wait(1), c.result);
    } else {
      EXPECT_EQ(line.Command(c.command), c.result);
    }
    EXPECT_EQ(line.State(), c.after);
  }
}

TEST(ModemTest, AKeyWhileDiallingAbortsTheCall) {
  Line line{Scenario{}};
  EXPECT_EQ(line.Command("ATDT5551212", 100), "ATDT5551212\r");
  EXPECT_EQ(line.Send("x"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line.Wait(10000), "");
  EXPECT_EQ(line.State(), "command");
}

TEST(ModemTest, SilentDialNeverAnswers) {
  Scenario scenario;
  scenario.dial = DialOutcome::kSilent;
  Line line(scenario);
  EXPECT_EQ(line.Command("ATDT5551212", 60000), "ATDT5551212\r");
  EXPECT_EQ(line.NextWakeup(), kNever);
}

TEST(ModemTest, OnLineCommandLinesGoToTheFarEndUnechoed) {
  Line line{Scenario{}};
  ASSERT_NO_FATAL_FAILURE(line.Connect());
  // The far end takes them for stray text and says nothing either.
  EXPECT_EQ(line.Command("ATE1V1", 5000), "");
  EXPECT_EQ(line.Command("+++ATH", 5000), "");
  EXPECT_EQ(line.State(), "online");
  EXPECT_TRUE(line.checks().failures().empty());
}

TEST(ModemTest, EscapeNeedsTheGuardTimeBeforeAndAfter) {
  // guard-ms 1000: S12 = 50. The silence before counts from the CR that answered ENQ.
  struct Case {
    const char* what;
    Millis before;            // silence before the first "+"
    Millis between;           // between the signs
    Millis after;             // silence after the last, or until bytes that end the silence
    const char* after_bytes;  // sent after "after" ms, "" for none
    bool escapes;
  };
  const Case cases[] = {
      {"signs one by one", 1000, 100, 1000, "", true},
      {"signs in one write", 1000, 0, 1000, "", true},
      {"signs just inside the guard time", 1000, 999, 1000, "", true},
      {"silence before too short", 999, 100, 1000, "", false},
      {"signs a guard time apart", 1000, 1000, 1000, "", false},
      {"a command before the guard time after", 1000, 100, 999, "AT", false},
      {"a fourth sign", 1000, 100, 500, "+", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Line line{Scenario{}};
    ASSERT_NO_FATAL_FAILURE(line.Connect());
    std::string out = line.Wait(c.before);
    for (int n = 0; n < 3; ++n) out += line.Run({n > 0 ? Pause(c.between) : Step(""), "+"});
    out += line.Run({Pause(c.after), c.after_bytes, Pause(5000)});
    EXPECT_EQ(out, c.escapes ? kOk : "");
    EXPECT_EQ(line.State(), c.escapes ? "online command" : "online");
  }
}

TEST(ModemTest, EscapeOkComesOnlyAfterTheTrailingGuardTime) {
  Line line{Scenario{}};
  ASSERT_NO_FATAL_FAILURE(line.Connect());
  EXPECT_EQ(line.Run({Pause(1000), "+++"}), "");
  EXPECT_EQ(line.NextWakeup(), line.now() + 1000);  // when the trailing guard time ends
  EXPECT_EQ(line.Wait(999), "");
  EXPECT_EQ(line.Wait(1), kOk);
}

TEST(ModemTest, EscapeFollowsS2AndS12) {
  struct Case {
    std::string set;
    const char* signs;
    Millis guard;
    bool escapes;
  };
  const Case cases[] = {
      {"ATS12=10", "+++", 200, true},     // 10/50 s
      {"ATS12=10", "+++", 199, false},    // the trailing silence too short
      {"ATS2=42", "***", 1000, true},     // '*'
      {"ATS2=42", "+++", 1000, false},    // '+' is data now
      {"ATS12=100", "+++", 1999, false},  // 2 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set + " " + c.signs);
    Line line{Scenario{}};
    line.Command(c.set);
    ASSERT_NO_FATAL_FAILURE(line.Connect());
    EXPECT_EQ(line.Run({Pause(c.guard), c.signs, Pause(c.guard)}), c.escapes ? kOk : "");
    EXPECT_EQ(line.Wait(5000), "");
    EXPECT_EQ(line.State(), c.escapes ? "online command" : "online");
  }
}

TEST(ModemTest, TheEscapeSignsReachTheFarEndAsData) {
  Line line{Scenario{}};
  ASSERT_NO_FATAL_FAILURE(line.Connect());
  // The service waits for the access code; the escape's signs go to it, as on a real line.
  EXPECT_EQ(line.Run({"x", Pause(1000), "+++", Pause(1000)}), kOk);
  EXPECT_EQ(line.Command("ATO"), "ATO\r\r\nCONNECT 2400\r\n");
  EXPECT_NE(line.Send("\r").find("INVALID ENTRY"), std::string::npos);
  EXPECT_EQ(line.checks().failures(),
            std::vector<std::string>{"access code answered with CR alone: \"x+++\""});
}

TEST(ModemTest, CommandsInTheOnlineCommandState) {
  struct Case {
    std::function<void(Scenario&)> scenario;
    std::string command;
    std::string out;
    std::string after;
  };
  const auto standard = [](Scenario&) {};
  const auto ath_ok = [](Scenario& s) { s.ath_online_no_carrier = false; };
  const Case cases[] = {
      {standard, "AT", "AT\r" + kOk, "online command"},  // echo applies here
      {standard, "ATO", "ATO\r\r\nCONNECT 2400\r\n", "online"},
      {standard, "ATO0", "ATO0\r\r\nCONNECT 2400\r\n", "online"},
      {standard, "ATV0O", "ATV0O\r10\r", "online"},
      {standard, "ATX0O", "ATX0O\r\r\nCONNECT\r\n", "online"},
      {standard, "ATX0V0O", "ATX0V0O\r1\r", "online"},
      {standard, "ATH", "ATH\r\r\nNO CARRIER\r\n", "command"},
      {standard, "ATH0", "ATH0\r\r\nNO CARRIER\r\n", "command"},
      {ath_ok, "ATH", "ATH\r" + kOk, "command"},
      {ath_ok, "ATH0", "ATH0\r" + kOk, "command"},
      {standard, "ATZ", "ATZ\r" + kOk, "command"},
      {standard, "ATDT5551212", "ATDT5551212\r" + kError, "online command"},
      {standard, "ATY", "ATY\r" + kError, "online command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Scenario scenario;
    c.scenario(scenario);
    Line line(scenario);
    ASSERT_NO_FATAL_FAILURE(line.Connect());
    ASSERT_EQ(line.Run({Pause(1000), "+++", Pause(1000)}), kOk);
    EXPECT_EQ(line.Command(c.command), c.out);
    EXPECT_EQ(line.State(), c.after);
  }
}

TEST(ModemTest, TheHangUpReplyFollowsTheScenario) {
  struct Case {
    bool online_no_carrier, offline_no_carrier;  // ath-online, ath-offline
    bool in_call;                                // ATH in the online command state
    std::string out;
  };
  const std::string kNoCarrier = "\r\nNO CARRIER\r\n";
  const Case cases[] = {
      {true, false, true, kNoCarrier},  {true, false, false, kOk},
      {false, false, true, kOk},        {false, false, false, kOk},
      {true, true, true, kNoCarrier},   {true, true, false, kNoCarrier},
      {false, true, false, kNoCarrier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.online_no_carrier) + std::to_string(c.offline_no_carrier) +
                 std::to_string(c.in_call));
    Scenario scenario;
    scenario.ath_online_no_carrier = c.online_no_carrier;
    scenario.ath_offline_no_carrier = c.offline_no_carrier;
    Line line(scenario);
    if (c.in_call) {
      ASSERT_NO_FATAL_FAILURE(line.Connect());
      ASSERT_EQ(line.Run({Pause(1000), "+++", Pause(1000)}), kOk);
    }
    EXPECT_EQ(line.Command("ATH"), "ATH\r" + c.out);
    EXPECT_EQ(line.State(), "command");
    EXPECT_EQ(line.modem().hangups(), 1);
  }
}

// What the modem saw is kept for tests that play the far end with it.
TEST(ModemTest, KeepsWhatItSaw) {
  Line line{Scenario{}};
  EXPECT_EQ(line.modem().state(), Modem::State::kCommand);
  line.Command("ATQ0V1");
  line.Command("xyz at&f");
  line.Command("ATDP 555 1212");
  EXPECT_EQ(line.modem().dialed(), "5551212");
  EXPECT_EQ(line.modem().dial_method(), 'P');
  EXPECT_EQ(line.modem().state(), Modem::State::kDialing);
  line.Wait(300);
  line.Command("ATQ0V1");  // on line: data for the far end
  line.Run({Pause(1000), "+++", Pause(1000)});
  EXPECT_EQ(line.modem().state(), Modem::State::kOnlineCommand);
  EXPECT_TRUE(line.modem().on_line());
  line.Command("ATO");
  line.Command("ANSWER");
  line.Close();  // DTR dropped during the call
  line.Open();
  line.Command("atdt9,5551212;");
  EXPECT_EQ(line.modem().commands(),
            (std::vector<std::string>{"ATQ0V1", "at&f", "ATDP 555 1212", "ATO", "atdt9,5551212;"}));
  EXPECT_EQ(line.modem().online_lines(), (std::vector<std::string>{"ATQ0V1", "ANSWER"}));
  EXPECT_EQ(line.modem().dialed(), "9,5551212;");
  EXPECT_EQ(line.modem().dial_method(), 'T');
  EXPECT_EQ(line.modem().escapes(), 1);
  EXPECT_EQ(line.modem().hangups(), 1);
  EXPECT_FALSE(line.modem().on_line());
}

TEST(ModemTest, BackOnLineTheServiceGoesOn) {
  Line line{Scenario{}};
  ASSERT_NO_FATAL_FAILURE(line.Connect());
  ASSERT_EQ(line.Run({Pause(1000), "+++", Pause(1000)}), kOk);
  EXPECT_EQ(line.Command("ATO"), "ATO\r\r\nCONNECT 2400\r\n");
  // The escape's "+++" and this CR reach the far end as a line of stray text; the next CR is
  // the access code.
  EXPECT_EQ(line.Send("\r"), "");
  EXPECT_EQ(line.Send("\r"), "\r\nAccess code accepted.\r\n\r\nTerminal width in columns [80]: ");
  EXPECT_TRUE(line.checks().failures().empty());
}

TEST(ModemTest, HangingUpEndsTheCall) {
  Line line{Scenario{}};
  ASSERT_NO_FATAL_FAILURE(line.Connect());
  ASSERT_EQ(line.Run({Pause(1000), "+++", Pause(1000)}), kOk);
  EXPECT_EQ(line.Command("ATH"), "ATH\r\r\nNO CARRIER\r\n");
  // The far end has forgotten the call: dialling again starts it from the top.
  EXPECT_EQ(line.Command("ATE0DT5551212", 300), "ATE0DT5551212\r\r\nCONNECT 2400\r\n");
  EXPECT_EQ(line.Wait(200), "\x05");
}

TEST(ModemTest, ClosingTheDeviceDropsTheLine) {
  Line line{Scenario{}};
  ASSERT_NO_FATAL_FAILURE(line.Connect());
  line.Close();
  line.Open();
  EXPECT_EQ(line.Wait(10000), "");
  EXPECT_EQ(line.Command("AT"), "AT\r" + kOk);
  EXPECT_EQ(line.State(), "command");
}

TEST(ModemTest, TheFarEndDroppingTheLineGivesNoCarrier) {
  Line line{Scenario{}};
  ASSERT_NO_FATAL_FAILURE(line.Connect());
  std::string out;
  for (const char* answer : {"", "", "", "1", "NABCDEF", "E", "5", "ABC", "1200", "FT SA", "N"}) {
    out = line.Send(std::string(answer) + "\r");
  }
  EXPECT_EQ(out, "\r\nLogged off DUATS.  Thank you for calling.\r\n");
  EXPECT_EQ(line.Wait(199), "");
  EXPECT_EQ(line.Wait(1), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line.Command("AT"), "AT\r" + kOk);
  EXPECT_EQ(line.State(), "command");
  EXPECT_TRUE(line.checks().failures().empty());
}

TEST(ModemTest, FaultyModems) {
  {
    SCOPED_TRACE("mute");
    Scenario scenario;
    scenario.modem_fault = ModemFault::kMute;
    Line line(scenario);
    EXPECT_EQ(line.Command("AT", 5000), "");
    line.Close();
    line.Open();
    EXPECT_EQ(line.Command("AT", 5000), "");
  }
  {
    SCOPED_TRACE("until-reopen");
    Scenario scenario;
    scenario.modem_fault = ModemFault::kUntilReopen;
    Line line(scenario);
    EXPECT_EQ(line.Command("AT", 5000), "");
    line.Close();
    line.Open();
    EXPECT_EQ(line.Command("AT"), "AT\r" + kOk);
  }
  {
    SCOPED_TRACE("stuck-online");
    Scenario scenario;
    scenario.modem_fault = ModemFault::kStuckOnline;
    Line line(scenario);
    EXPECT_EQ(line.Command("AT", 5000), "");
    EXPECT_EQ(line.Run({"+++", Pause(1000)}), kOk);
    EXPECT_EQ(line.Command("ATH"), "ATH\r\r\nNO CARRIER\r\n");
    EXPECT_EQ(line.Command("AT"), "AT\r" + kOk);
  }
  for (const int escapes : {1, 3}) {
    SCOPED_TRACE("answer-after-escapes " + std::to_string(escapes));
    Scenario scenario;
    scenario.answer_after_escapes = escapes;
    Line line(scenario);
    EXPECT_EQ(line.Command("AT", 5000), "");
    EXPECT_EQ(line.Run({"++", Pause(1000)}), "");  // no escape: two signs
    for (int n = 1; n < escapes; ++n) EXPECT_EQ(line.Run({"+++", Pause(2000)}), "") << n;
    EXPECT_EQ(line.Run({"+++", Pause(999)}), "");
    EXPECT_EQ(line.Wait(1), kOk);  // the awaited escape, after its guard time
    EXPECT_EQ(line.modem().escapes(), escapes);
    EXPECT_EQ(line.Command("AT"), "AT\r" + kOk);
  }
  {
    SCOPED_TRACE("lose-echo");
    Scenario scenario;
    scenario.lose_echo_of_byte = 4;  // the second line's "T"
    Line line(scenario);
    EXPECT_EQ(line.Command("AT"), "AT\r" + kOk);
    EXPECT_EQ(line.Command("ATE1"), "AE1\r" + kOk);
    EXPECT_EQ(line.Command("AT"), "AT\r" + kOk);
  }
}

TEST(ModemTest, TheLineSpeedPacesTheFarEndsOutput) {
  // 2400 bit/s: 240 characters a second, 10 bits each, after a burst of at most 50 ms' worth.
  Scenario scenario;
  scenario.line_speed = 2400;
  Line paced(scenario);
  Line unpaced{Scenario{}};
  ASSERT_NO_FATAL_FAILURE(paced.Connect());
  ASSERT_NO_FATAL_FAILURE(unpaced.Connect());
  const std::string all = unpaced.Send("\r");
  std::string got = paced.Send("\r");
  for (int ms = 100; ms <= 1000 && got.size() < all.size(); ms += 100) {
    got += paced.Wait(100);
    SCOPED_TRACE(ms);
    EXPECT_LE(got.size(), static_cast<std::size_t>(ms * 240 / 1000 + 12));
    EXPECT_GE(got.size() + 1, std::min(all.size(), static_cast<std::size_t>(ms * 240 / 1000)));
  }
  got += paced.Wait(5000);
  EXPECT_EQ(got, all);
}

}  // namespace
}  // namespace nimbath::sim
