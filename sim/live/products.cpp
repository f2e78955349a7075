#include "sim/live/products.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "sim/live/text.h"

namespace nimbath::sim::live {

namespace {

using nlohmann::json;

std::vector<std::string> SplitLines(const std::string& body) {
  std::vector<std::string> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string TrimLeft(const std::string& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : line.substr(start);
}

void Append(std::vector<std::string>* lines, std::vector<std::string> more) {
  for (std::string& line : more) lines->push_back(std::move(line));
}

// The words before the station's identifier in a raw report: none, or a report kind
// ("METAR", "SPECI", "TAF", "TAF AMD"). Returns the index of the identifier, or npos.
std::size_t StationWord(const std::vector<std::string>& words, const Station& station) {
  for (std::size_t i = 0; i < words.size() && i < 3; ++i) {
    if (words[i] == station.icao) return i;
    if (words[i] != "METAR" && words[i] != "SPECI" && words[i] != "TAF" && words[i] != "AMD" &&
        words[i] != "COR") {
      return std::string::npos;
    }
  }
  return std::string::npos;
}

json ParseJsonArray(const std::string& body) {
  if (Blank(body)) return json::array();  // nothing issued: an empty answer
  json answer;
  try {
    answer = json::parse(body);
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("malformed answer: ") + e.what());
  }
  if (!answer.is_array()) throw std::runtime_error("malformed answer: not a list");
  return answer;
}

std::string Text(const json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> Number(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    try {
      std::size_t used = 0;
      const std::string text = value.get<std::string>();
      const double d = std::stod(text, &used);
      if (used == text.size()) return d;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

std::optional<double> Field(const json& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() ? std::nullopt : Number(*it);
}

std::vector<std::pair<double, double>> Polygon(const json& record) {
  std::vector<std::pair<double, double>> points;
  const auto coords = record.find("coords");
  if (coords == record.end() || !coords->is_array()) return points;
  for (const json& point : *coords) {
    if (!point.is_object()) continue;
    const std::optional<double> lat = Field(point, "lat"), lon = Field(point, "lon");
    if (lat && lon) points.emplace_back(*lat, *lon);
  }
  return points;
}

// An area record (not a line) whose polygon holds the station.
bool Over(const json& record, const Station& station, const char* geometry_key) {
  if (!record.is_object()) return false;
  const std::string geometry = Text(record, geometry_key);
  if (!geometry.empty() && geometry != "AREA") return false;
  return Inside(station.lat, station.lon, Polygon(record));
}

// "2025-09-30T03:00:00.000Z" as "300300Z"; other text as it is.
std::string DayTime(const std::string& iso) {
  if (iso.size() < 16 || iso[4] != '-' || iso[10] != 'T') return iso;
  return iso.substr(8, 2) + iso.substr(11, 2) + iso.substr(14, 2) + "Z";
}

}  // namespace

bool Inside(double lat, double lon, const std::vector<std::pair<double, double>>& polygon) {
  if (polygon.size() < 3) return false;
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const auto [lat_i, lon_i] = polygon[i];
    const auto [lat_j, lon_j] = polygon[j];
    if ((lat_i > lat) != (lat_j > lat) &&
        lon < (lon_j - lon_i) * (lat - lat_i) / (lat_j - lat_i) + lon_i) {
      inside = !inside;
    }
  }
  return inside;
}

std::vector<std::string> TafLines(const std::string& body, const Station& station) {
  const std::vector<std::string> lines = SplitLines(body);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < lines.size() && StationWord(Words(lines[i]), station) == std::string::npos) ++i;
  if (i == lines.size()) {
    if (Blank(body)) return out;
    throw std::runtime_error("malformed answer: no TAF of " + station.icao);
  }
  Append(&out, WrapLine(TrimLeft(lines[i])));
  for (++i; i < lines.size() && !Blank(lines[i]); ++i) {
    const std::vector<std::string> words = Words(lines[i]);
    if (lines[i][0] != ' ' && lines[i][0] != '\t' &&
        StationWord(words, station) != std::string::npos) {
      break;  // the next TAF
    }
    Append(&out, WrapLine(std::string(kIndent, ' ') + TrimLeft(lines[i])));
  }
  return out;
}

std::vector<std::string> MetarLines(const std::string& body, const Station& station) {
  struct Report {
    std::string line;
    bool speci = false;
    long when = 0;  // DDHHMM of the time group; 0 when there is none
  };
  std::vector<Report> reports;
  for (const std::string& line : SplitLines(body)) {
    const std::vector<std::string> words = Words(line);
    const std::size_t at = StationWord(words, station);
    if (at == std::string::npos) continue;
    Report r{TrimLeft(line), words[0] == "SPECI", 0};
    const std::string& group = at + 1 < words.size() ? words[at + 1] : "";
    if (group.size() == 7 && group[6] == 'Z' && group.find_first_not_of("0123456789") == 6) {
      r.when = std::stol(group.substr(0, 6));
    }
    reports.push_back(std::move(r));
  }
  if (reports.empty() && !Blank(body)) {
    throw std::runtime_error("malformed answer: no METAR of " + station.icao);
  }
  // Newest first, whatever the order of the answer; across the turn of a month day 1 follows 31.
  const bool month_turns = std::any_of(reports.begin(), reports.end(),
                                       [](const Report& r) { return r.when >= 250000; }) &&
                           std::any_of(reports.begin(), reports.end(), [](const Report& r) {
                             return r.when > 0 && r.when < 60000;
                           });
  auto key = [month_turns](const Report& r) {
    return month_turns && r.when < 60000 ? r.when + 320000 : r.when;
  };
  std::stable_sort(reports.begin(), reports.end(),
                   [&](const Report& a, const Report& b) { return key(a) > key(b); });
  std::vector<std::string> out;
  for (const Report& r : reports) {
    Append(&out, WrapLine(r.line));
    if (!r.speci) break;  // the latest METAR ends the list
  }
  return out;
}

WindTable ParseWindTable(const std::string& body) {
  WindTable table;
  std::string header;
  for (const std::string& raw : SplitLines(body)) {
    const std::string line = CleanText(raw);
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (words[0] == "FT" && words.size() > 1) {
      header = line.substr(0, line.find_last_not_of(' ') + 1);
      continue;
    }
    const bool row_id = words[0].size() == 3 && words.size() > 1 && line[0] != ' ';
    if (header.empty() || !row_id || table.rows.count(words[0]) > 0) continue;
    table.rows[words[0]] = {header, line.substr(0, line.find_last_not_of(' ') + 1)};
    table.ids.push_back(words[0]);
  }
  if (header.empty() && !Blank(body)) {
    throw std::runtime_error("malformed answer: no \"FT\" header line");
  }
  return table;
}

std::vector<std::string> PirepLines(const std::string& body, const Station& station,
                                    double max_nm) {
  std::vector<std::string> out;
  for (const json& report : ParseJsonArray(body)) {
    if (!report.is_object()) continue;
    const std::optional<double> lat = Field(report, "lat"), lon = Field(report, "lon");
    const std::string raw = Text(report, "rawOb");
    if (!lat || !lon || raw.empty()) continue;
    if (DistanceNm(station.lat, station.lon, *lat, *lon) <= max_nm) Append(&out, WrapLine(raw));
  }
  return out;
}

std::vector<std::string> CwaLines(const std::string& body, const Station& station) {
  std::vector<std::string> out;
  for (const json& cwa : ParseJsonArray(body)) {
    if (!Over(cwa, station, "geom")) continue;
    std::string raw = Text(cwa, "rawText");
    if (raw.empty()) raw = Text(cwa, "cwaText");
    Append(&out, WrapText(raw));
  }
  return out;
}

std::vector<std::string> SigmetLines(const std::string& body, const Station& station,
                                     bool convective) {
  std::vector<std::string> out;
  for (const json& sigmet : ParseJsonArray(body)) {
    if (!Over(sigmet, station, "geom")) continue;
    if (CleanText(Text(sigmet, "airSigmetType")) == "AIRMET") continue;
    if ((CleanText(Text(sigmet, "hazard")) == "CONVECTIVE") != convective) continue;
    Append(&out, WrapText(Text(sigmet, "rawAirSigmet")));
  }
  return out;
}

std::vector<std::string> GairmetLines(const std::string& body, const Station& station) {
  std::vector<std::string> out;
  for (const json& g : ParseJsonArray(body)) {
    if (!Over(g, station, "geometryType")) continue;
    std::string line = "G-AIRMET";
    for (const char* key : {"product", "tag", "hazard"}) {
      if (!Text(g, key).empty()) line += " " + Text(g, key);
    }
    if (!Text(g, "validTime").empty()) line += " VALID " + DayTime(Text(g, "validTime"));
    if (!Text(g, "due_to").empty()) line += " " + Text(g, "due_to");
    Append(&out, WrapLine(line));
  }
  return out;
}

}  // namespace nimbath::sim::live
