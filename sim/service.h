// The simulated briefing service: what the far end of the line says and how it judges the
// client's answers.
//
// After the modem connects, the service queues its output (text, pauses, a dropped line, or
// silence for good) and hands it out through Take at whatever rate the modem's line allows.
// A prompt counts as asked once its key text has been taken; from then on the next line the
// client ends with CR is the answer to it. Each answer is checked (Checks) and moves the
// dialogue on; a rejected answer gets the prompt again. Lines that look like modem commands
// ("AT...", "+++") and lines sent when no prompt is open are stray text: noted, never judged.
//
// Weather path: ENQ, CR; access code; "[80]"; "[24]"; main menu "1"; aircraft id; briefing
// menu "E"; option "5"; then per request location, departure time, report types, the report
// lines paged by "R to return:", and "Y/N". Radar path: the same up to the briefing menu, "C",
// option "2", then the radar packet ending in a "COMPOSITE" line.
//
// A scenario with a script plays it instead, from the top at each connection: its sends,
// pauses, drop and stall are queued up to the next expect, which opens once the output before
// it has been taken; the client's next line (not a modem command) is checked against it, or,
// for expect-any, taken as it is, and the script plays on. A line that differs from the one
// expected is a failed check, and the expect stays open.
#ifndef NIMBATH_SIM_SERVICE_H_
#define NIMBATH_SIM_SERVICE_H_

#include <cstddef>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "sim/scenario.h"
#include "sim/transcript.h"

namespace nimbath::sim {

namespace live {
class LiveSource;
}

inline constexpr Millis kNever = INT64_MAX;
// While the live source fetches, the loop looks in on it this often.
inline constexpr Millis kLivePollMs = 10;

// Which answer the service waits for.
enum class Await {
  kNothing,
  kEnqCr,
  kAccess,
  kWidth,
  kLines,
  kMain,
  kAircraft,
  kBriefing,
  kWeatherOption,
  kRadarOption,
  kLocation,
  kDeparture,
  kTypes,
  kPage,
  kYesNo,
  kScript,  // a script's expect
};

class Service {
 public:
  // With live, the report lines of every request and the radar packet come from it instead of
  // the scenario's airports and packet (everything else stays the scenario's).
  Service(const Scenario& scenario, Checks* checks, Transcript* transcript,
          live::LiveSource* live = nullptr);

  // The modem dials: with a live source, its sources are asked whether they answer at all.
  void BeginDial(Millis now);
  // Whether the call may be answered: kWait while the question runs; kRefuse when no source
  // answers and no kept report is still valid (the modem then says NO CARRIER).
  enum class DialCheck { kWait, kGo, kRefuse };
  DialCheck CheckDial(Millis now);
  // The line came up: start the call from the top.
  void Connect(Millis now);
  // The line went down: forget the call.
  void Hangup();
  // Bytes the client sent over the line.
  void OnData(std::string_view bytes, Millis now);
  // Up to max bytes of output due at now. Sets *dropped when the service drops the line here.
  std::string Take(std::size_t max, Millis now, bool* dropped);
  // The earliest time at which Take can give something; kNever when nothing will come.
  Millis NextDue(Millis now) const;

 private:
  struct Item {
    enum Kind { kText, kPause, kDrop, kStall, kArm } kind = kText;
    std::string text;
    int ms = 0;
    Await await = Await::kNothing;
  };

  void Queue(std::string text) { queue_.push_back({Item::kText, std::move(text), 0, {}}); }
  // A pause of ms, a dropped line or silence for good, after what was queued before.
  void QueueControl(Item::Kind kind, int ms = 0) { queue_.push_back({kind, "", ms, {}}); }
  void QueuePrompt(const std::string& kind, Await await);
  void QueueLineFault(bool radar, int count);
  void QueuePromptFault(const std::string& kind);
  void QueueFault(const LineFault& fault);
  void PlayScript(Millis now);
  void ScriptLine(const std::string& line, Millis now);
  void Answer(const std::string& line, Millis now);
  bool Judge(Await asked, const std::string& line, Millis now);
  void CheckSubstitute(Await asked, const std::string& line, Millis now);
  // What an accepted answer leads to: the next prompt, a transfer, or the log-off.
  void Advance(Await asked, const std::string& line, Millis now);
  void LogOff();
  void Reject(Millis now);
  void StartReports(const std::string& types);
  void AddReports(const Airport& airport, const std::string& type);
  void StartLiveReports(const std::string& types, Millis now);
  bool PollLive(Millis now);
  bool PollLiveRadar(Millis now);
  void QueuePage();
  std::string NextPendingLine();
  void StartRadar();
  void QueueRadarRow();
  void TakeText(std::size_t room, std::string* out);
  bool TakeControl(Millis now);
  void QueueRadarEnd();
  std::string Noise(int count);

  const Scenario& scenario_;
  Checks* checks_;
  Transcript* transcript_;
  live::LiveSource* live_;
  bool waiting_live_ = false;   // a live request is under way; the reports follow when it ends
  bool waiting_radar_ = false;  // the live radar packet is being fetched
  std::mt19937 rng_;
  // A report line not yet paged out, or (count > 0) count generated lines still to make: each
  // is made when it is paged out, so a huge "generate" costs no memory up front.
  struct Pending {
    std::string text;
    std::string type, id;
    int next = 0, count = 0;
  };

  std::deque<Item> queue_;
  std::deque<Pending> pending_lines_;  // report lines of the request not yet paged out
  Await await_ = Await::kNothing;
  Await last_asked_ = Await::kNothing;
  std::string input_;
  std::string location_;
  std::string expect_substitute_;  // after an FD substitution: the station asked for next
  bool connected_ = false;
  bool stalled_ = false;
  bool endless_radar_ = false;
  Millis resume_at_ = 0;
  int report_lines_ = 0;
  int radar_rows_ = 0;
  int radar_rows_left_ = 0;  // generated radar rows still to send, made one at a time
  std::map<std::string, int> prompts_asked_;  // prompt kind -> times asked in this call
  std::size_t script_next_ = 0;               // the script step after the last one played
};

// Checks of single answers, for the service and its tests.
bool IsAircraftId(std::string_view text);         // seven letters A-Z
bool IsDepartureTime(std::string_view text);      // HHMM, hours 01-24, minutes 00-59
bool IsLocation(std::string_view text);           // one to three letters or digits
bool IsReportTypeRequest(std::string_view text);  // known fragments in their order, or "FD"

}  // namespace nimbath::sim

#endif  // NIMBATH_SIM_SERVICE_H_
