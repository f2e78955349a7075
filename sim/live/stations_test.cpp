#include "sim/live/stations.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace nimbath::sim::live {
namespace {

Station Make(const std::string& icao, const std::string& faa, double lat = 0, double lon = 0) {
  Station s;
  s.icao = icao;
  s.faa = faa;
  s.lat = lat;
  s.lon = lon;
  return s;
}

TEST(LiveStations, CandidatesOfAThreeCharacterIdentifier) {
  EXPECT_EQ(Candidates("ICT"), (std::vector<std::string>{"KICT", "PICT", "CICT"}));
}

TEST(LiveStations, ResolvesTheIdentifier) {
  const struct {
    const char* name;
    std::string id;
    std::vector<Station> records;
    std::string icao;  // "" = not found
  } cases[] = {
      {"contiguous US", "ICT", {Make("KICT", "ICT")}, "KICT"},
      {"Hawaii", "HNL", {Make("PHNL", "HNL")}, "PHNL"},
      {"Canada", "YYZ", {Make("CYYZ", "")}, "CYYZ"},
      {"nothing came back", "QQQ", {}, ""},
      {"only records of other identifiers", "ICT", {Make("KMKC", "MKC")}, ""},
      {"K before P before C",
       "ABC",
       {Make("CABC", ""), Make("PABC", ""), Make("KABC", "")},
       "KABC"},
      {"a record naming the identifier wins over the order",
       "ANC",
       {Make("KANC", "XYZ"), Make("PANC", "ANC")},
       "PANC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = Resolve(c.id, c.records);
    EXPECT_EQ(got ? got->icao : "", c.icao);
  }
}

TEST(LiveStations, ReadsTheStationInformationAnswer) {
  const std::vector<Station> s = ParseStations(
      R"([{"icaoId":"KICT","iataId":"ICT","faaId":"ICT","lat":37.6499,"lon":-97.4331,
           "state":"KS","country":"US"},
          {"icaoId":"KMCI","faaId":"MCI","lat":"39.2976","lon":"-94.7139"},
          {"icaoId":"KBAD","faaId":"BAD"}, 7])");
  ASSERT_EQ(s.size(), 2u) << "a record without coordinates and a non-record are skipped";
  EXPECT_EQ(s[0].icao, "KICT");
  EXPECT_EQ(s[0].state, "KS");
  EXPECT_DOUBLE_EQ(s[0].lat, 37.6499);
  EXPECT_DOUBLE_EQ(s[1].lon, -94.7139) << "coordinates as strings";
  EXPECT_TRUE(ParseStations("").empty()) << "an empty answer found none";
  for (const char* bad : {"[{\"icaoId\":\"KICT\"", "{\"icaoId\":\"KICT\"}", "<html>"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseStations(bad), std::runtime_error);
  }
}

TEST(LiveStations, KeepsAStationInTheCacheAsJson) {
  const Station s = Make("KICT", "ICT", 37.6499, -97.4331);
  const auto back = StationFromJson(StationJson(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->icao, "KICT");
  EXPECT_DOUBLE_EQ(back->lon, -97.4331);
  EXPECT_FALSE(StationFromJson(StationJson(std::nullopt)));
  EXPECT_FALSE(StationFromJson("junk"));
}

TEST(LiveStations, GreatCircleDistance) {
  EXPECT_NEAR(DistanceNm(37.6499, -97.4331, 38.7910, -97.6522), 69.3, 0.2);  // ICT-SLN
  EXPECT_NEAR(DistanceNm(0, 0, 0, 1), 60.04, 0.05);                          // a degree of arc
  EXPECT_NEAR(DistanceNm(0, 179.5, 0, -179.5), 60.04, 0.05) << "across the date line";
  EXPECT_DOUBLE_EQ(DistanceNm(10, 20, 10, 20), 0);
}

TEST(LiveStations, ChoosesTheNearestOtherStation) {
  const Station ict = Make("KICT", "ICT", 37.6499, -97.4331);
  const std::vector<NamedStation> table = {
      {"DEN", Make("KDEN", "DEN", 39.8466, -104.6562)}, {"ICT", ict},  // itself: left out
      {"TUL", Make("KTUL", "TUL", 36.1984, -95.8881)},                 // 114 NM
      {"SLN", Make("KSLN", "SLN", 38.7910, -97.6522)},                 // 69 NM
      {"HYS", Make("KHYS", "HYS", 38.8422, -99.2732)},                 // 112 NM
  };
  const auto nearest = Nearest(ict, table);
  ASSERT_TRUE(nearest);
  EXPECT_EQ(nearest->id, "SLN");
  // A lower latitude difference is not what counts: the great circle is.
  const Station north = Make("KNNN", "NNN", 60, 0);
  const auto pick = Nearest(north, {{"AAA", Make("KAAA", "AAA", 60, 10)},     // 300 NM
                                    {"BBB", Make("KBBB", "BBB", 63.5, 0)}});  // 210 NM
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->id, "BBB");
  EXPECT_EQ(Nearest(ict, {{"A", Make("KA", "A", 1, 1)}, {"B", Make("KB", "B", 1, 1)}})->id, "A")
      << "a tie goes to the first";
  EXPECT_FALSE(Nearest(ict, {{"ICT", ict}}));
  EXPECT_FALSE(Nearest(ict, {}));
}

TEST(LiveStations, WindRegionOfAStation) {
  Station s = Make("KICT", "ICT");
  s.state = "KS";
  EXPECT_EQ(WindRegion(s), "us");
  s.state = "AK";
  EXPECT_EQ(WindRegion(s), "alaska");
  s.state = "HI";
  EXPECT_EQ(WindRegion(s), "hawaii");
  s.state = "GU";
  EXPECT_EQ(WindRegion(s), "other_pac");
}

}  // namespace
}  // namespace nimbath::sim::live
