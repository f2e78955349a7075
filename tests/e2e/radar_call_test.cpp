// Radar calls end to end: nimbath dials duatsim's modem, walks the radar menus, captures the
// packet into RADAR.TMP and stores the image file. The expected files are built here from the
// scenario's own radar lines by the documented layouts (79-character reads, 74-character
// records, the item rule, the 78-column rows); nothing of the program's code is used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace nimbath::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kSettings = "x,x,x,x,1,2400,TONE,555-0100,x,2,2,x,36,x\r\n";
// Short modem delays, prompts with line ends: the call's time goes to the program's own pacing.
const std::string kQuickService =
    "prompt-eol yes\n"
    "dial-delay-ms 20\n"
    "enq-delay-ms 20\n"
    "comma-ms 10\n";
// duatsim's first line of every packet, before the scenario's radar lines.
const std::string kPacketTitle = "NATIONAL RADAR IMAGE PACKET";
// duatsim's line after the packet; it ends the capture.
const std::string kPacketEnd = "END OF NATIONAL RADAR COMPOSITE PACKET";
const std::string kDash80(80, '-');
const std::string kReset = "Use RADAR <RESET> to start over at IMAGE #1.";

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// A radar line as a scenario text: tabs and backslashes escaped.
std::string ScenarioText(const std::string& line) {
  std::string out;
  for (const char c : line) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// The escape's guard time must exceed the program's spacing of the "+" signs (2 ticks: 110 ms,
// 27 ms on a fourfold clock) and stay below its pause before them and its wait for OK (36 ticks:
// 2 s, 0.5 s on the fourfold clock).
std::string Scenario(const std::vector<std::string>& radar_lines, const std::string& extra,
                     bool fast_clock) {
  std::string text = kQuickService + (fast_clock ? "guard-ms 100\n" : "guard-ms 300\n") + extra;
  for (const std::string& line : radar_lines) text += "radar " + ScenarioText(line) + "\n";
  return text;
}

// ---- The expected files, from the lines the service sends ----

// The reads a line arrives as: 79 characters at most each.
std::vector<std::string> Reads(const std::string& line) {
  std::vector<std::string> reads;
  for (std::size_t at = 0; at < line.size(); at += 79) reads.push_back(line.substr(at, 79));
  return reads;
}

// The 74 characters a read is captured as: cut, or the text, one NUL and spaces.
std::string Record(const std::string& read) {
  if (read.size() >= 74) return read.substr(0, 74);
  std::string record = read + '\0';
  record.resize(74, ' ');
  return record;
}

std::vector<std::string> Records(const std::vector<std::string>& lines) {
  std::vector<std::string> records;
  for (const std::string& line : lines) {
    for (const std::string& read : Reads(line)) records.push_back(Record(read));
  }
  return records;
}

// The items of one capture record: split at commas, leading blanks and tabs skipped, NULs
// left out, trailing blanks removed.
std::vector<std::string> Items(const std::string& record) {
  std::vector<std::string> items;
  std::istringstream in(record);
  for (std::string piece; std::getline(in, piece, ',');) {
    std::string item;
    for (const char c : piece) {
      if (c == '\0' || (item.empty() && (c == ' ' || c == '\t'))) continue;
      item += c;
    }
    item.erase(item.find_last_not_of(' ') + 1);
    items.push_back(item);
  }
  return items;
}

std::string Row(const std::string& item) {
  std::string mapped = item;
  for (char& c : mapped) {
    if (c < '1' || c > '6') c = ' ';
  }
  if (mapped.size() < 78) mapped.resize(78, ' ');
  std::string row = std::string(12, ' ') + mapped.substr(1, mapped.size() - 2);
  row.resize(78, ' ');
  return row;
}

// The image file for a capture made at date_time of the packet lines (title included).
std::string ExpectedImage(const std::string& date_time, const std::vector<std::string>& lines) {
  std::string image = date_time + "\r\n" + std::string(78, ' ') + "\r\n";
  for (const std::string& record : Records(lines)) {
    for (const std::string& item : Items(record)) {
      if (!item.empty()) image += Row(item) + "\r\n";
    }
  }
  return image;
}

std::vector<std::string> WithTitle(std::vector<std::string> lines) {
  lines.insert(lines.begin(), kPacketTitle);
  return lines;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasLines(const std::string& text, const std::vector<std::string>& run) {
  const std::vector<std::string> lines = Lines(text);
  return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
}

std::string Quoted(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\0') {
      out += "\\0";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else {
      out += c;
    }
  }
  return out;
}

// ---- Running a call ----

struct RadarCall {
  std::vector<std::string> radar_lines;  // the scenario's packet
  std::string scenario_extra;            // more scenario settings
  std::string command_line = "RADAR";
  std::string faketime;  // a FAKETIME setting, or "" for the real clock
  std::vector<std::pair<std::string, std::string>> files;  // made in the directory first
};

struct RadarOutcome {
  RunResult result;
  std::string transcript;
  std::time_t started = 0;  // real clock around the run
  std::time_t ended = 0;
};

RadarCall Call(const std::vector<std::string>& radar_lines,
               const std::string& command_line = "RADAR", const std::string& scenario_extra = "") {
  RadarCall call;
  call.radar_lines = radar_lines;
  call.command_line = command_line;
  call.scenario_extra = scenario_extra;
  return call;
}

// Runs duatsim with nimbath behind it in dir; the scenario and transcript go to side.
RadarOutcome RunRadar(const RadarCall& call, const TempDir& dir, const TempDir& side) {
  WriteFile(dir / "NMB.CNF", kSettings);
  for (const auto& [name, bytes] : call.files) WriteFile(dir / name, bytes);
  WriteFile(side / "scenario.txt",
            Scenario(call.radar_lines, call.scenario_extra, !call.faketime.empty()));
  std::vector<std::string> argv = {DuatsimBin(),
                                   "--scenario",
                                   (side / "scenario.txt").string(),
                                   "--transcript",
                                   (side / "transcript.txt").string(),
                                   "--"};
  if (!call.faketime.empty()) {
    const std::vector<std::string> prefix = FakeTimePrefix(call.faketime);
    argv.insert(argv.end(), prefix.begin(), prefix.end());
  }
  argv.insert(argv.end(), {NimbathBin(), call.command_line});
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"NIMBATH_UI", "plain"}, {"NIMBATH_DELAY_UNIT_MS", "0"}};
  options.timeout = milliseconds(100000);
  RadarOutcome outcome;
  outcome.started = std::time(nullptr);
  outcome.result = Run(argv, options);
  outcome.ended = std::time(nullptr);
  outcome.transcript = ReadFile(side / "transcript.txt");
  return outcome;
}

