#include "sim/live/source.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "base/report_types.h"
#include "sim/live/fd_stations.h"
#include "sim/live/text.h"
#include "sim/live/validity.h"

namespace nimbath::sim::live {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string NoCurrent(const std::string& type, const std::string& id) {
  return "NO CURRENT " + type + " FOR " + id;
}

std::string UnavailableLine(const std::string& type, const std::string& id) {
  return type + " FOR " + id + " UNAVAILABLE (NO ANSWER FROM THE WEATHER DATA SOURCE)";
}

std::string StationKey(const std::string& id) { return "station " + id; }

// The fetch that answers a live product (SVR's and WS's share one); the FD row's is the
// windtemp product's, with its fallback beside it. None for a type the source does not have.
std::optional<Product> FetchOf(LiveProduct live) {
  switch (live) {
    case LiveProduct::kTaf:
      return Product::kTaf;
    case LiveProduct::kMetar:
      return Product::kMetar;
    case LiveProduct::kWindsAloft:
      return Product::kWindtemp;
    case LiveProduct::kCwa:
      return Product::kCwa;
    case LiveProduct::kConvectiveSigmet:
    case LiveProduct::kSigmet:
      return Product::kAirsigmet;
    case LiveProduct::kPirep:
      return Product::kPirep;
    case LiveProduct::kGairmet:
      return Product::kGairmet;
    case LiveProduct::kNone:
      break;
  }
  return std::nullopt;
}

bool IsWindsAloft(const std::string& type) {
  return LiveProductOf(type) == LiveProduct::kWindsAloft;
}
bool HasNoProduct(const std::string& type) { return LiveProductOf(type) == LiveProduct::kNone; }

// Answers that mean "this source has no such product" rather than a fault.
bool IsNoProduct(Product product, long status) {
  if (product == Product::kWindtemp) return status == 400 || status == 404;
  if (product == Product::kNwsFd || product == Product::kNwsLocations) return status == 404;
  return false;
}

std::size_t BodyLimit(Product product) {
  switch (product) {
    case Product::kTaf:
    case Product::kMetar:
    case Product::kWindtemp:
    case Product::kNwsFd:
    case Product::kNwsLocations:
      return kMaxTextBody;
    default:
      return kMaxBody;
  }
}

// The lines of a station's product in an answer (of a SIGMET answer the convective ones or the
// others); none for a product that is no station's. Throws on an answer that cannot be read.
std::vector<std::string> StationLines(Product product, const std::string& body,
                                      const Station& station, bool convective) {
  const std::time_t now = std::time(nullptr);
  switch (product) {
    case Product::kTaf:
      return TafLines(body, station);
    case Product::kMetar:
      return MetarLines(body, station);
    case Product::kCwa:
      return CwaLines(body, station, now);
    case Product::kAirsigmet:
      return SigmetLines(body, station, convective, now);
    case Product::kPirep:
      return PirepLines(body, station, kPirepRadiusNm);
    case Product::kGairmet:
      return GairmetLines(body, station, now);
    default:
      return {};
  }
}

// Why a mosaic of that time is too old to send; "" when it is recent enough.
std::string TooOld(std::time_t valid) {
  const long age = static_cast<long>(std::time(nullptr) - valid);
  if (age <= kMaxMosaicAgeSeconds) return "";
  // HHMMZ: DDHHMMZ without the day.
  return "the mosaic is from " + DayTimeZ(valid).substr(2) + ", " + std::to_string(age / 60) +
         " minutes old";
}

// Feeds the mosaic's bytes to the decoder as they come; refuses the body once it cannot be
// decoded.
Fetcher::Sink DecodeInto(MosaicDecoder* decoder) {
  return [decoder](std::string_view bytes) -> std::string {
    if (decoder->Feed(bytes.data(), bytes.size())) return "";
    const std::string why = decoder->Finish().error;
    return why.empty() ? "the mosaic cannot be decoded" : why;
  };
}

// The reason given for a fetch that its time limit cut short.
std::string NoAnswerWithin(milliseconds limit) {
  return "no answer within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

}  // namespace

LiveSource::LiveSource(LiveSettings settings, Say warn, Say note)
    : settings_(std::move(settings)),
      warn_(std::move(warn)),
      note_(std::move(note)),
      cache_(settings_.cache_dir),
      fetcher_(settings_.user_agent),
      probe_fetcher_(settings_.user_agent),
      radar_fetcher_(settings_.user_agent) {
  const std::string unsafe = CheckCacheDir(settings_.cache_dir);
  if (!unsafe.empty()) {
    warn_("cache: " + unsafe + "; running without the cache");
    cache_ = Cache("");
  }
}

// --- the dial-time probe ---------------------------------------------------------------------

void LiveSource::StartProbe() {
  probe_fetcher_.CancelAll();
  probe_faults_.clear();
  probe_answered_ = false;
  probe_running_ = true;
  probe_deadline_ = Clock::now() + kProbeTimeout;
  for (const std::string& url :
       {settings_.api + "/stationinfo?ids=" + kProbeStation + "&format=json",
        settings_.radar_api + "/n0q_0.json"}) {
    note_("live: probe GET " + url);
    try {
      probe_fetcher_.Start(url, std::min(kProbeTimeout, settings_.connect_timeout), kProbeTimeout,
                           kMaxTextBody);
    } catch (const std::exception& e) {
      probe_faults_.push_back(url + ": " + e.what());
    }
  }
}

LiveSource::Probe LiveSource::PollProbe() {
  if (!probe_running_) return Probe::kGo;
  for (const Fetched& f : probe_fetcher_.Poll()) {
    if (f.status > 0 && f.status < 500) {
      probe_answered_ = true;
    } else {
      probe_faults_.push_back(f.url + ": " + f.error);
    }
  }
  if (Clock::now() >= probe_deadline_ && probe_fetcher_.Busy()) {
    probe_fetcher_.CancelAll();
    probe_faults_.push_back(NoAnswerWithin(kProbeTimeout));
  }
  if (!probe_answered_ && probe_fetcher_.Busy()) return Probe::kRunning;
  probe_running_ = false;
  probe_fetcher_.CancelAll();
  if (probe_answered_) return Probe::kGo;
  if (ValidReportKept()) {
    note_("live: no source answers; kept reports that are still valid serve the call");
    return Probe::kGo;
  }
  std::string why;
  for (const std::string& fault : probe_faults_) why += (why.empty() ? "" : "; ") + fault;
  warn_("no weather data source answers (" + why +
        ") and no kept report is still valid: the call is refused (NO CARRIER)");
  return Probe::kRefuse;
}

bool LiveSource::ValidReportKept() const {
  const std::time_t now = std::time(nullptr);
  bool valid = false;
  cache_.Each([&](const std::string& key, const Cache::Entry& entry) {
    const std::optional<Product> product = ProductOfUrl(key);
    if (valid || !product) return;
    const std::optional<std::time_t> until = ValidUntil(*product, entry.body, entry.fetched);
    valid = until && *until > now;
  });
  return valid;
}

// --- a request -------------------------------------------------------------------------------

void LiveSource::Begin(const std::string& id, const std::vector<std::string>& types) {
  Cancel();
  id_ = id;
  types_ = types;
  deadline_ = Clock::now() + settings_.timeout;
  station_is_ = StationIs::kUnknown;
  station_.reset();
  fd_position_.reset();
  nws_location_.clear();
  fd_ = {};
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
    for (auto& [url, want] : wants_) {
      if (want.got == Got::kPending) Fail(url, NoAnswerWithin(settings_.timeout));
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

bool LiveSource::WantsType(const char* type) const {
  return std::find(types_.begin(), types_.end(), type) != types_.end();
}

std::string LiveSource::FdRegion() const {
  if (station_) return WindRegion(*station_);
  return fd_position_ ? RegionAt(fd_position_->lat, fd_position_->lon) : "us";
}

std::string LiveSource::ProductUrl(Product product) const {
  const std::string icao = station_ ? station_->icao : "";
  const std::string& api = settings_.api;
  switch (product) {
    case Product::kTaf:
      return api + "/taf?ids=" + icao + "&format=raw";
    case Product::kMetar:
      return api + "/metar?ids=" + icao + "&format=raw";
    case Product::kWindtemp:
      return api + "/windtemp?region=" + FdRegion() + "&level=low&fcst=06";
    case Product::kPirep:
      return api + "/pirep?id=" + icao + "&distance=120&format=json";
    case Product::kCwa:
      return api + "/cwa?format=json";
    case Product::kAirsigmet:
      return api + "/airsigmet?format=json";
    case Product::kGairmet:
      return api + "/gairmet?format=json";
    case Product::kNwsLocations:
      return settings_.nws_api + "/products/types/FD1/locations";
    case Product::kNwsFd:
      return settings_.nws_api + "/products/types/FD1/locations/" + nws_location_ + "/latest";
    case Product::kStation:
      break;
  }
  std::string ids;
  for (const std::string& candidate : Candidates(id_)) ids += (ids.empty() ? "" : ",") + candidate;
  return api + "/stationinfo?ids=" + ids + "&format=json";
}

const LiveSource::Want* LiveSource::WantOf(Product product) const {
  const auto it = wants_.find(ProductUrl(product));
  return it == wants_.end() ? nullptr : &it->second;
}

void LiveSource::Check(Product product, const std::string& body) const {
  switch (product) {
    case Product::kStation:
      ParseStations(body);
      break;
    case Product::kWindtemp:
      ParseFdBulletin(body);
      break;
    case Product::kNwsFd:
      ParseFdBulletin(NwsProductText(body));
      break;
    case Product::kNwsLocations:
      NwsFdLocation(body, FdRegion());
      break;
    default:
      StationLines(product, body, station_.value_or(Station{}), true);
  }
}

void LiveSource::Need(Product product, const std::string& url) {
  if (wants_.count(url) > 0) return;  // SVR and WS share one fetch
  Want& want = wants_[url];
  want.product = product;
  want.key = product == Product::kStation ? "" : url;
  if (!want.key.empty() && TakeFresh(want, url)) return;
  const milliseconds left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
  if (left <= milliseconds(0)) return Fail(url, "no time left for it");
  note_("live: GET " + url);
  try {
    fetcher_.Start(url, std::min(left, settings_.connect_timeout), left, BodyLimit(product));
  } catch (const std::exception& e) {
    Fail(url, e.what());
  }
}

// A fresh cache entry serves instead of a fetch.
bool LiveSource::TakeFresh(Want& want, const std::string& url) {
  std::optional<Cache::Entry> entry = cache_.Get(want.key);
  if (!entry || !IsFresh(entry->fetched, std::time(nullptr), settings_.max_age_seconds)) {
    return false;
  }
  if (IsBlank(entry->body)) {
    want.got = Got::kNoData;
  } else {
    try {
      Check(want.product, entry->body);
    } catch (const std::exception&) {
      return false;  // a bad entry is no entry: fetch anew
    }
    want.got = Got::kData;
    want.body = std::move(entry->body);
  }
  note_("live: from the cache: " + url);
  return true;
}

void LiveSource::OnFetched(const Fetched& fetched) {
  const auto it = wants_.find(fetched.url);
  if (it == wants_.end() || it->second.got != Got::kPending) return;
  Want& want = it->second;
  if (!fetched.ok && IsNoProduct(want.product, fetched.status)) {
    want.got = Got::kNoData;
    note_("live: HTTP " + std::to_string(fetched.status) + " (no such product) from " +
          fetched.url);
    return;
  }
  // libcurl's own limit is the time left to the deadline: whichever of the two ends first, the
  // request had no answer within the source's time.
  if (fetched.timed_out) return Fail(fetched.url, NoAnswerWithin(settings_.timeout));
  if (!fetched.ok) return Fail(fetched.url, fetched.error);
  Accept(want, fetched.url, fetched.body);
}

void LiveSource::Accept(Want& want, const std::string& url, std::string body) {
  if (IsBlank(body)) {
    want.got = Got::kNoData;  // 204 or an empty 200: the source has nothing
    note_("live: empty answer (no data) from " + url);
    if (!want.key.empty()) Store(want.key, "");
    return;
  }
  try {
    Check(want.product, body);
  } catch (const std::exception& e) {
    return Fail(url, e.what());
  }
  want.got = Got::kData;
  note_("live: fetched " + url);
  if (!want.key.empty()) Store(want.key, body);
  want.body = std::move(body);
}

void LiveSource::Store(const std::string& key, const std::string& body) {
  const std::string error = cache_.Put(key, body, std::time(nullptr));
  if (!error.empty() && !cache_warned_) warn_("cache: " + error + " (nothing is kept)");
  cache_warned_ = cache_warned_ || !error.empty();
}

// A failed fetch: told on stderr; a kept answer whose report is still valid stands in.
void LiveSource::Fail(const std::string& url, const std::string& reason) {
  Want& want = wants_[url];
  want.got = Got::kFault;
  warn_(url + ": " + reason);
  if (want.key.empty()) return;
  std::optional<Cache::Entry> entry = cache_.Get(want.key);
  if (!entry || IsBlank(entry->body)) return;
  const std::optional<std::time_t> until = ValidUntil(want.product, entry->body, entry->fetched);
  if (!until || *until <= std::time(nullptr)) {
    note_("live: the kept answer of " + DayTimeZ(entry->fetched) + " for " + url +
          " is no longer valid");
    return;
  }
  try {
    Check(want.product, entry->body);
  } catch (const std::exception&) {
    return;
  }
  want.got = Got::kData;
  want.body = std::move(entry->body);
  want.stale_from = entry->fetched;
  note_("live: stale cache entry of " + DayTimeZ(entry->fetched) + " for " + url);
}

bool LiveSource::AllDone() const {
  return std::all_of(wants_.begin(), wants_.end(),
                     [](const auto& w) { return w.second.got != Got::kPending; });
}

void LiveSource::Advance() {
  while (AllDone()) {
    switch (stage_) {
      case Stage::kStation:
        FinishStation();
        break;
      case Stage::kProducts:
        if (StartFdFallback()) break;
        answer_ = Assemble();
        stage_ = Stage::kDone;
        return;
      case Stage::kFdList:
        if (StartFdBulletin()) break;
        [[fallthrough]];
      case Stage::kFdBulletin:
        SettleFd();
        answer_ = Assemble();
        stage_ = Stage::kDone;
        return;
      case Stage::kIdle:
      case Stage::kDone:
        return;
    }
  }
}

// --- the station -----------------------------------------------------------------------------

// An FD station of the shipped list needs no lookup when FD is all it is asked for.
bool LiveSource::NeedsStation() const {
  const bool fd_station = FindFdStation(id_) != nullptr;
  return std::any_of(types_.begin(), types_.end(), [&](const std::string& type) {
    return !HasNoProduct(type) && !(IsWindsAloft(type) && fd_station);
  });
}

void LiveSource::StartStation() {
  stage_ = Stage::kStation;
  if (const FdStation* fd = FindFdStation(id_)) {
    Station s;
    s.lat = fd->lat;
    s.lon = fd->lon;
    fd_position_ = s;
  }
  if (!NeedsStation()) return;
  const std::optional<Cache::Entry> entry = cache_.Get(StationKey(id_));
  const std::time_t now = std::time(nullptr);
  if (entry && entry->body == "null" && IsFresh(entry->fetched, now, kNotFoundMaxAgeSeconds)) {
    station_is_ = StationIs::kNotFound;
    note_("live: station " + id_ + " not found (kept answer)");
    return;
  }
  if (entry && IsFresh(entry->fetched, now, kStationMaxAgeSeconds)) {
    station_ = StationFromJson(entry->body);
    if (station_) {
      station_is_ = StationIs::kFound;
      note_("live: station " + id_ + " from the cache");
      return;
    }
  }
  Need(Product::kStation, ProductUrl(Product::kStation));
}

void LiveSource::FinishStation() {
  if (station_is_ == StationIs::kUnknown && NeedsStation()) {
    const Want* want = WantOf(Product::kStation);
    if (want != nullptr && want->got == Got::kData) {
      const std::vector<Station> records = ParseStations(want->body);
      station_ = Resolve(id_, records);
      station_is_ = station_ ? StationIs::kFound : StationIs::kNotFound;
      // Found: kept for a day. Not among other stations: kept for an hour (StartStation).
      if (station_ || !records.empty()) Store(StationKey(id_), StationJson(station_));
    } else if (want != nullptr && want->got == Got::kNoData) {
      station_is_ = StationIs::kNotFound;  // an empty answer: not found, and not kept
    } else {
      // The lookup failed: an earlier answer that found the station stands in.
      const std::optional<Cache::Entry> entry = cache_.Get(StationKey(id_));
      station_ = entry ? StationFromJson(entry->body) : std::nullopt;
      station_is_ = station_ ? StationIs::kFound : StationIs::kFault;
    }
  }
  if (station_) fd_position_ = station_;
  StartProducts();
}

// --- the products ----------------------------------------------------------------------------

void LiveSource::StartProducts() {
  stage_ = Stage::kProducts;
  for (const std::string& type : types_) {
    const std::optional<Product> product = FetchOf(LiveProductOf(type));
    // FD's position may be an FD station's of the shipped list, with no station looked up.
    if (product && (IsWindsAloft(type) ? fd_position_.has_value() : station_.has_value())) {
      Need(*product, ProductUrl(*product));
    }
  }
}

// The FD row from one source's bulletin: the station's own, else the nearest FD station with a
// row within kFdSubstituteNm. False when the source has neither.
bool LiveSource::FdFrom(const Want* want) {
  if (want == nullptr || want->got != Got::kData) return false;
  const FdBulletin bulletin =
      ParseFdBulletin(want->product == Product::kNwsFd ? NwsProductText(want->body) : want->body);
  const std::string source =
      want->product == Product::kNwsFd ? "the NWS API's FD bulletin" : "the windtemp product";
  std::vector<std::string> keys = {id_};
  if (station_ && !station_->faa.empty() && station_->faa != id_) keys.push_back(station_->faa);
  for (const std::string& key : keys) {
    const auto row = bulletin.rows.find(key);
    if (row == bulletin.rows.end()) continue;
    fd_.got = Got::kData;
    fd_.lines = row->second.lines;
    note_("live: FD of " + key + " from " + std::string(source));
    return true;
  }
  const std::optional<FdStation> nearest = NearestFdStation(
      fd_position_->lat, fd_position_->lon, kFdSubstituteNm,
      [&](const std::string& id) { return bulletin.rows.count(id) > 0; }, id_);
  if (!nearest) return false;
  fd_.got = Got::kData;
  fd_.substitute = nearest->id;
  fd_.lines = {id_ + " doesn't report FD. Nearest FD at " + nearest->id};
  note_("live: FD substitute " + nearest->id + " for " + id_ + " from " + source);
  return true;
}

// After windtemp: the station's FD settled, or the NWS API's bulletin asked for.
bool LiveSource::StartFdFallback() {
  if (!WantsType("FD") || !fd_position_) return false;
  if (FdFrom(WantOf(Product::kWindtemp))) return false;
  const std::string region = FdRegion();
  if (region == "us") {
    nws_location_ = "US1";
    stage_ = Stage::kFdBulletin;
    Need(Product::kNwsFd, ProductUrl(Product::kNwsFd));
    return true;
  }
  stage_ = Stage::kFdList;
  Need(Product::kNwsLocations, ProductUrl(Product::kNwsLocations));
  return true;
}

bool LiveSource::StartFdBulletin() {
  const Want* list = WantOf(Product::kNwsLocations);
  if (list == nullptr || list->got != Got::kData) return false;
  nws_location_ = NwsFdLocation(list->body, FdRegion());
  if (nws_location_.empty()) return false;
  stage_ = Stage::kFdBulletin;
  Need(Product::kNwsFd, ProductUrl(Product::kNwsFd));
  return true;
}

// Neither source had a row: nothing known when one of them failed, else no current FD.
void LiveSource::SettleFd() {
  if (fd_.got == Got::kData || !WantsType("FD") || !fd_position_) return;
  if (!nws_location_.empty() && FdFrom(WantOf(Product::kNwsFd))) return;
  bool fault = false;
  for (const Product p : {Product::kWindtemp, Product::kNwsLocations, Product::kNwsFd}) {
    const auto it = wants_.find(ProductUrl(p));
    fault = fault || (it != wants_.end() && it->second.got == Got::kFault);
  }
  fd_.got = fault ? Got::kFault : Got::kNoData;
}

// --- the answer ------------------------------------------------------------------------------

std::vector<std::string> LiveSource::ProductLines(Product product, const std::string& type) const {
  const Want* want = WantOf(product);
  if (want == nullptr || want->got != Got::kData) return {};
  try {
    return StationLines(product, want->body, *station_,
                        LiveProductOf(type) == LiveProduct::kConvectiveSigmet);
  } catch (const std::exception&) {
    return {};  // checked when it came, so not expected
  }
}

void LiveSource::AddUnavailable(const std::string& type, LiveAnswer* answer) {
  answer->lines.push_back(UnavailableLine(type, id_));
  unavailable_ = true;
}

void LiveSource::AddType(const std::string& type, LiveAnswer* answer) {
  if (HasNoProduct(type)) return answer->lines.push_back(NoCurrent(type, id_));
  if (IsWindsAloft(type)) {
    if (fd_.got == Got::kFault || (!fd_position_ && station_is_ == StationIs::kFault)) {
      return AddUnavailable(type, answer);
    }
    if (fd_.got != Got::kData) return answer->lines.push_back(NoCurrent(type, id_));
    answer->fd_substitute = fd_.substitute;
    for (const std::string& line : fd_.lines) answer->lines.push_back(line);
    return;
  }
  if (station_is_ == StationIs::kFault) return AddUnavailable(type, answer);
  if (!station_) return answer->lines.push_back(NoCurrent(type, id_));  // an FD station only
  const Product product = *FetchOf(LiveProductOf(type));
  const Want* want = WantOf(product);
  if (want != nullptr && want->got == Got::kFault) return AddUnavailable(type, answer);
  std::vector<std::string> lines = ProductLines(product, type);
  if (lines.empty()) lines.push_back(NoCurrent(type, id_));
  for (std::string& line : lines) answer->lines.push_back(std::move(line));
}

LiveAnswer LiveSource::Assemble() {
  LiveAnswer answer;
  if (station_is_ == StationIs::kNotFound && !fd_position_) {
    answer.lines.push_back(id_ + " - LOCATION IDENTIFIER NOT FOUND");
    return answer;
  }
  std::time_t oldest = 0;
  for (const auto& [url, want] : wants_) {
    if (want.got == Got::kData && want.stale_from != 0 &&
        (oldest == 0 || want.stale_from < oldest)) {
      oldest = want.stale_from;
    }
  }
  if (oldest != 0) answer.lines.push_back("DATA AS OF " + DayTimeZ(oldest));
  for (const std::string& type : types_) AddType(type, &answer);
  return answer;
}

// --- the radar packet ------------------------------------------------------------------------

void LiveSource::BeginRadar() {
  radar_fetcher_.CancelAll();
  mosaic_.reset();
  radar_lines_.clear();
  radar_meta_.clear();
  radar_world_.clear();
  radar_meta_done_ = radar_world_done_ = false;
  radar_stage_ = RadarStage::kMeta;
  radar_deadline_ = Clock::now() + settings_.timeout;
  for (const char* name : {"/n0q_0.json", "/n0q_0.wld"}) {
    const std::string url = settings_.radar_api + name;
    note_("live: GET " + url);
    try {
      radar_fetcher_.Start(url, settings_.connect_timeout, settings_.timeout, kMaxMosaicMetaBytes);
    } catch (const std::exception& e) {
      return EndRadar(url + ": " + e.what());
    }
  }
}

bool LiveSource::PollRadar() {
  if (radar_stage_ == RadarStage::kIdle || radar_stage_ == RadarStage::kDone) {
    return radar_stage_ == RadarStage::kDone;
  }
  for (const Fetched& fetched : radar_fetcher_.Poll()) {
    OnRadarFetched(fetched);
    if (radar_stage_ == RadarStage::kDone) return true;
  }
  if (Clock::now() >= radar_deadline_ && radar_fetcher_.Busy()) {
    EndRadar(NoAnswerWithin(settings_.timeout));
  }
  return radar_stage_ == RadarStage::kDone;
}

void LiveSource::CancelRadar() {
  radar_fetcher_.CancelAll();
  mosaic_.reset();
  radar_stage_ = RadarStage::kIdle;
}

std::vector<std::string> LiveSource::TakeRadar() {
  radar_stage_ = RadarStage::kIdle;
  return std::move(radar_lines_);
}

void LiveSource::EndRadar(const std::string& why) {
  radar_fetcher_.CancelAll();
  mosaic_.reset();
  radar_stage_ = RadarStage::kDone;
  if (!why.empty()) {
    radar_lines_.clear();
    warn_("radar: " + why);
  }
}

void LiveSource::OnRadarFetched(const Fetched& fetched) {
  if (fetched.timed_out) return EndRadar(NoAnswerWithin(settings_.timeout));
  if (!fetched.ok) return EndRadar(fetched.url + ": " + fetched.error);
  if (radar_stage_ == RadarStage::kMeta) {
    const bool meta = fetched.url.ends_with(".json");
    (meta ? radar_meta_ : radar_world_) = fetched.body;
    (meta ? radar_meta_done_ : radar_world_done_) = true;
    if (radar_meta_done_ && radar_world_done_) StartMosaic();
    return;
  }
  const MosaicResult result = mosaic_->Finish();
  if (!result.grid) return EndRadar(fetched.url + ": " + result.error);
  radar_lines_ = RadarPacketLines(*result.grid, radar_valid_);
  note_("live: fetched " + fetched.url);
  EndRadar("");
}

// The metadata and the world file are in: a mosaic that is today's picture is fetched.
void LiveSource::StartMosaic() {
  WorldFile world;
  try {
    radar_valid_ = MosaicValidTime(radar_meta_);
    world = ParseWorldFile(radar_world_);
  } catch (const std::exception& e) {
    return EndRadar(e.what());
  }
  if (const std::string old = TooOld(radar_valid_); !old.empty()) return EndRadar(old);
  radar_stage_ = RadarStage::kImage;
  mosaic_ = std::make_unique<MosaicDecoder>(world);
  const std::string url = settings_.radar_api + "/n0q_0.png";
  const milliseconds left =
      std::chrono::duration_cast<milliseconds>(radar_deadline_ - Clock::now());
  note_("live: GET " + url);
  try {
    radar_fetcher_.Start(url, std::min(left, settings_.connect_timeout), left, kMaxMosaicBytes,
                         DecodeInto(mosaic_.get()));
  } catch (const std::exception& e) {
    EndRadar(url + ": " + e.what());
  }
}

}  // namespace nimbath::sim::live
