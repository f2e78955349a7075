// The weather dialogue over the fakes (CallFixture): duatsim's service behind its modem, the
// real driver, the recording window and a temporary directory. Each test compares the whole
// call: every window call that shows or clears (WindowLog), every byte written, every file in
// the directory, the notes and the exit status.
#include "nmbcom/dialogues/weather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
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
#include "sim/scenario.h"
#include "tests/support/bytes.h"
#include "tests/support/call_fixture.h"
#include "ui/window_system.h"

namespace nimbath {
namespace {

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

// duatsim's menus after the log-on: the lines before each prompt, the prompt (without a line end:
// the service leaves the cursor there), and what the dialogue shows before it reads.
struct MenuStep {
  std::vector<std::string> lines;
  std::string prompt;
  Log status;
};
const std::vector<MenuStep>& MenuSteps() {
  static const std::vector<MenuStep> steps = {
      {{"Access code accepted."},
       "Terminal width in columns [80]: ",
       {"<clear>", "REQUESTING FAA WEATHER", ""}},
      {{}, "Lines per page [24]: ", {"    Processing request..."}},
      {{"              DUATS  MAIN MENU", "   1  Weather briefing and radar",
        "   2  Flight plan filing", "   3  Encode and decode", "   0  Log off"},
       "Enter selection? ",
       {"    Processing"}},
      {{}, "Aircraft ID...........? ", {"    Processing"}},
      {{"              BRIEFING MENU", "   A  Plain language briefing",
        "   C  Current radar image packet", "   E  Reports by type and location"},
       "Briefing type? ",
       {"REQUESTING YOUR REPORTS"}},
      {{"              REPORT OPTIONS", "   4  Route briefing",
        "   5  Terminal reports by location"},
       "Option number? ",
       {"<label off>", "    Processing request..."}},
  };
  return steps;
}
constexpr std::size_t kAircraftStep = 3;

// What the log-on step shows of the service's greeting with FullDisplay.
constexpr char kBanner[] = "DUATS - DIRECT USER ACCESS TERMINAL SERVICE";
constexpr char kAccessPrompt[] = "Enter Access Code.....? ";
constexpr char kLocationPrompt[] = "Location Identifier(s)? ";
constexpr char kDeparturePrompt[] = "Departure Time........? ";
constexpr char kTypesLine[] = "Types: FT SA FD ZFP CWA SVR UA MAR WA WS";
constexpr char kTypesPrompt[] = "Enter Report Types....? ";
constexpr char kPagePrompt[] = "-- More --  C to continue, R to return: ";
constexpr char kQuestion[] = "Another location Y/N? ";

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

// A weather call on the fixture against duatsim's service, whose airports, paging and faults a
// test gives as scenario text (Serve). Request notes each request the call is to make, for the
// expected logs; the aircraft identifier and each request's departure time are read from what
// the program sent, and kept only when they are what MakeAircraftId and DepartureTimeUtc give
// for the time at which it sent them.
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
    call.settings.airport_slots = AirportSlots{};
    std::size_t slot = 1;
    for (const std::string& id : ids) call.settings.airport_slots[slot++] = id;
    call.settings.report_type_slots = ReportTypeSlots{};
    call.settings.report_type_slots[1] = std::string(kMultiReportTypes);
  }

  // The service's scenario: its airports and their reports, its paging and faults. The service
  // keeps the line after the log-off, so that the program's hang-up finds the modem on line.
  WeatherCall& Serve(const std::string& scenario) {
    call.scenario = sim::ParseScenario("logoff-hangup no\n" + scenario);
    return *this;
  }
  // A request the call makes, in order.
  WeatherCall& Request(const std::string& id, const std::string& types) {
    requests_.push_back({id, types, ""});
    return *this;
  }

  int Run() {
    const int status = call.Run([this] { WeatherDialogue(call.context); });
    WorkOutAnswers();
    return status;
  }

  // The departure time of the nth request, as the clock gave it when the answer went. A turn's
  // header takes the time at the turn's start, in the same minute in these calls.
  const std::string& Departure(std::size_t n) const { return requests_.at(n).departure; }