// Runs the calls at the same time, each in its own directories.
std::vector<RadarOutcome> RunInParallel(const std::vector<RadarCall>& calls,
                                        const std::vector<TempDir*>& dirs) {
  std::vector<RadarOutcome> outcomes(calls.size());
  std::vector<TempDir> sides(calls.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] { outcomes[i] = RunRadar(calls[i], *dirs[i], sides[i]); });
  }
  for (std::thread& t : threads) t.join();
  return outcomes;
}

std::string Describe(const RadarOutcome& o) {
  return "status " + std::to_string(o.result.status) + (o.result.timed_out ? " (timed out)" : "") +
         "\nstdout:\n" + o.result.out + "\nstderr:\n" + o.result.err;
}

// The names of the files in dir, sorted.
std::vector<std::string> FileNames(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "MM-DD-YYYY  HH:MM:SS" as local time; -1 when the text has another form.
std::time_t ParseDateTime(const std::string& text) {
  static const std::regex form(R"((\d\d)-(\d\d)-(\d{4})  (\d\d):(\d\d):(\d\d))");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return -1;
  std::tm tm{};
  tm.tm_mon = std::stoi(m[1]) - 1;
  tm.tm_mday = std::stoi(m[2]);
  tm.tm_year = std::stoi(m[3]) - 1900;
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The image's first line, checked to be a date and time taken during the run.
std::string ImageDateTime(const std::string& image, const RadarOutcome& o) {
  const std::string first = image.substr(0, image.find("\r\n"));
  const std::time_t at = ParseDateTime(first);
  EXPECT_NE(at, -1) << "date line \"" << first << "\"";
  EXPECT_GE(at, o.started - 1) << first;
  EXPECT_LE(at, o.ended) << first;
  return first;
}

// A successful call: status 0, RADAR.TMP gone, the image file holds exactly the packet lines.
void ExpectStored(const RadarOutcome& o, const TempDir& dir, const std::string& name,
                  const std::vector<std::string>& captured_lines) {
  EXPECT_EQ(o.result.status, 0) << Describe(o);
  EXPECT_FALSE(fs::exists(dir / "RADAR.TMP"));
  const std::string image = ReadFile(dir / name);
  ASSERT_FALSE(image.empty()) << name << " missing; " << Describe(o);
  EXPECT_EQ(Quoted(image), Quoted(ExpectedImage(ImageDateTime(image, o), captured_lines)));
  EXPECT_TRUE(HasLine(o.result.out, "STORING RADAR IMAGE " + name)) << o.result.out;
}

// A row of echoes 0-6, 66 wide, between frame characters.
std::string EchoRow(int seed) {
  std::string row = "|";
  for (int col = 0; col < 66; ++col) row += static_cast<char>('0' + (col * 7 + seed * 3) % 7);
  return row + "|";
}

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(RadarCall, PacketBecomesTheImageFileByteForByte) {
  const std::vector<std::string> packet = {
      "RADAR SUMMARY 1435Z 03/14 VALID 1500Z",  // a text line: only its digits 1-6 remain
      "|0012345678900|",                        // 0, 7, 8, 9 become spaces
      "   |11 22 33|",                          // leading blanks are skipped
      "\t\t|45 54|",                            // and leading tabs
      "11,22, 33 ,,44",                         // commas make rows; an empty item none
      "ABCDEF abcdef 123456 !@#%^&*()",         // letters and punctuation
      "$$ 654321",                              // no weather clean-up in a capture
      ". 616",
      "      ",  // only blanks: no row
      EchoRow(1),
      EchoRow(2),
      EchoRow(3) + "0000000,55",     // 78 long: the comma is past character 74
      Repeat("1234567890", 10),      // 100 long: two reads
      Repeat("6543210", 11) + "12",  // exactly 79: one read
      Repeat("12345", 32),           // 160 long: three reads
      "|654321|",
  };
  TempDir dir, side;
  const RadarOutcome o = RunRadar(Call(packet), dir, side);
  ExpectStored(o, dir, "RADAR.001", WithTitle(packet));
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"NMB.CNF", "RADAR.001"}));
  // Without FullDisplay nothing of the packet is shown.
  EXPECT_FALSE(HasLine(o.result.out, kPacketTitle)) << o.result.out;
  EXPECT_FALSE(HasLine(o.result.out, kPacketEnd)) << o.result.out;
  EXPECT_TRUE(HasLines(o.result.out, {"SESSION COMPLETED", "", "   Successful Download"}))
      << o.result.out;
}

