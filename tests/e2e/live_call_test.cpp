// Whole calls with today's weather: nimbath dials duatsim --live, whose service fetches the
// reports from a local stand-in for the aviation weather data API (tests/tools/live_server.cpp
// serving tests/fixtures/live/). The report files are compared byte for byte with files built
// here from the fixtures' text, wrapped by hand to 74 characters.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/live_support.h"

namespace nimbath::e2e {
namespace {

// The modem's and the service's behaviour still come from a scenario.
const std::string& kFast = kFastScenario;

// With zone code 2 and adjust code 2 the departure time is 15 + 5 + 1 = 21.
const std::string kClock = "@2026-12-20 15:00:00";
const std::string kDate = "12-20-2026";
const std::string kTime = "2100";

using LineList = std::vector<std::string>;

const LineList kTafIct = {
    "KICT 210520Z 2106/2212 18012G22KT P6SM SCT050 BKN250 FM211400 19015G25KT",
    "     P6SM SCT040 BKN120 TEMPO 2116/2120 5SM -TSRA BKN035CB FM212000",
    "     22018G30KT P6SM VCTS BKN040CB OVC100 PROB30 2122/2202 3SM TSRA BR",
    "     OVC025CB FM220400 31010KT P6SM SCT060 BKN150 FM220900 33008KT P6SM",
    "     FEW100 SCT250 TX28/2121Z TN17/2211Z AMD NOT SKED"};
const LineList kMetarIct = {
    "SPECI KICT 210418Z 18014G24KT 10SM -TSRA FEW045CB BKN080 21/17 A2990 RMK",
    "     AO2 TSB12 OCNL LTGIC NW",
    "KICT 210353Z 18012KT 10SM SCT050 BKN250 22/17 A2991 RMK AO2 SLP118", "     T02220167"};
const LineList kTafMkc = {"KMKC 210520Z 2106/2206 17008KT P6SM SCT250",
                          "     FM211500 19012KT P6SM BKN050", "     FM220000 21010KT P6SM SCT060"};
const LineList kMetarMkc = {
    "KMKC 210354Z 16009KT 10SM FEW250 24/18 A2989 RMK AO2 SLP116 T02390178"};
const LineList kTafTul = {
    "KTUL 210520Z 2106/2212 16010KT P6SM SCT040 BKN250 FM211800 18014G22KT P6SM", "     BKN045"};
const LineList kMetarTul = {
    "KTUL 210353Z 15008KT 10SM SCT045 25/19 A2990 RMK AO2 SLP119 T02500194"};
const std::string kFdHeader =
    "FT  3000    6000    9000   12000   18000   24000  30000  34000  39000";
const std::string kFdSln = "SLN 2014 2117+09 2223+04 2329-01 2440-14 2552-26 266742 267852 268258";
const std::string kFdMkc = "MKC 2213 2218+08 2224+03 2331-02 2442-15 2554-27 266843 267953 268359";
const std::string kFdTul = "TUL 1814 2016+10 2221+05 2327+00 2438-13 2550-25 266441 267551 267957";

LineList Join(std::initializer_list<LineList> parts) {
  LineList all;
  for (const LineList& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string File(const std::string& id, const LineList& sent) {
  std::string file = ExpectedReportHeader(kTime, kDate, id);
  for (const std::string& line : sent) file += ExpectedReportEntries(line);
  return file;
}

// Every station's reports, answered as the documentation describes.
std::string GoodRoutes() {
  std::string routes = LiveRoute("stationinfo", "format=json", "stations", "stations.json");
  for (const char* icao : {"KICT", "KMKC", "KTUL"}) {
    const std::string lower = std::string(icao) == "KICT"   ? "kict"
                              : std::string(icao) == "KMKC" ? "kmkc"
                                                            : "ktul";
    routes += LiveRoute("taf", "ids=" + std::string(icao) + "&format=raw", "file",
                        "taf-" + lower + ".txt");
    routes += LiveRoute("metar", "ids=" + std::string(icao) + "&format=raw", "file",
                        "metar-" + lower + ".txt");
  }
  routes += LiveRoute("windtemp", "region=us&level=low&fcst=06", "file", "windtemp-us-low-06.txt");
  routes += LiveRoute("cwa", "format=json", "file", "cwa.json");
  routes += LiveRoute("airsigmet", "format=json", "file", "airsigmet.json");
  routes += LiveRoute("pirep", "id=KICT&distance=120&format=json", "file", "pireps.json");
  routes += LiveRoute("gairmet", "format=json", "file", "gairmet.json");
  return routes;
}

// The stderr lines of duatsim's live source.
LineList LiveNotes(const std::string& err) {
  LineList notes;
  for (const std::string& line : e2e::Lines(err)) {
    if (line.rfind("duatsim: live: ", 0) == 0) notes.push_back(line);
  }
  return notes;
}

// The time (seconds since the start) of the first transcript event that starts with text; -1
// when there is none.
double NoteTime(const std::string& transcript, const std::string& text) {
  for (const std::string& line : e2e::Lines(transcript)) {
    const std::size_t end = line.find("] --   " + text);
    if (line.size() > 1 && line[0] == '[' && end != std::string::npos) {
      return std::stod(line.substr(1, end - 1));
    }
  }
  return -1;
}

class LiveCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("faketime")) GTEST_SKIP() << "faketime is not installed";
    dir_.WriteSettings();
    dir_.WriteScenario(kFast);
  }
  RunResult CallLive(const std::vector<std::string>& args, const std::string& api,
                     const std::filesystem::path& cache,
                     const std::vector<std::string>& extra = {}) {
    CallOptions options;
    options.args = args;
    options.faketime = kClock;
    CallOptions live;
    live.under_sim = false;
    live.command = LiveCall(dir_, options, api, cache, extra);
    return dir_.Call(live);
  }
  CallDir dir_;
  TempDir side_;
};

TEST_F(LiveCallTest, MultiCallThenFromTheCacheThenWithNothing) {
  dir_.WriteAirportList("ICT\r\nMKC\r\nTUL\r\n");
  const auto cache = side_ / "cache";
  LiveServer server(side_.path(), GoodRoutes());
  const std::string api = server.api();

  // 1. Fresh from the server. ICT has no row in the wind table: the nearest station with one
  // (SLN, 69 NM; TUL is 114) stands in, and the program fetches its FD into ICT's file.
  const std::time_t before = std::time(nullptr);
  const RunResult first = CallLive({"MULTI"}, api, cache);
  const std::time_t after = std::time(nullptr);
  ASSERT_FALSE(first.timed_out) << first.out << first.err;
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(dir_.Read("ICT-MET.DAT"),
            File("ICT", Join({kTafIct,
                              kMetarIct,
                              {"ICT doesn't report FD. Nearest FD at SLN"},
                              {kFdHeader, kFdSln}})));
  EXPECT_EQ(dir_.Read("MKC-MET.DAT"), File("MKC", Join({kTafMkc, kMetarMkc, {kFdHeader, kFdMkc}})));
  EXPECT_EQ(dir_.Read("TUL-MET.DAT"), File("TUL", Join({kTafTul, kMetarTul, {kFdHeader, kFdTul}})));
  EXPECT_EQ(CheckLines(dir_.Transcript(), "next location is the FD substitute"),
            LineList{"OK next location is the FD substitute SLN: \"SLN\""});
  // One fetch per product and request; the wind table once for the call (then fresh in the
  // cache); ICT's own lookup and one for every station of the table, which serves the others.
  EXPECT_EQ(server.Count("taf"), 3);
  EXPECT_EQ(server.Count("metar"), 3);
  EXPECT_EQ(server.Count("windtemp"), 1);
  EXPECT_EQ(server.Count("stationinfo"), 2);
  EXPECT_EQ(server.Requests().size(), 9u);

  // 2. The server is gone and every entry is stale (--max-age 0): the cached reports, each
  // request opening with one DATA AS OF line, and stderr names every failed fetch.
  server.Stop();
  const RunResult second = CallLive({"MULTI"}, api, cache, {"--max-age", "0"});
  ASSERT_FALSE(second.timed_out) << second.out << second.err;
  EXPECT_EQ(second.status, 0) << second.err;
  std::smatch as_of;
  const std::string ict = dir_.Read("ICT-MET.DAT");
  ASSERT_TRUE(std::regex_search(ict, as_of, std::regex("DATA AS OF [0-9]{6}Z")));
  std::set<std::string> possible;  // the minutes of the first call
  for (std::time_t t = before - 60; t <= after + 60; t += 30) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "DATA AS OF %d%H%MZ", &utc);
    possible.insert(buf);
  }
  const std::string data_as_of = as_of.str();
  EXPECT_EQ(possible.count(data_as_of), 1u) << data_as_of;
  EXPECT_EQ(ict, File("ICT", Join({{data_as_of},
                                   kTafIct,
                                   kMetarIct,
                                   {"ICT doesn't report FD. Nearest FD at SLN"},
                                   {data_as_of, kFdHeader, kFdSln}})));
  EXPECT_EQ(dir_.Read("MKC-MET.DAT"),
            File("MKC", Join({{data_as_of}, kTafMkc, kMetarMkc, {kFdHeader, kFdMkc}})));
  EXPECT_EQ(dir_.Read("TUL-MET.DAT"),
            File("TUL", Join({{data_as_of}, kTafTul, kMetarTul, {kFdHeader, kFdTul}})));
  const LineList notes = LiveNotes(second.err);
  const std::string refused = ": Couldn't connect to server";
  for (const std::string& url :
       {api + "/taf?ids=KICT&format=raw", api + "/metar?ids=KICT&format=raw",
        api + "/windtemp?region=us&level=low&fcst=06", api + "/taf?ids=KTUL&format=raw"}) {
    EXPECT_NE(std::find(notes.begin(), notes.end(), "duatsim: live: " + url + refused), notes.end())
        << url << "\n"
        << second.err;
  }
  EXPECT_EQ(notes.size(), 10u) << "taf, metar, windtemp for each request (SLN: windtemp)\n"
                               << second.err;

  // 3. No cache and no server: no station can be looked up, so every type gets its NO CURRENT
  // line (never LOCATION IDENTIFIER NOT FOUND), and the call ends as usual.
  const RunResult third = CallLive({"MULTI"}, api, side_ / "empty-cache");
  ASSERT_FALSE(third.timed_out) << third.out << third.err;
  EXPECT_EQ(third.status, 0) << third.err;
  for (const std::string id : {"ICT", "MKC", "TUL"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(dir_.Read(id + "-MET.DAT"),
              File(id, {"NO CURRENT FT FOR " + id, "NO CURRENT SA FOR " + id,
                        "NO CURRENT FD FOR " + id}));
    EXPECT_NE(third.err.find("duatsim: live: " + api + "/stationinfo?ids=K" + id + ",P" + id +
                             ",C" + id + "&format=json" + refused + "\n"),
              std::string::npos)
        << third.err;
  }
  EXPECT_EQ(LiveNotes(third.err).size(), 3u) << third.err;
}

