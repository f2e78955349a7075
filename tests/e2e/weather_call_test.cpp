// Whole weather calls: nimbath dials duatsim, walks the menus, and stores the reports. The
// report files are compared byte for byte with files built here from the scenario's own lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call_support.h"

namespace nimbath::e2e {
namespace {

const std::string& kFast = kFastScenario;

// The clock every call here starts from; with zone code 2 and adjust code 2 the departure time is
// 15 + 5 + 0 + 1 = 21, so "2100".
const std::string kClock = "@2026-12-20 15:00:00";
// Date and time both follow from kClock and must change with it. The date is written month first,
// as the report header has it.
const std::string kDate = "12-20-2026";
const std::string kTime = "2100";

// These strings hold only the text the service sends. The tests put the scenario's FT or SA
// keyword in front, so one constant serves both as input and as expected output.
const std::string kFtAbc = "ABC 251010 C5 X 1 S-BS 3325G35 OCNL CO X OS+ BS.";
const std::string kSaAbc = "ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/";

// Joins the stored form of each line in the order given. A complete expected file is
// ExpectedReportHeader followed by this, so the order of the lines matters as much as their text.
std::string Entries(const std::vector<std::string>& sent) {
  std::string body;
  for (const std::string& line : sent) body += ExpectedReportEntries(line);
  return body;
}

// Bytes with CR and LF written out, for failure messages.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The first vector is taken by value and extended, so the shared constants passed in stay
// unchanged and calls can be nested to build a whole screen from its parts.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The answers of one kind of check, e.g. "yes/no answered" -> {"Y", "N"}.
std::vector<std::string> Answers(const std::string& transcript, const std::string& check) {
  std::vector<std::string> answers;
  for (const std::string& line : CheckLines(transcript, check)) {
    // Each line must end in a quoted value after a colon and a space. The offset 3 skips the
    // colon, space and opening quote, and the 4 also takes off the closing quote. For x: "Y" the
    // size is 6 and the match is at 1, so one character is taken from index 4: Y.
    const std::size_t quote = line.rfind(": \"");
    answers.push_back(line.substr(quote + 3, line.size() - quote - 4));
  }
  return answers;
}

class WeatherCallTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running. Without faketime the departure time
  // and the header date would follow the real clock, and no fixed expectation could match them.
  void SetUp() override {
    if (!HaveTool("faketime")) GTEST_SKIP() << "faketime is not installed";
  }
  RunResult CallWith(const std::string& scenario, std::vector<std::string> args,
                     const CallSettings& settings = {}) {
    // Both files must be on disk before the call starts. They go into the fixture's directory, so
    // an airport list a test wrote there beforehand is still present, and the reports can be read
    // from it afterwards.
    dir_.WriteSettings(settings);
    dir_.WriteScenario(scenario);
    CallOptions options;
    options.args = std::move(args);
    options.faketime = kClock;
    return dir_.Call(options);
  }
  CallDir dir_;
};

// The status lines of a weather call up to the first report line, for one airport.
std::vector<std::string> OpeningLines(const std::string& airport, const std::string& request) {
  // The departure time is fixed to kTime, so this list fits only calls started at kClock with zone
  // and adjust codes that lead to hour 21. The arguments first matter in the 19th element, the
  // AIRPORT line.
  return {"",
          "Calling DUATS to request terminal weather reports...",
          "",
          "",
          "INITIALIZING MODEM",
          "DIALING 5550100",
          "",
          "Please be patient...",
          "SUCCESSFULLY CONNECTED",
          "",
          "LOGGING ON - Please wait...",
          "REQUESTING FAA WEATHER",
          "",
          "    Processing request...",
          "    Processing",
          "    Processing",
          "REQUESTING YOUR REPORTS",
          "    Processing request...",
          "AIRPORT: " + airport + " - " + request,
          "    Waiting to send ID...",
          "    Sent " + airport,
          "    Waiting to send departure time...",
          "    Sent departure time " + kTime + " UTC",
          "    Sending Report Types...",
          "",
          "",
          "    Ready to receive data...",
          ""};
}

// On a completed call these lines stand between the last report line and ClosingLines. An
// interrupted call must not show SESSION COMPLETED at all, which the last test checks.
const std::vector<std::string> kSessionEnd = {
    "SESSION COMPLETED", "", "", "   Logging OFF", "", "   Please wait...", "", "", "", ""};

TEST_F(WeatherCallTest, OneAirportTwoReportTypesAnsweredNo) {
  // The service's own log-off drops the line here, so the hang-up finds no carrier and takes
  // the long way (the escapes, then DTR).
  const RunResult r = CallWith(
      "dial-delay-ms 20\nenq-delay-ms 20\nprompt-eol yes\n"
      "airport ABC\nFT " +
          kFtAbc + "\nSA " + kSaAbc + "\n",
      {"ABC  \\1\\2"});
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The scenario has no FD line for ABC, so the service's notice takes its place, last as in the
  // request FT SA FD. The same vector feeds the expected file and the expected screen, so the two
  // cannot drift apart.
  const std::vector<std::string> reports = {kFtAbc, kSaAbc, "NO CURRENT FD FOR ABC"};
  EXPECT_EQ(dir_.Read("ABC-MET.DAT"), ExpectedReportHeader(kTime, kDate, "ABC") + Entries(reports));
  EXPECT_EQ(r.out,
            PlainOut(Concat(Concat(Concat(OpeningLines("ABC", "FT SA FD"), reports), kSessionEnd),
                            ClosingLines())));
  const std::string transcript = dir_.Transcript();
  EXPECT_EQ(Answers(transcript, "report-type request"), std::vector<std::string>{"FT SA FD"});
  EXPECT_EQ(Answers(transcript, "yes/no answered"), std::vector<std::string>{"N"})
      << "client sent: " << Visible(ClientBytes(transcript));
  // The exact count catches a check that is missing or repeated, which the two answers compared
  // above would not reveal.
  EXPECT_EQ(CheckLines(transcript, "").size(), 12u) << transcript;
}

TEST_F(WeatherCallTest, FdSubstituteAndItsOwnSubstituteGoIntoTheFirstFile) {
  const std::string fd_header = "FT 3000 6000 9000 12000 18000 24000 30000 34000 39000";
  const std::string fd_row = "QQQ 2426 2726-09 2826-14 2930-21 2744-32 2751-41 275550 276050";
  // ABC points to XYZ for FD, and XYZ points on to QQQ, so the client has to follow two
  // substitutes in a row. XYZ also has an SA line: if the client asked a substitute for more than
  // FD, that line would turn up in the file and break the comparison.
  const RunResult r = CallWith(kFast + "airport ABC nofd XYZ\nFT " + kFtAbc + "\nSA " + kSaAbc +
                                   "\nairport XYZ nofd QQQ\nSA XYZ NOT ASKED FOR\n"
                                   "airport QQQ\nFD " +
                                   fd_header + "\nFD " + fd_row + "\n",
                               {"ABC  \\2\\1"});
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.Read("ABC-MET.DAT"),
            ExpectedReportHeader(kTime, kDate, "ABC") +
                Entries({kFtAbc, kSaAbc, "ABC doesn't report FD. Nearest FD at XYZ",
                         "XYZ doesn't report FD. Nearest FD at QQQ", fd_header, fd_row}));
  // The substitutes get no report files of their own; their lines belong to the airport that was
  // first asked for.
  EXPECT_EQ(dir_.Files(), (std::vector<std::string>{"ABC-MET.DAT", "NMB.CNF"}));
  const std::vector<std::string> out = Lines(r.out);
  for (const char* line : {"AIRPORT: ABC - FT SA FD", "AIRPORT: XYZ - FD", "AIRPORT: QQQ - FD",
                           "    Sent XYZ", "    Sent QQQ"}) {
    EXPECT_EQ(std::count(out.begin(), out.end(), line), 1) << line << "\n" << r.out;
  }
  const std::string transcript = dir_.Transcript();
  EXPECT_EQ(Answers(transcript, "yes/no answered"), (std::vector<std::string>{"Y", "Y", "N"}))
      << "client sent: " << Visible(ClientBytes(transcript));
  EXPECT_EQ(Answers(transcript, "report types \"FD\" for the FD substitute"),
            (std::vector<std::string>{"FD", "FD"}));
  EXPECT_EQ(CheckLines(transcript, "FAIL").size(), 0u);
}