  // The opening and the menus as shown, up to ESCLabel coming back after them.
  Log MenuLog() const {
    const bool full = call.settings.full_display;
    Log log = testing::OpeningLog(DialogueKind::kWeather, full);
    if (full) Append(log, {Shown(kBanner), Shown(kAccessPrompt)});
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
    if (full) Append(log, {Shown(kTypesLine), Shown(kTypesPrompt)});
    Append(log, {"", "", "    Ready to receive data...", "", "<label off>"});
    return log;
  }
  std::string RequestBytes(std::size_t n) const {
    const Asked& r = requests_.at(n);
    return r.id + "\r" + r.departure + "\r" + r.types + "\r";
  }

  // The service passed every answer, and the program sent nothing it did not ask for but these.
  void ExpectServed(const std::vector<std::string>& unexpected = {"ATQ0V1"}) {
    EXPECT_EQ(call.far_end().checks().failures(), std::vector<std::string>{});
    EXPECT_EQ(testing::StrayLines(call.far_end().transcript()), unexpected);
  }

  CallFixture call;
  std::string aircraft_id;

 private:
  struct Asked {
    std::string id;
    std::string types;
    std::string departure;
  };
  // The identifier is the online line of the aircraft step (after the CR for the go-ahead and
  // for the access code), a departure time the line after its request's identifier.
  void WorkOutAnswers() {
    std::vector<testing::CallFixture::SentLine> online = call.SentLines();
    const auto dial = std::find_if(online.begin(), online.end(),
                                   [](const auto& line) { return line.text.starts_with("ATD"); });
    if (dial == online.end()) return;
    online.erase(online.begin(), dial + 1);
    const std::size_t aircraft = 2 + kAircraftStep;
    if (online.size() <= aircraft) return;
    const LocalTime& at = online[aircraft].local;
    const std::string id = MakeAircraftId(at.hour * 3600 + at.minute * 60 + at.second);
    if (online[aircraft].text == id) aircraft_id = id;
    std::size_t next = aircraft + 1;
    for (Asked& r : requests_) {
      while (next < online.size() && online[next].text != r.id) ++next;
      if (next + 1 >= online.size()) return;
      const LocalTime& sent = online[next + 1].local;
      const std::string departure =
          DepartureTimeUtc(sent.hour, sent.minute, call.settings.config.time_zone_code,
                           call.settings.config.hour_adjust_code);
      if (online[next + 1].text == departure) r.departure = departure;
      next += 2;
    }
  }

  std::vector<Asked> requests_;
};

// ---- Calls that get every report ----

TEST(WeatherDialogueTest, OneAirportTwoReportTypes) {
  const std::string ft = ".ABC FT 2020 C50 BKN 250 OVC";
  const std::string sa = "ABC SA 1953 CLR 15 261/72/58/1808/002";
  const std::string fd = "FD ABC 3000 2426 2726-09";
  WeatherCall w;
  w.SingleAirport("ABC  \\1\\2");
  // Six lines a page: the FD line comes on the second.
  w.Serve("page-lines 6\nairport ABC\nFT " + ft + "\nSA " + sa +
          "\nSA $$\nSA .$ end\nSA =====\nSA ..dots\nFD " + fd + "\n")
      .Request("ABC", "FT SA FD");

  EXPECT_EQ(w.Run(), kExitDone);

  // The terminal shows the lines as received, the page and question lines not at all.
  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  Append(log, {Shown(ft), Shown(sa), Shown("$$"), Shown(".$ end"), Shown("====="), Shown("..dots"),
               Shown(fd)});
  Append(log, EndLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.device().written(),
            w.MenuBytes() + w.RequestBytes(0) + "C\r" + "N\r" + HangUpBytes());
  // The file keeps them cleaned: a leading "." goes, then a line beginning with "$" or "====="
  // is emptied.
  EXPECT_EQ(w.call.files(),
            (Files{{"ABC-MET.DAT", Header("ABC", w.Departure(0)) + Received(ft).substr(1) +
                                       "\r\n\r\n" + Entry(sa) + "\r\n" + "\r\n" + "\r\n" +
                                       Received("..dots").substr(1) + "\r\n\r\n" + Entry(fd)}}));
  EXPECT_EQ(w.call.notes.waiting(), std::vector<std::string>{});
  w.ExpectServed();
}