TEST_F(LiveCallTest, EveryFaultGivesNoCurrentLinesAndTheCallGoesOn) {
  const auto cache = side_ / "cache";
  LiveServer server(side_.path(),
                    LiveRoute("stationinfo", "format=json", "stations", "stations.json") +
                        LiveRoute("taf", "", "status:500") +
                        LiveRoute("metar", "", "cut", "metar-kict.txt") +
                        LiveRoute("windtemp", "", "stall") + LiveRoute("cwa", "", "empty") +
                        LiveRoute("airsigmet", "", "file", "malformed.json") +
                        LiveRoute("pirep", "", "status:503"));
  const RunResult r = CallLive({"ICT  \\1\\2\\4"}, server.api(), cache);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      dir_.Read("ICT-MET.DAT"),
      File("ICT", {"NO CURRENT FT FOR ICT", "NO CURRENT SA FOR ICT", "NO CURRENT FD FOR ICT",
                   "NO CURRENT CWA FOR ICT", "NO CURRENT SVR FOR ICT", "NO CURRENT UA FOR ICT"}));
  const std::string api = server.api();
  const LineList notes = LiveNotes(r.err);
  const struct {
    std::string url;
    std::string reason;  // how the line starts after the URL
  } expected[] = {
      {api + "/taf?ids=KICT&format=raw", ": HTTP 500"},
      {api + "/metar?ids=KICT&format=raw", ": Transferred a partial file"},
      {api + "/windtemp?region=us&level=low&fcst=06", ": "},  // the 2 s deadline
      {api + "/airsigmet?format=json", ": malformed answer: "},
      {api + "/pirep?id=KICT&distance=120&format=json", ": HTTP 503"},
  };
  for (const auto& e : expected) {
    const std::string start_of = "duatsim: live: " + e.url + e.reason;
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [&](const std::string& n) { return n.rfind(start_of, 0) == 0; }),
              1)
        << start_of << "\n"
        << r.err;
  }
  EXPECT_EQ(notes.size(), 5u) << "an empty list of advisories is no fault\n" << r.err;
  // The stall ends at the shortened deadline (2 s), not at the 30 s of a real call: the time
  // from the request to its answer, by duatsim's transcript.
  const double waited = NoteTime(dir_.Transcript(), "service: live answer") -
                        NoteTime(dir_.Transcript(), "service: live request");
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 6.0);
}

