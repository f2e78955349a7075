// The live source: the report lines of one report request, fetched from the aviation weather
// data API at the moment the client asks for them.
//
// A request runs in stages, each one's fetches side by side: the station (its information,
// cached for a day per identifier), then one fetch per product the types need (FT: taf, SA:
// metar, FD: windtemp, CWA: cwa, SVR and WS: airsigmet, UA: pirep, WA: gairmet), then, for FD at
// a station without a row in the wind table, the information of the table's stations in one
// fetch, for the nearest one. Every product is first looked up in the cache and fetched only
// when no fresh entry is there. All fetches of a request share one deadline (the timeout from
// Begin on); what has not ended by then is cut short. A fetch that fails (an HTTP error, a
// timeout, a body cut off or malformed, an empty answer where a report was asked for) is told
// on stderr as "duatsim: live: URL: reason"; a stale cache entry then stands in for it, and the
// answer opens with one line "DATA AS OF DDHHMMZ" (the oldest such entry); without one, the
// types it serves get "NO CURRENT TYPE FOR ID". A failed station lookup is such a fault for
// every type; only a lookup that answered without the station gives "ID - LOCATION IDENTIFIER
// NOT FOUND". ZFP and MAR are not in the API: always "NO CURRENT ZFP FOR ID".
//
// Nothing here waits: the simulator's loop calls Poll every few milliseconds until it is true.
#ifndef NIMBATH_SIM_LIVE_SOURCE_H_
#define NIMBATH_SIM_LIVE_SOURCE_H_

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/live/cache.h"
#include "sim/live/http.h"
#include "sim/live/stations.h"

namespace nimbath::sim::live {

inline constexpr const char* kDefaultApi = "https://aviationweather.gov/api/data";
inline constexpr long kStationMaxAgeSeconds = 24 * 60 * 60;
inline constexpr double kPirepRadiusNm = 100;

struct LiveSettings {
  std::string api = kDefaultApi;             // base address, without a trailing "/"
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

 private:
  enum class Stage { kIdle, kStation, kProducts, kFdStations, kDone };
  using Check = std::function<void(const std::string& body)>;  // throws on a bad body
  struct Want {
    std::string key;  // the cache key ("" for station lookups: cached per station)
    long max_age = 0;
    Check check;
    bool empty_is_fault = false;
    bool done = false, ok = false;
    std::string body;
    std::time_t stale_from = 0;  // non-zero: a stale cache entry of that time stands in
  };

  void Need(const std::string& url, long max_age, bool empty_is_fault, Check check,
            bool cached = true);
  void OnFetched(const Fetched& fetched);
  void Store(const std::string& key, const std::string& body);
  void Fail(const std::string& url, const std::string& reason);
  bool AllDone() const;
  void Advance();
  void StartStation();
  void FinishStation();
  void StartProducts();
  bool StartFdStations();
  void FinishFdStations();
  LiveAnswer Assemble();
  void AddType(const std::string& type, LiveAnswer* answer);
  const Want* Got(const std::string& url) const;
  std::string ProductUrl(const std::string& product) const;

  LiveSettings settings_;
  Say warn_, note_;
  Cache cache_;
  Fetcher fetcher_;
  Stage stage_ = Stage::kIdle;
  std::chrono::steady_clock::time_point deadline_;
  std::string id_;
  std::vector<std::string> types_;
  std::map<std::string, Want> wants_;
  std::string station_url_, fd_stations_url_;
  std::optional<Station> station_;
  bool station_failed_ = false;
  std::vector<std::string> fd_ids_;     // the table's stations still without information
  std::vector<NamedStation> fd_known_;  // the table's stations with information
  std::string fd_substitute_;
  LiveAnswer answer_;
  bool cache_warned_ = false;  // a cache that cannot be written is told once
};

// A time as the service writes it: DDHHMMZ in UTC.
std::string DayTimeZ(std::time_t t);

}  // namespace nimbath::sim::live

#endif  // NIMBATH_SIM_LIVE_SOURCE_H_
