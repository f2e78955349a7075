#include "sim/live/products.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "sim/live/bounded_json.h"
#include "sim/live/text.h"
#include "sim/live/validity.h"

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

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string Join(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += (i == from ? "" : " ") + words[i];
  return text;
}

void Append(std::vector<std::string>* lines, std::vector<std::string> more) {
  for (std::string& line : more) lines->push_back(std::move(line));
}

// A report's time group, DDHHMMZ.
bool IsDayTimeGroup(const std::string& word) {
  return word.size() == 7 && word[6] == 'Z' && AllDigits(word.substr(0, 6));
}

bool IsReportKind(const std::string& word) {
  return word == "METAR" || word == "SPECI" || word == "TAF" || word == "AMD" || word == "COR";
}

// The words before the station's identifier in a raw report: none, or a report kind
// ("METAR", "SPECI", "TAF", "TAF AMD"). Returns the index of the identifier, or npos.
std::size_t StationWord(const std::vector<std::string>& words, const Station& station) {
  for (std::size_t i = 0; i < words.size() && i < 3; ++i) {
    if (words[i] == station.icao) return i;
    if (!IsReportKind(words[i])) return std::string::npos;
  }
  return std::string::npos;
}

// The first line of some station's report: a report kind, or an identifier and a DDHHMMZ.
bool StartsReport(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  if (IsReportKind(words[0])) return true;
  return words.size() >= 2 && words[0].size() == 4 && IsDayTimeGroup(words[1]);
}

bool IsChangeGroup(const std::vector<std::string>& tokens, std::size_t i) {
  const std::string& t = tokens[i];
  if (t.size() == 8 && t.starts_with("FM") && AllDigits(t.substr(2))) return true;
  if (t == "BECMG") return true;
  if (t.size() == 6 && t.starts_with("PROB") && AllDigits(t.substr(4))) return true;
  // TEMPO starts a group of its own, except right after PROBnn ("PROB30 TEMPO").
  return t == "TEMPO" && !(i > 0 && tokens[i - 1].starts_with("PROB"));
}

json ParseJsonArray(const std::string& body) {
  if (IsBlank(body)) return json::array();  // nothing issued: an empty answer
  json answer = ParseBoundedJson(body);
  if (!answer.is_array()) throw std::runtime_error("malformed answer: not a list");
  return answer;
}

std::optional<std::time_t> TimeField(const json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = record.find(key);
    if (it == record.end()) continue;
    if (const std::optional<std::time_t> t = ReadJsonTime(*it)) return t;
  }
  return std::nullopt;
}

// Until when an area record (SIGMET, CWA, G-AIRMET) holds.
std::optional<std::time_t> RecordValidTo(const json& record) {
  return TimeField(record, {"validTimeTo", "expireTime", "validTimeEnd"});
}

bool StillValid(const json& record, std::time_t now) {
  const std::optional<std::time_t> to = RecordValidTo(record);
  return !to || *to > now;
}

std::vector<std::pair<double, double>> Polygon(const json& record) {
  std::vector<std::pair<double, double>> points;
  const auto coords = record.find("coords");
  if (coords == record.end() || !coords->is_array()) return points;
  for (const json& point : *coords) {
    if (!point.is_object()) continue;
    const std::optional<double> lat = JsonNumber(point, "lat"), lon = JsonNumber(point, "lon");
    if (lat && lon) points.emplace_back(*lat, *lon);
  }
  return points;
}

// An area record whose polygon holds the station. Real G-AIRMETs may say AREA in geometryType
// and LINE in geom: a record that either calls a line is no area.
bool Over(const json& record, const Station& station) {
  if (!record.is_object()) return false;
  for (const char* key : {"geom", "geometryType"}) {
    const std::string geometry = CleanText(JsonText(record, key));
    if (!geometry.empty() && geometry != "AREA") return false;
  }
  return Inside(station.lat, station.lon, Polygon(record));
}

// A time as the briefing wrote it: DDHHMMZ.
std::string DayTimeOf(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end()) return "";
  const std::optional<std::time_t> t = ReadJsonTime(*it);
  return t ? DayTimeZ(*t) : CleanText(JsonText(record, key));
}