TEST_F(WeatherCallTest, MultiTakesSlotsOneToFiveAndTheLastLineKeepingLowerCase) {
  // Eight non-empty lines and an empty one: "pqr" and "STU" are lost, "vwx" takes slot 6.
  dir_.WriteAirportList("abc\r\nDEF\r\n\r\nghi\r\nJKL\r\nmno\r\npqr\r\nSTU\r\nvwx\r\n");
  std::string scenario = kFast;
  const std::vector<std::string> ids = {"abc", "DEF", "ghi", "JKL", "mno", "vwx"};
  // The service knows all eight airports, including the two that are dropped. Were one of them
  // requested by mistake, it would be served and leave a file, and the comparison of the directory
  // would fail.
  for (const char* id : {"ABC", "DEF", "GHI", "JKL", "MNO", "PQR", "STU", "VWX"}) {
    scenario += "airport " + std::string(id) + "\nFT " + id + " FORECAST OF " + id + "\n";
  }
  const RunResult r = CallWith(scenario, {"MULTI"});
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  // The lost lines are named before the call, by their line numbers in the file.
  EXPECT_EQ(r.err,
            "nimbath: NMB.LST: lines 7-8 (pqr STU) are ignored: at most six airports, and slot 6 "
            "takes the last line (9: vwx)\n");
  std::vector<std::string> files;
  for (const std::string& id : ids) {
    std::string upper = id;
    // The file name and header keep the case typed in the list, while the reports come in upper
    // case from the scenario. The cast to unsigned char is needed because std::toupper is
    // undefined for negative values other than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(dir_.Read(id + "-MET.DAT"),
              ExpectedReportHeader(kTime, kDate, id) +
                  Entries({upper + " FORECAST OF " + upper, "NO CURRENT SA FOR " + upper,
                           "NO CURRENT FD FOR " + upper}))
        << id;
    files.push_back(id + "-MET.DAT");
  }
  files.insert(files.end(), {"NMB.CNF", "NMB.LST"});
  // The comparison is by bytes, so names in upper case, the two NMB files among them, come before
  // those in lower case. The list has to match the order in which Files returns the names.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(dir_.Files(), files);
  const std::string transcript = dir_.Transcript();
  EXPECT_EQ(Answers(transcript, "location identifier"), ids);
  EXPECT_EQ(Answers(transcript, "report-type request"), std::vector<std::string>(6, "FT SA FD"));
  EXPECT_EQ(Answers(transcript, "yes/no answered"), std::vector<std::string>(6, "Y"))
      << "client sent: " << Visible(ClientBytes(transcript));
}