// "COMPOSITE" that begins after character 74 of a line is not in the display line, which is
// what is tested, shown and captured; FullDisplay shows each display line and the end line.
TEST(RadarCall, CompositePastCharacter74DoesNotEndTheCapture) {
  const std::string straddling = Repeat("123456", 12).substr(0, 70) + "COMPOSITE";  // 79 long
  const std::string beyond = Repeat("654321", 13).substr(0, 74) + "COMPOSITE 123";  // 87 long
  const std::vector<std::string> packet = {"|11|", straddling, beyond, "|22|"};
  TempDir dir, side;
  const RadarOutcome o = RunRadar(Call(packet, "RADAR*"), dir, side);
  ExpectStored(o, dir, "RADAR.001", WithTitle(packet));
  EXPECT_TRUE(HasLines(o.result.out, {kPacketTitle, "|11|", straddling.substr(0, 74),
                                      beyond.substr(0, 74), "SITE 123", "|22|", kPacketEnd}))
      << o.result.out;
}

struct EndCase {
  const char* name;
  const char* command_line;
  std::vector<std::string> packet;
  std::size_t captured;  // how many packet lines come before the end
  bool shown;            // whether the packet's lines appear on stdout
};

// A line that holds "COMPOSITE" or "R to return" ends the capture and is not captured; with
// FullDisplay it is shown, without it nothing of the packet is.
TEST(RadarCall, EndLineIsShownWithFullDisplayButNeverCaptured) {
  const std::vector<EndCase> cases = {
      {"COMPOSITE, full display", "RADAR*", {"|11|", "|12 COMPOSITE 34|", "|22|"}, 1, true},
      {"R to return, plain", "RADAR", {"|33|", "|55 R to return: 66|", "|44|"}, 1, false},
      {"R to return, full display", "RADAR*", {"|3|", "|4|", "R to return 5656"}, 2, true},
  };
  std::vector<RadarCall> calls;
  std::vector<TempDir> dirs(cases.size());
  std::vector<TempDir*> dir_ptrs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    calls.push_back(Call(cases[i].packet, cases[i].command_line));
    dir_ptrs.push_back(&dirs[i]);
  }
  const std::vector<RadarOutcome> outcomes = RunInParallel(calls, dir_ptrs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const EndCase& c = cases[i];
    const RadarOutcome& o = outcomes[i];
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before(c.packet.begin(), c.packet.begin() + c.captured);
    ExpectStored(o, dirs[i], "RADAR.001", WithTitle(before));
    const std::string& end_line = c.packet[c.captured];
    EXPECT_EQ(HasLine(o.result.out, end_line), c.shown) << o.result.out;
    EXPECT_EQ(HasLine(o.result.out, kPacketTitle), c.shown) << o.result.out;
    // The line after the end is never read.
    EXPECT_FALSE(HasLine(o.result.out, c.packet.back() == end_line ? kPacketEnd : c.packet.back()))
        << o.result.out;
  }
}

