// The weather dialogue over the fakes (CallFixture): the service scripted behind the fake modem,
// the real driver, the recording window and a temporary directory. Each test compares the whole
// call: every window call that shows or clears (WindowLog), every byte written, every file in
// the directory, the notes and the exit status.
#include "nmbcom/dialogues/weather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "nmbcom/dialogues/call.h"
#include "nmbcom/dialogues/report_file.h"
#include "nmbcom/records/program_end.h"
#include "nmbcom/records/utilities.h"
#include "nmbcom/startup/command_line.h"
#include "tests/support/bytes.h"
#include "tests/support/call_fixture.h"
#include "ui/window_system.h"

namespace nimbath {
namespace {

using comm::ServiceScript;
using std::chrono_literals::operator""s;
using testing::CallFixture;
using testing::CloseCallLog;
using testing::HangUpBytes;
using testing::Received;
using testing::WindowLog;

using Log = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// HangUpModem when the modem has fallen back to command state: no escape is needed.
constexpr char kOfflineHangUp[] = "ATQ0V1\rATH\r";

void Append(Log& to, const Log& more) { to.insert(to.end(), more.begin(), more.end()); }
// A log as one text, an entry a line, so that a failure shows the lines that differ.
std::string Text(const Log& log) {
  std::string text;
  for (const std::string& entry : log) text += entry + "\n";
  return text;
}

// A received line as WindowLog has it.
std::string Shown(const std::string& text) { return EscapeBytes(Received(text)); }
// A received line as the report file stores it: the display line and CR LF.
std::string Entry(const std::string& text) { return Received(text) + "\r\n\r\n"; }
// The report file's header on the fake clock's date.
std::string Header(const std::string& id, const std::string& departure) {
  return ReportHeader(id, departure, FakeClock::kDefaultStart);
}

// The service's menus after the log-on: the lines before each prompt, the prompt (without a
// line end: the service leaves the cursor there), and what the dialogue shows before it reads.
struct MenuStep {
  std::vector<std::string> lines;
  std::string prompt;
  Log status;
};
const std::vector<MenuStep>& MenuSteps() {
  static const std::vector<MenuStep> steps = {
      {{}, "Terminal width [80]: ", {"<clear>", "REQUESTING FAA WEATHER", ""}},
      {{}, "Lines per page [24]: ", {"    Processing request..."}},
      {{"1 Weather  2 Flight plans"}, "Select? ", {"    Processing"}},
      {{}, "Aircraft ID...........?", {"    Processing"}},
      {{"E Encoded  P Plain"}, "Format? ", {"REQUESTING YOUR REPORTS"}},
      {{"5 Terminal weather"}, "Choice? ", {"<label off>", "    Processing request..."}},
  };
  return steps;
}
constexpr std::size_t kAircraftStep = 3;

constexpr char kLocationPrompt[] = "Location Identifier(s)?";
constexpr char kDeparturePrompt[] = "Departure Time........?";
constexpr char kTypesPrompt[] = "Enter Report Types....?";

// The end of a call that got every report, and of one that died.
Log EndLog() {
  Log log = {"<colour 1>",
             "SESSION COMPLETED",
             "",
             "",
             "   Logging OFF",
             "",
             "   Please wait...",
             "",
             "",
             "",
             ""};
  Append(log, CloseCallLog());
  return log;
}
Log DeadLog(const std::string& text) {
  Log log = {text};
  Append(log, CloseCallLog());
  return log;
}

// A weather call on the fixture. The service is built with Menus, Request and the script's own
// steps; the aircraft identifier and each request's departure time are awaited as
// MakeAircraftId and DepartureTimeUtc give them for the fake clock when the answer comes, and
// kept for the expected logs.
class WeatherCall {
 public:
  // The settings a single-airport command line ("ABC  \\1\\2") gives.
  void SingleAirport(const std::string& command_line) {
    const CommandLineChoice c = ParseCommandLine(command_line);
    call.settings.mode = c.mode;
    call.settings.airport_slots = c.airport_slots;
    call.settings.report_type_slots = c.report_type_slots;
    call.settings.full_display = c.full_display;
  }
  // The airports of NMB.LST, with the report types of the multiple-airport mode.
  void Airports(const std::vector<std::string>& ids) {
    call.settings.mode = CommandMode::kMulti;
    call.settings.airport_slots = Slots{};
    std::size_t slot = 1;
    for (const std::string& id : ids) call.settings.airport_slots[slot++] = id;
    call.settings.report_type_slots = Slots{};
    call.settings.report_type_slots[1] = std::string(kMultiReportTypes);
  }

