// The weather dialogue over the fake modem: whole calls, with the service played by a script of
// lines to send and answers to expect.
#include "nmbcom/dialogues/weather.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "comm/comm_drv.h"
#include "nmbcom/dialogues/report_file.h"
#include "nmbcom/startup/command_line.h"
#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/utilities.h"
#include "nmbcom/terminal/terminal.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device.h"  // first: its enumerators may not shadow comm's codes
#include "tests/support/fake_device.h"
#include "tests/support/recording_window.h"

namespace nimbath {
namespace {

using comm::FakeModem;
using std::chrono_literals::operator""s;

// Matches an answer the program sends (a line without its CR).
using Matcher = std::function<bool(const std::string&)>;
Matcher Is(std::string expected) {
  return [expected](const std::string& line) { return line == expected; };
}
bool IsAircraftId(const std::string& line) {
  if (line.size() != 7) return false;
  for (char ch : line) {
    if (ch < 'A' || ch > 'Z') return false;
  }
  return true;
}
bool IsDepartureTime(const std::string& line) {
  return line.size() == 4 && line.find_first_not_of("0123456789") == std::string::npos;
}

// The service: sends a step's text, waits for its answer, goes on. Anything else the program
// sends online (the "ATQ0V1" before the escape) is kept aside.
class Service {
 public:
  // Sends text, runs after (a fault queued behind the text), then waits for the answer.
  Service& Step(std::string text, Matcher answer, std::function<void(FakeModem&)> after = nullptr) {
    steps_.push_back({std::move(text), std::move(answer), std::move(after)});
    return *this;
  }
  void Attach(FakeModem& modem) {
    modem.OnConnect([this](FakeModem& m) { Play(m); });
    modem.OnLine([this](FakeModem& m, const std::string& line) {
      if (next_ < steps_.size() && steps_[next_].answer(line)) {
        answers_.push_back(line);
        ++next_;
        Play(m);
      } else {
        stray_.push_back(line);
      }
    });
  }
  const std::vector<std::string>& answers() const { return answers_; }
  bool finished() const { return next_ == steps_.size(); }