TEST_F(WeatherCallTest, MultiWithAnEmptyListRequestsNothing) {
  dir_.WriteAirportList("\r\n\r\n");
  // ABC is on offer although the list names no airport, so a stray request would be answered and
  // leave a report file behind.
  const RunResult r = CallWith(kFast + "airport ABC\nFT " + kFtAbc + "\n", {"MULTI"});
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.Files(), (std::vector<std::string>{"NMB.CNF", "NMB.LST"}));
  // Empty arguments do here, since the elements that would use them are cut off by the resize.
  std::vector<std::string> expected = OpeningLines("", "");
  expected.resize(18);  // up to the menu's last "    Processing request..."
  EXPECT_EQ(r.out, PlainOut(Concat(Concat(expected, kSessionEnd), ClosingLines())));
  const std::string transcript = dir_.Transcript();
  EXPECT_EQ(Answers(transcript, "report option answered"), std::vector<std::string>{"5"})
      << "client sent: " << Visible(ClientBytes(transcript));
  EXPECT_TRUE(Answers(transcript, "location identifier").empty()) << transcript;
}

TEST_F(WeatherCallTest, LineShapesAreCleanedAndPagesTurned) {
  const std::string long_line =
      "ABC 251010 C5 X 1 S-BS 3325G35 OCNL CO X OS+ BS. THIS LINE RUNS ON PAST THE "
      "EIGHTIETH COLUMN OF THE SCREEN AND ON";
  const std::vector<std::string> sent = {
      long_line,   ".ABC LEADING DOT",         ".$ DOT DOLLAR", "$$", "===== RULE",
      "==== FOUR", "\xB0\xB1\xB2 CP437 BYTES", "ABC LAST"};
  std::string scenario = kFast + "prompt-column width 75\npage-lines 3\nairport ABC\n";
  for (const std::string& line : sent) {
    std::string escaped;
    for (const char c : line) {
      // The conversion comes first because char may be signed: byte 0xB0 would then be negative,
      // pass the test below 128 and go into the scenario raw. As an unsigned value it is 176,
      // whose halves 11 and 0 pick B and 0, giving \xB0.
      const auto b = static_cast<unsigned char>(c);
      if (b < 128) {
        escaped += c;
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        escaped += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
      }
    }
    scenario += "FT " + escaped + "\n";
  }
  const RunResult r = CallWith(scenario, {"ABC  \\1"});
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_.Read("ABC-MET.DAT"), ExpectedReportHeader(kTime, kDate, "ABC") +
                                          Entries(Concat(sent, {"NO CURRENT SA FOR ABC"})));
  // The terminal shows each read as received, up to its 74th character, CP437 as UTF-8.
  const std::vector<std::string> out = Lines(r.out);
  // The long line has 113 characters and arrives in two reads. The first shows indexes 0 to 73,
  // ending in "PAST TH"; indexes 74 to 78 are not displayed; the second read starts at index 79
  // with "HTIETH COLUMN". The file comparison above still expects the whole line, so the cut
  // concerns the screen alone.
  const std::vector<std::string> shown = {long_line.substr(0, 74),
                                          long_line.substr(79),
                                          ".ABC LEADING DOT",
                                          ".$ DOT DOLLAR",
                                          "$$",
                                          "===== RULE",
                                          "==== FOUR",
                                          "\u2591\u2592\u2593 CP437 BYTES",
                                          "ABC LAST",
                                          "NO CURRENT SA FOR ABC"};
  // The ten lines must follow one another directly, so anything displayed between them, at a page
  // turn for instance, fails the comparison.
  const auto first = std::find(out.begin(), out.end(), shown[0]);
  ASSERT_NE(first, out.end()) << r.out;
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(shown.size())), shown);
  EXPECT_EQ(r.out.find("R to return"), std::string::npos);
  const std::string transcript = dir_.Transcript();
  // Eight FT lines and the SA notice make nine; at three to a page that leaves two breaks between
  // pages, each answered with C.
  EXPECT_EQ(Answers(transcript, "page prompt answered"), (std::vector<std::string>{"C", "C"}));
  EXPECT_EQ(CheckLines(transcript, "FAIL").size(), 0u) << transcript;
}