  // The opening and the menus up to the first location prompt; the last menu's prompt comes
  // `hold` after the menu's line.
  WeatherCall& Menus(Clock::Duration hold = Clock::Duration(0)) {
    ServiceScript& s = testing::AddOpening(call.script);
    const std::vector<std::string> answers = {"", "", "1", "", "E", "5"};
    for (std::size_t i = 0; i < MenuSteps().size(); ++i) {
      const MenuStep& step = MenuSteps()[i];
      std::string lines = "\r\n";
      for (const std::string& line : step.lines) lines += line + "\r\n";
      s.Send(lines);
      if (i + 1 == MenuSteps().size()) s.Silence(hold);
      s.Send(step.prompt);
      if (i == kAircraftStep) {
        s.ExpectMatching([this](const std::string& line) {
          aircraft_id = MakeAircraftId(call.clock);
          return line == aircraft_id;
        });
      } else {
        s.Expect(answers[i]);
      }
    }
    return *this;
  }

  // One request's three prompts; the reports follow as the script's own steps.
  WeatherCall& Request(const std::string& id, const std::string& types) {
    const std::size_t n = requests_.size();
    requests_.push_back({id, types, ""});
    call.script.Send(std::string("\r\n") + kLocationPrompt)
        .Expect(id)
        .Send(std::string("\r\n") + kDeparturePrompt)
        .ExpectMatching([this, n](const std::string& line) {
          requests_[n].departure = DepartureTimeUtc(call.clock, call.settings.config);
          return line == requests_[n].departure;
        })
        .Send(std::string("\r\n") + kTypesPrompt)
        .Expect(types);
    return *this;
  }

  ServiceScript& script() { return call.script; }
  int Run() {
    return call.Run([this] { WeatherDialogue(call.context); });
  }

  // The departure time of the nth request, as the clock gave it when the answer came. A turn's
  // header takes the time at the turn's start, in the same minute in these calls.
  const std::string& Departure(std::size_t n) const { return requests_.at(n).departure; }

  // The opening and the menus as shown, up to ESCLabel coming back after them.
  Log MenuLog() const {
    const bool full = call.settings.full_display;
    Log log = testing::OpeningLog(DialogueKind::kWeather, full);
    if (full) log.push_back(Shown(testing::kAccessCodePrompt));
    for (std::size_t i = 0; i < MenuSteps().size(); ++i) {
      const MenuStep& step = MenuSteps()[i];
      Append(log, step.status);
      if (!full) continue;
      for (const std::string& line : step.lines) log.push_back(Shown(line));
      // The aircraft prompt's line is not shown; the identifier is, as it is sent.
      log.push_back(i == kAircraftStep ? "    Sending Aircraft ID as... " + aircraft_id
                                       : Shown(step.prompt));
    }
    log.push_back("<label on>");
    return log;
  }
  // The bytes the program writes for the opening and the menus.
  std::string MenuBytes() const {
    return testing::OpeningBytes() + "\r\r1\r" + aircraft_id + "\rE\r5\r";
  }

  // The nth request as shown, up to the reception's first line.
  Log RequestLog(std::size_t n) const {
    const bool full = call.settings.full_display;
    const Asked& r = requests_.at(n);
    Log log = {"<colour 0>", "<clear>", "AIRPORT: " + r.id + " - " + r.types,
               "    Waiting to send ID..."};
    if (full) log.push_back(Shown(kLocationPrompt));
    Append(log, {"    Sent " + r.id, "    Waiting to send departure time..."});
    if (full) log.push_back(Shown(kDeparturePrompt));
    Append(log, {"    Sent departure time " + r.departure + " UTC", "    Sending Report Types..."});
    if (full) log.push_back(Shown(kTypesPrompt));
    Append(log, {"", "", "    Ready to receive data...", "", "<label off>"});
    return log;
  }
  std::string RequestBytes(std::size_t n) const {
    const Asked& r = requests_.at(n);
    return r.id + "\r" + r.departure + "\r" + r.types + "\r";
  }

