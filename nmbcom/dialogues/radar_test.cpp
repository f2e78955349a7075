// The radar dialogue over the fakes: duatsim's service behind its modem, the real driver, the
// recording window and a temporary directory.
#include "nmbcom/dialogues/radar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nmbcom/records/program_end.h"
#include "nmbcom/records/utilities.h"
#include "sim/scenario.h"
#include "tests/support/bytes.h"
#include "tests/support/call_fixture.h"

namespace nimbath {
namespace {

using ::nimbath::testing::ReadFile;
using ::nimbath::testing::Received;
using ::nimbath::testing::WriteFile;

using std::chrono_literals::operator""s;
using testing::CallFixture;
using testing::RecordingWindow;

const std::string kCrLf = "\r\n";

// How a received line appears in Log().
std::string Shown(const std::string& text) { return EscapeBytes(Received(text)); }

std::string Stamp(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d  %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                t.minute, t.second);
  return text;
}

std::string CaptureBytes(const LocalTime& start, const std::vector<std::string>& received) {
  const std::string rule(80, '-');
  std::string bytes = rule + kCrLf + "REPORT GENERATED: " + Stamp(start) + kCrLf + rule + kCrLf +
                      std::string(80, static_cast<char>(194)) + kCrLf;
  for (const std::string& text : received) bytes += Received(text) + kCrLf + kCrLf;
  return bytes;
}

std::string Row(const std::string& columns) {
  std::string row = std::string(12, ' ') + columns;
  row.resize(78, ' ');
  return row + kCrLf;
}

std::string ImageBytes(const LocalTime& start, const std::vector<std::string>& rows) {
  std::string bytes = Stamp(start) + kCrLf + std::string(78, ' ') + kCrLf;
  for (const std::string& columns : rows) bytes += Row(columns);
  return bytes;
}

// The meaningful window calls (testing::WindowLog).
std::vector<std::string> Log(const RecordingWindow& window) { return testing::WindowLog(window); }

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The scenario lines of a radar packet: each line as a packet line of duatsim's service.
std::string Packet(const std::vector<std::string>& lines) {
  std::string scenario;
  for (const std::string& line : lines) scenario += "radar " + line + "\n";
  return scenario;
}
// The scenario line of a fault after the nth packet line.
std::string AfterRow(std::size_t n, const std::string& fault) {
  return "fault radar " + std::to_string(n) + " " + fault + "\n";
}

// duatsim's text before each prompt of the menu, and the prompt's line (the service leaves the
// cursor after it); a line holds the prompt only where the step wants it (a "?" ends three of
// the steps).
struct MenuText {
  std::vector<std::string> before;
  std::string prompt_line;
};
const std::vector<MenuText>& Menu() {
  static const std::vector<MenuText> menu = {
      {{"DUATS - DIRECT USER ACCESS TERMINAL SERVICE"}, "Enter Access Code.....? "},
      {{"Access code accepted."}, "Terminal width in columns [80]: "},
      {{}, "Lines per page [24]: "},
      {{"              DUATS  MAIN MENU", "   1  Weather briefing and radar",
        "   2  Flight plan filing", "   3  Encode and decode", "   0  Log off"},
       "Enter selection? "},
      {{}, "Aircraft ID...........? "},
      {{"              BRIEFING MENU", "   A  Plain language briefing",
        "   C  Current radar image packet", "   E  Reports by type and location"},
       "Briefing type? "},
      {{"              RADAR MENU", "   1  Radar summary text", "   2  Current radar image packet"},
       "Option number? "},
  };
  return menu;
}
// The line duatsim sends before the packet: captured as a row without digits.
const std::string kPacketTitle = "NATIONAL RADAR IMAGE PACKET";

// A radar call against duatsim's service, whose packet and faults a test gives as scenario text.
// After Run, every line the modem passed on to the service is in lines, with the clock's time at
// which it came.
class RadarService {
 public:
  static constexpr std::size_t kIdLine = 5;      // the answer to the aircraft prompt
  static constexpr std::size_t kPacketLine = 7;  // the answer "2": the packet follows

  RadarService(CallFixture& call, const std::string& scenario) : call_(call) {
    call.scenario = sim::ParseScenario(scenario);
  }