TEST_F(WeatherCallTest, CarrierLostInMidReceptionKeepsWhatArrived) {
  // The line drops after the second report line, so both FT lines have arrived and must be stored,
  // while the SA line must appear neither in the file nor on the screen.
  const RunResult r = CallWith(kFast + "airport ABC\nFT " + kFtAbc +
                                   "\nFT ABC SECOND\n"
                                   "SA " +
                                   kSaAbc + "\nfault report 2 drop\n",
                               {"ABC  \\1"});
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(dir_.Read("ABC-MET.DAT"),
            ExpectedReportHeader(kTime, kDate, "ABC") + Entries({kFtAbc, "ABC SECOND"}));
  const std::vector<std::string> out = Lines(r.out);
  EXPECT_NE(std::find(out.begin(), out.end(), "NO RESPONSE FROM DUATS"), out.end()) << r.out;
  EXPECT_EQ(std::find(out.begin(), out.end(), kSaAbc), out.end()) << r.out;
  // This guards the subtraction below: with fewer lines than ClosingLines has, the iterator would
  // land before the beginning of the vector.
  ASSERT_GE(out.size(), ClosingLines().size());
  EXPECT_EQ(
      std::vector<std::string>(out.end() - static_cast<long>(ClosingLines().size()), out.end()),
      ClosingLines());
}

TEST_F(WeatherCallTest, SilenceInMidReceptionEndsWithinTheBound) {
  // CallWith is not used because it starts the clock at kClock with normal speed, and this call
  // needs the faster clock.
  dir_.WriteSettings();
  dir_.WriteScenario(kFast + "airport ABC\nFT " + kFtAbc + "\nFT ABC SECOND\nSA " + kSaAbc +
                     "\nfault report 1 stall\n");
  CallOptions options;
  options.args = {"ABC  \\1"};
  // Four times faster: the 120-second bound passes in 30 s.
  options.faketime = FastClock("@2026-12-20 15:00:00");
  // Only the call runs under faketime, so this clock measures real time in the test process.
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = dir_.Call(options);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(dir_.Read("ABC-MET.DAT"),
            ExpectedReportHeader(kTime, kDate, "ABC") + Entries({kFtAbc}));
  const std::vector<std::string> out = Lines(r.out);
  EXPECT_NE(std::find(out.begin(), out.end(), "NO RESPONSE FROM DUATS"), out.end()) << r.out;
  // 120 fake seconds are 30 real ones; the opening and the hang-up add a few more.
  EXPECT_LT(took, std::chrono::seconds(60))
      << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
}