  // The script played to its end, and the program sent nothing it did not await but these.
  void ExpectScriptPlayed(const std::vector<std::string>& unexpected = {"ATQ0V1"}) const {
    EXPECT_TRUE(call.script.finished());
    EXPECT_EQ(call.script.unexpected(), unexpected);
  }

  CallFixture call;
  std::string aircraft_id;

 private:
  struct Asked {
    std::string id;
    std::string types;
    std::string departure;
  };
  std::vector<Asked> requests_;
};

// ---- Calls that get every report ----

TEST(WeatherDialogueTest, OneAirportTwoReportTypes) {
  WeatherCall w;
  w.SingleAirport("ABC  \\1\\2");
  w.Menus().Request("ABC", "FT SA FD");
  const std::string sa = "ABC SA 1953 CLR 15 261/72/58/1808/002";
  const std::string ft = ".ABC FT 2020 C50 BKN 250 OVC";
  const std::string fd = "FD ABC 3000 2426 2726-09";
  w.script()
      .Send("\r\n" + sa + "\r\n" + ft + "\r\n$$\r\n.$ end\r\n=====\r\n..dots\r\n" +
            "Page 1, C to continue, R to return: ")
      .Expect("C")
      .Send("\r\n" + fd + "\r\nAnother airport (Y/N)? ")
      .Expect("N");

  EXPECT_EQ(w.Run(), kExitDone);

  // The terminal shows the lines as received, the page and question lines not at all.
  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  Append(log, {Shown(sa), Shown(ft), Shown("$$"), Shown(".$ end"), Shown("====="), Shown("..dots"),
               Shown(fd)});
  Append(log, EndLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.device().written(),
            w.MenuBytes() + w.RequestBytes(0) + "C\r" + "N\r" + HangUpBytes());
  // The file keeps them cleaned: a leading "." goes, then a line beginning with "$" or "====="
  // is emptied.
  EXPECT_EQ(
      w.call.files(),
      (Files{{"ABC-MET.DAT", Header("ABC", w.Departure(0)) + Entry(sa) + Received(ft).substr(1) +
                                 "\r\n\r\n" + "\r\n" + "\r\n" + "\r\n" +
                                 Received("..dots").substr(1) + "\r\n\r\n" + Entry(fd)}}));
  EXPECT_EQ(w.call.notes.waiting(), std::vector<std::string>{});
  w.ExpectScriptPlayed();
}

// One reception: the request, the lines the service sends for it (each shown and stored as
// received), its closing question and the program's answer.
struct Reception {
  std::string id;
  std::string types;
  std::vector<std::string> lines;
  std::string question;
  std::string answer;
};
// One airport's turn: its receptions, all into the airport's file.
struct Turn {
  std::string airport;
  std::vector<Reception> receptions;
};
struct TurnsCase {
  const char* name;
  std::string command_line;  // a single airport; empty: the turns' airports from NMB.LST
  std::vector<Turn> turns;
  int status;
  std::vector<std::string> notes;
};
void PrintTo(const TurnsCase& c, std::ostream* os) { *os << c.name; }

class WeatherTurnsTest : public ::testing::TestWithParam<TurnsCase> {};

TEST_P(WeatherTurnsTest, AsksForEachAirportAndFollowsTheSubstitutes) {
  const TurnsCase& c = GetParam();
  WeatherCall w;
  if (c.command_line.empty()) {
    std::vector<std::string> airports;
    for (const Turn& turn : c.turns) airports.push_back(turn.airport);
    w.Airports(airports);
  } else {
    w.SingleAirport(c.command_line);
  }
  const Slots airport_slots = w.call.settings.airport_slots;
  w.Menus();
  for (const Turn& turn : c.turns) {
    for (const Reception& r : turn.receptions) {
      std::string text = "\r\n";
      for (const std::string& line : r.lines) text += line + "\r\n";
      w.Request(r.id, r.types).script().Send(text + r.question).Expect(r.answer);
    }
  }

  EXPECT_EQ(w.Run(), c.status);

  Log log = w.MenuLog();
  std::string written = w.MenuBytes();
  Files files;
  std::size_t n = 0;
  for (const Turn& turn : c.turns) {
    std::string file = Header(turn.airport, w.Departure(n));
    for (const Reception& r : turn.receptions) {
      Append(log, w.RequestLog(n));
      for (const std::string& line : r.lines) {
        log.push_back(Shown(line));
        file += Entry(line);
      }
      written += w.RequestBytes(n) + r.answer + "\r";
      ++n;
    }
    files[ReportFileName(turn.airport)] = file;
  }
  Append(log, EndLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.device().written(), written + HangUpBytes());
  EXPECT_EQ(w.call.files(), files);
  EXPECT_EQ(w.call.notes.waiting(), c.notes);
  w.ExpectScriptPlayed();
  // The substitutes are the turn's own: the settings keep the airports they named.
  EXPECT_EQ(w.call.settings.airport_slots, airport_slots);
}

// The identifier and " doesn't report FD" are characters 1-21, the substitute 38-40.
constexpr std::string_view kAbcNoFd = "ABC doesn't report FD - nearest FD   XYZ";
constexpr std::string_view kXyzNoFd = "XYZ doesn't report FD - nearest FD   QRS";
constexpr std::string_view kXyzItself = "XYZ doesn't report FD - nearest FD   XYZ";
static_assert(kAbcNoFd.substr(37, 3) == "XYZ" && kXyzNoFd.substr(37, 3) == "QRS" &&
              kXyzItself.substr(37, 3) == "XYZ");

INSTANTIATE_TEST_SUITE_P(
    Calls, WeatherTurnsTest,
    ::testing::Values(
        // From NMB.LST, an identifier of two characters: it never matches the 21-character
        // test, so the one airport's question gets "N".
        TurnsCase{
            "ATwoCharacterIdentifierNeverMatchesTheFdTest",
            "",
            {{"XY",
              {{"XY", "FT SA FD", {"XY doesn't report FD.  Nearest:  ZZZ"}, "More (Y/N)? ", "N"}}}},
            kExitDone,
            {}},
        // Each substitute's FD goes into the airport's file; QRS reports FD, so with one airport
        // the last question gets "N".
        TurnsCase{
            "FdSubstitutionAndItsOwnSubstitute",
            "ABC  \\1",
            {{"ABC",
              {{"ABC", "FT SA", {"ABC SA report", std::string(kAbcNoFd)}, "More (Y/N)? ", "Y"},
               {"XYZ", "FD", {std::string(kXyzNoFd)}, "More (Y/N)? ", "Y"},
               {"QRS", "FD", {"QRS FD 3000 2426"}, "More (Y/N)? ", "N"}}}},
            kExitDone,
            {}},
        // XYZ was asked for already: no further request, so the one airport's question gets "N".
        TurnsCase{"AStationNamedAsItsOwnSubstituteIsNotAskedAgain",
                  "ABC  \\1",
                  {{"ABC",
                    {{"ABC", "FT SA", {std::string(kAbcNoFd)}, "More (Y/N)? ", "Y"},
                     {"XYZ", "FD", {std::string(kXyzItself)}, "More (Y/N)? ", "N"}}}},
                  kExitDone,
                  {}},
        // The file keeps what the service said, as for any airport; the run ends with 4.
        TurnsCase{
            "AnAirportTheServiceDoesNotKnowEndsWithStatusFour",
            "",
            {{"DFW", {{"DFW", "FT SA FD", {"DFW SA 1950"}, "More (Y/N)? ", "Y"}}},
             {"zzz",
              {{"zzz", "FT SA FD", {"ZZZ - LOCATION IDENTIFIER NOT FOUND"}, "More (Y/N)? ", "Y"}}},
             {"ORD", {{"ORD", "FT SA FD", {"ORD SA 1950"}, "More (Y/N)? ", "Y"}}}},
            kExitUnknownAirport,
            {"nimbath: zzz: the service does not know this location identifier\n"}},
        // The verdict in any case, and at the start of the line.
        TurnsCase{"ANotFoundInAnyCaseIsAVerdict",
                  "",
                  {{"qrs", {{"qrs", "FT SA FD", {"Location qrs Not Found"}, "More (Y/N)? ", "Y"}}},
                   {"XYZ", {{"XYZ", "FT SA FD", {"not found: xyz"}, "More (Y/N)? ", "Y"}}}},
                  kExitUnknownAirport,
                  {"nimbath: qrs: the service does not know this location identifier\n",
                   "nimbath: XYZ: the service does not know this location identifier\n"}},
        // "NOT FOUND" for other stations (XYZ, and ABCD, which only begins with ABC) is no
        // verdict on ABC: no note. A report line with a colon is no page prompt.
        TurnsCase{"ALineThatNamesAnotherStationNotFoundIsNoVerdict",
                  "ABC  \\1",
                  {{"ABC",
                    {{"ABC",
                      "FT SA",
                      {"ABC SA 1950", "PIREP FOR XYZ NOT FOUND", "ABCD NOT FOUND",
                       "ABC SA 1950 R TO RETURN: 2030"},
                      "More (Y/N)? ",
                      "N"}}}},
                  kExitDone,
                  {}},
        // With two airports or more every question gets "Y".
        TurnsCase{"SeveralAirportsAreAllAnsweredYes",
                  "",
                  {{"DFW", {{"DFW", "FT SA FD", {"DFW SA 1950 25 SCT"}, "More (Y/N)? ", "Y"}}},
                   {"ord", {{"ord", "FT SA FD", {"ORD SA 1950 CLR"}, "More (Y/N)? ", "Y"}}}},
                  kExitDone,
                  {}},
        // No airports: from the menus straight to the end, and no file.
        TurnsCase{"NoAirportsGoesFromTheMenusToTheEnd", "", {}, kExitDone, {}}),
    [](const ::testing::TestParamInfo<TurnsCase>& p) { return p.param.name; });

TEST(WeatherDialogueTest, LongLinesArriveAsTwoReadsAndFullDisplayShowsPages) {
  WeatherCall w;
  w.SingleAirport("ABC  \\1*");
  w.Menus().Request("ABC", "FT SA");
  const std::string long_line = std::string(79, 'A') + "BCDEF";
  w.script()
      .Send("\r\n" + long_line + "\r\n" + "Page R to return: ")
      .Expect("C")
      .Send("\r\nEnd (Y/N)? ")
      .Expect("N");

  EXPECT_EQ(w.Run(), kExitDone);

  // With FullDisplay ("FULL DISPLAY ON" in the opening) every menu and prompt line is shown,
  // and so are the page and question lines of the reception.
  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  Append(log, {Shown(std::string(74, 'A')), Shown("BCDEF"), Shown("Page R to return: "),
               Shown("End (Y/N)? ")});
  Append(log, EndLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.device().written(),
            w.MenuBytes() + w.RequestBytes(0) + "C\r" + "N\r" + HangUpBytes());
  EXPECT_EQ(w.call.files(),
            (Files{{"ABC-MET.DAT", Header("ABC", w.Departure(0)) + Entry(std::string(74, 'A')) +
                                       Entry("BCDEF")}}));
  EXPECT_EQ(w.call.notes.waiting(), std::vector<std::string>{});
  w.ExpectScriptPlayed();
}

TEST(WeatherDialogueTest, MenuStepSixDoesNotYield) {
  WeatherCall w;
  w.SingleAirport("ABC  \\1");
  // The last menu's prompt is held back 5 s: the step keeps reading without yielding.
  w.Menus(5s).Request("ABC", "FT SA");
  w.script().Send("\r\nABC SA\r\nMore (Y/N)? ").Expect("N");

  EXPECT_EQ(w.Run(), kExitDone);

  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  log.push_back(Shown("ABC SA"));
  Append(log, EndLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.device().written(), w.MenuBytes() + w.RequestBytes(0) + "N\r" + HangUpBytes());
  EXPECT_EQ(w.call.files(),
            (Files{{"ABC-MET.DAT", Header("ABC", w.Departure(0)) + Entry("ABC SA")}}));
  w.ExpectScriptPlayed();

  // From ESCLabel going off for step 6 to its coming back after the menus, the window sees only
  // the step's status line: no yield, although the step reads a menu line and waits.
  const auto& t = w.call.window.transcript();
  const auto step5 = std::find(t.begin(), t.end(), "insert REQUESTING YOUR REPORTS\\r\\n");
  ASSERT_NE(step5, t.end());
  const auto off = std::find(step5, t.end(), "label off");
  ASSERT_NE(off, t.end());
  const auto on = std::find(off, t.end(), "label on");
  ASSERT_NE(on, t.end());
  std::string between;
  for (auto entry = off; entry <= on; ++entry) between += *entry + "\n";
  // The box then holds the status lines of steps 1 to 5 (the first step cleared it).
  std::string log_before;
  for (std::size_t i = 0; i + 1 < MenuSteps().size(); ++i) {
    for (const std::string& entry : MenuSteps()[i].status) {
      if (!entry.starts_with("<")) log_before += entry + "\r\n";
    }
  }
  EXPECT_EQ(between, "label off\n" +
                         testing::ShowTranscript(log_before, {"    Processing request..."}) +
                         "label on\n");
}

// ---- Calls that end in the reception ----

struct DeadReceptionCase {
  const char* name;
  const char* command_line;
  std::size_t line_limit;  // the settings' reception line limit
  std::function<void(ServiceScript&)> reports;
  std::vector<std::string> stored;  // the lines shown and stored before the end
  const char* text;                 // shown before the closing
  std::string note;
  std::string hang_up;                  // the bytes of the hang-up
  std::vector<std::string> unexpected;  // what the service got beyond the answers
  Clock::Duration longer_than;          // the call's length
  Clock::Duration shorter_than;
};
void PrintTo(const DeadReceptionCase& c, std::ostream* os) { *os << c.name; }

class WeatherDeadReceptionTest : public ::testing::TestWithParam<DeadReceptionCase> {};

TEST_P(WeatherDeadReceptionTest, ClosesTheCallAndTheFileKeepsWhatArrived) {
  const DeadReceptionCase& c = GetParam();
  WeatherCall w;
  w.SingleAirport(c.command_line);
  w.call.settings.reception_line_limit = c.line_limit;
  w.Menus().Request("ABC", "FT SA");
  c.reports(w.script());
  const auto start = w.call.clock.Monotonic();

  EXPECT_EQ(w.Run(), kExitFailed);

  const Clock::Duration taken = w.call.clock.Monotonic() - start;
  EXPECT_GT(taken, c.longer_than);
  EXPECT_LT(taken, c.shorter_than);
  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  std::string file = Header("ABC", w.Departure(0));
  for (const std::string& line : c.stored) {
    log.push_back(Shown(line));
    file += Entry(line);
  }
  Append(log, DeadLog(c.text));
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.device().written(), w.MenuBytes() + w.RequestBytes(0) + c.hang_up);
  EXPECT_EQ(w.call.files(), (Files{{"ABC-MET.DAT", file}}));
  EXPECT_EQ(w.call.notes.waiting(), std::vector<std::string>{c.note});
  w.ExpectScriptPlayed(c.unexpected);
}

// The menus and the requests take well under a minute; a silence ends the call only after its
// two minutes.
constexpr Clock::Duration kQuickCall = 60s;

INSTANTIATE_TEST_SUITE_P(
    Ends, WeatherDeadReceptionTest,
    ::testing::Values(
        DeadReceptionCase{"AReceptionThatNeverEndsIsCutAtItsLimit",
                          "ABC  \\1",
                          3,
                          [](ServiceScript& s) { s.Send("\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\n"); },
                          {"L1", "L2", "L3"},
                          "RECEPTION LIMIT REACHED",
                          "nimbath: ABC: the service sent more than 3 lines or 64 MB; the file "
                          "keeps what came; hung up\n",
                          HangUpBytes(),
                          {"ATQ0V1"},
                          0s,
                          kQuickCall},
        // With FullDisplay: the modem's "NO CARRIER" is not shown, and the modem is back in
        // command state, so the hang-up needs no escape.
        DeadReceptionCase{
            "CarrierLostInMidReceptionKeepsWhatArrived",
            "ABC  \\1*",
            1'000'000,
            [](ServiceScript& s) { s.Send("\r\nABC SA one\r\nABC SA two\r\n").DropCarrier(); },
            {"ABC SA one", "ABC SA two"},
            "NO RESPONSE FROM DUATS",
            "nimbath: the line was lost (carrier lost or the device hung up) "
            "during the reception of ABC\n",
            kOfflineHangUp,
            {},
            0s,
            kQuickCall},
        // Three minutes of a slow service, a line every 15 s, then silence: the call ends two
        // minutes after the last line.
        DeadReceptionCase{"SilenceInMidReceptionEndsAfterTwoMinutesButSlowLinesDoNot",
                          "ABC  \\1",
                          1'000'000,
                          [](ServiceScript& s) {
                            s.Send("\r\nABC SA one\r\n");
                            for (int i = 0; i < 12; ++i) {
                              s.Silence(15s).Send("ABC slow " + std::to_string(i) + "\r\n");
                            }
                            s.Silence(600s);
                          },
                          {"ABC SA one", "ABC slow 0", "ABC slow 1", "ABC slow 2", "ABC slow 3",
                           "ABC slow 4", "ABC slow 5", "ABC slow 6", "ABC slow 7", "ABC slow 8",
                           "ABC slow 9", "ABC slow 10", "ABC slow 11"},
                          "NO RESPONSE FROM DUATS",
                          "nimbath: no response from the service for 120 s during the reception "
                          "of ABC; hung up\n",
                          HangUpBytes(),
                          {"ATQ0V1"},
                          180s + 120s,
                          180s + 120s + kQuickCall}),
    [](const ::testing::TestParamInfo<DeadReceptionCase>& p) { return p.param.name; });

TEST(WeatherDialogueTest, EscAtTheSecondAirportKeepsTheFirstFile) {
  WeatherCall w;
  w.Airports({"DFW", "ORD"});
  w.Menus().Request("DFW", "FT SA FD");
  w.script().Send("\r\nDFW SA 1950\r\nMore (Y/N)? ").Expect("Y");
  // The prompt never completes; the service keeps the line busy, so that no silence ends the
  // step before the ESC.
  w.script().Send("\r\nLocation Identifier(s)");
  for (int i = 0; i < 1000; ++i) w.script().Silence(10s).Send("\r\nSTILL THERE\r\n");
  // The call up to the second location prompt takes far fewer yields than 1000; the stalled
  // prompt step keeps yielding, so ESC lands there.
  w.call.window.KeysAtYield(1000, {ui::kKeyEscape});

  EXPECT_EQ(w.Run(), kExitAborted);

  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  Append(log, {Shown("DFW SA 1950"), "<colour 0>", "<clear>", "AIRPORT: ORD - FT SA FD",
               "    Waiting to send ID...", "<key 27>"});
  Append(log, CloseCallLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.window.label_caption(), "Hanging up - Restoring COMM Port");
  EXPECT_EQ(w.call.device().written(), w.MenuBytes() + w.RequestBytes(0) + "Y\r" + HangUpBytes());
  // ORD's file has its header only; its turn began in the minute of DFW's departure time.
  EXPECT_EQ(w.call.files(),
            (Files{{"DFW-MET.DAT", Header("DFW", w.Departure(0)) + Entry("DFW SA 1950")},
                   {"ORD-MET.DAT", Header("ORD", w.Departure(0))}}));
  EXPECT_EQ(w.call.notes.waiting(), std::vector<std::string>{"nimbath: call aborted (ESC)\n"});
  w.ExpectScriptPlayed();
}

}  // namespace
}  // namespace nimbath