TEST_F(LiveCallTest, AnIdentifierWithoutAStationAndAnEmptyTaf) {
  LiveServer server(side_.path(),
                    LiveRoute("stationinfo", "format=json", "stations", "stations.json") +
                        LiveRoute("taf", "", "empty") +
                        LiveRoute("metar", "ids=KICT&format=raw", "file", "metar-kict.txt"));
  dir_.WriteAirportList("QQQ\nICT\n");
  const RunResult r = CallLive({"MULTI"}, server.api(), side_ / "cache");
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(dir_.Read("QQQ-MET.DAT"), File("QQQ", {"QQQ - LOCATION IDENTIFIER NOT FOUND"}));
  const std::string ict = dir_.Read("ICT-MET.DAT");
  EXPECT_EQ(ict.substr(0, ExpectedReportHeader(kTime, kDate, "ICT").size()),
            ExpectedReportHeader(kTime, kDate, "ICT"));
  EXPECT_NE(ict.find(ExpectedReportEntries("NO CURRENT FT FOR ICT") +
                     ExpectedReportEntries(kMetarIct[0])),
            std::string::npos);
  const LineList notes = LiveNotes(r.err);
  ASSERT_EQ(notes.size(), 2u) << r.err;
  EXPECT_EQ(notes[0], "duatsim: live: " + server.api() + "/taf?ids=KICT&format=raw: empty answer");
  EXPECT_EQ(notes[1].rfind("duatsim: live: " + server.api() + "/windtemp?", 0), 0u) << notes[1];
}

