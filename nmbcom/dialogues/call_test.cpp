/*
 * Runs OpenCall and PromptStep against a recorded window, a fake serial port, a simulated modem
 * and a scripted service. A test first sets the configuration, the modem's behaviour and the far
 * end's script, then runs the code through CallFixture::Run, whose result is either kReturned or
 * the status the call ended the program with. Afterwards it compares the window's transcript and
 * the bytes written to the device with texts built by the helpers at the top. The PromptStep tests
 * need an open call, so their fixture goes through OpenCall first and notes where the window, the
 * bytes and the clock stand when the step begins.
 */
#include "nmbcom/dialogues/call.h"

// The fakes before the driver's header (see call_fixture.h).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "nmbcom/records/program_end.h"
#include "nmbcom/terminal/terminal.h"
#include "tests/support/call_fixture.h"

namespace nimbath::testing {
namespace {

using sim::DialOutcome;
using std::chrono_literals::operator""s;

// The window calls that ready the display before the dialling lines. kClear is the same sequence
// without the label and the colour, for emptying the box later in the call.
constexpr char kPrepare[] = "select 0,0\ninsert \nsettext \nlabel off\ncolour 1\n";
constexpr char kClear[] = "select 0,0\ninsert \nsettext \n";
const std::string kDialLine = std::string("ATDT") + kStandardNumber + "\r";
// Built from kDialLine, so it must stay below it: both are initialised at run time, in the order
// in which they stand here.
const std::string kUpToDial = "ATQ0V1\rATE1\r" + kDialLine;
// HangUpModem when the modem is in command state: the attention command is answered at once.
constexpr char kOfflineHangUp[] = "ATQ0V1\rATH\r";

// The text of the box after these lines were shown in an empty one. The last line gets its CR LF
// too, so {"a", "b"} gives "a\r\nb\r\n".
std::string Joined(const std::vector<std::string>& texts) {
  std::string log;
  for (const std::string& text : texts) log += text + "\r\n";
  return log;
}

// A received line as the dialogue shows it: the characters, a NUL and spaces up to 74, or the
// first 74 characters of a longer line.
std::string Received(const std::string& text) {
  // A line of exactly the display length also takes this branch and gets no NUL, because the
  // characters fill the whole width.
  if (text.size() >= kReceivedLineLength) return text.substr(0, kReceivedLineLength);
  // The NUL is added as a character; a "\0" literal would count as an empty string and add
  // nothing. "A" becomes A, the NUL and 72 spaces, while 73 characters and the NUL fill the 74
  // exactly.
  std::string line = text + '\0';
  line.resize(kReceivedLineLength, ' ');
  return line;
}

// The lines shown from an empty box up to the dial. A null pace_seconds stands for a call without
// FullDisplay, which leaves out the two lines about the display and the pace.
std::vector<std::string> DiallingLines(DialogueKind kind, const std::string& number,
                                       const char* pace_seconds) {
  std::vector<std::string> lines = {"",
                                    kind == DialogueKind::kWeather
                                        ? "Calling DUATS to request terminal weather reports..."
                                        : "Calling DUATS to request radar packet...",
                                    "",
                                    "",
                                    "INITIALIZING MODEM",
                                    "DIALING " + number,
                                    ""};
  if (pace_seconds != nullptr) {
    lines.push_back("FULL DISPLAY ON");
    lines.push_back(std::string("Modem PACE Rate = ") + pace_seconds);
  }
  lines.push_back("Please be patient...");
  return lines;
}

// The two kinds differ by more than the greeting: weather has a blank line between the two texts,
// radar has none.
std::vector<std::string> LogOnLines(DialogueKind kind) {
  if (kind == DialogueKind::kWeather) {
    return {"SUCCESSFULLY CONNECTED", "", "LOGGING ON - Please wait..."};
  }
  return {"SUCCESSFULLY CONNECTED", "LOGGING ON - Please wait..."};
}

// The window calls of the opening up to the dial (pace_seconds only with FullDisplay).
std::string DiallingTranscript(DialogueKind kind, const char* pace_seconds = nullptr,
                               const std::string& number = kStandardNumber) {
  // The log passed to ShowTranscript is empty because kPrepare has just cleared the box.
  return std::string("show\n") + kPrepare +
         ShowTranscript("", DiallingLines(kind, number, pace_seconds));
}

// ... and up to the log-on step, before its first read.
std::string OpeningTranscript(DialogueKind kind, const char* pace_seconds = nullptr) {
  // The box is cleared once more before the log-on lines, so their log starts from empty again and
  // the dialling lines are gone from the box by the end of the opening. The label comes back on
  // last.
  return DiallingTranscript(kind, pace_seconds) + kClear + ShowTranscript("", LogOnLines(kind)) +
         "label on\n";
}

// Both parts are escaped, since the messages hold CRs while the transcript is compared as text
// with one entry to a line.
std::string BoxEntry(const std::string& title, const std::string& message) {
  return "box " + EscapeBytes(title) + "|" + EscapeBytes(message) + "\n";
}

// ---- OpenCall ----

class OpenCallTest : public ::testing::Test {
 protected:
  // Gives kReturned or the exit status. returned_ is assigned only if OpenCall comes back, so
  // after a call that ended the program it still holds its earlier value.
  int RunOpening(DialogueKind kind = DialogueKind::kWeather) {
    return call_.Run([&] { returned_ = OpenCall(call_.context, kind); });
  }

  CallFixture call_;
  bool returned_ = false;
};

TEST_F(OpenCallTest, AnEmptyTelephoneNumberOnlyShowsTheWindow) {
  call_.settings.config.telephone_number = "";
  // Set to true beforehand, so that the false expected below must come from OpenCall and not from
  // the member's initial value.
  returned_ = true;
  EXPECT_EQ(RunOpening(), CallFixture::kReturned);
  EXPECT_FALSE(returned_);
  EXPECT_EQ(call_.window.TranscriptText(), "show\n");
  EXPECT_EQ(call_.opener.opens(1), 0);
  EXPECT_EQ(call_.device().written(), "");
}

class OpenCallKindTest : public OpenCallTest, public ::testing::WithParamInterface<DialogueKind> {};

}  // namespace
}  // namespace nimbath::testing

