#include "sim/live/source.h"

#include <algorithm>
#include <stdexcept>

#include "sim/live/products.h"

namespace nimbath::sim::live {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string NoCurrent(const std::string& type, const std::string& id) {
  return "NO CURRENT " + type + " FOR " + id;
}

bool Blank(const std::string& body) {
  return body.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string StationKey(const std::string& id) { return "station " + id; }

}  // namespace

std::string DayTimeZ(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d%H%MZ", &utc);
  return buf;
}

LiveSource::LiveSource(LiveSettings settings, Say warn, Say note)
    : settings_(std::move(settings)),
      warn_(std::move(warn)),
      note_(std::move(note)),
      cache_(settings_.cache_dir),
      fetcher_(settings_.user_agent) {}

void LiveSource::Begin(const std::string& id, const std::vector<std::string>& types) {
  Cancel();
  id_ = id;
  types_ = types;
  deadline_ = Clock::now() + settings_.timeout;
  station_.reset();
  station_failed_ = false;
  station_url_.clear();
  fd_stations_url_.clear();
  fd_ids_.clear();
  fd_known_.clear();
  fd_substitute_.clear();
  answer_ = {};
  StartStation();
  Advance();
}

void LiveSource::Cancel() {
  fetcher_.CancelAll();
  wants_.clear();
  stage_ = Stage::kIdle;
}

bool LiveSource::Poll() {
  if (stage_ == Stage::kDone || stage_ == Stage::kIdle) return stage_ == Stage::kDone;
  for (const Fetched& fetched : fetcher_.Poll()) OnFetched(fetched);
  if (Clock::now() >= deadline_ && fetcher_.Busy()) {
    fetcher_.CancelAll();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings_.timeout);
    for (auto& [url, want] : wants_) {
      if (!want.done) Fail(url, "no answer within " + std::to_string(seconds.count()) + " s");
    }
  }
  Advance();
  return stage_ == Stage::kDone;
}

LiveAnswer LiveSource::Take() {
  LiveAnswer answer = std::move(answer_);
  answer_ = {};
  stage_ = Stage::kIdle;
  return answer;
}

std::string LiveSource::ProductUrl(const std::string& product) const {
  const std::string& icao = station_->icao;
  const std::string& api = settings_.api;
  if (product == "taf") return api + "/taf?ids=" + icao + "&format=raw";
  if (product == "metar") return api + "/metar?ids=" + icao + "&format=raw";
  if (product == "windtemp") {
    return api + "/windtemp?region=" + WindRegion(*station_) + "&level=low&fcst=06";
  }
  if (product == "pirep") return api + "/pirep?id=" + icao + "&distance=120&format=json";
  return api + "/" + product + "?format=json";  // cwa, airsigmet, gairmet: the whole country
}

void LiveSource::Need(const std::string& url, long max_age, bool empty_is_fault, Check check,
                      bool cached) {
  if (wants_.count(url) > 0) return;  // SVR and WS share one fetch
  Want& want = wants_[url];
  want.key = cached ? url : "";
  want.max_age = max_age;
  want.check = std::move(check);
  want.empty_is_fault = empty_is_fault;
  if (cached) {
    const std::optional<Cache::Entry> entry = cache_.Get(url);
    if (entry && IsFresh(entry->fetched, std::time(nullptr), max_age)) {
      try {
        want.check(entry->body);
        want.done = want.ok = true;
        want.body = entry->body;
        note_("live: from the cache: " + url);
        return;
      } catch (const std::exception&) {
        // a bad entry is no entry: fetch anew
      }
    }
  }
  const milliseconds left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
  if (left <= milliseconds(0)) return Fail(url, "no time left for it");
  note_("live: GET " + url);
  try {
    fetcher_.Start(url, std::min(left, settings_.connect_timeout), left);
  } catch (const std::exception& e) {
    Fail(url, e.what());
  }
}

void LiveSource::OnFetched(const Fetched& fetched) {
  const auto it = wants_.find(fetched.url);
  if (it == wants_.end() || it->second.done) return;
  Want& want = it->second;
  if (!fetched.ok) return Fail(fetched.url, fetched.error);
  if (want.empty_is_fault && Blank(fetched.body)) return Fail(fetched.url, "empty answer");
  try {
    want.check(fetched.body);
  } catch (const std::exception& e) {
    return Fail(fetched.url, e.what());
  }
  want.done = want.ok = true;
  want.body = fetched.body;
  note_("live: fetched " + fetched.url);
  if (!want.key.empty()) Store(want.key, want.body);
}