  // Runs the radar dialogue; the exit status as CallFixture::Run gives it.
  int Run() {
    const int status = call_.Run([this] { RadarDialogue(call_.context); });
    lines = call_.modem().online_lines();
    std::vector<CallFixture::SentLine> sent = call_.SentLines();
    const auto dial = std::find_if(sent.begin(), sent.end(),
                                   [](const auto& line) { return line.text.starts_with("ATD"); });
    for (auto line = dial == sent.end() ? dial : dial + 1; line != sent.end(); ++line) {
      times.push_back(line->local);
      moments.push_back(line->time);
    }
    return status;
  }

  std::vector<std::string> lines;
  std::vector<LocalTime> times;
  std::vector<Clock::TimePoint> moments;  // the same times on the monotonic clock

 private:
  CallFixture& call_;
};

// The log up to the answer "2": the opening and the menu of status lines, with the service's
// lines where FullDisplay shows them.
std::vector<std::string> MenuLog(bool full_display) {
  std::vector<std::string> log = testing::OpeningLog(DialogueKind::kRadar, full_display);
  const std::vector<std::vector<std::string>> status = {
      {},
      {"    Processing"},
      {"    Processing"},
      {"<clear>", "RADAR SELECTED", "    Waiting for DUATS...", ""},
      {"SELECTING CURRENT RADAR IMAGE PACKET", "    Waiting for DUATS...", ""},
      {"    Processing Menu Selection"},
      {"    Processing"},
  };
  for (std::size_t step = 0; step < Menu().size(); ++step) {
    Append(log, status[step]);
    if (!full_display) continue;
    for (const std::string& line : Menu()[step].before) log.push_back(Shown(line));
    log.push_back(Shown(Menu()[step].prompt_line));
  }
  log.push_back("<label off>");
  return log;
}

std::vector<std::string> AnnouncementLog(const std::string& name, bool reset_line = false) {
  std::vector<std::string> log = {"<clear>", "RADAR IMAGE PACKET " + name, ""};
  if (reset_line) log.push_back("Use RADAR <RESET> to start over at IMAGE #1.");
  Append(log, {"", "", "Downloading Packet..."});
  return log;
}

std::vector<std::string> SuccessLog(const std::string& name) {
  std::vector<std::string> log = {
      "<clear>", "SESSION COMPLETED", "", "   Successful Download",     "", "LOGGING OFF",
      "",        "   Please wait...", "", "STORING RADAR IMAGE " + name};
  Append(log, testing::CloseCallLog());
  log.push_back("<clear>");
  return log;
}

std::vector<std::string> UnsuccessfulLog() {
  std::vector<std::string> log = {"UNSUCCESSFUL DOWNLOAD", "", "LOGGING OFF", "", "Please wait..."};
  Append(log, testing::CloseCallLog());
  return log;
}

const std::vector<std::string> kRows = {"|11 23 7A65|", "|  4455 66|", "RADAR 12Z"};
const std::vector<std::string> kRowColumns = {"11 23   65", "  4455 66", "     12"};
const std::string kEnd = "END OF COMPOSITE 123456";
// The image's rows of a packet whose lines give these rows: the title's row, without digits,
// comes first.
std::vector<std::string> TitleAnd(std::vector<std::string> rows) {
  rows.insert(rows.begin(), "");
  return rows;
}

TEST(RadarDialogueTest, SuccessfulCall) {
  CallFixture call;
  // A pause longer than the wait time inside the packet: that empty read leaves no trace.
  // A pause longer than the wait time inside the packet: that empty read leaves no trace. The
  // aircraft prompt comes 7 s after the answer "1", so an identifier drawn early differs.
  RadarService service(call, Packet({kRows[0], kRows[1], kRows[2], kEnd, "|66|"}) +
                                 AfterRow(2, "pause 5000") + "fault aircraft 1 pause 7000\n");

  EXPECT_EQ(service.Run(), kExitDone);

  ASSERT_EQ(service.lines.size(), 9u);
  const std::string id = service.lines[RadarService::kIdLine];
  EXPECT_TRUE(std::regex_match(id, std::regex("[A-Z]{7}"))) << id;
  const LocalTime found = service.times[RadarService::kIdLine];
  const LocalTime before = service.times[RadarService::kIdLine - 1];
  EXPECT_EQ(id, MakeAircraftId(found.hour * 3600 + found.minute * 60 + found.second));
  ASSERT_NE(MakeAircraftId(before.hour * 3600 + before.minute * 60 + before.second), id);
  EXPECT_EQ(service.lines, (std::vector<std::string>{"", "", "", "", "1", id, "C", "2", "ATQ0V1"}));
  EXPECT_EQ(call.device().written(),
            testing::OpeningBytes() + "\r\r1\r" + id + "\rC\r2\r" + testing::HangUpBytes());
  EXPECT_EQ(call.modem().hangups(), 1);

  std::vector<std::string> log = MenuLog(false);
  Append(log, AnnouncementLog("RADAR.001"));
  Append(log, SuccessLog("RADAR.001"));
  EXPECT_EQ(Log(call.window), log);
  EXPECT_EQ(call.window.Box().text(), "");

  const LocalTime start = service.times[RadarService::kPacketLine];
  EXPECT_EQ(ReadFile(call.dir() / "RADAR.001"), ImageBytes(start, TitleAnd(kRowColumns)));
  EXPECT_FALSE(std::filesystem::exists(call.dir() / "RADAR.TMP"));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(call.dir())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"RADAR.001"});
}