TEST_F(LiveCallTest, AdvisoriesPilotReportsAndSigmetsOverTheStation) {
  LiveServer server(side_.path(), GoodRoutes());
  const RunResult r = CallLive({"ICT  \\3\\4\\6"}, server.api(), side_ / "cache");
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      dir_.Read("ICT-MET.DAT"),
      File("ICT", {"NO CURRENT ZFP FOR ICT",
                   // CWA: the Kansas City center's advisory over ICT, not Jacksonville's
                   "ZKC1 CWA 210400", "ZKC CWA 101 VALID UNTIL 210600",
                   "FROM 30NW ICT-30NE ICT-30SE ICT-30SW ICT-30NW ICT",
                   "AREA OF SEV TS MOV FROM 24030KT. TOPS TO FL450.",
                   // SVR: the convective SIGMET over ICT, not the one over Arizona
                   "WSUS32 KKCI 210355", "SIGC", "CONVECTIVE SIGMET 21C", "VALID UNTIL 0555Z",
                   "KS OK", "FROM 40N ICT-40E ICT-40S ICT-40W ICT-40N ICT",
                   "AREA EMBD TS MOV FROM 24025KT. TOPS TO FL450.",
                   // UA: within 100 NM (DEN is 363 away); lower case folded, the degree sign blank
                   "ICT UA /OV ICT180006/TM 0405/FL080/TP C172/TB LGT/RM SMOOTH   ABOVE 090",
                   "SLN UUA /OV SLN/TM 0350/FL340/TP B737/TB MOD-SEV CAT 330-350",
                   // WA: the G-AIRMET area over ICT (not a line, not Wyoming's)
                   "G-AIRMET SIERRA 1C IFR VALID 210600Z CIG BLW 010/VIS BLW 3SM PCPN/BR",
                   // WS: the non-convective SIGMET over ICT
                   "WSUS02 KKCI 210200", "CHIN WS 210200", "SIGMET NOVEMBER 2 VALID UNTIL 210600",
                   "KS OK NE", "FROM 60N SLN TO 60E ICT TO 60S ICT TO 60W ICT TO 60N SLN",
                   "OCNL SEV TURB BTN FL300 AND FL380. RPTD BY ACFT."}));
  EXPECT_EQ(server.Count("airsigmet"), 1) << "SVR and WS share one fetch";
  EXPECT_EQ(server.Count("cwa"), 1);
  EXPECT_EQ(server.Count("pirep"), 1);
  EXPECT_EQ(server.Count("gairmet"), 1);
}

TEST_F(LiveCallTest, ACacheThatCannotBeWrittenIsToldOnceAndTheReportsStillCome) {
  LiveServer server(side_.path(), GoodRoutes());
  WriteFile(side_ / "not-a-directory", "x");
  const RunResult r = CallLive({"ICT  \\1"}, server.api(), side_ / "not-a-directory/live");
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_.Read("ICT-MET.DAT"), File("ICT", Join({kTafIct, kMetarIct})));
  const LineList notes = LiveNotes(r.err);
  ASSERT_EQ(notes.size(), 1u) << r.err;
  EXPECT_EQ(notes[0].rfind("duatsim: live: cache: " + (side_ / "not-a-directory/live").string(), 0),
            0u)
      << notes[0];
}

TEST(LiveOptions, AreCheckedBeforeAnythingRuns) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // what stderr starts with
  } cases[] = {
      {{"--api", "http://127.0.0.1:9/api/data", "--link", "/tmp/x"}, 2, "usage: duatsim"},
      {{"--live"}, 2, "usage: duatsim"},
      {{"--live", "--max-age", "ten", "--", "/bin/true"}, 2, "duatsim: --max-age needs minutes"},
      {{"--live", "--timeout", "0", "--", "/bin/true"}, 2, "duatsim: --timeout needs seconds"},
      {{"--live", "--api", "ftp://example/", "--", "/bin/true"},
       2,
       "duatsim: --api needs an http://"},
      {{"--live", "--cache", "/nonexistent/x", "--", "/bin/true"}, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {DuatsimBin()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back());
    const RunResult r = e2e::Run(argv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace nimbath::e2e