void LiveSource::Store(const std::string& key, const std::string& body) {
  const std::string error = cache_.Put(key, body, std::time(nullptr));
  if (!error.empty() && !cache_warned_) warn_("cache: " + error + " (nothing is kept)");
  cache_warned_ = cache_warned_ || !error.empty();
}

void LiveSource::Fail(const std::string& url, const std::string& reason) {
  Want& want = wants_[url];
  want.done = true;
  warn_(url + ": " + reason);
  if (want.key.empty()) return;
  const std::optional<Cache::Entry> entry = cache_.Get(want.key);
  if (!entry) return;
  try {
    want.check(entry->body);
  } catch (const std::exception&) {
    return;
  }
  want.ok = true;
  want.body = entry->body;
  want.stale_from = entry->fetched;
  note_("live: stale cache entry of " + DayTimeZ(entry->fetched) + " for " + url);
}

bool LiveSource::AllDone() const {
  return std::all_of(wants_.begin(), wants_.end(), [](const auto& w) { return w.second.done; });
}

const LiveSource::Want* LiveSource::Got(const std::string& url) const {
  const auto it = wants_.find(url);
  return it == wants_.end() || !it->second.ok ? nullptr : &it->second;
}

void LiveSource::Advance() {
  while (AllDone()) {
    switch (stage_) {
      case Stage::kStation:
        FinishStation();
        break;
      case Stage::kProducts:
        if (StartFdStations()) {
          stage_ = Stage::kFdStations;
          break;
        }
        [[fallthrough]];
      case Stage::kFdStations:
        FinishFdStations();
        answer_ = Assemble();
        stage_ = Stage::kDone;
        return;
      case Stage::kIdle:
      case Stage::kDone:
        return;
    }
  }
}

void LiveSource::StartStation() {
  stage_ = Stage::kStation;
  const std::optional<Cache::Entry> entry = cache_.Get(StationKey(id_));
  if (entry && IsFresh(entry->fetched, std::time(nullptr), kStationMaxAgeSeconds)) {
    station_ = StationFromJson(entry->body);
    note_("live: station " + id_ + " from the cache");
    return;
  }
  std::string ids;
  for (const std::string& candidate : Candidates(id_)) ids += (ids.empty() ? "" : ",") + candidate;
  station_url_ = settings_.api + "/stationinfo?ids=" + ids + "&format=json";
  Need(
      station_url_, 0, false, [](const std::string& body) { ParseStations(body); }, false);
}

void LiveSource::FinishStation() {
  if (!station_url_.empty()) {
    if (const Want* want = Got(station_url_)) {
      station_ = Resolve(id_, ParseStations(want->body));
      Store(StationKey(id_), StationJson(station_));
    } else {
      // The lookup failed: an earlier answer that found the station stands in; nothing else.
      const std::optional<Cache::Entry> entry = cache_.Get(StationKey(id_));
      station_ = entry ? StationFromJson(entry->body) : std::nullopt;
      station_failed_ = !station_;
    }
  }
  if (!station_) {
    stage_ = Stage::kFdStations;  // nothing more to fetch
    return;
  }
  StartProducts();
}

void LiveSource::StartProducts() {
  stage_ = Stage::kProducts;
  const Station station = *station_;
  const long age = settings_.max_age_seconds;
  for (const std::string& type : types_) {
    if (type == "FT") {
      Need(ProductUrl("taf"), age, true, [station](const std::string& b) { TafLines(b, station); });
    } else if (type == "SA") {
      Need(ProductUrl("metar"), age, true,
           [station](const std::string& b) { MetarLines(b, station); });
    } else if (type == "FD") {
      Need(ProductUrl("windtemp"), age, true, [](const std::string& b) { ParseWindTable(b); });
    } else if (type == "CWA") {
      Need(ProductUrl("cwa"), age, false,
           [station](const std::string& b) { CwaLines(b, station); });
    } else if (type == "SVR" || type == "WS") {
      Need(ProductUrl("airsigmet"), age, false,
           [station](const std::string& b) { SigmetLines(b, station, true); });
    } else if (type == "UA") {
      Need(ProductUrl("pirep"), age, false,
           [station](const std::string& b) { PirepLines(b, station, kPirepRadiusNm); });
    } else if (type == "WA") {
      Need(ProductUrl("gairmet"), age, false,
           [station](const std::string& b) { GairmetLines(b, station); });
    }
  }
}