TEST(RadarDialogueTest, FullDisplayShowsEveryLineAndTheEndLineIsNotCaptured) {
  CallFixture call;
  call.settings.full_display = true;
  RadarService service(
      call, Packet({kRows[0], kRows[1], kRows[2], kEnd, "|66|"}) + AfterRow(2, "pause 5000"));

  EXPECT_EQ(service.Run(), kExitDone);

  std::vector<std::string> log = MenuLog(true);
  Append(log, AnnouncementLog("RADAR.001"));
  Append(log,
         {Shown(kPacketTitle), Shown(kRows[0]), Shown(kRows[1]), Shown(kRows[2]), Shown(kEnd)});
  Append(log, SuccessLog("RADAR.001"));
  EXPECT_EQ(Log(call.window), log);
  ASSERT_EQ(service.lines.size(), 9u);
  EXPECT_EQ(ReadFile(call.dir() / "RADAR.001"),
            ImageBytes(service.times[RadarService::kPacketLine], TitleAnd(kRowColumns)));
}

TEST(RadarDialogueTest, ImageFileNameRule) {
  struct Case {
    const char* name;
    std::vector<std::string> present;
    std::string image;
    bool reset_line;
  };
  const std::vector<Case> cases = {
      {"none", {}, "RADAR.001", false},
      // The count (2, plus one) names RADAR.003, which is there: the image goes after the
      // highest instead, and no earlier image is replaced.
      {"a gap", {"RADAR.001", "RADAR.003"}, "RADAR.004", false},
      {"a gap below the highest", {"RADAR.002", "RADAR.005"}, "RADAR.003", false},
      {"a gap the count does not reach",
       {"RADAR.001", "RADAR.002", "RADAR.009"},
       "RADAR.004",
       false},
      {"eight",
       {"RADAR.001", "RADAR.002", "RADAR.003", "RADAR.004", "RADAR.005", "RADAR.006", "RADAR.007",
        "RADAR.008"},
       "RADAR.009",
       false},
      {"eight up to the ninth",
       {"RADAR.002", "RADAR.003", "RADAR.004", "RADAR.005", "RADAR.006", "RADAR.007", "RADAR.008",
        "RADAR.009"},
       "RADAR.010",
       true},
      {"all nine",
       {"RADAR.001", "RADAR.002", "RADAR.003", "RADAR.004", "RADAR.005", "RADAR.006", "RADAR.007",
        "RADAR.008", "RADAR.009", "RADAR.010"},
       "RADAR.010",
       true},
      {"only the tenth", {"RADAR.010"}, "RADAR.001", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallFixture call;
    for (const std::string& file : c.present) WriteFile(call.dir() / file, "old " + file + kCrLf);
    RadarService service(call, Packet({kRows[0], kEnd}));

    EXPECT_EQ(service.Run(), kExitDone);

    const auto log = Log(call.window);
    const auto announcement = AnnouncementLog(c.image, c.reset_line);
    EXPECT_NE(std::search(log.begin(), log.end(), announcement.begin(), announcement.end()),
              log.end());
    ASSERT_EQ(service.lines.size(), 9u);
    EXPECT_EQ(ReadFile(call.dir() / c.image),
              ImageBytes(service.times[RadarService::kPacketLine], TitleAnd({kRowColumns[0]})));
    for (const std::string& file : c.present) {
      if (file != c.image) {
        EXPECT_EQ(ReadFile(call.dir() / file), "old " + file + kCrLf) << file;
      }
    }
  }
}

// Names that are there as something other than a readable image count as taken too: the next
// image never lands on a link, a directory or a file the user cannot read.
TEST(RadarDialogueTest, NextImageNameSkipsEveryTakenName) {
  struct Case {
    const char* name;
    std::vector<std::string> files, links, dirs;
    std::string image;
  };
  const std::vector<Case> cases = {
      {"a directory first", {}, {}, {"RADAR.001"}, "RADAR.002"},
      {"a dangling link second", {"RADAR.001"}, {"RADAR.002"}, {}, "RADAR.003"},
      {"a link to a file counts", {}, {"RADAR.001"}, {}, "RADAR.002"},
      {"the rolling slot as a directory", {}, {}, {"RADAR.010"}, "RADAR.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir, outside;
    WriteFile(outside / "image", "an image elsewhere");
    for (const std::string& f : c.files) WriteFile(dir / f, "old");
    for (const std::string& l : c.links) {
      std::filesystem::create_symlink(l == "RADAR.001" ? outside / "image" : outside / "missing",
                                      dir / l);
    }
    for (const std::string& d : c.dirs) std::filesystem::create_directory(dir / d);
    EXPECT_EQ(NextImageName(dir.path()), c.image);
  }
}

// With all ten images there the rolling slot is the name, and a download that fails leaves it,
// like the other nine, as it was.
TEST(RadarDialogueTest, AFailedDownloadLeavesEveryImage) {
  CallFixture call;
  std::vector<std::string> names;
  for (int n = 1; n <= 10; ++n) names.push_back(ImageFileName(n));
  for (const std::string& name : names) WriteFile(call.dir() / name, "old " + name);
  RadarService service(call, Packet({kRows[0], kRows[1]}) + AfterRow(2, "drop"));

  EXPECT_EQ(service.Run(), kExitFailed);

  const auto log = Log(call.window);
  const auto announcement = AnnouncementLog("RADAR.010", true);
  EXPECT_NE(std::search(log.begin(), log.end(), announcement.begin(), announcement.end()),
            log.end());
  for (const std::string& name : names) EXPECT_EQ(ReadFile(call.dir() / name), "old " + name);
  EXPECT_TRUE(std::filesystem::exists(call.dir() / "RADAR.TMP"));
}

// A file the call would fail on is found before anything is dialled.
TEST(RadarDialogueTest, AHostileCaptureNameIsRefusedBeforeDialling) {
  CallFixture call;
  testing::ScratchDir outside;
  WriteFile(outside / "victim", "victim");
  std::filesystem::create_symlink(outside / "victim", call.dir() / "RADAR.TMP");
  RadarService service(call, Packet({kRows[0], kEnd}));

  EXPECT_THROW(RadarDialogue(call.context), FileError);

  EXPECT_EQ(call.device().written(), "");
  EXPECT_TRUE(service.lines.empty());
  EXPECT_EQ(ReadFile(outside / "victim"), "victim");
}

TEST(RadarDialogueTest, CaptureEndsOnlyWithinTheReceivedLine) {
  struct Case {
    const char* name;
    std::string line;
    bool ends;
  };
  const std::string pad(80, '.');
  const std::vector<Case> cases = {
      {"COMPOSITE", "COMPOSITE", true},
      {"R to return", "Enter R to return", true},
      {"COMPOSITE ending at 74", pad.substr(0, 65) + "COMPOSITE", true},
      {"R to return ending at 74", pad.substr(0, 63) + "R to return", true},
      {"COMPOSITE ending at 75", pad.substr(0, 66) + "COMPOSITE", false},
      {"R to return ending at 75", pad.substr(0, 64) + "R to return", false},
      {"COMPOSITE in 75 to 79", pad.substr(0, 70) + "COMPOSITE", false},
      {"lower case", "composite r TO RETURN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallFixture call;
    RadarService service(call, Packet({kRows[0], c.line, kRows[1], "COMPOSITE"}));
    EXPECT_EQ(service.Run(), kExitDone);
    ASSERT_EQ(service.lines.size(), 9u);
    std::vector<std::string> rows = TitleAnd({kRowColumns[0]});
    if (!c.ends) {
      rows.push_back("");  // captured: a row without digits
      rows.push_back(kRowColumns[1]);
    }
    EXPECT_EQ(ReadFile(call.dir() / "RADAR.001"),
              ImageBytes(service.times[RadarService::kPacketLine], rows));
  }
}

TEST(RadarDialogueTest, PacketStillComingAfter38SecondsIsUnsuccessful) {
  struct Case {
    const char* name;
    int start_second;  // time of day at which the capture begins; -1: as the call comes
  };
  const std::vector<Case> cases = {{"noon", -1}, {"across midnight", 23 * 3600 + 59 * 60 + 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallFixture call;
    for (const char* file : {"RADAR.001", "RADAR.003"}) WriteFile(call.dir() / file, "old");
    // A line a second; the end comes only after 50 s, so the limit must end the capture.
    std::vector<std::string> packet;
    std::string a_line_a_second;
    for (int i = 0; i < 50; ++i) {
      packet.push_back("|" + std::to_string(i % 6 + 1) + "|");
      a_line_a_second += AfterRow(packet.size(), "pause 1000");
    }
    packet.push_back("COMPOSITE");
    std::string scenario = Packet(packet) + a_line_a_second;
    if (c.start_second >= 0) {
      // Most of the way there before the call, the rest in a pause before the last prompt
      // (shorter than the 120 s after which a silent prompt step gives up). The pause makes up
      // what the same call, made first without it, takes to the answer it follows, and one
      // millisecond more for the far end's clock, which counts whole milliseconds. The prompts
      // end their lines, so that the program answers each as it comes.
      scenario += "prompt-eol yes\n";
      CallFixture probe;
      RadarService probe_service(probe, scenario);
      probe_service.Run();
      ASSERT_GT(probe_service.moments.size(), 6u);
      const Clock::Duration to_answer = probe_service.moments[6] - probe.clock.start();
      const LocalTime s = FakeClock::kDefaultStart;
      const auto target =
          call.clock.start() +
          std::chrono::seconds(c.start_second - (s.hour * 3600 + s.minute * 60 + s.second));
      call.clock.AdvanceTo(target - std::chrono::seconds(110));
      const auto pause = std::chrono::ceil<std::chrono::milliseconds>(
          std::chrono::seconds(110) - to_answer + std::chrono::milliseconds(1));
      scenario += "fault option 1 pause " + std::to_string(pause.count()) + "\n";
    }
    RadarService service(call, scenario);

    EXPECT_EQ(service.Run(), kExitFailed);

    ASSERT_EQ(service.lines.size(), 9u);
    const LocalTime start = service.times[RadarService::kPacketLine];
    if (c.start_second >= 0) {
      EXPECT_EQ(Stamp(start), "12-20-2026  23:59:50");
    }
    // The title and lines 0 to 38 came within the limit; the one read at 38 s is still written.
    std::vector<std::string> captured = {kPacketTitle};
    captured.insert(captured.end(), packet.begin(), packet.begin() + 39);
    EXPECT_EQ(ReadFile(call.dir() / "RADAR.TMP"), CaptureBytes(start, captured));
    // Nothing is deleted before the download; a failed one leaves every image as it was.
    EXPECT_EQ(ReadFile(call.dir() / "RADAR.003"), "old");
    EXPECT_EQ(ReadFile(call.dir() / "RADAR.001"), "old");
    EXPECT_FALSE(std::filesystem::exists(call.dir() / "RADAR.004"));

    std::vector<std::string> log = MenuLog(false);
    Append(log, AnnouncementLog("RADAR.004"));
    Append(log, UnsuccessfulLog());
    EXPECT_EQ(Log(call.window), log);
    EXPECT_EQ(call.modem().hangups(), 1);
    EXPECT_TRUE(call.device().written().ends_with(testing::HangUpBytes()));
  }
}

TEST(RadarDialogueTest, CarrierLostDuringCaptureIsUnsuccessfulAtOnce) {
  CallFixture call;
  // kRows[2] never comes: the line is down.
  RadarService service(call, Packet({kRows[0], kRows[1], kRows[2]}) + AfterRow(2, "pause 3000") +
                                 AfterRow(2, "drop"));

  EXPECT_EQ(service.Run(), kExitFailed);

  ASSERT_EQ(service.lines.size(), 8u);
  // The packet comes at once after the answer "2"; the line drops 3 s after it.
  const Clock::TimePoint dropped = service.moments.at(RadarService::kPacketLine) + 3s;
  EXPECT_EQ(
      ReadFile(call.dir() / "RADAR.TMP"),
      CaptureBytes(service.times[RadarService::kPacketLine], {kPacketTitle, kRows[0], kRows[1]}));
  EXPECT_FALSE(std::filesystem::exists(call.dir() / "RADAR.001"));
  std::vector<std::string> log = MenuLog(false);
  Append(log, AnnouncementLog("RADAR.001"));
  Append(log, UnsuccessfulLog());
  EXPECT_EQ(Log(call.window), log);
  // The hang-up starts within one read of the loss, not at the end of the 38 s.
  const auto writes = call.device().writes();
  const auto first_after =
      std::find_if(writes.begin(), writes.end(), [&](const auto& w) { return w.time >= dropped; });
  ASSERT_NE(first_after, writes.end());
  EXPECT_EQ(first_after->bytes, "A");
  EXPECT_LE(first_after->time - dropped, Ticks(36));
  EXPECT_TRUE(call.device().written().ends_with("ATQ0V1\rATH\r"));
}

TEST(RadarDialogueTest, LinesThatCameBeforeTheCarrierLossCount) {
  struct Case {
    const char* name;
    std::vector<std::string> packet;  // the carrier drops right after the last line
    std::vector<std::string> captured;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"rows", {kRows[0], kRows[1]}, {kPacketTitle, kRows[0], kRows[1]}, false},
      {"the end", {kRows[0], kEnd}, {kPacketTitle, kRows[0]}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallFixture call;
    call.settings.full_display = true;
    RadarService service(call, Packet(c.packet) + AfterRow(c.packet.size(), "drop"));

    EXPECT_EQ(service.Run(), c.complete ? kExitDone : kExitFailed);

    ASSERT_EQ(service.lines.size(), 8u);
    const LocalTime start = service.times[RadarService::kPacketLine];
    std::vector<std::string> log = MenuLog(true);
    Append(log, AnnouncementLog("RADAR.001"));
    log.push_back(Shown(kPacketTitle));
    for (const std::string& line : c.packet) log.push_back(Shown(line));  // not "NO CARRIER"
    Append(log, c.complete ? SuccessLog("RADAR.001") : UnsuccessfulLog());
    EXPECT_EQ(Log(call.window), log);
    if (c.complete) {
      EXPECT_EQ(ReadFile(call.dir() / "RADAR.001"), ImageBytes(start, TitleAnd({kRowColumns[0]})));
    } else {
      EXPECT_EQ(ReadFile(call.dir() / "RADAR.TMP"), CaptureBytes(start, c.captured));
    }
  }
}

TEST(RadarDialogueTest, PausesOfTheEndings) {
  struct Case {
    const char* name;
    std::vector<std::string> packet;  // the carrier drops after it
    int status;
    Clock::Duration pauses;  // BusyDelay units of 1 ms, CloseCall's 50 among them
  };
  const std::vector<Case> cases = {
      {"successful", {kRows[0], kEnd}, kExitDone, std::chrono::milliseconds(50 + 50 + 10)},
      {"unsuccessful", {kRows[0]}, kExitFailed, std::chrono::milliseconds(50 + 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clock::Duration slept[2];
    for (int unit = 0; unit < 2; ++unit) {
      CallFixture call;
      call.settings.delay_unit_ms = unit;
      RadarService service(call, Packet(c.packet) + AfterRow(c.packet.size(), "drop"));
      EXPECT_EQ(service.Run(), c.status);
      slept[unit] = call.clock.slept();
    }
    EXPECT_EQ(slept[1] - slept[0], c.pauses);
  }
}

TEST(RadarDialogueTest, EscDuringTheMenuAborts) {
  CallFixture call;
  // The main menu's prompt never comes: the program waits in step 6.
  RadarService service(call, Packet({"COMPOSITE"}) + "fault main 1 stall\n");
  // Yield 1 follows the first line of step 2, yields 2 and 3 are reads of step 6.
  call.window.KeysAtYield(3, {27});

  EXPECT_EQ(service.Run(), kExitAborted);

  EXPECT_EQ(call.window.yields(), 3);
  std::vector<std::string> log = MenuLog(false);
  const auto step6 = std::find(log.begin(), log.end(), "RADAR SELECTED");
  log.erase(step6 + 3, log.end());
  log.push_back("<key 27>");
  Append(log, testing::CloseCallLog());
  EXPECT_EQ(Log(call.window), log);
  EXPECT_EQ(service.lines, (std::vector<std::string>{"", "", "", "", "ATQ0V1"}));
  EXPECT_EQ(call.modem().hangups(), 1);
  EXPECT_FALSE(std::filesystem::exists(call.dir() / "RADAR.TMP"));
}

}  // namespace
}  // namespace nimbath
