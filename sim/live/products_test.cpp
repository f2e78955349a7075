#include "sim/live/products.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace nimbath::sim::live {
namespace {

using Lines = std::vector<std::string>;

Station Ict() {
  Station s;
  s.icao = "KICT";
  s.faa = "ICT";
  s.lat = 37.6499;
  s.lon = -97.4331;
  return s;
}

// A square of half-side d degrees around (lat, lon), as the API's coords.
std::string Box(double lat, double lon, double d) {
  auto p = [](double a, double o) {
    return "{\"lat\":" + std::to_string(a) + ",\"lon\":" + std::to_string(o) + "}";
  };
  return "[" + p(lat + d, lon - d) + "," + p(lat + d, lon + d) + "," + p(lat - d, lon + d) + "," +
         p(lat - d, lon - d) + "]";
}

TEST(LiveProducts, MetarIsTheLatestWithTheSpecisAfterIt) {
  const struct {
    const char* name;
    std::string body;
    Lines lines;
  } cases[] = {
      {"newest first: the first METAR ends it",
       "KICT 210353Z 18012KT\nKICT 210253Z 17011KT\n",
       {"KICT 210353Z 18012KT"}},
      {"SPECIs since the METAR come with it",
       "SPECI KICT 210430Z 1\nSPECI KICT 210418Z 2\nKICT 210353Z 3\nKICT 210253Z 4\n",
       {"SPECI KICT 210430Z 1", "SPECI KICT 210418Z 2", "KICT 210353Z 3"}},
      {"a METAR prefix is allowed", "METAR KICT 210353Z 3\n", {"METAR KICT 210353Z 3"}},
      {"other stations' lines are not its own",
       "KMKC 210354Z 1\r\nKICT 210353Z 2\r\n",
       {"KICT 210353Z 2"}},
      {"oldest first: sorted by the time group",
       "KICT 210253Z 4\nKICT 210353Z 3\nSPECI KICT 210418Z 2\nSPECI KICT 210430Z 1\n",
       {"SPECI KICT 210430Z 1", "SPECI KICT 210418Z 2", "KICT 210353Z 3"}},
      {"the first of the month follows the last",
       "KICT 312353Z 1\nKICT 010053Z 2\n",
       {"KICT 010053Z 2"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MetarLines(c.body, Ict()), c.lines);
  }
  EXPECT_THROW(MetarLines("<html>Service unavailable</html>\n", Ict()), std::runtime_error);
}

TEST(LiveProducts, TafWithItsIndentedLines) {
  EXPECT_EQ(
      TafLines("KICT 210520Z 2106/2206 17008KT\n  FM211500 19012KT\n\tFM220000 21010KT\n"
               "KICT 201720Z 2018/2118 OLDER\n",
               Ict()),
      (Lines{"KICT 210520Z 2106/2206 17008KT", "     FM211500 19012KT", "     FM220000 21010KT"}));
  EXPECT_EQ(TafLines("TAF AMD KICT 210520Z 2106/2206\n", Ict()),
            Lines{"TAF AMD KICT 210520Z 2106/2206"});
  EXPECT_EQ(TafLines("\n", Ict()), Lines{});
  EXPECT_THROW(TafLines("error\n", Ict()), std::runtime_error);
}

TEST(LiveProducts, WindTableRowsWithTheirHeaders) {
  const WindTable table = ParseWindTable(
      "000\nFBUS31 KWNO 210159\nFD1US1\nDATA BASED ON 210000Z\n\n"
      "FT  3000    6000    9000\nDEN              2113+05\nMKC 2213 2218+08 2224+03\n"
      "000\nFBUS35 KWNO 210159\nFT  45000  53000\nMKC 277541 268455\nSLN 266742 267852\n");
  EXPECT_EQ(table.ids, (Lines{"DEN", "MKC", "SLN"})) << "the first row of a station counts";
  EXPECT_EQ(table.rows.at("DEN").row, "DEN              2113+05");
  EXPECT_EQ(table.rows.at("MKC").header, "FT  3000    6000    9000");
  EXPECT_EQ(table.rows.at("SLN").header, "FT  45000  53000");
  EXPECT_TRUE(ParseWindTable("").rows.empty());
  EXPECT_THROW(ParseWindTable("<html>\nnot a table\n"), std::runtime_error);
}

TEST(LiveProducts, InsideAPolygon) {
  const std::vector<std::pair<double, double>> square = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  const std::vector<std::pair<double, double>> ell = {{0, 0}, {2, 0}, {2, 1},
                                                      {1, 1}, {1, 2}, {0, 2}};
  EXPECT_TRUE(Inside(0.5, 0.5, square));
  EXPECT_FALSE(Inside(1.5, 0.5, square));
  EXPECT_FALSE(Inside(0.5, -0.1, square));
  EXPECT_TRUE(Inside(1.5, 0.5, ell));
  EXPECT_FALSE(Inside(1.5, 1.5, ell)) << "the notch of the L";
  EXPECT_FALSE(Inside(0.5, 0.5, {{0, 0}, {1, 1}})) << "a line holds nothing";
}

TEST(LiveProducts, SigmetsOverTheStationConvectiveOrNot) {
  const std::string body =
      "[{\"hazard\":\"CONVECTIVE\",\"airSigmetType\":\"SIGMET\",\"coords\":" + Box(37.6, -97.4, 1) +
      ",\"rawAirSigmet\":\"CONVECTIVE SIGMET 21C\\nVALID UNTIL 0555Z\"},"
      "{\"hazard\":\"CONVECTIVE\",\"coords\":" +
      Box(33.5, -112, 1) +
      ",\"rawAirSigmet\":\"FAR AWAY\"},"
      "{\"hazard\":\"TURB\",\"airSigmetType\":\"SIGMET\",\"coords\":" +
      Box(38, -97, 2) +
      ",\"rawAirSigmet\":\"SIGMET NOVEMBER 2\"},"
      "{\"hazard\":\"TURB\",\"airSigmetType\":\"AIRMET\",\"coords\":" +
      Box(38, -97, 2) + ",\"rawAirSigmet\":\"AN AIRMET\"}]";
  EXPECT_EQ(SigmetLines(body, Ict(), true), (Lines{"CONVECTIVE SIGMET 21C", "VALID UNTIL 0555Z"}));
  EXPECT_EQ(SigmetLines(body, Ict(), false), Lines{"SIGMET NOVEMBER 2"});
  EXPECT_EQ(SigmetLines("[]", Ict(), true), Lines{});
  EXPECT_EQ(SigmetLines("", Ict(), true), Lines{}) << "nothing issued";
  for (const char* bad : {"[{\"hazard\":", "{\"a\":1}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SigmetLines(bad, Ict(), true), std::runtime_error);
  }
}

TEST(LiveProducts, PirepsWithinTheRadius) {
  const std::string body =
      R"([{"lat":37.55,"lon":-97.43,"rawOb":"ICT UA /OV ICT180006/TB LGT"},
          {"lat":38.79,"lon":-97.65,"rawOb":"SLN UUA /OV SLN"},
          {"lat":39.85,"lon":-104.66,"rawOb":"DEN UA /OV DEN"},
          {"lat":"38.0","lon":"-97.4","rawOb":"strings for numbers"},
          {"rawOb":"NO PLACE"}])";
  EXPECT_EQ(PirepLines(body, Ict(), 100),
            (Lines{"ICT UA /OV ICT180006/TB LGT", "SLN UUA /OV SLN", "STRINGS FOR NUMBERS"}));
  EXPECT_EQ(PirepLines(body, Ict(), 60),
            (Lines{"ICT UA /OV ICT180006/TB LGT", "STRINGS FOR NUMBERS"}));
}

TEST(LiveProducts, AdvisoriesAndGairmetsOverTheStation) {
  const std::string cwa = "[{\"geom\":\"AREA\",\"coords\":" + Box(37.65, -97.43, 0.5) +
                          ",\"rawText\":\"ZKC1 CWA 210400\\nZKC CWA 101 VALID UNTIL 210600\"},"
                          "{\"geom\":\"LINE\",\"coords\":" +
                          Box(37.65, -97.43, 0.5) +
                          ",\"rawText\":\"A LINE\"},"
                          "{\"coords\":" +
                          Box(30.5, -81.7, 1) + ",\"rawText\":\"ZJX\"}]";
  EXPECT_EQ(CwaLines(cwa, Ict()), (Lines{"ZKC1 CWA 210400", "ZKC CWA 101 VALID UNTIL 210600"}));
  const std::string gairmet =
      "[{\"product\":\"SIERRA\",\"tag\":\"1C\",\"hazard\":\"IFR\",\"validTime\":\"2026-12-21T06:00:"
      "00.000Z\","
      "\"due_to\":\"CIG BLW 010/VIS BLW 3SM PCPN/BR\",\"geometryType\":\"AREA\",\"coords\":" +
      Box(37, -97, 2) +
      "},{\"product\":\"TANGO\",\"tag\":\"2W\",\"hazard\":\"TURB-LO\",\"coords\":" +
      Box(44, -110, 2) + "}]";
  EXPECT_EQ(GairmetLines(gairmet, Ict()),
            Lines{"G-AIRMET SIERRA 1C IFR VALID 210600Z CIG BLW 010/VIS BLW 3SM PCPN/BR"});
}

}  // namespace
}  // namespace nimbath::sim::live
