// The live source: the report lines of one report request, fetched from the aviation weather
// data API (and, for FD, the NWS API) at the moment the client asks for them.
//
// A request runs in stages, each one's fetches side by side: the station (its information,
// cached for a day per identifier), then one fetch per product the types need (FT: taf, SA:
// metar, FD: windtemp, CWA: cwa, SVR and WS: airsigmet, UA: pirep, WA: gairmet), then, when the
// wind table has neither the station's row nor one within kFdSubstituteNm, the NWS API's latest
// FD bulletin (for Alaska and Hawaii first the list of its FD locations). All fetches of a
// request share one deadline (the timeout from Begin on); what has not ended by then is cut
// short. Every product is first looked up in the cache and fetched only when no fresh entry is
// there.
//
// Every line of an answer is one of three things:
//   - a real report, laid out as the briefing showed it (products.h);
//   - "NO CURRENT TYPE FOR ID": the source answered and has nothing (an empty or 204 answer
//     is such an answer, not a fault);
//   - "TYPE FOR ID UNAVAILABLE (NO ANSWER FROM THE WEATHER DATA SOURCE)": the fetch failed (no
//     connection, a timeout, HTTP 4xx or 5xx, a malformed answer, one over the size limits)
//     and no kept answer may stand in. Each such fault is told on stderr ("duatsim: live: URL:
//     reason") and Unavailable() is true from then on.
// A kept answer stands in for a failed fetch only while its report is still valid
// (validity.h); the answer then opens with "DATA AS OF DDHHMMZ" (the oldest such entry).
//
// Stations: "ID - LOCATION IDENTIFIER NOT FOUND" only when a lookup answered without the
// station (kept for an hour when the answer held other stations, not kept when it was empty).
// The FD stations of the shipped list (fd_stations.h) need no lookup for FD: their rows come
// from the bulletin, and the other types of one that is not an airport get NO CURRENT. ZFP and
// MAR are not in the API: always "NO CURRENT ZFP FOR ID".
//
// At the dial, StartProbe asks each source a call may use whether it answers at all; a call
// with no source that answers and no kept report still valid is refused (the modem says NO
// CARRIER), so the files of the last good call stay as they are.
//
// The radar packet (BeginRadar) is today's national reflectivity mosaic (radar.h): its metadata
// and world file side by side, then the PNG, decoded as it arrives. A mosaic older than
// kMaxMosaicAgeSeconds, or one that cannot be had or decoded, gives no packet (the reason on
// stderr, "duatsim: live: radar: ..."). The mosaic is never kept.
//
// Nothing here waits: the simulator's loop calls Poll every few milliseconds until it is true.
#ifndef NIMBATH_SIM_LIVE_SOURCE_H_
#define NIMBATH_SIM_LIVE_SOURCE_H_

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/live/cache.h"
#include "sim/live/http.h"
#include "sim/live/products.h"
#include "sim/live/radar.h"
#include "sim/live/stations.h"

namespace nimbath::sim::live {

inline constexpr const char* kDefaultApi = "https://aviationweather.gov/api/data";
inline constexpr const char* kDefaultNwsApi = "https://api.weather.gov";
inline constexpr const char* kDefaultRadarApi =
    "https://mesonet.agron.iastate.edu/data/gis/images/4326/USCOMP";
inline constexpr long kMaxMosaicAgeSeconds = 30 * 60;
// The largest mosaic taken (the real one is about 1.3 MB).
inline constexpr std::size_t kMaxMosaicBytes = 16 * 1024 * 1024;
inline constexpr long kStationMaxAgeSeconds = 24 * 60 * 60;
inline constexpr long kNotFoundMaxAgeSeconds = 60 * 60;
inline constexpr double kPirepRadiusNm = 100;
inline constexpr double kFdSubstituteNm = 300;
inline constexpr std::chrono::milliseconds kProbeTimeout{10000};
// The station asked for by the dial-time probe.
inline constexpr const char* kProbeStation = "KMCI";

struct LiveSettings {
  std::string api = kDefaultApi;             // base address, without a trailing "/"
  std::string nws_api = kDefaultNwsApi;      // the NWS API's base address
  std::string radar_api = kDefaultRadarApi;  // where n0q_0.png, .wld and .json are
  std::string cache_dir;                     // "" keeps no cache
  long max_age_seconds = 10 * 60;            // reports younger than this come from the cache
  std::chrono::milliseconds timeout{30000};  // the deadline of one report request
  std::chrono::milliseconds connect_timeout{10000};
  std::string user_agent = "duatsim";
};

struct LiveAnswer {
  std::vector<std::string> lines;  // the report lines in order, each at most 74 characters
  std::string fd_substitute;       // the station named in an FD substitution line, if any
};

class LiveSource {
 public:
  using Say = std::function<void(const std::string&)>;
  // warn gets the text of each stderr line (after "duatsim: live: "), note the transcript's.
  LiveSource(LiveSettings settings, Say warn, Say note);