TEST_F(WeatherCallTest, DepartureTimeFollowsTheClock) {
  // The minutes pass through unchanged, and only an hour above 24 wraps. The first case therefore
  // stays at 24 with minutes 05, and the second becomes hour 8 with minutes 10.
  const struct {
    const char* clock;
    const char* zone;
    const char* adjust;
    const char* expected;
  } cases[] = {
      {"@2026-12-20 16:05:00", "4", "2", "2405"},  // 16 + 7 + 0 + 1 = 24: written 24, not 00
      {"@2026-12-20 23:10:00", "4", "1", "0810"},  // 23 + 7 + 1 + 1 = 32: minus 24
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    // Each case gets a directory of its own, so the second cannot pass on a report or transcript
    // left by the first.
    CallDir dir;
    CallSettings settings;
    settings.zone = c.zone;
    settings.adjust = c.adjust;
    dir.WriteSettings(settings);
    dir.WriteScenario(kFast + "airport ABC\nFT " + kFtAbc + "\n");
    CallOptions options;
    options.args = {"ABC  \\1"};
    options.faketime = c.clock;
    const RunResult r = dir.Call(options);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Answers(dir.Transcript(), "departure time"), std::vector<std::string>{c.expected});
    const std::vector<std::string> out = Lines(r.out);
    EXPECT_NE(std::find(out.begin(), out.end(),
                        std::string("    Sent departure time ") + c.expected + " UTC"),
              out.end())
        << r.out;
    // The header keeps the date of the clock even when the departure hour wraps: a call at 23:10
    // is stored with 0810 under 12-20-2026.
    EXPECT_EQ(dir.Read("ABC-MET.DAT"), ExpectedReportHeader(c.expected, kDate, "ABC") +
                                           Entries({kFtAbc, "NO CURRENT SA FOR ABC"}));
  }
}

TEST_F(WeatherCallTest, EscAtTheSecondAirportsPromptLeavesItsFileWithTheHeaderOnly) {
  dir_.WriteSettings();
  dir_.WriteAirportList("ABC\r\nDEF\r\n");
  // Paced output and prompts without line end: each prompt is read only when the wait time
  // ends, so the second airport's prompt steps leave time for the interrupt.
  dir_.WriteScenario(
      "speed 2400\ndial-delay-ms 20\nenq-delay-ms 20\nguard-ms 200\n"
      "logoff-hangup no\nairport ABC\nFT " +
      kFtAbc +
      "\nairport DEF\n"
      "FT DEF 251010 NOT TO BE STORED\n");
  CallOptions options;
  options.args = {"MULTI"};
  options.faketime = kClock;
  const std::string header_def = ExpectedReportHeader(kTime, kDate, "DEF");
  auto call = dir_.Start(options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // A file equal to the bare header shows that the second airport has begun and none of its
  // reports has been stored. That is the moment to interrupt, so the poll is short. The deadline
  // only keeps a stuck call from hanging the test.
  while (dir_.Read("DEF-MET.DAT") != header_def && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t nimbath = call->FindProcess("nimbath");
  // A process id of 0 or below would make kill signal a whole group of processes, possibly the
  // test itself, so the test must stop here if the search fails.
  ASSERT_GT(nimbath, 0);
  // The loop can also end by its deadline, or a report may have come in since, so the state is
  // confirmed just before the signal.
  ASSERT_EQ(dir_.Read("DEF-MET.DAT"), header_def);
  // The signal goes to nimbath alone, not to the simulator, so the client has to end the call
  // itself: status 3, the closing lines still printed, and the first airport's finished file kept
  // whole.
  kill(nimbath, SIGINT);
  const RunResult r = call->Wait();
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "nimbath: call aborted (Ctrl-C)\n");
  EXPECT_EQ(dir_.Read("ABC-MET.DAT"),
            ExpectedReportHeader(kTime, kDate, "ABC") +
                Entries({kFtAbc, "NO CURRENT SA FOR ABC", "NO CURRENT FD FOR ABC"}));
  EXPECT_EQ(dir_.Read("DEF-MET.DAT"), header_def);
  const std::vector<std::string> out = Lines(r.out);
  ASSERT_GE(out.size(), ClosingLines().size());
  EXPECT_EQ(
      std::vector<std::string>(out.end() - static_cast<long>(ClosingLines().size()), out.end()),
      ClosingLines());
  EXPECT_EQ(r.out.find("SESSION COMPLETED"), std::string::npos);
  EXPECT_EQ(r.out.find("DEF 251010"), std::string::npos);
}

}  // namespace
}  // namespace nimbath::e2e