// Bulletin lines that only wrap the product: "000", "$$", "NNNN", the WMO heading
// ("FBUS31 KWNO 181359") and the product line ("FD1US1").
bool IsWrapperLine(const std::vector<std::string>& words) {
  if (words.size() == 1) {
    const std::string& w = words[0];
    return w == "000" || w == "$$" || w == "NNNN" || w == "=" ||
           (w.size() >= 5 && w.size() <= 6 && w.starts_with("FD"));
  }
  return words.size() >= 3 && words.size() <= 4 && words[0].size() == 6 &&
         AllDigits(words[0].substr(4)) && words[1].size() == 4 && words[2].size() == 6 &&
         AllDigits(words[2]);
}

// One report of a METAR answer.
struct MetarReport {
  std::string line;
  bool speci = false;
  long when = 0;  // DDHHMM of the time group; 0 when there is none
};

// The station's report on a line of the answer, if it is one.
std::optional<MetarReport> MetarReportOf(const std::string& line, const Station& station) {
  const std::vector<std::string> words = Words(line);
  const std::size_t at = StationWord(words, station);
  if (at == std::string::npos) return std::nullopt;
  MetarReport r{Join(words, 0, words.size()), words[0] == "SPECI", 0};
  const std::string& group = at + 1 < words.size() ? words[at + 1] : "";
  if (IsDayTimeGroup(group)) r.when = std::stol(group.substr(0, 6));
  return r;
}

// The station's reports in the answer, in its order; throws when a non-blank answer has none.
std::vector<MetarReport> MetarReports(const std::string& body, const Station& station) {
  std::vector<MetarReport> reports;
  for (const std::string& line : SplitLines(body)) {
    std::optional<MetarReport> r = MetarReportOf(line, station);
    if (r) reports.push_back(std::move(*r));
  }
  if (reports.empty() && !IsBlank(body)) {
    throw std::runtime_error("malformed answer: no METAR of " + station.icao);
  }
  return reports;
}

// Newest first, whatever the order of the answer; across the turn of a month day 1 follows 31.
void SortNewestFirst(std::vector<MetarReport>* reports) {
  auto any = [reports](auto pred) { return std::any_of(reports->begin(), reports->end(), pred); };
  const bool month_turns = any([](const MetarReport& r) { return r.when >= 250000; }) &&
                           any([](const MetarReport& r) { return r.when > 0 && r.when < 60000; });
  auto key = [month_turns](const MetarReport& r) {
    return month_turns && r.when < 60000 ? r.when + 320000 : r.when;
  };
  std::stable_sort(reports->begin(), reports->end(),
                   [&](const MetarReport& a, const MetarReport& b) { return key(a) > key(b); });
}

// The G-AIRMET snapshot time nearest to now: every record of it is shown, none of the others.
std::optional<std::time_t> NearestSnapshot(const json& records, std::time_t now) {
  std::optional<std::time_t> snapshot;
  for (const json& g : records) {
    if (!g.is_object()) continue;
    const std::optional<std::time_t> t = TimeField(g, {"validTime"});
    if (t && (!snapshot || std::llabs(*t - now) < std::llabs(*snapshot - now))) snapshot = t;
  }
  return snapshot;
}

// " " and the text, when there is any.
void AddWord(std::string* line, const std::string& text) {
  if (!text.empty()) *line += " " + text;
}

// " <label>base-top" when either end is given.
void AddRange(std::string* line, const char* label, const std::string& base,
              const std::string& top) {
  if (!base.empty() || !top.empty()) line->append(" ").append(label).append(base + "-" + top);
}

// A G-AIRMET record as one line: "G-AIRMET", its product, tag, hazard, severity, levels,
// freezing levels, level, valid time and cause, each as far as the record has it.
std::string GairmetLine(const json& g) {
  std::string line = "G-AIRMET";
  for (const char* key : {"product", "tag", "hazard", "severity"}) AddWord(&line, JsonText(g, key));
  AddRange(&line, "", JsonText(g, "base"), JsonText(g, "top"));
  AddRange(&line, "FZL ", JsonText(g, "fzlbase"), JsonText(g, "fzltop"));
  AddWord(&line, JsonText(g, "level"));
  if (!JsonText(g, "validTime").empty()) line += " VALID " + DayTimeOf(g, "validTime");
  AddWord(&line, JsonText(g, "due_to"));
  return line;
}