 private:
  struct Entry {
    std::string text;
    Matcher answer;
    std::function<void(FakeModem&)> after;
  };
  void Play(FakeModem& m) {
    if (next_ >= steps_.size()) return;
    m.Send(steps_[next_].text);
    if (steps_[next_].after) steps_[next_].after(m);
  }
  std::vector<Entry> steps_;
  std::size_t next_ = 0;
  std::vector<std::string> answers_, stray_;
};

// The opening and the menus up to the first location prompt.
void Menus(Service& s) {
  s.Step("\r\nDUATS\x05", Is(""))
      .Step("Enter Access Code.....?", Is(""))
      .Step("\r\nTerminal width [80]: ", Is(""))
      .Step("\r\nLines per page [24]: ", Is(""))
      .Step("\r\n1 Weather  2 Flight plans\r\nSelect? ", Is("1"))
      .Step("\r\nAircraft ID...........?", IsAircraftId)
      .Step("\r\nE Encoded  P Plain\r\nFormat? ", Is("E"))
      .Step("\r\n5 Terminal weather\r\nChoice? ", Is("5"));
}

// One request's three prompts; the reports follow as further steps.
void Request(Service& s, const std::string& id, const std::string& types) {
  s.Step("\r\nLocation Identifier(s)?", Is(id))
      .Step("\r\nDeparture Time........?", IsDepartureTime)
      .Step("\r\nEnter Report Types....?", Is(types));
}

using ::nimbath::testing::Received;
std::string Entry(const std::string& text) { return Received(text) + "\r\n\r\n"; }

class WeatherTest : public ::testing::Test {
 protected:
  WeatherTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("nimbath-wx-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        opener_(clock_),
        driver_(opener_, clock_),
        io_{window_, driver_, clock_, dir_},
        modem_(opener_.Device(1)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    settings_.config.port_number = 1;
    settings_.config.port_text = "1";
    settings_.config.speed_text = "2400";
    settings_.config.speed_code = 5;
    settings_.config.telephone_number = "5551212";
    settings_.config.time_zone_code = "2";
    settings_.config.hour_adjust_code = "2";
    settings_.delay_unit_ms = 0;
    clock_.SetInterruptCheck([this] { window_.CheckUnload(); });
    window_.SetKeyHandler(&abort_key_);
  }
  ~WeatherTest() override { std::filesystem::remove_all(dir_); }

  void SingleAirport(const std::string& command_line) {
    const CommandLineChoice c = ParseCommandLine(command_line);
    settings_.mode = c.mode;
    settings_.airport_slots = c.airport_slots;
    settings_.report_type_slots = c.report_type_slots;
    settings_.full_display = c.full_display;
  }
  void Airports(std::initializer_list<const char*> ids) {
    settings_.mode = CommandMode::kMulti;
    settings_.airport_slots = Slots{};
    int i = 1;
    for (const char* id : ids) settings_.airport_slots[static_cast<std::size_t>(i++)] = id;
    settings_.report_type_slots = Slots{};
    settings_.report_type_slots[1] = "FT SA FD";
  }
  int Run() {
    service_.Attach(modem_);
    window_.UnloadAtYield(20000);  // a script that stalls fails the test instead of hanging it
    try {
      WeatherDialogue(call_);
    } catch (const ProgramEnd& end) {
      return end.status;
    } catch (const ui::Unloaded&) {
      ADD_FAILURE() << "the call stalled; the program sent "
                    << ::testing::PrintToString(modem_.service_lines());
      return -2;
    }
    return -1;
  }
  std::string File(const std::string& id) {
    std::ifstream f(dir_ / ReportFileName(id), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The header as the file must hold it, for the fake clock's time (12:00, zone 2, adjust 2).
  std::string Header(const std::string& id) {
    return ReportHeader(id, "1800", LocalTime{2026, 12, 20, 12, 0, 0});
  }
  bool Shown(const std::string& line) const {
    for (const std::string& l : window_.LinesShown()) {
      if (l == line) return true;
    }
    return false;
  }

  std::filesystem::path dir_;
  FakeClock clock_;
  comm::FakeOpener opener_;
  comm::CommDriver driver_;
  testing::RecordingWindow window_;
  RunSettings settings_;
  Handles io_;
  Notes notes_{false};  // notes collected in notes_.waiting()
  Call call_{settings_, io_, notes_};
  FakeModem modem_;
  Service service_;
  AbortKey abort_key_{settings_, io_, notes_};
};

TEST_F(WeatherTest, OneAirportTwoReportTypes) {
  SingleAirport("ABC  \\1\\2");
  Menus(service_);
  Request(service_, "ABC", "FT SA FD");
  service_
      .Step(
          "\r\nABC SA 1953 CLR 15 261/72/58/1808/002\r\n"
          ".ABC FT 2020 C50 BKN 250 OVC\r\n"
          "$$\r\n"
          ".$ end\r\n"
          "=====\r\n"
          "..dots\r\n"
          "Page 1, C to continue, R to return: ",
          Is("C"))
      .Step("\r\nFD ABC 3000 2426 2726-09\r\nAnother airport (Y/N)? ", Is("N"));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_TRUE(service_.finished());
  EXPECT_EQ(File("ABC"), Header("ABC") + Entry("ABC SA 1953 CLR 15 261/72/58/1808/002") +
                             Received(".ABC FT 2020 C50 BKN 250 OVC").substr(1) + "\r\n\r\n" +
                             "\r\n" + "\r\n" + "\r\n" + Received("..dots").substr(1) + "\r\n\r\n" +
                             Entry("FD ABC 3000 2426 2726-09"));
  // The terminal shows the lines as received, the page and question lines not at all.
  EXPECT_TRUE(Shown(Received(".ABC FT 2020 C50 BKN 250 OVC")));
  EXPECT_TRUE(Shown(Received("$$")));
  EXPECT_FALSE(Shown(Received("Page 1, C to continue, R to return: ")));
  EXPECT_TRUE(Shown("AIRPORT: ABC - FT SA FD"));
  EXPECT_TRUE(Shown("    Sent ABC"));
  EXPECT_TRUE(Shown("    Sent departure time " + service_.answers()[9] + " UTC"));
  EXPECT_EQ(window_.LinesShown().back(), "   Restoring COMM Port");
}

TEST_F(WeatherTest, TheWholeTranscriptOfAnAirportTurn) {
  Airports({"XY"});  // from NMB.LST: an identifier of two characters
  Menus(service_);
  Request(service_, "XY", "FT SA FD");
  service_.Step("\r\nXY doesn't report FD.  Nearest:  ZZZ\r\nMore (Y/N)? ", Is("N"));
  EXPECT_EQ(Run(), kExitDone);
  // A two-character identifier never matches the 21-character test: no repeat, "N".
  std::vector<std::string> shown = window_.LinesShown();
  const auto first = std::find(shown.begin(), shown.end(), "AIRPORT: XY - FT SA FD");
  ASSERT_NE(first, shown.end());
  const std::vector<std::string> turn(first, first + 12);
  EXPECT_EQ(turn, (std::vector<std::string>{
                      "AIRPORT: XY - FT SA FD", "    Waiting to send ID...", "    Sent XY",
                      "    Waiting to send departure time...",
                      "    Sent departure time " + service_.answers()[9] + " UTC",
                      "    Sending Report Types...", "", "", "    Ready to receive data...", "",
                      Received("XY doesn't report FD.  Nearest:  ZZZ"), "SESSION COMPLETED"}));
}

TEST_F(WeatherTest, FdSubstitutionAndItsOwnSubstitute) {
  SingleAirport("ABC  \\1");
  Menus(service_);
  // The identifier and " doesn't report FD" are characters 1-21, the substitute 38-40.
  const std::string abc_line = "ABC doesn't report FD - nearest FD   XYZ";
  const std::string xyz_line = "XYZ doesn't report FD - nearest FD   QRS";
  ASSERT_EQ(abc_line.substr(37, 3), "XYZ");
  Request(service_, "ABC", "FT SA");
  service_.Step("\r\nABC SA report\r\n" + abc_line + "\r\nMore (Y/N)? ", Is("Y"));
  Request(service_, "XYZ", "FD");
  service_.Step("\r\n" + xyz_line + "\r\nMore (Y/N)? ", Is("Y"));
  Request(service_, "QRS", "FD");
  // QRS reports FD: with one airport the last question is answered "N".
  service_.Step("\r\nQRS FD 3000 2426\r\nMore (Y/N)? ", Is("N"));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_TRUE(service_.finished());
  EXPECT_EQ(File("ABC"), Header("ABC") + Entry("ABC SA report") + Entry(abc_line) +
                             Entry(xyz_line) + Entry("QRS FD 3000 2426"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "XYZ-MET.DAT"));
  EXPECT_TRUE(Shown("AIRPORT: XYZ - FD"));
  EXPECT_TRUE(Shown("AIRPORT: QRS - FD"));
  // The substitutes are the turn's own: the settings keep the airport the command line named.
  EXPECT_EQ(settings_.airport_slots[1], "ABC");
}

TEST_F(WeatherTest, AStationNamedAsItsOwnSubstituteIsNotAskedAgain) {
  SingleAirport("ABC  \\1");
  Menus(service_);
  const std::string abc_line = "ABC doesn't report FD - nearest FD   XYZ";
  const std::string xyz_line = "XYZ doesn't report FD - nearest FD   XYZ";
  Request(service_, "ABC", "FT SA");
  service_.Step("\r\n" + abc_line + "\r\nMore (Y/N)? ", Is("Y"));
  Request(service_, "XYZ", "FD");
  // XYZ was asked for already: no further request, so the one airport's question gets "N".
  service_.Step("\r\n" + xyz_line + "\r\nMore (Y/N)? ", Is("N"));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_TRUE(service_.finished());
  EXPECT_EQ(File("ABC"), Header("ABC") + Entry(abc_line) + Entry(xyz_line));
}

TEST_F(WeatherTest, AnAirportTheServiceDoesNotKnowEndsWithStatusFour) {
  Airports({"DFW", "zzz", "ORD"});
  Menus(service_);
  Request(service_, "DFW", "FT SA FD");
  service_.Step("\r\nDFW SA 1950\r\nMore (Y/N)? ", Is("Y"));
  Request(service_, "zzz", "FT SA FD");
  service_.Step("\r\nZZZ - LOCATION IDENTIFIER NOT FOUND\r\nMore (Y/N)? ", Is("Y"));
  Request(service_, "ORD", "FT SA FD");
  service_.Step("\r\nORD SA 1950\r\nMore (Y/N)? ", Is("Y"));
  EXPECT_EQ(Run(), kExitUnknownAirport);
  EXPECT_TRUE(service_.finished());
  // The file keeps what the service said, as for any airport.
  EXPECT_EQ(File("zzz"), Header("zzz") + Entry("ZZZ - LOCATION IDENTIFIER NOT FOUND"));
  EXPECT_EQ(File("ORD"), Header("ORD") + Entry("ORD SA 1950"));
  EXPECT_EQ(notes_.waiting(),
            std::vector<std::string>{
                "nimbath: zzz: the service does not know this location identifier\n"});
}

TEST_F(WeatherTest, ALineThatNamesAnotherStationNotFoundIsNoVerdict) {
  SingleAirport("ABC  \\1");
  Menus(service_);
  Request(service_, "ABC", "FT SA");
  service_.Step("\r\nABC SA 1950\r\nPIREP FOR XYZ NOT FOUND\r\nABCD NOT FOUND\r\nMore (Y/N)? ",
                Is("N"));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_TRUE(notes_.waiting().empty());
}

TEST_F(WeatherTest, AReceptionThatNeverEndsIsCutAtItsLimit) {
  SingleAirport("ABC  \\1");
  settings_.reception_line_limit = 3;
  Menus(service_);
  Request(service_, "ABC", "FT SA");
  service_.Step("\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\n", Is("never"));
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_EQ(File("ABC"), Header("ABC") + Entry("L1") + Entry("L2") + Entry("L3"));
  EXPECT_TRUE(Shown("RECEPTION LIMIT REACHED"));
  EXPECT_EQ(window_.LinesShown().back(), "   Restoring COMM Port");
  EXPECT_EQ(notes_.waiting(),
            std::vector<std::string>{"nimbath: ABC: the service sent more than 3 lines or 64 MB; "
                                     "the file keeps what came; hung up\n"});
}

TEST_F(WeatherTest, SeveralAirportsAreAllAnsweredYes) {
  Airports({"DFW", "ord"});
  Menus(service_);
  Request(service_, "DFW", "FT SA FD");
  service_.Step("\r\nDFW SA 1950 25 SCT\r\nMore (Y/N)? ", Is("Y"));
  Request(service_, "ord", "FT SA FD");
  service_.Step("\r\nORD SA 1950 CLR\r\nMore (Y/N)? ", Is("Y"));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_TRUE(service_.finished());
  EXPECT_EQ(File("DFW"), Header("DFW") + Entry("DFW SA 1950 25 SCT"));
  EXPECT_EQ(File("ord"), Header("ord") + Entry("ORD SA 1950 CLR"));
}

TEST_F(WeatherTest, NoAirportsGoesFromTheMenusToTheEnd) {
  Airports({});
  Menus(service_);
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_TRUE(service_.finished());
  const auto shown = window_.LinesShown();
  const auto at = std::find(shown.begin(), shown.end(), "    Processing request...");
  ASSERT_NE(at, shown.end());
  EXPECT_NE(std::find(at + 1, shown.end(), "SESSION COMPLETED"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "    Ready to receive data..."), shown.end());
}

TEST_F(WeatherTest, LongLinesArriveAsTwoReadsAndFullDisplayShowsPages) {
  SingleAirport("ABC  \\1*");
  Menus(service_);
  Request(service_, "ABC", "FT SA");
  const std::string long_line = std::string(79, 'A') + "BCDEF";
  service_.Step("\r\n" + long_line + "\r\n" + "Page R to return: ", Is("C"))
      .Step("\r\nEnd (Y/N)? ", Is("N"));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_EQ(File("ABC"), Header("ABC") + Entry(std::string(74, 'A')) + Entry("BCDEF"));
  EXPECT_TRUE(Shown(Received("Page R to return: ")));
  EXPECT_TRUE(Shown(Received("End (Y/N)? ")));
  EXPECT_TRUE(Shown("FULL DISPLAY ON"));
}

TEST_F(WeatherTest, CarrierLostInMidReceptionKeepsWhatArrived) {
  SingleAirport("ABC  \\1*");
  Menus(service_);
  Request(service_, "ABC", "FT SA");
  service_.Step("\r\nABC SA one\r\nABC SA two\r\n", Is("never"),
                [](FakeModem& m) { m.DropCarrier(); });
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_EQ(File("ABC"), Header("ABC") + Entry("ABC SA one") + Entry("ABC SA two"));
  EXPECT_TRUE(Shown("NO RESPONSE FROM DUATS"));
  EXPECT_FALSE(Shown(Received("NO CARRIER")));
  EXPECT_EQ(window_.LinesShown().back(), "   Restoring COMM Port");
}

TEST_F(WeatherTest, SilenceInMidReceptionEndsAfterTwoMinutesButSlowLinesDoNot) {
  SingleAirport("ABC  \\1");
  Menus(service_);
  Request(service_, "ABC", "FT SA");
  service_.Step("\r\nABC SA one\r\n", Is("never"), [](FakeModem& m) {
    for (int i = 0; i < 12; ++i) {  // three minutes of a slow service: a line every 15 s
      m.Silence(15s);
      m.Send("ABC slow " + std::to_string(i) + "\r\n");
    }
    m.Silence(600s);
  });
  const auto start = clock_.Monotonic();
  EXPECT_EQ(Run(), kExitFailed);
  std::string expected = Header("ABC") + Entry("ABC SA one");
  for (int i = 0; i < 12; ++i) expected += Entry("ABC slow " + std::to_string(i));
  EXPECT_EQ(File("ABC"), expected);
  EXPECT_TRUE(Shown("NO RESPONSE FROM DUATS"));
  const auto taken = clock_.Monotonic() - start;
  EXPECT_GT(taken, 180s + 120s);
  EXPECT_LT(taken, 180s + 120s + 60s);
}

TEST_F(WeatherTest, EscAtTheSecondAirportKeepsTheFirstFile) {
  Airports({"DFW", "ORD"});
  Menus(service_);
  Request(service_, "DFW", "FT SA FD");
  service_.Step("\r\nDFW SA 1950\r\nMore (Y/N)? ", Is("Y"));
  // The prompt never completes; the service keeps the line busy, so that no silence ends the
  // step before the ESC.
  service_.Step("\r\nLocation Identifier(s)", Is("never"), [](FakeModem& m) {
    for (int i = 0; i < 1000; ++i) {
      m.Silence(10s);
      m.Send("\r\nSTILL THERE\r\n");
    }
  });
  // The call up to the second location prompt takes far fewer yields than 1000; the stalled
  // prompt step keeps yielding, so ESC lands there.
  window_.KeysAtYield(1000, {ui::kKeyEscape});
  EXPECT_EQ(Run(), kExitAborted);
  EXPECT_EQ(File("DFW"), Header("DFW") + Entry("DFW SA 1950"));
  EXPECT_EQ(File("ORD"), Header("ORD"));
  EXPECT_EQ(window_.label_caption(), "Hanging up - Restoring COMM Port");
}

TEST_F(WeatherTest, MenuStepSixDoesNotYield) {
  SingleAirport("ABC  \\1");
  Menus(service_);
  // Hold the answer to step 6 back for a while: the step must keep reading without yielding.
  Request(service_, "ABC", "FT SA");
  service_.Step("\r\nABC SA\r\nMore (Y/N)? ", Is("N"));
  EXPECT_EQ(Run(), kExitDone);
  const auto& t = window_.transcript();
  // Between the label going off for step 6 and on again after the count there is no yield,
  // although step 6 reads a menu line before its prompt.
  const auto step5 = std::find(t.begin(), t.end(), "insert REQUESTING YOUR REPORTS\\r\\n");
  ASSERT_NE(step5, t.end());
  const auto off = std::find(step5, t.end(), "label off");
  ASSERT_NE(off, t.end());
  const auto on = std::find(off, t.end(), "label on");
  ASSERT_NE(on, t.end());
  EXPECT_EQ(std::find(off, on, "yield"), on);
}

}  // namespace
}  // namespace nimbath