namespace {

const WindRow* RowOf(const WindTable& table, const std::string& id, const Station& station) {
  for (const std::string& key : {id, station.faa}) {
    const auto it = table.rows.find(key);
    if (!key.empty() && it != table.rows.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

bool LiveSource::StartFdStations() {
  if (std::find(types_.begin(), types_.end(), "FD") == types_.end()) return false;
  const Want* wind = Got(ProductUrl("windtemp"));
  if (wind == nullptr) return false;
  const WindTable table = ParseWindTable(wind->body);
  if (RowOf(table, id_, *station_) != nullptr) return false;
  std::string ids;
  for (const std::string& row_id : table.ids) {
    const std::optional<Cache::Entry> entry = cache_.Get(StationKey(row_id));
    if (entry && IsFresh(entry->fetched, std::time(nullptr), kStationMaxAgeSeconds)) {
      if (std::optional<Station> s = StationFromJson(entry->body))
        fd_known_.push_back({row_id, *s});
      continue;
    }
    fd_ids_.push_back(row_id);
    for (const std::string& candidate : Candidates(row_id)) {
      ids += (ids.empty() ? "" : ",") + candidate;
    }
  }
  if (fd_ids_.empty()) return false;
  // One lookup for every station of the table not known yet.
  fd_stations_url_ = settings_.api + "/stationinfo?ids=" + ids + "&format=json";
  Need(
      fd_stations_url_, 0, false, [](const std::string& body) { ParseStations(body); }, false);
  return true;
}

void LiveSource::FinishFdStations() {
  if (!fd_stations_url_.empty()) {
    const Want* want = Got(fd_stations_url_);
    const std::vector<Station> records = want ? ParseStations(want->body) : std::vector<Station>{};
    for (const std::string& row_id : fd_ids_) {
      std::optional<Station> s;
      if (want != nullptr) {
        s = Resolve(row_id, records);
        Store(StationKey(row_id), StationJson(s));
      } else if (const std::optional<Cache::Entry> entry = cache_.Get(StationKey(row_id))) {
        s = StationFromJson(entry->body);  // the lookup failed: an older answer stands in
      }
      if (s) fd_known_.push_back({row_id, *s});
    }
  }
  if (station_ && !fd_known_.empty()) {
    if (const std::optional<NamedStation> nearest = Nearest(*station_, fd_known_)) {
      fd_substitute_ = nearest->id;
    }
  }
}

void LiveSource::AddType(const std::string& type, LiveAnswer* answer) {
  std::vector<std::string> lines;
  const Station& station = *station_;
  auto from = [&](const std::string& product, const auto& read) {
    const Want* want = Got(ProductUrl(product));
    try {
      if (want != nullptr) lines = read(want->body);
    } catch (const std::exception&) {
      lines.clear();  // checked when it came, so not expected: the type has nothing then
    }
  };
  if (type == "FT") {
    from("taf", [&](const std::string& b) { return TafLines(b, station); });
  } else if (type == "SA") {
    from("metar", [&](const std::string& b) { return MetarLines(b, station); });
  } else if (type == "FD") {
    from("windtemp", [&](const std::string& b) {
      const WindTable table = ParseWindTable(b);
      if (const WindRow* row = RowOf(table, id_, station)) {
        return std::vector<std::string>{row->header, row->row};
      }
      if (fd_substitute_.empty()) return std::vector<std::string>{};
      answer->fd_substitute = fd_substitute_;
      return std::vector<std::string>{id_ + " doesn't report FD. Nearest FD at " + fd_substitute_};
    });
  } else if (type == "CWA") {
    from("cwa", [&](const std::string& b) { return CwaLines(b, station); });
  } else if (type == "SVR" || type == "WS") {
    from("airsigmet", [&](const std::string& b) { return SigmetLines(b, station, type == "SVR"); });
  } else if (type == "UA") {
    from("pirep", [&](const std::string& b) { return PirepLines(b, station, kPirepRadiusNm); });
  } else if (type == "WA") {
    from("gairmet", [&](const std::string& b) { return GairmetLines(b, station); });
  }
  if (lines.empty()) lines.push_back(NoCurrent(type, id_));
  for (std::string& line : lines) answer->lines.push_back(std::move(line));
}

LiveAnswer LiveSource::Assemble() {
  LiveAnswer answer;
  if (station_failed_) {
    for (const std::string& type : types_) answer.lines.push_back(NoCurrent(type, id_));
    return answer;
  }
  if (!station_) {
    answer.lines.push_back(id_ + " - LOCATION IDENTIFIER NOT FOUND");
    return answer;
  }
  std::time_t oldest = 0;
  for (const auto& [url, want] : wants_) {
    if (want.ok && want.stale_from != 0 && (oldest == 0 || want.stale_from < oldest)) {
      oldest = want.stale_from;
    }
  }
  if (oldest != 0) answer.lines.push_back("DATA AS OF " + DayTimeZ(oldest));
  for (const std::string& type : types_) AddType(type, &answer);
  return answer;
}

}  // namespace nimbath::sim::live