// Reads an FD bulletin line by line: each station's row goes with the heading lines above it
// (DATA BASED ON, VALID, the FT header); the first row of a station is the one kept.
struct FdReader {
  FdBulletin bulletin;
  std::string based_on, valid, header;

  void Read(const std::string& raw) {
    std::string line = CleanText(raw);
    line.erase(line.find_last_not_of(' ') + 1);
    const std::vector<std::string> words = Words(line);
    // A region's answer opens with "(Extracted from FBUS31 KWNO 180159)".
    if (words.empty() || IsWrapperLine(words) || line.starts_with("(EXTRACTED FROM")) return;
    if (line.starts_with("DATA BASED ON")) {
      based_on = line;
      valid.clear();
      header.clear();
    } else if (line.starts_with("VALID")) {
      valid = line;
    } else if (words[0] == "FT" && words.size() > 1) {
      header = line;
    } else if (IsNewRow(words, line)) {
      AddRow(words[0], line);
    }
  }

  // A station's first row under a header: a three-letter identifier at the start of the line.
  bool IsNewRow(const std::vector<std::string>& words, const std::string& line) const {
    return !header.empty() && words[0].size() == 3 && line[0] != ' ' &&
           bulletin.rows.count(words[0]) == 0;
  }

  void AddRow(const std::string& id, const std::string& line) {
    FdRow& row = bulletin.rows[id];
    const std::string* const parts[] = {&based_on, &valid, &header, &line};
    for (const std::string* part : parts) {
      if (!part->empty()) Append(&row.lines, WrapLine(*part));
    }
    row.valid_line = valid;
  }
};

// The latest of the times it is given.
class Latest {
 public:
  void Add(std::optional<std::time_t> t) {
    if (t && (!until_ || *t > *until_)) until_ = t;
  }
  std::optional<std::time_t> Get() const { return until_; }

 private:
  std::optional<std::time_t> until_;
};

// The end of a TAF answer's latest period.
std::optional<std::time_t> LatestTafEnd(const std::string& body, std::time_t fetched) {
  Latest latest;
  for (const std::string& word : Words(body)) latest.Add(ReadPeriodEnd(word, fetched));
  return latest.Get();
}

// The latest METAR or SPECI time of an answer, plus the time a METAR holds.
std::optional<std::time_t> LatestMetarEnd(const std::string& body, std::time_t fetched) {
  Latest latest;
  for (const std::string& word : Words(body)) {
    const std::optional<std::time_t> t = ReadDayTimeZ(word, fetched);
    if (t) latest.Add(*t + kMetarValidSeconds);
  }
  return latest.Get();
}

// The latest end of the FOR USE periods of an FD bulletin's text.
std::optional<std::time_t> LatestFdEnd(const std::string& text, std::time_t fetched) {
  Latest latest;
  for (const std::string& line : SplitLines(text)) {
    if (line.find("FOR USE") != std::string::npos) latest.Add(FdValidUntil(line, fetched));
  }
  return latest.Get();
}

// The latest valid-to time of the records of an area answer (SIGMET, CWA, G-AIRMET).
std::optional<std::time_t> LatestRecordEnd(const std::string& body) {
  Latest latest;
  for (const json& record : ParseJsonArray(body)) {
    if (record.is_object()) latest.Add(RecordValidTo(record));
  }
  return latest.Get();
}

// The latest pilot report's time, plus the time a pilot report holds.
std::optional<std::time_t> LatestPirepEnd(const std::string& body) {
  Latest latest;
  for (const json& record : ParseJsonArray(body)) {
    if (!record.is_object()) continue;
    const std::optional<std::time_t> t = TimeField(record, {"obsTime", "receiptTime"});
    if (t) latest.Add(*t + kPirepValidSeconds);
  }
  return latest.Get();
}