struct NameCase {
  const char* name;
  std::vector<std::string> present;  // image files there before the call
  std::string written;
  bool reset_shown;
};

// The earlier files, large so that a rewrite that does not truncate shows.
std::string OldImage(const std::string& name) {
  return "OLD " + name + "\r\n" + Repeat(std::string(78, '9') + "\r\n", 60);
}

TEST(RadarCall, ImageNameIsOneMoreThanTheNumberedFilesPresent) {
  std::vector<std::string> nine;
  for (int n = 1; n <= 9; ++n) nine.push_back("RADAR.00" + std::to_string(n));
  std::vector<std::string> all_ten = nine;
  all_ten.push_back("RADAR.010");
  const std::vector<NameCase> cases = {
      {"none present", {}, "RADAR.001", false},
      // The count names RADAR.003, which is there: the image goes after the highest instead.
      {"001 and 003 present: 004 is written", {"RADAR.001", "RADAR.003"}, "RADAR.004", false},
      {"002 to 009 present: RADAR.010", {nine.begin() + 1, nine.end()}, "RADAR.010", true},
      {"all nine present: RADAR.010 replaced", all_ten, "RADAR.010", true},
      {"only 010 present: it plays no part", {"RADAR.010"}, "RADAR.001", false},
  };
  const std::vector<std::string> packet = {"|1,2|", EchoRow(4), "  |66 55|"};
  std::vector<RadarCall> calls;
  std::vector<TempDir> dirs(cases.size());
  std::vector<TempDir*> dir_ptrs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RadarCall call = Call(packet);
    for (const std::string& name : cases[i].present) call.files.push_back({name, OldImage(name)});
    calls.push_back(call);
    dir_ptrs.push_back(&dirs[i]);
  }
  const std::vector<RadarOutcome> outcomes = RunInParallel(calls, dir_ptrs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const NameCase& c = cases[i];
    const RadarOutcome& o = outcomes[i];
    SCOPED_TRACE(c.name);
    ExpectStored(o, dirs[i], c.written, WithTitle(packet));
    for (const std::string& name : c.present) {
      if (name != c.written) {
        EXPECT_EQ(ReadFile(dirs[i] / name), OldImage(name)) << name;
      }
    }
    std::vector<std::string> expected_names = c.present;
    expected_names.insert(expected_names.end(), {"NMB.CNF", c.written});
    std::sort(expected_names.begin(), expected_names.end());
    expected_names.erase(std::unique(expected_names.begin(), expected_names.end()),
                         expected_names.end());
    EXPECT_EQ(FileNames(dirs[i]), expected_names);
    EXPECT_TRUE(HasLine(o.result.out, "RADAR IMAGE PACKET " + c.written)) << o.result.out;
    EXPECT_EQ(HasLine(o.result.out, kReset), c.reset_shown) << o.result.out;
  }
}