// One reception: the request, the lines the service sends for it (each shown and stored as
// received) and the program's answer to its closing question.
struct Reception {
  std::string id;
  std::string types;
  std::vector<std::string> lines;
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
  std::string scenario;      // the service's airports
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
  const AirportSlots airport_slots = w.call.settings.airport_slots;
  w.Serve(c.scenario);
  for (const Turn& turn : c.turns) {
    for (const Reception& r : turn.receptions) w.Request(r.id, r.types);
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
  w.ExpectServed();
  // The substitutes are the turn's own: the settings keep the airports they named.
  EXPECT_EQ(w.call.settings.airport_slots, airport_slots);
}

// The identifier and " doesn't report FD" are characters 1-21, the substitute 38-40.
constexpr std::string_view kAbcNoFd = "ABC doesn't report FD. Nearest FD at XYZ";
constexpr std::string_view kXyzNoFd = "XYZ doesn't report FD. Nearest FD at QRS";
constexpr std::string_view kXyzItself = "XYZ doesn't report FD. Nearest FD at XYZ";
static_assert(kAbcNoFd.substr(37, 3) == "XYZ" && kXyzNoFd.substr(37, 3) == "QRS" &&
              kXyzItself.substr(37, 3) == "XYZ");

INSTANTIATE_TEST_SUITE_P(
    Calls, WeatherTurnsTest,
    ::testing::Values(
        // From NMB.LST, an identifier of two characters: it never matches the 21-character
        // test, so the one airport's question gets "N".
        TurnsCase{"ATwoCharacterIdentifierNeverMatchesTheFdTest",
                  "",
                  "airport XY\nFD XY doesn't report FD.  Nearest:  ZZZ\n",
                  {{"XY",
                    {{"XY",
                      "FT SA FD",
                      {"NO CURRENT FT FOR XY", "NO CURRENT SA FOR XY",
                       "XY doesn't report FD.  Nearest:  ZZZ"},
                      "N"}}}},
                  kExitDone,
                  {}},
        // Each substitute's FD goes into the airport's file; QRS reports FD, so with one airport
        // the last question gets "N".
        TurnsCase{
            "FdSubstitutionAndItsOwnSubstitute",
            "ABC  \\1\\2",
            "airport ABC nofd XYZ\nFT ABC FT report\nSA ABC SA report\n"
            "airport XYZ nofd QRS\nairport QRS\nFD QRS FD 3000 2426\n",
            {{"ABC",
              {{"ABC", "FT SA FD", {"ABC FT report", "ABC SA report", std::string(kAbcNoFd)}, "Y"},
               {"XYZ", "FD", {std::string(kXyzNoFd)}, "Y"},
               {"QRS", "FD", {"QRS FD 3000 2426"}, "N"}}}},
            kExitDone,
            {}},
        // XYZ was asked for already: no further request, so the one airport's question gets "N".
        TurnsCase{"AStationNamedAsItsOwnSubstituteIsNotAskedAgain",
                  "ABC  \\1\\2",
                  "airport ABC nofd XYZ\nSA ABC SA report\nairport XYZ nofd XYZ\n",
                  {{"ABC",
                    {{"ABC",
                      "FT SA FD",
                      {"NO CURRENT FT FOR ABC", "ABC SA report", std::string(kAbcNoFd)},
                      "Y"},
                     {"XYZ", "FD", {std::string(kXyzItself)}, "N"}}}},
                  kExitDone,
                  {}},
        // The file keeps what the service said, as for any airport; the run ends with 4.
        TurnsCase{"AnAirportTheServiceDoesNotKnowEndsWithStatusFour",
                  "",
                  "airport DFW\nSA DFW SA 1950\nairport ORD\nSA ORD SA 1950\n",
                  {{"DFW",
                    {{"DFW",
                      "FT SA FD",
                      {"NO CURRENT FT FOR DFW", "DFW SA 1950", "NO CURRENT FD FOR DFW"},
                      "Y"}}},
                   {"zzz", {{"zzz", "FT SA FD", {"ZZZ - LOCATION IDENTIFIER NOT FOUND"}, "Y"}}},
                   {"ORD",
                    {{"ORD",
                      "FT SA FD",
                      {"NO CURRENT FT FOR ORD", "ORD SA 1950", "NO CURRENT FD FOR ORD"},
                      "Y"}}}},
                  kExitUnknownAirport,
                  {"nimbath: zzz: the service does not know this location identifier\n"}},
        // The verdict in any case, and at the start of the line.
        TurnsCase{"ANotFoundInAnyCaseIsAVerdict",
                  "",
                  "airport QRS\nSA Location qrs Not Found\nairport XYZ\nSA not found: xyz\n",
                  {{"qrs",
                    {{"qrs",
                      "FT SA FD",
                      {"NO CURRENT FT FOR QRS", "Location qrs Not Found", "NO CURRENT FD FOR QRS"},
                      "Y"}}},
                   {"XYZ",
                    {{"XYZ",
                      "FT SA FD",
                      {"NO CURRENT FT FOR XYZ", "not found: xyz", "NO CURRENT FD FOR XYZ"},
                      "Y"}}}},
                  kExitUnknownAirport,
                  {"nimbath: qrs: the service does not know this location identifier\n",
                   "nimbath: XYZ: the service does not know this location identifier\n"}},
        // "NOT FOUND" for other stations (XYZ, and ABCD, which only begins with ABC) is no
        // verdict on ABC: no note. A report line with a colon is no page prompt.
        TurnsCase{"ALineThatNamesAnotherStationNotFoundIsNoVerdict",
                  "ABC  \\1",
                  "airport ABC\nFT ABC FT 1950\nSA PIREP FOR XYZ NOT FOUND\nSA ABCD NOT FOUND\n"
                  "SA ABC SA 1950 R TO RETURN: 2030\n",
                  {{"ABC",
                    {{"ABC",
                      "FT SA",
                      {"ABC FT 1950", "PIREP FOR XYZ NOT FOUND", "ABCD NOT FOUND",
                       "ABC SA 1950 R TO RETURN: 2030"},
                      "N"}}}},
                  kExitDone,
                  {}},
        // With two airports or more every question gets "Y".
        TurnsCase{
            "SeveralAirportsAreAllAnsweredYes",
            "",
            "airport DFW\nFT DFW FT 1950\nSA DFW SA 1950 25 SCT\nFD DFW FD 2426\n"
            "airport ORD\nFT ORD FT 1950\nSA ORD SA 1950 CLR\nFD ORD FD 2426\n",
            {{"DFW",
              {{"DFW", "FT SA FD", {"DFW FT 1950", "DFW SA 1950 25 SCT", "DFW FD 2426"}, "Y"}}},
             {"ord",
              {{"ord", "FT SA FD", {"ORD FT 1950", "ORD SA 1950 CLR", "ORD FD 2426"}, "Y"}}}},
            kExitDone,
            {}},
        // No airports: from the menus straight to the end, and no file.
        TurnsCase{"NoAirportsGoesFromTheMenusToTheEnd", "", "", {}, kExitDone, {}}),
    [](const ::testing::TestParamInfo<TurnsCase>& p) { return p.param.name; });

TEST(WeatherDialogueTest, LongLinesArriveAsTwoReadsAndFullDisplayShowsPages) {
  const std::string long_line = std::string(79, 'A') + "BCDEF";
  WeatherCall w;
  w.SingleAirport("ABC  \\1*");
  // One line a page: the page prompt follows the long line.
  w.Serve("page-lines 1\nairport ABC\nFT " + long_line + "\nSA ABC SA 1950\n")
      .Request("ABC", "FT SA");

  EXPECT_EQ(w.Run(), kExitDone);

  // With FullDisplay ("FULL DISPLAY ON" in the opening) every menu and prompt line is shown,
  // and so are the page and question lines of the reception.
  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  Append(log, {Shown(std::string(74, 'A')), Shown("BCDEF"), Shown(kPagePrompt),
               Shown("ABC SA 1950"), Shown(kQuestion)});
  Append(log, EndLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.device().written(),
            w.MenuBytes() + w.RequestBytes(0) + "C\r" + "N\r" + HangUpBytes());
  EXPECT_EQ(w.call.files(),
            (Files{{"ABC-MET.DAT", Header("ABC", w.Departure(0)) + Entry(std::string(74, 'A')) +
                                       Entry("BCDEF") + Entry("ABC SA 1950")}}));
  EXPECT_EQ(w.call.notes.waiting(), std::vector<std::string>{});
  w.ExpectServed();
}

TEST(WeatherDialogueTest, MenuStepSixDoesNotYield) {
  WeatherCall w;
  w.SingleAirport("ABC  \\1");
  // The last menu's prompt is held back 5 s: the step keeps reading without yielding.
  w.Serve("fault option 1 pause 5000\nairport ABC\nFT ABC FT\nSA ABC SA\n").Request("ABC", "FT SA");

  EXPECT_EQ(w.Run(), kExitDone);

  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  Append(log, {Shown("ABC FT"), Shown("ABC SA")});
  Append(log, EndLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.device().written(), w.MenuBytes() + w.RequestBytes(0) + "N\r" + HangUpBytes());
  EXPECT_EQ(
      w.call.files(),
      (Files{{"ABC-MET.DAT", Header("ABC", w.Departure(0)) + Entry("ABC FT") + Entry("ABC SA")}}));
  w.ExpectServed();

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

// ABC's reports: a first line, then a line every 15 s for three minutes, then silence.
std::string SlowService() {
  std::string scenario = "airport ABC\nFT ABC FT one\n";
  for (int i = 0; i < 12; ++i) {
    scenario += "FT ABC slow " + std::to_string(i) + "\n";
    scenario += "fault report " + std::to_string(i + 1) + " pause 15000\n";
  }
  return scenario + "fault report 13 stall\n";
}

struct DeadReceptionCase {
  const char* name;
  const char* command_line;
  std::size_t line_limit;           // the settings' reception line limit
  std::string scenario;             // ABC's reports and the service's faults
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
  w.Serve(c.scenario).Request("ABC", "FT SA");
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
  w.ExpectServed(c.unexpected);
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
                          "airport ABC\nFT L1\nFT L2\nFT L3\nFT L4\nFT L5\n",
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
        DeadReceptionCase{"CarrierLostInMidReceptionKeepsWhatArrived",
                          "ABC  \\1*",
                          1'000'000,
                          "airport ABC\nFT ABC FT one\nFT ABC FT two\nFT ABC FT three\n"
                          "fault report 2 drop\n",
                          {"ABC FT one", "ABC FT two"},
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
                          SlowService(),
                          {"ABC FT one", "ABC slow 0", "ABC slow 1", "ABC slow 2", "ABC slow 3",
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
  // The second location prompt comes only after 100 s, shorter than the silence that ends a
  // step: the step keeps yielding, a read (and a yield) every 36 ticks, about 50 times.
  w.Serve(
       "fault location 2 pause 100000\nairport DFW\nFT DFW FT 1950\nSA DFW SA 1950\n"
       "FD DFW FD 2426\n")
      .Request("DFW", "FT SA FD");
  // The call up to the second location prompt takes fewer than 40 yields, so ESC lands there.
  w.call.window.KeysAtYield(40, {ui::kKeyEscape});

  EXPECT_EQ(w.Run(), kExitAborted);

  Log log = w.MenuLog();
  Append(log, w.RequestLog(0));
  Append(log, {Shown("DFW FT 1950"), Shown("DFW SA 1950"), Shown("DFW FD 2426"), "<colour 0>",
               "<clear>", "AIRPORT: ORD - FT SA FD", "    Waiting to send ID...", "<key 27>"});
  Append(log, CloseCallLog());
  EXPECT_EQ(Text(WindowLog(w.call.window)), Text(log));
  EXPECT_EQ(w.call.window.label_caption(), "Hanging up - Restoring COMM Port");
  EXPECT_EQ(w.call.device().written(), w.MenuBytes() + w.RequestBytes(0) + "Y\r" + HangUpBytes());
  // ORD's file has its header only; its turn began in the minute of DFW's departure time.
  EXPECT_EQ(w.call.files(),
            (Files{{"DFW-MET.DAT", Header("DFW", w.Departure(0)) + Entry("DFW FT 1950") +
                                       Entry("DFW SA 1950") + Entry("DFW FD 2426")},
                   {"ORD-MET.DAT", Header("ORD", w.Departure(0))}}));
  EXPECT_EQ(w.call.notes.waiting(), std::vector<std::string>{"nimbath: call aborted (ESC)\n"});
  w.ExpectServed();
}

}  // namespace
}  // namespace nimbath