namespace nimbath {
// googletest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// DialogueKind. That is why the unnamed namespace is closed above and opened again below.
void PrintTo(DialogueKind kind, std::ostream* os) {
  *os << (kind == DialogueKind::kWeather ? "weather" : "radar");
}
}  // namespace nimbath

namespace nimbath::testing {
namespace {

TEST_P(OpenCallKindTest, ShowsItsStatusLinesDialsAndLogsOn) {
  AddOpening(call_.script());
  EXPECT_EQ(RunOpening(GetParam()), CallFixture::kReturned);
  EXPECT_TRUE(returned_);
  EXPECT_EQ(call_.window.TranscriptText(), OpeningTranscript(GetParam()));
  // The box holds the log-on lines alone, which shows that the dialling lines were cleared away
  // once the connection stood.
  EXPECT_EQ(call_.window.Box().text(), Joined(LogOnLines(GetParam())));
  EXPECT_TRUE(call_.window.label_visible());
  EXPECT_EQ(call_.device().written(), OpeningBytes());
  EXPECT_TRUE(ScriptFinished(call_.far_end().transcript()));
  EXPECT_EQ(call_.device().bps(), 2400);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenCallKindTest,
                         ::testing::Values(DialogueKind::kWeather, DialogueKind::kRadar),
                         [](const ::testing::TestParamInfo<DialogueKind>& p) {
                           return p.param == DialogueKind::kWeather ? "Weather" : "Radar";
                         });

struct PaceCase {
  std::int16_t ticks;
  const char* seconds;
};
void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.ticks << " ticks"; }

class OpenCallPaceTest : public OpenCallTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(OpenCallPaceTest, FullDisplayShowsThePaceRateInWholeSeconds) {
  // The pace lines appear only with FullDisplay, so the switch has to be on for the rate to be
  // seen.
  call_.settings.full_display = true;
  call_.settings.config.pace_ticks = GetParam().ticks;
  AddOpening(call_.script());
  EXPECT_EQ(RunOpening(), CallFixture::kReturned);
  // With FullDisplay the log-on step shows the prompt's line as well.
  EXPECT_EQ(call_.window.TranscriptText(),
            OpeningTranscript(DialogueKind::kWeather, GetParam().seconds) +
                ShowTranscript(Joined(LogOnLines(DialogueKind::kWeather)),
                               {Received(kAccessCodePrompt)}));
}

// The values fit 18 ticks to the second with the remainder dropped: 36 / 18 gives 2, 35 / 18 gives
// 1.94 and so 1, and 180 / 18 gives 10. The case of 35 is the one that would catch rounding.
INSTANTIATE_TEST_SUITE_P(Ticks, OpenCallPaceTest,
                         ::testing::Values(PaceCase{36, "2"}, PaceCase{35, "1"},
                                           PaceCase{180, "10"}),
                         [](const ::testing::TestParamInfo<PaceCase>& p) {
                           return "Ticks" + std::to_string(p.param.ticks);
                         });

// A port configuration that cannot be set up, and the message boxes it leads to. The dial is not
// reached in these cases.
struct SetUpFailureCase {
  const char* name;
  int port;  // port number and text
  std::uint16_t irq;
  // Held apart from speed_text because the box prints the text: code 5 with the text "2400" is
  // reported as BAUD = 2400.
  std::int32_t speed_code;
  const char* speed_text;
  int open_error;  // FakeOpener::FailOpen, 0 for none
  bool opened;     // the device was opened (and must be closed again)
  // In the order shown. When the device was not opened, a second box follows because releasing the
  // port fails as well; when it was opened, the release succeeds and one box is enough.
  std::vector<RecordingWindow::BoxShown> boxes;
};
void PrintTo(const SetUpFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenCallSetUpTest : public OpenCallTest,
                          public ::testing::WithParamInterface<SetUpFailureCase> {};

TEST_P(OpenCallSetUpTest, ShowsThePortSetUpBoxReleasesThePortAndEnds) {
  const SetUpFailureCase& c = GetParam();
  SessionConfig& config = call_.settings.config;
  config.port_number = static_cast<std::int16_t>(c.port);
  // The number and its text are separate fields of the configuration and are kept in step here, as
  // the box names the port too.
  config.port_text = std::to_string(c.port);
  config.irq = c.irq;
  config.speed_code = c.speed_code;
  config.speed_text = c.speed_text;
  // The message given here comes back after the run as a waiting note, with "nimbath: " before it
  // and a newline after it.
  if (c.open_error != 0) call_.opener.FailOpen(1, c.open_error, "/dev/ttyS0: No such file");

  EXPECT_EQ(RunOpening(), kExitFailed);
  std::string expected = "show\n";
  // Nothing but the boxes may follow "show": no dialling lines, and none of the closing lines that
  // a hang-up would bring.
  for (const auto& box : c.boxes) expected += BoxEntry(box.title, box.message);
  EXPECT_EQ(call_.window.TranscriptText(), expected);
  EXPECT_EQ(call_.window.boxes(), c.boxes);
  // Port 1 is looked at whatever port the case configures, so the case with port 5 also checks
  // that port 1 was left alone.
  EXPECT_EQ(call_.opener.Device(1).written(), "");  // nothing dialled, no hang-up
  EXPECT_EQ(call_.opener.opens(1), c.opened ? 1 : 0);
  if (c.opened) {
    EXPECT_FALSE(call_.opener.Device(1).is_open());
    // A second release is refused with kNotInState, which proves that the first one was done
    // during the run and not merely that the device was closed.
    EXPECT_EQ(call_.driver.UnInitializePort(1), comm::kNotInState);  // released already
  }
  if (c.open_error != 0) {
    EXPECT_EQ(call_.notes.waiting(),
              std::vector<std::string>{"nimbath: /dev/ttyS0: No such file\n"});
  }
}

// The error number is printed after a place for its sign: 40 gives "#  40" with two blanks, and -3
// gives "# -3", the minus taking the second blank. Port 5 has no address, so ADDR stays empty and
// both boxes report 44; its open_error is 0 because no open is attempted. The last case gets past
// the opening and fails on the speed 2401, so it alone has a device to close.
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenCallSetUpTest,
    ::testing::Values(
        SetUpFailureCase{"InitializePortFails",
                         1,
                         4,
                         5,
                         "2400",
                         comm::kCannotOpen,
                         false,
                         {{"Initialize Port Error",
                           "NMB-COMM Error #  40\rPORT = 1\rBAUD = 2400\rADDR = 3F8\rIRQ  = 4\r"
                           "PACE = 36\r"},
                          {"NMB ERROR REPORT", "UnInitialize Port ERROR # 2"}}},
        SetUpFailureCase{"NegativeResultHasItsSignInPlaceOfTheBlank",
                         1,
                         4,
                         5,
                         "2400",
                         -3,
                         false,
                         {{"Initialize Port Error",
                           "NMB-COMM Error # -3\rPORT = 1\rBAUD = 2400\rADDR = 3F8\rIRQ  = 4\r"
                           "PACE = 36\r"},
                          {"NMB ERROR REPORT", "UnInitialize Port ERROR # 2"}}},
        SetUpFailureCase{"PortOutsideTheTableHasNoAddress",
                         5,
                         0,
                         5,
                         "2400",
                         0,
                         false,
                         {{"Initialize Port Error",
                           "NMB-COMM Error #  44\rPORT = 5\rBAUD = 2400\rADDR = \rIRQ  = 0\r"
                           "PACE = 36\r"},
                          {"NMB ERROR REPORT", "UnInitialize Port ERROR # 44"}}},
        SetUpFailureCase{"SetPortCharacteristicsFailsOnABadSpeed",
                         1,
                         4,
                         2401,
                         "2401",
                         0,
                         true,
                         {{"Set Port Characteristics Error",
                           "NMB-COMM Error #  43\rPORT = 1\rBAUD = 2401\rADDR = 3F8\rIRQ  = 4\r"
                           "PACE = 36\r"}}}),
    [](const ::testing::TestParamInfo<SetUpFailureCase>& p) { return p.param.name; });

// A telephone number that is refused before a dial command goes out. The two cases are stopped at
// different points, as written_by_dial shows.
struct DialFailureCase {
  const char* name;
  std::string number;
  std::string written_by_dial;  // what DialNumber wrote before it gave up
};
void PrintTo(const DialFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenCallDialTest : public OpenCallTest,
                         public ::testing::WithParamInterface<DialFailureCase> {};

TEST_P(OpenCallDialTest, ReportsTheNumberAndHangsUp) {
  const DialFailureCase& c = GetParam();
  call_.settings.config.telephone_number = c.number;
  EXPECT_EQ(RunOpening(), kExitFailed);
  // The refused number is shown in full twice, in the DIALING line and in the box, before the
  // closing begins.
  EXPECT_EQ(
      call_.window.TranscriptText(),
      DiallingTranscript(DialogueKind::kWeather, nullptr, c.number) +
          BoxEntry("DIALING ERROR - HANGING UP", "Error dialing telephone number " + c.number) +
          CloseCallTranscript());
  // The modem has not left command state, so the hang-up goes without the escape characters. For
  // the number with a control character these are the only bytes of the whole call.
  EXPECT_EQ(call_.device().written(), c.written_by_dial + kOfflineHangUp);
  EXPECT_EQ(call_.modem().dial_method(), 0);  // nothing was dialled
  EXPECT_FALSE(call_.device().is_open());
}

// The 45 digits are refused when the dial line is to be sent, after the two set-up commands have
// gone out. The number holding a CR is refused before them, hence its empty text.
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenCallDialTest,
    ::testing::Values(
        DialFailureCase{"NumberTooLongForTheCommandLine", std::string(45, '5'), "ATQ0V1\rATE1\r"},
        // A control character could end the dial command and start another: refused unsent.
        DialFailureCase{"ControlCharacterInTheNumber", "555\rATH1234", ""}),
    [](const ::testing::TestParamInfo<DialFailureCase>& p) { return p.param.name; });

// How the modem answers the dial, and the hang-up that this answer calls for. The window shows the
// same message in each case.
struct ConnectFailureCase {
  const char* name;
  DialOutcome result;
  std::string hang_up;  // the bytes of the hang-up that follows
};
void PrintTo(const ConnectFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenCallConnectTest : public OpenCallTest,
                            public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(OpenCallConnectTest, ReportsTheFailedConnectionAndStillHangsUp) {
  call_.scenario.dial = GetParam().result;
  EXPECT_EQ(RunOpening(), kExitFailed);
  EXPECT_EQ(
      call_.window.TranscriptText(),
      DiallingTranscript(DialogueKind::kWeather) +
          BoxEntry("CONNECT ERROR - HANGING UP",
                   "BUSY or other error connecting with DUATS.\rTry again in a few minutes.") +
          CloseCallTranscript());
  EXPECT_EQ(call_.device().written(), kUpToDial + GetParam().hang_up);
  // The bytes alone would not show that the hang-up was understood: the modem itself must have
  // taken ATH as its last command.
  EXPECT_EQ(call_.modem().commands().back(), "ATH");
  EXPECT_FALSE(call_.device().is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Results, OpenCallConnectTest,
    ::testing::Values(ConnectFailureCase{"Busy", DialOutcome::kBusy, kOfflineHangUp},
                      ConnectFailureCase{"NoCarrier", DialOutcome::kNoCarrier, kOfflineHangUp},
                      // Still dialling: the first byte aborts the dial instead of being taken
                      // as a command, so the attention sequence needs its last try.
                      ConnectFailureCase{"NoAnswerAtAll", DialOutcome::kSilent,
                                         "ATQ0V1\r+++++++++ATQ0V1\rATH\r"}),
    [](const ::testing::TestParamInfo<ConnectFailureCase>& p) { return p.param.name; });

// The call limit counts from the opening of the port: a dial whose set-up commands (or the wait
// for CONNECT after them) run past it is ended at the limit, not after the connection. A command
// line already begun still goes out whole, so that the modem is left with no half of one.
struct SetUpLimitCase {
  const char* name;
  // Chosen against a limit of one minute. Eight commands need about 80 s, so the limit falls among
  // them; four need about 40 s, which leaves room for the dial line and puts the limit into the 20
  // s wait for CONNECT.
  int set_up_commands;             // each of 37 characters, about 10 s with its pause
  Clock::Duration dial_delay;      // from the dial line to CONNECT
  bool dialled;                    // the limit came after the dial line went out
  Clock::Duration hang_up_within;  // of the limit
  std::string hang_up;             // what CloseCall sends
};
void PrintTo(const SetUpLimitCase& c, std::ostream* os) { *os << c.name; }

// The driver sends the case's set-up commands, each of 37 characters.
class OpenCallSetUpLimitTest : public ::testing::TestWithParam<SetUpLimitCase> {
 protected:
  // Static, because it is called while call_ is still being constructed.
  static comm::SerialSettings SetUpCommands(int count) {
    comm::SerialSettings serial;
    // AT and seven settings of five characters make the 37 characters; with its CR a command is 38
    // bytes on the line. Changing the text changes the timing that the cases below rely on.
    serial.set_up_commands.assign(static_cast<std::size_t>(count),
                                  "ATS7=60S7=60S7=60S7=60S7=60S7=60S7=60");
    return serial;
  }
  int RunOpening() {
    return call_.Run([&] { OpenCall(call_.context, DialogueKind::kWeather); });
  }

  CallFixture call_{SetUpCommands(GetParam().set_up_commands)};
};

TEST_P(OpenCallSetUpLimitTest, TheLimitEndsTheDialWhereverItIs) {
  const SetUpLimitCase& c = GetParam();
  // The modem's scenario takes its delay as a plain count of milliseconds, while the cases state
  // it as a duration.
  call_.scenario.dial_delay_ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(c.dial_delay).count());
  AddOpening(call_.script());
  call_.settings.call_limit = std::chrono::minutes(1);
  // Taken just before the run. The exact comparison below holds only as long as no time passes on
  // the fixture's clock between here and the opening of the port.
  const Clock::TimePoint opened = call_.clock.Monotonic();
  EXPECT_EQ(RunOpening(), kExitFailed);
  // Read after the run, because the deadline is set during it, counted from the opening of the
  // port.
  const Clock::TimePoint limit = call_.context.deadline;
  EXPECT_EQ(limit, opened + std::chrono::minutes(1));
  // The limit's message is added below the dialling lines, which are still in the box: the box is
  // cleared only for the log-on, and this call does not get that far.
  EXPECT_EQ(
      call_.window.TranscriptText(),
      DiallingTranscript(DialogueKind::kWeather) +
          ShowTranscript(Joined(DiallingLines(DialogueKind::kWeather, kStandardNumber, nullptr)),
                         {"CALL TIME LIMIT REACHED"}) +
          CloseCallTranscript());
  EXPECT_EQ(call_.notes.waiting(),
            std::vector<std::string>{"nimbath: the call lasted 1 minute, its limit (--call-limit, "
                                     "NIMBATH_CALL_LIMIT); hung up\n"});
  // Every byte with its time; no command line but the hang-up's begins after the limit.
  std::string sent;
  std::vector<Clock::TimePoint> times;
  for (const auto& write : call_.device().writes()) {
    sent += write.bytes;
    // One time for each byte, so that times[i] belongs to sent[i] however the driver divides its
    // writes.
    times.insert(times.end(), write.bytes.size(), write.time);
  }
  // Must end the test here if it fails: the subtraction below is unsigned and would wrap round to
  // a huge index.
  ASSERT_GE(sent.size(), c.hang_up.size());
  const std::size_t hang_up = sent.size() - c.hang_up.size();
  EXPECT_EQ(sent.substr(hang_up), c.hang_up);
  for (std::size_t i = 0; i < hang_up; ++i) {
    // Only the first byte of a command line is held to the limit, that is the very first byte or
    // one that follows a CR. The rest of a line already begun may go out later.
    if (i == 0 || sent[i - 1] == '\r') {
      EXPECT_LT(times[i], limit) << sent.substr(i, 12);
    }
  }
  EXPECT_GE(times[hang_up], limit);
  // The bound is the longest wait the case allows. A command begun just before the limit needs 38
  // x 4 = 152 ticks to finish; a wait for CONNECT can be broken off within a single tick.
  EXPECT_LT(times[hang_up] - limit, c.hang_up_within);
  EXPECT_EQ(sent.find("ATDT") != std::string::npos, c.dialled);
  EXPECT_FALSE(call_.device().is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenCallSetUpLimitTest,
    ::testing::Values(
        // The command under way ends (38 characters at 4 ticks), its answer comes at once, and
        // the next one is not sent.
        SetUpLimitCase{"InTheSetUpCommands", 8, 3s, false, Ticks(152), kOfflineHangUp},
        // Still dialling: the first byte aborts the dial (see NoAnswerAtAll).
        SetUpLimitCase{"WaitingForConnect", 4, 20s, true, Ticks(1),
                       "ATQ0V1\r+++++++++ATQ0V1\rATH\r"}),
    [](const ::testing::TestParamInfo<SetUpLimitCase>& p) { return p.param.name; });

// A configured dial method and the letter expected after ATD. The comparison is exact: an empty
// text, "pulse" in lower case and "PULSE " with a blank all dial by tone.
struct DialMethodCase {
  const char* name;
  const char* method;
  char dialled;
};
void PrintTo(const DialMethodCase& c, std::ostream* os) { *os << c.name; }

class OpenCallDialMethodTest : public OpenCallTest,
                               public ::testing::WithParamInterface<DialMethodCase> {};

TEST_P(OpenCallDialMethodTest, PulseOnlyForExactlyPulse) {
  call_.settings.config.dial_method = GetParam().method;
  AddOpening(call_.script());
  EXPECT_EQ(RunOpening(), CallFixture::kReturned);
  // Checked in the modem as well as in the bytes, so the letter was not only sent but also taken
  // as the method of the dial.
  EXPECT_EQ(call_.modem().dial_method(), GetParam().dialled);
  EXPECT_EQ(call_.device().written(),
            OpeningBytes(std::string("ATD") + GetParam().dialled + kStandardNumber));
}

INSTANTIATE_TEST_SUITE_P(Methods, OpenCallDialMethodTest,
                         ::testing::Values(DialMethodCase{"Pulse", "PULSE", 'P'},
                                           DialMethodCase{"Tone", "TONE", 'T'},
                                           DialMethodCase{"Empty", "", 'T'},
                                           DialMethodCase{"LowerCasePulse", "pulse", 'T'},
                                           DialMethodCase{"PulseWithABlank", "PULSE ", 'T'}),
                         [](const ::testing::TestParamInfo<DialMethodCase>& p) {
                           return p.param.name;
                         });

TEST_F(OpenCallTest, BytesBeforeTheEnqAreDiscardedUnshownAndTheCrFollowsAtOnce) {
  // The text ahead of the ENQ includes other control characters, so neither printable text nor a
  // stray control byte may be mistaken for it. FullDisplay is on to show that even then these
  // bytes do not reach the window.
  call_.settings.full_display = true;
  // Within one wait time (36 ticks), so the ENQ is still awaited.
  call_.script().Send("WELCOME TO DUATS\r\n\x06\x01 ready?\r\n").Pause(1s);
  AddOpening(call_.script());
  EXPECT_EQ(RunOpening(), CallFixture::kReturned);
  EXPECT_EQ(call_.window.TranscriptText(),
            OpeningTranscript(DialogueKind::kWeather, "2") +
                ShowTranscript(Joined(LogOnLines(DialogueKind::kWeather)),
                               {Received(kAccessCodePrompt)}));
  EXPECT_EQ(call_.device().written(), OpeningBytes());

  // The CR for the ENQ goes out when the ENQ arrives: the modem's dial delay plus the 1 s.
  std::string so_far;
  Clock::TimePoint dialled{};
  Clock::TimePoint answered{};
  for (const auto& write : call_.device().writes()) {
    // This test stands before the append on purpose: it is true for the write that follows the
    // complete dial line, which is the answer to the ENQ. After the append it would pick out the
    // dial line's own last write, and the difference below would be zero.
    if (so_far == kUpToDial) answered = write.time;
    so_far += write.bytes;
    if (so_far == kUpToDial) dialled = write.time;
  }
  EXPECT_EQ(answered - dialled, std::chrono::milliseconds(StandardScenario().dial_delay_ms) + 1s);
}

// The service talks but does not send an ENQ. The transcript goes from the dialling lines straight
// to the closing, so "SUCCESSFULLY CONNECTED" depends on the ENQ and not on the modem's CONNECT.
TEST_F(OpenCallTest, SilenceBeforeTheEnqHangsUpWithoutAMessage) {
  call_.script().Send("WELCOME TO DUATS\r\n");
  EXPECT_EQ(RunOpening(), kExitFailed);
  EXPECT_EQ(call_.window.TranscriptText(),
            DiallingTranscript(DialogueKind::kWeather) + CloseCallTranscript());
  EXPECT_TRUE(call_.window.boxes().empty());
  // The line is up this time, so the full hang-up of HangUpBytes is expected and not the short one
  // for a modem in command state.
  EXPECT_EQ(call_.device().written(), kUpToDial + HangUpBytes());
  EXPECT_FALSE(call_.device().is_open());
}

class OpenCallEscTest : public OpenCallTest, public ::testing::WithParamInterface<int> {};

// A key pressed before the log-on (while dialling, say) waits for the first yield, which comes
// in the log-on step: nothing before it yields.
TEST_P(OpenCallEscTest, EscAtAYieldOfTheLogOnStepClosesTheCall) {
  const int n = GetParam();
  // The empty Expect takes the bare CR that answers the ENQ. The hour's pause keeps the access
  // code prompt away, so the step goes on reading and yielding until the key comes.
  call_.script().Send(kEnqText).Expect("").Pause(3600s);
  call_.window.KeysAtYield(n, {ui::kKeyEscape});
  EXPECT_EQ(RunOpening(), kExitAborted);
  // The key is handled at the yield that brings it: with n = 5 there are five yields, then "key
  // 27", then the closing, with no further read between them.
  std::string yields;
  for (int i = 0; i < n; ++i) yields += "yield\n";
  EXPECT_EQ(call_.window.TranscriptText(), OpeningTranscript(DialogueKind::kWeather) + yields +
                                               "key 27\n" + CloseCallTranscript());
  EXPECT_EQ(call_.window.Box().text(), ClosingLog());
  EXPECT_EQ(call_.window.label_caption(), "Hanging up - Restoring COMM Port");
  EXPECT_TRUE(call_.window.label_visible());
  EXPECT_EQ(call_.device().written(), kUpToDial + "\r" + HangUpBytes());
  EXPECT_EQ(call_.modem().state(), sim::Modem::State::kCommand);
  EXPECT_FALSE(call_.device().is_open());
}

INSTANTIATE_TEST_SUITE_P(Yields, OpenCallEscTest, ::testing::Values(1, 5));

// Keys typed while a prompt is awaited go into the box and not to the service. The 5 s pause makes
// the step yield at least once, so that the keys are delivered before the prompt arrives.
TEST_F(OpenCallTest, OtherKeysDuringAPromptStepOnlyEditTheBox) {
  call_.script()
      .Send(kEnqText)
      .Expect("")
      .Pause(5s)
      .Send(std::string(kAccessCodePrompt) + "\r\n")
      .Expect("");
  call_.window.KeysAtYield(1, {'1', ui::kKeyEnter, 'x'});
  EXPECT_EQ(RunOpening(), CallFixture::kReturned);
  EXPECT_EQ(call_.device().written(), OpeningBytes());
  EXPECT_TRUE(ScriptFinished(call_.far_end().transcript()));
  EXPECT_TRUE(StrayLines(call_.far_end().transcript()).empty());
  EXPECT_TRUE(call_.far_end().checks().failures().empty());
  // Enter appears in the box as CR LF, so the three keys leave "1\r\nx" after the log-on lines.
  EXPECT_EQ(call_.window.Box().text(), Joined(LogOnLines(DialogueKind::kWeather)) + "1\r\nx");
}

TEST_F(OpenCallTest, UnloadDuringAPromptStepReleasesThePortWithoutHangingUp) {
  call_.script().Send(kEnqText).Expect("").Pause(3600s);
  call_.window.UnloadAtYield(2);
  EXPECT_EQ(RunOpening(), kExitAborted);
  EXPECT_EQ(call_.window.TranscriptText(),
            OpeningTranscript(DialogueKind::kWeather) + "yield\nyield\nunload\n");
  // After the CR for the ENQ nothing more is written: no escape and no ATH. The port is closed
  // with DTR low, and the window gets no closing lines because it is gone.
  EXPECT_EQ(call_.device().written(), kUpToDial + "\r");
  EXPECT_FALSE(call_.device().is_open());
  EXPECT_FALSE(call_.device().dtr());
}

// ---- PromptStep ----

// The window calls a step makes, built one read at a time.
class StepTranscript {
 public:
  // Starts from the text already in the box, since a later line is shown together with what stands
  // above it.
  explicit StepTranscript(std::string log) : log_(std::move(log)) {}
  StepTranscript& Show(const std::string& text) {
    // ShowTranscript needs the log as it was before this line, so the log grows only afterwards.
    // Swapping the two statements would count the line twice.
    text_ += ShowTranscript(log_, {text});
    log_ += text + "\r\n";
    return *this;
  }
  StepTranscript& Yield() {
    text_ += "yield\n";
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string log_;
  std::string text_;
};

class PromptStepTest : public ::testing::Test {
 protected:
  // The service's lines for the step follow the opening.
  PromptStepTest() { AddOpening(call_.script()); }

  // Opens the call (radar: no blank line), then runs the step; the exit status or kReturned.
  int RunStep(std::string_view prompt, PromptAnswer answer = PromptAnswer::Text("1"),
              const PromptStepOptions& options = {}) {
    // The marks are taken between the opening and the step, so the accessors below can cut the
    // opening away. If the step ends the program, answer_ keeps its default value.
    return call_.Run([&] {
      OpenCall(call_.context, DialogueKind::kRadar);
      mark_ = call_.window.transcript().size();
      log_before_ = call_.window.Box().text();
      written_before_ = call_.device().written().size();
      yields_before_ = call_.window.yields();
      started_ = call_.clock.Monotonic();
      answer_ = PromptStep(call_.context, prompt, std::move(answer), options);
    });
  }
  std::string TranscriptOfStep() const {
    std::string out;
    const auto& entries = call_.window.transcript();
    for (std::size_t i = mark_; i < entries.size(); ++i) out += entries[i] + "\n";
    return out;
  }
  std::string WrittenByStep() { return call_.device().written().substr(written_before_); }
  int YieldsOfStep() const { return call_.window.yields() - yields_before_; }
  // Meaningful only after RunStep, which records the text of the box at the start of the step.
  StepTranscript Expected() const { return StepTranscript(log_before_); }
  // The time of the first write of the step (the answer or the hang-up).
  Clock::Duration FirstWriteAfterStart() {
    // Adds up the sizes of the writes until those made before the step are behind it; the next
    // write is the step's first. Without such a write the result is the longest duration there is,
    // which fails an upper bound.
    std::size_t count = 0;
    for (const auto& write : call_.device().writes()) {
      if (count >= written_before_) return write.time - started_;
      count += write.bytes.size();
    }
    return Clock::Duration::max();
  }

  CallFixture call_;
  std::size_t mark_ = 0;
  std::string log_before_;
  std::size_t written_before_ = 0;
  int yields_before_ = 0;
  Clock::TimePoint started_{};
  PromptAnswer answer_;
};

struct MatchCase {
  const char* name;
  std::string sent;  // what the service sends after the log-on
  const char* prompt;
  // Used to build the expected window calls: a read is shown only with FullDisplay, but it yields
  // in both modes unless it is the last.
  std::vector<std::string> reads;  // what each read brings; the last one holds the prompt
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class PromptMatchTest : public PromptStepTest,
                        public ::testing::WithParamInterface<std::tuple<MatchCase, bool>> {};

TEST_P(PromptMatchTest, FindsThePromptInTheWholeReceiveArea) {
  const auto& [c, full_display] = GetParam();
  call_.settings.full_display = full_display;
  call_.script().Send(c.sent).Expect("1");
  EXPECT_EQ(RunStep(c.prompt), CallFixture::kReturned);

  StepTranscript expected = Expected();
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    if (full_display) expected.Show(Received(c.reads[i]));
    // The read that holds the prompt is answered at once, without a yield. Three reads therefore
    // give two yields.
    if (i + 1 < c.reads.size()) expected.Yield();
  }
  EXPECT_EQ(TranscriptOfStep(), expected.text());
  EXPECT_EQ(WrittenByStep(), "1\r");
  EXPECT_TRUE(ScriptFinished(call_.far_end().transcript()));
}

// Exactly as long as the shown part of a line, so whatever follows it is received but not
// displayed.
const std::string k74 = std::string(74, 'x');

// Each case runs with FullDisplay off and on, twelve tests in all, because the display must not
// change what is matched. For the blank lines a single read is expected, so they cause no yield of
// their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, PromptMatchTest,
    ::testing::Combine(
        ::testing::Values(
            MatchCase{"AnywhereInTheLine",
                      "SELECT ONE: MENU? (1-9)\r\n",
                      "MENU?",
                      {"SELECT ONE: MENU? (1-9)"}},
            // The shown line stops at 74 characters; the search does not.
            MatchCase{"InCharacters75To79", k74 + "MENU?\r\n", "MENU?", {k74 + "MENU?"}},
            // 81 characters arrive as 79 and 2: the prompt is cut in two and not found.
            MatchCase{"SplitAcrossTwoReads",
                      std::string(76, 'x') + "MENU?\r\nMENU?\r\n",
                      "MENU?",
                      {std::string(76, 'x') + "MEN", "U?", "MENU?"}},
            MatchCase{"CaseSensitive",
                      "Menu?\r\nmenu?\r\nMENU?\r\n",
                      "MENU?",
                      {"Menu?", "menu?", "MENU?"}},
            MatchCase{"QuestionMarkMatchesAnyLineHoldingOne",
                      "PLEASE WAIT\r\nREADY FOR INPUT?\r\n",
                      "?",
                      {"PLEASE WAIT", "READY FOR INPUT?"}},
            MatchCase{"EmptyLinesAreSkipped", "\r\n\r\n\r\nMENU?\r\n", "MENU?", {"MENU?"}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<MatchCase, bool>>& p) {
      return std::string(std::get<0>(p.param).name) +
             (std::get<1>(p.param) ? "FullDisplay" : "Quiet");
    });

TEST_F(PromptStepTest, ReadsThatBringNothingShowNothingAndEveryReadYieldsOnce) {
  call_.settings.full_display = true;
  // 36-tick reads: the 5 s of silence are two empty reads, then "B" arrives in the third.
  call_.script().Send("A\r\n").Pause(5s).Send("B\r\nMENU?\r\n").Expect("1");
  EXPECT_EQ(RunStep("MENU?"), CallFixture::kReturned);
  // Five reads and four yields: A, two that bring nothing, B, and the prompt, which ends the step
  // without one.
  EXPECT_EQ(TranscriptOfStep(), Expected()
                                    .Show(Received("A"))
                                    .Yield()
                                    .Yield()
                                    .Yield()
                                    .Show(Received("B"))
                                    .Yield()
                                    .Show(Received("MENU?"))
                                    .text());
}

TEST_F(PromptStepTest, ABareCrOrATextAnswer) {
  call_.script().Send("MENU?\r\n").Expect("");
  EXPECT_EQ(RunStep("MENU?", PromptAnswer::BareCr()), CallFixture::kReturned);
  EXPECT_EQ(WrittenByStep(), "\r");
  EXPECT_TRUE(answer_.bare_cr);
}

TEST_F(PromptStepTest, AnAnswerComputedOnMatchIsSentAndReturned) {
  int computed = 0;
  PromptStepOptions options;
  // Called when the prompt is found and not before: "NOT YET" must not trigger it, as the count of
  // 1 shows. Its result takes the place of the answer passed in, so "unused" is not sent.
  options.answer_on_match = [&] {
    ++computed;
    return PromptAnswer::Text("N4821K");
  };
  call_.script().Send("NOT YET\r\nAIRCRAFT ID?\r\n").Expect("N4821K");
  EXPECT_EQ(RunStep("ID?", PromptAnswer::Text("unused"), options), CallFixture::kReturned);
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(WrittenByStep(), "N4821K\r");
  EXPECT_EQ(answer_.text, "N4821K");
}

// A connection that drops while a prompt is awaited. The gap of 0 s puts the loss directly behind
// a line, where the modem's own message could be taken for part of what the service sent.
struct CarrierLostCase {
  const char* name;
  bool full_display;
  Clock::Duration gap;  // between the last line and the carrier loss
};

void PrintTo(const CarrierLostCase& c, std::ostream* os) { *os << c.name; }

class CarrierLostTest : public PromptStepTest,
                        public ::testing::WithParamInterface<CarrierLostCase> {};

TEST_P(CarrierLostTest, ALostLineEndsTheCallWithoutShowingNoCarrier) {
  const CarrierLostCase& c = GetParam();
  call_.settings.full_display = c.full_display;
  call_.script().Send("WORKING\r\n").Pause(c.gap).Drop();
  EXPECT_EQ(RunStep("MENU?"), kExitFailed);
  // The line that came before the loss is still shown; the modem's "NO CARRIER" never is.
  StepTranscript expected = Expected();
  if (c.full_display) expected.Show(Received("WORKING"));
  // There is one yield, for the read of WORKING; the loss is noticed in the read after it. The
  // message is shown in both display modes, unlike the received line.
  expected.Yield().Show("CARRIER LOST");
  EXPECT_EQ(TranscriptOfStep(), expected.text() + CloseCallTranscript());
  EXPECT_EQ(call_.window.Box().text(), ClosingLog());
  EXPECT_TRUE(call_.window.boxes().empty());
  // The modem is back in command state, so the hang-up needs no escape.
  EXPECT_EQ(WrittenByStep(), kOfflineHangUp);
  EXPECT_FALSE(call_.device().is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarrierLostTest,
    ::testing::Values(CarrierLostCase{"Quiet", false, 1s}, CarrierLostCase{"FullDisplay", true, 1s},
                      CarrierLostCase{"FullDisplayLossRightAfterALine", true, 0s}),
    [](const ::testing::TestParamInfo<CarrierLostCase>& p) { return p.param.name; });

// Nobody may be at the keyboard to press ESC: silence ends a yielding step as it ends one that
// does not yield.
class PromptStepSilenceTest : public PromptStepTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PromptStepSilenceTest, GivesUpAfter120SecondsOfSilence) {
  PromptStepOptions options;
  options.yields = GetParam();
  call_.script().Send("WORKING\r\n");
  EXPECT_EQ(RunStep("MENU?", PromptAnswer::Text("1"), options), kExitFailed);
  // The number of yields depends on the length of a read, so it is taken from the run. The
  // comparison then fixes their place: all of them come before the message.
  std::string yields;
  for (int i = 0; i < YieldsOfStep(); ++i) yields += "yield\n";
  EXPECT_EQ(YieldsOfStep() > 0, options.yields);
  EXPECT_EQ(TranscriptOfStep(),
            yields + Expected().Show("NO RESPONSE FROM DUATS").text() + CloseCallTranscript());
  // The step's first write is the start of the hang-up, so this measures how long the step waited.
  // It may pass the limit by one read of 36 ticks, as a read under way is finished first.
  const Clock::Duration waited = FirstWriteAfterStart();
  EXPECT_GE(waited, kSilenceLimit);
  EXPECT_LE(waited, kSilenceLimit + Ticks(36));
  EXPECT_EQ(WrittenByStep(), HangUpBytes());
  EXPECT_EQ(call_.notes.waiting(),
            std::vector<std::string>{
                "nimbath: no response from the service for 120 s while waiting for \"MENU?\"; "
                "hung up\n"});
}

INSTANTIATE_TEST_SUITE_P(Steps, PromptStepSilenceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Yielding" : "NotYielding";
                         });

// Each step looks for its own prompt only. The repeated MENU? is read by the second step as an
// ordinary line, after which the silence limit ends the call; the note names NEXT?, the prompt
// still awaited.
TEST_F(PromptStepTest, APromptAskedAgainAfterTheAnswerDoesNotHoldTheLine) {
  // The service re-asks the first prompt and never sends the second one.
  call_.script().Send("MENU?\r\n").Expect("1").Send("INVALID ENTRY\r\nMENU?\r\n");
  EXPECT_EQ(call_.Run([&] {
    OpenCall(call_.context, DialogueKind::kRadar);
    PromptStep(call_.context, "MENU?", PromptAnswer::Text("1"));
    PromptStep(call_.context, "NEXT?", PromptAnswer::Text("2"));
  }),
            kExitFailed);
  EXPECT_FALSE(call_.device().is_open());
  EXPECT_EQ(call_.notes.waiting(),
            std::vector<std::string>{
                "nimbath: no response from the service for 120 s while waiting for \"NEXT?\"; "
                "hung up\n"});
}

TEST_F(PromptStepTest, TheCallLimitEndsAStepThatKeepsReceiving) {
  call_.settings.call_limit = std::chrono::minutes(3);
  ScriptBuilder script = call_.script();
  // A line every second for 400 s, well past the limit of 180 s. The gaps are far too short for
  // the silence limit, so only the call limit can end this step.
  for (int i = 0; i < 400; ++i) script.Send("CHATTER\r\n").Pause(1s);
  EXPECT_EQ(RunStep("MENU?"), kExitFailed);
  EXPECT_GE(call_.clock.Monotonic(), call_.context.deadline);
  // The deadline stops the step, not the clock: hanging up takes time of its own, for which 30 s
  // are allowed.
  EXPECT_LE(call_.clock.Monotonic() - call_.context.deadline, 30s);  // the closing itself
  std::string yields;
  for (int i = 0; i < YieldsOfStep(); ++i) yields += "yield\n";
  EXPECT_EQ(TranscriptOfStep(),
            yields + Expected().Show("CALL TIME LIMIT REACHED").text() + CloseCallTranscript());
  EXPECT_EQ(WrittenByStep(), HangUpBytes());
  EXPECT_EQ(call_.notes.waiting(),
            std::vector<std::string>{"nimbath: the call lasted 3 minutes, its limit (--call-limit, "
                                     "NIMBATH_CALL_LIMIT); hung up\n"});
}

TEST_F(PromptStepTest, EveryLineThatArrivesRestartsTheSilenceLimit) {
  PromptStepOptions options;
  options.yields = false;
  // Two gaps of 100 s, each below the 120 s limit but 200 s together. A limit counted from the
  // start of the step would end the call before MENU? arrives.
  call_.script().Send("A\r\n").Pause(100s).Send("B\r\n").Pause(100s).Send("MENU?\r\n").Expect("1");
  EXPECT_EQ(RunStep("MENU?", PromptAnswer::Text("1"), options), CallFixture::kReturned);
  EXPECT_EQ(YieldsOfStep(), 0);
  // Without FullDisplay and without yields the step leaves no trace in the window, although it
  // read three lines.
  EXPECT_EQ(TranscriptOfStep(), "");
  EXPECT_EQ(WrittenByStep(), "1\r");
  EXPECT_GE(FirstWriteAfterStart(), 200s);
}

}  // namespace
}  // namespace nimbath::testing