// ---- A packet that never ends ----

// Seconds of the transcript line's stamp "[  12.345] MARK ...".
double Stamp(const std::string& line) { return std::atof(line.c_str() + 1); }

// Real seconds from the radar option's answer (the capture starts) to the next byte the
// program sends (the hang-up begins); -1 when the transcript lacks either.
double CaptureSeconds(const std::string& transcript) {
  double start = -1;
  for (const std::string& line : Lines(transcript)) {
    if (start < 0 && line.find("OK   radar option answered") != std::string::npos) {
      start = Stamp(line);
    } else if (start >= 0 && line.find("] C>") != std::string::npos) {
      return Stamp(line) - start;
    }
  }
  return -1;
}

// Seconds since midnight of "HH:MM:SS", and back (within the day).
int DaySeconds(const std::string& hhmmss) {
  return std::atoi(hhmmss.c_str()) * 3600 + std::atoi(hhmmss.c_str() + 3) * 60 +
         std::atoi(hhmmss.c_str() + 6);
}
std::string ClockText(int seconds) {
  seconds = ((seconds % 86400) + 86400) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

struct EndlessCase {
  const char* name;
  const char* clock_start;  // HH:MM:SS on 2026-12-20, the clock then runs four times as fast
  const char* earliest;     // bounds of the capture's header time
  const char* latest;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name << " from " << c.clock_start; }

class RadarEndlessTest : public ::testing::TestWithParam<EndlessCase> {};

// The limit is 38 seconds of the clock: the capture lasts 38 / kFastClockSpeed s of real time,
// plus at most one wait time for the read in progress.
TEST_P(RadarEndlessTest, UnsuccessfulDownloadAfter38SecondsKeepsTheCapture) {
  const std::string faketime = FindInPath("faketime");
  if (faketime.empty()) GTEST_SKIP() << "faketime is not installed";
  const EndlessCase& c = GetParam();
  const std::vector<std::string> packet = {"RADAR SUMMARY 2359Z 12/20"};
  const std::string prefix = "REPORT GENERATED: ";
  // How long the opening takes depends on the machine's load. When the capture began outside
  // the window, the call is made again with the clock started earlier or later by the miss.
  std::string clock_start = c.clock_start;
  std::unique_ptr<TempDir> dir_holder, side_holder;
  RadarOutcome o;
  for (int attempt = 0; attempt < 3; ++attempt) {
    RadarCall call = Call(packet, "RADAR", "speed 4800\nradar-endless yes\n");
    call.faketime = FastClock("@2026-12-20 " + clock_start);
    // One file present, RADAR.002: the count names it, so the image goes after it.
    call.files = {{"RADAR.002", OldImage("RADAR.002")}};
    dir_holder = std::make_unique<TempDir>();
    side_holder = std::make_unique<TempDir>();
    o = RunRadar(call, *dir_holder, *side_holder);
    const std::string head = ReadFile(*dir_holder / "RADAR.TMP");
    if (head.size() < 82 + prefix.size() + 20) break;
    const std::string at_text = head.substr(82 + prefix.size(), 20);
    const int at =
        DaySeconds(at_text.substr(12)) + (at_text.substr(0, 10) == "12-20-2026" ? 0 : 86400);
    if (at >= DaySeconds(c.earliest) && at <= DaySeconds(c.latest)) break;
    const int target = (DaySeconds(c.earliest) + DaySeconds(c.latest)) / 2;
    clock_start = ClockText(DaySeconds(clock_start) - (at - target));
  }
  const TempDir& dir = *dir_holder;

  EXPECT_EQ(o.result.status, 1) << Describe(o);
  EXPECT_TRUE(HasLine(o.result.out, "RADAR IMAGE PACKET RADAR.003")) << o.result.out;
  EXPECT_TRUE(HasLines(o.result.out, {"Downloading Packet...", "UNSUCCESSFUL DOWNLOAD", "",
                                      "LOGGING OFF", "", "Please wait...", "ENDING DUATS SESSION"}))
      << o.result.out;
  EXPECT_FALSE(HasLine(o.result.out, "SESSION COMPLETED"));
  // No image is written, and the one that was there is as it was.
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"NMB.CNF", "RADAR.002", "RADAR.TMP"}));
  EXPECT_EQ(ReadFile(dir / "RADAR.002"), OldImage("RADAR.002"));
  const double seconds = CaptureSeconds(o.transcript);
  EXPECT_GE(seconds, 38.0 / kFastClockSpeed - 0.3) << o.transcript.substr(0, 4000);
  EXPECT_LE(seconds, 38.0 / kFastClockSpeed + 2.2);

  const std::string capture = ReadFile(dir / "RADAR.TMP");
  const std::size_t header_size = 82 + (prefix.size() + 20 + 2) + 82 + 82;
  ASSERT_GT(capture.size(), header_size) << Quoted(capture);
  const std::string stamp = capture.substr(82 + prefix.size(), 20);
  EXPECT_EQ(capture.substr(0, header_size), kDash80 + "\r\n" + prefix + stamp + "\r\n" + kDash80 +
                                                "\r\n" + std::string(80, '\xC2') + "\r\n");
  EXPECT_EQ(stamp.substr(0, 12), "12-20-2026  ") << stamp;
  EXPECT_GE(stamp.substr(12), c.earliest) << stamp;
  EXPECT_LE(stamp.substr(12), c.latest) << stamp;

  // The records: 74 characters and two line ends each, together exactly the packet's start
  // and then whole or, at the very end, partial rows (a read may be cut at the wait time).
  const std::string body = capture.substr(header_size);
  ASSERT_EQ(body.size() % 78, 0u) << Quoted(body);
  std::string text;
  static const std::regex record(R"(([^\r\n\0]{74}|[^\r\n\0]*\0 *)\r\n\r\n)");
  for (std::size_t at = 0; at < body.size(); at += 78) {
    const std::string one = body.substr(at, 78);
    ASSERT_TRUE(std::regex_match(one, record)) << Quoted(one);
    text += one.substr(0, std::min<std::size_t>(74, one.find('\0')));
  }
  const std::string start = kPacketTitle + packet[0];
  ASSERT_EQ(text.substr(0, start.size()), start) << text;
  static const std::regex rows(R"((\|[0-6]{66}\|)*(\|[0-6]{0,66})?)");
  EXPECT_TRUE(std::regex_match(text.substr(start.size()), rows)) << text;
  EXPECT_GE(body.size() / 78, 10u) << "few records in 38 seconds at 4800 bit/s";
}

INSTANTIATE_TEST_SUITE_P(
    Clock, RadarEndlessTest,
    ::testing::Values(EndlessCase{"Afternoon", "15:00:00", "15:00:05", "15:03:00"},
                      // The opening takes about 11 s of this clock: the 38 s cross midnight.
                      EndlessCase{"AcrossMidnight", "23:59:20", "23:59:22", "23:59:59"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace nimbath::e2e