  // Starts the request of types (FT SA FD ZFP CWA SVR UA MAR WA WS) for the identifier.
  void Begin(const std::string& id, const std::vector<std::string>& types);
  // Runs what is due without waiting; true once the answer is complete.
  bool Poll();
  // The answer of a complete request.
  LiveAnswer Take();
  // Abandons the request (the line went down).
  void Cancel();

  // The dial-time check: one question to each source, side by side, within kProbeTimeout.
  enum class Probe { kRunning, kGo, kRefuse };
  void StartProbe();
  // kGo when a source gave an HTTP answer below 500, or a kept report is still valid; else
  // kRefuse once every question has ended, with the reason told on stderr.
  Probe PollProbe();

  // True once an answer held an UNAVAILABLE line.
  bool Unavailable() const { return unavailable_; }

  // Starts fetching the radar packet; PollRadar runs it without waiting and is true once it has
  // ended; TakeRadar gives its lines, or none when there is no packet to send.
  void BeginRadar();
  bool PollRadar();
  std::vector<std::string> TakeRadar();
  // Abandons the radar packet (the line went down).
  void CancelRadar();

 private:
  enum class Stage { kIdle, kStation, kProducts, kFdList, kFdBulletin, kDone };
  enum class Got { kPending, kData, kNoData, kFault };
  struct Want {
    Product product = Product::kTaf;
    std::string key;  // the cache key ("" when not kept)
    Got got = Got::kPending;
    std::string body;
    std::time_t stale_from = 0;  // non-zero: a kept answer of that time stands in
  };
  enum class StationIs { kUnknown, kFound, kNotFound, kFault };
  // How the FD type is answered: its lines, or why it has none.
  struct FdAnswer {
    Got got = Got::kPending;
    std::vector<std::string> lines;
    std::string substitute;
  };

  void Need(Product product, const std::string& url);
  bool TakeFresh(Want& want, const std::string& url);
  void OnFetched(const Fetched& fetched);
  void Accept(Want& want, const std::string& url, std::string body);
  void Fail(const std::string& url, const std::string& reason);
  void Store(const std::string& key, const std::string& body);
  void Check(Product product, const std::string& body) const;
  bool AllDone() const;
  void Advance();
  bool NeedsStation() const;
  void StartStation();
  void FinishStation();
  void StartProducts();
  bool StartFdFallback();
  bool StartFdBulletin();
  void SettleFd();
  bool FdFrom(const Want* want);
  LiveAnswer Assemble();
  void AddType(const std::string& type, LiveAnswer* answer);
  std::vector<std::string> ProductLines(Product product, const std::string& type) const;
  void AddUnavailable(const std::string& type, LiveAnswer* answer);
  const Want* WantOf(Product product) const;
  std::string ProductUrl(Product product) const;
  std::string FdRegion() const;
  bool WantsType(const char* type) const;
  bool ValidReportKept() const;

  void OnRadarFetched(const Fetched& fetched);
  void StartMosaic();
  void EndRadar(const std::string& why);

  LiveSettings settings_;
  Say warn_, note_;
  Cache cache_;
  Fetcher fetcher_;
  Fetcher probe_fetcher_;
  Stage stage_ = Stage::kIdle;
  std::chrono::steady_clock::time_point deadline_, probe_deadline_;
  std::vector<std::string> probe_faults_;
  bool probe_running_ = false, probe_answered_ = false;
  std::string id_;
  std::vector<std::string> types_;
  std::map<std::string, Want> wants_;
  StationIs station_is_ = StationIs::kUnknown;
  std::optional<Station> station_;
  std::optional<Station> fd_position_;  // where FD is looked for: the station or the FD list's
  std::string nws_location_;            // the NWS API's FD location for the station's region
  FdAnswer fd_;
  LiveAnswer answer_;
  bool unavailable_ = false;
  // The radar packet under way.
  enum class RadarStage { kIdle, kMeta, kImage, kDone };
  Fetcher radar_fetcher_;
  RadarStage radar_stage_ = RadarStage::kIdle;
  std::chrono::steady_clock::time_point radar_deadline_;
  std::string radar_meta_, radar_world_;
  std::time_t radar_valid_ = 0;  // the mosaic's time, from its metadata
  bool radar_meta_done_ = false, radar_world_done_ = false;
  std::unique_ptr<MosaicDecoder> mosaic_;
  std::vector<std::string> radar_lines_;
  bool cache_warned_ = false;  // a cache that cannot be written is told once
};

}  // namespace nimbath::sim::live

#endif  // NIMBATH_SIM_LIVE_SOURCE_H_