// ValidUntil by the product's kind; throws on an answer that cannot be read.
std::optional<std::time_t> LatestEnd(Product product, const std::string& body,
                                     std::time_t fetched) {
  switch (product) {
    case Product::kTaf:
      return LatestTafEnd(body, fetched);
    case Product::kMetar:
      return LatestMetarEnd(body, fetched);
    case Product::kWindtemp:
      return LatestFdEnd(body, fetched);
    case Product::kNwsFd:
      return LatestFdEnd(NwsProductText(body), fetched);
    case Product::kCwa:
    case Product::kAirsigmet:
    case Product::kGairmet:
      return LatestRecordEnd(body);
    case Product::kPirep:
      return LatestPirepEnd(body);
    case Product::kStation:
    case Product::kNwsLocations:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Product> ProductOfUrl(std::string_view url) {
  const std::size_t query = url.find('?');
  const std::string_view path = url.substr(0, query);
  const std::string_view name = path.substr(path.rfind('/') + 1);
  static const std::pair<const char*, Product> kNames[] = {{"stationinfo", Product::kStation},
                                                           {"taf", Product::kTaf},
                                                           {"metar", Product::kMetar},
                                                           {"windtemp", Product::kWindtemp},
                                                           {"locations", Product::kNwsLocations},
                                                           {"latest", Product::kNwsFd},
                                                           {"cwa", Product::kCwa},
                                                           {"airsigmet", Product::kAirsigmet},
                                                           {"pirep", Product::kPirep},
                                                           {"gairmet", Product::kGairmet}};
  for (const auto& [text, product] : kNames) {
    if (name == text) return product;
  }
  return std::nullopt;
}

std::optional<std::time_t> ValidUntil(Product product, const std::string& body,
                                      std::time_t fetched) {
  try {
    return LatestEnd(product, body, fetched);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool Inside(double lat, double lon, const std::vector<std::pair<double, double>>& polygon) {
  if (polygon.size() < 3) return false;
  std::vector<std::pair<double, double>> ring = polygon;
  for (std::size_t i = 1; i < ring.size(); ++i) {
    while (ring[i].second - ring[i - 1].second > 180) ring[i].second -= 360;
    while (ring[i].second - ring[i - 1].second < -180) ring[i].second += 360;
  }
  auto inside = [&ring, lat](double x) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const auto [lat_i, lon_i] = ring[i];
      const auto [lat_j, lon_j] = ring[j];
      if ((lat_i > lat) != (lat_j > lat) &&
          x < (lon_j - lon_i) * (lat - lat_i) / (lat_j - lat_i) + lon_i) {
        in = !in;
      }
    }
    return in;
  };
  return inside(lon) || inside(lon + 360) || inside(lon - 360);
}

std::vector<std::string> TafLines(const std::string& body, const Station& station) {
  const std::vector<std::string> lines = SplitLines(body);
  std::size_t i = 0;
  while (i < lines.size() && StationWord(Words(lines[i]), station) == std::string::npos) ++i;
  if (i == lines.size()) {
    if (IsBlank(body)) return {};
    throw std::runtime_error("malformed answer: no TAF of " + station.icao);
  }
  std::vector<std::string> tokens = Words(CleanText(lines[i]));
  for (++i; i < lines.size() && !IsBlank(lines[i]); ++i) {
    const bool indented = lines[i][0] == ' ' || lines[i][0] == '\t';
    if (!indented && StartsReport(Words(lines[i]))) break;  // the next TAF
    Append(&tokens, Words(CleanText(lines[i])));
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t t = 1; t <= tokens.size(); ++t) {
    if (t < tokens.size() && !IsChangeGroup(tokens, t)) continue;
    const std::string indent(start == 0 ? 0 : kIndent, ' ');
    Append(&out, WrapLine(indent + Join(tokens, start, t)));
    start = t;
  }
  return out;
}

std::vector<std::string> MetarLines(const std::string& body, const Station& station) {
  std::vector<MetarReport> reports = MetarReports(body, station);
  SortNewestFirst(&reports);
  std::vector<std::string> out;
  for (const MetarReport& r : reports) {
    Append(&out, WrapLine(r.line));
    if (!r.speci) break;  // the latest METAR ends the list
  }
  return out;
}

FdBulletin ParseFdBulletin(const std::string& body) {
  FdReader reader;
  for (const std::string& raw : SplitLines(body)) reader.Read(raw);
  if (reader.header.empty() && reader.bulletin.rows.empty() && !IsBlank(body)) {
    throw std::runtime_error("malformed answer: no \"FT\" header line");
  }
  return reader.bulletin;
}

std::string NwsProductText(const std::string& body) {
  const json answer = ParseBoundedJson(body);
  if (!answer.is_object()) throw std::runtime_error("malformed answer: not a product");
  return JsonText(answer, "productText");
}

std::string NwsFdLocation(const std::string& body, const std::string& region) {
  const json answer = ParseBoundedJson(body);
  if (!answer.is_object()) throw std::runtime_error("malformed answer: not a list of locations");
  const auto locations = answer.find("locations");
  if (locations == answer.end() || !locations->is_object()) return "";
  const std::string word = region == "alaska" ? "ALASKA" : region == "hawaii" ? "HAWAII" : "";
  const std::vector<std::string> prefixes = region == "alaska" ? std::vector<std::string>{"AK"}
                                            : region == "hawaii"
                                                ? std::vector<std::string>{"HI", "HW"}
                                                : std::vector<std::string>{"US"};
  std::string best;
  for (const auto& [code, name] : locations->items()) {
    const std::string upper = CleanText(code);
    const std::string title = name.is_string() ? CleanText(name.get<std::string>()) : "";
    const bool named = !word.empty() && title.find(word) != std::string::npos;
    const bool prefixed = std::any_of(prefixes.begin(), prefixes.end(),
                                      [&](const std::string& p) { return upper.starts_with(p); });
    if ((named || prefixed) && (best.empty() || code < best)) best = code;
  }
  return best;
}

std::vector<std::string> PirepLines(const std::string& body, const Station& station,
                                    double max_nm) {
  std::vector<std::string> out;
  for (const json& report : ParseJsonArray(body)) {
    if (!report.is_object()) continue;
    const std::optional<double> lat = JsonNumber(report, "lat"), lon = JsonNumber(report, "lon");
    const std::string raw = JsonText(report, "rawOb");
    if (!lat || !lon || raw.empty()) continue;
    if (DistanceNm(station.lat, station.lon, *lat, *lon) <= max_nm) Append(&out, WrapLine(raw));
  }
  return out;
}

std::vector<std::string> CwaLines(const std::string& body, const Station& station,
                                  std::time_t now) {
  std::vector<std::string> out;
  for (const json& cwa : ParseJsonArray(body)) {
    if (!Over(cwa, station) || !StillValid(cwa, now)) continue;
    std::string raw = JsonText(cwa, "rawText");
    if (raw.empty()) raw = JsonText(cwa, "cwaText");
    Append(&out, WrapText(raw));
  }
  return out;
}

std::vector<std::string> SigmetLines(const std::string& body, const Station& station,
                                     bool convective, std::time_t now) {
  std::vector<std::string> out;
  for (const json& sigmet : ParseJsonArray(body)) {
    if (!Over(sigmet, station) || !StillValid(sigmet, now)) continue;
    if (CleanText(JsonText(sigmet, "airSigmetType")) == "AIRMET") continue;
    if ((CleanText(JsonText(sigmet, "hazard")) == "CONVECTIVE") != convective) continue;
    Append(&out, WrapText(JsonText(sigmet, "rawAirSigmet")));
  }
  return out;
}

std::vector<std::string> GairmetLines(const std::string& body, const Station& station,
                                      std::time_t now) {
  const json records = ParseJsonArray(body);
  const std::optional<std::time_t> snapshot = NearestSnapshot(records, now);
  std::vector<std::string> out;
  for (const json& g : records) {
    if (!Over(g, station)) continue;
    if (snapshot && TimeField(g, {"validTime"}) != snapshot) continue;
    Append(&out, WrapLine(GairmetLine(g)));
  }
  return out;
}

}  // namespace nimbath::sim::live
