#include "sim/service.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "base/report_types.h"
#include "sim/live/source.h"

namespace nimbath::sim {

namespace {

constexpr char kEnq = 0x05;
const char* const kCrLf = "\r\n";

// One prompt line: the key text the client looks for, with the words around it.
struct PromptText {
  const char* prefix;
  const char* key;
  const char* suffix;
};

const std::map<std::string, PromptText>& Prompts() {
  // No "?" in any prefix: a client that waits for "?" must find it only in the prompt.
  static const std::map<std::string, PromptText> prompts = {
      {"access", {"", "Enter Access Code.....?", " "}},
      {"width", {"Terminal width in columns ", "[80]", ": "}},
      {"lines", {"Lines per page ", "[24]", ": "}},
      {"main", {"Enter selection", "?", " "}},
      {"aircraft", {"", "Aircraft ID...........?", " "}},
      {"briefing", {"Briefing type", "?", " "}},
      {"option", {"Option number", "?", " "}},
      {"location", {"", "Location Identifier(s)?", " "}},
      {"departure", {"", "Departure Time........?", " "}},
      {"types", {"", "Enter Report Types....?", " "}},
      {"page", {"-- More --  C to continue, ", "R to return:", " "}},
      {"yesno", {"Another location ", "Y/N", "? "}},
      {"radar-end", {"END OF NATIONAL RADAR ", "COMPOSITE", " PACKET"}},
  };
  return prompts;
}

const char* const kMainMenu =
    "\r\n"
    "              DUATS  MAIN MENU\r\n"
    "\r\n"
    "   1  Weather briefing and radar\r\n"
    "   2  Flight plan filing\r\n"
    "   3  Encode and decode\r\n"
    "   0  Log off\r\n"
    "\r\n";
const char* const kBriefingMenu =
    "\r\n"
    "              BRIEFING MENU\r\n"
    "\r\n"
    "   A  Plain language briefing\r\n"
    "   C  Current radar image packet\r\n"
    "   E  Reports by type and location\r\n"
    "\r\n";
const char* const kWeatherMenu =
    "\r\n"
    "              REPORT OPTIONS\r\n"
    "\r\n"
    "   4  Route briefing\r\n"
    "   5  Terminal reports by location\r\n"
    "\r\n";
const char* const kRadarMenu =
    "\r\n"
    "              RADAR MENU\r\n"
    "\r\n"
    "   1  Radar summary text\r\n"
    "   2  Current radar image packet\r\n"
    "\r\n";

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A report line of the given type in the type's usual layout, varied by n.
std::string GeneratedLine(const std::string& type, const std::string& id, int n) {
  char buf[160];
  const int a = n % 24, b = (n * 7) % 36, c = (n * 13) % 50;
  if (type == "FT") {
    std::snprintf(buf, sizeof buf, "%s %02d%02d10 C%d X 1 S-BS %02d%02dG%02d OCNL CO X OS+ BS.",
                  id.c_str(), 1 + n % 28, a, 1 + n % 9, b, 10 + c % 20, 25 + c % 20);
  } else if (type == "SA") {
    std::snprintf(buf, sizeof buf,
                  "%s SP%02d%02d %d SCT M%d BKN %d OVC 2 TRW %03d/%02d/%02d/%02d14G25/ 992/",
                  id.c_str(), a, c, 1 + n % 9, 1 + n % 9, 10 + c, 100 + c, 40 + a, 30 + a, b);
  } else if (type == "FD") {
    std::snprintf(buf, sizeof buf,
                  "%s %02d26 27%02d-%02d 2826-14 2930-21 2744-32 2751-41 2755%02d 276050",
                  id.c_str(), b, 10 + a, a, c);
  } else {
    std::snprintf(buf, sizeof buf, "%s %s %05d ISSUED %02d%02dZ LINE %d OF THE BULLETIN",
                  type.c_str(), id.c_str(), n, a, c, n + 1);
  }
  return buf;
}

// A row of the radar picture: a frame character, then 66 columns of echoes 0-6 in blobs.
std::string RadarRow(int row) {
  std::string line = "|";
  for (int col = 0; col < 66; ++col) {
    const int dx = (col % 33) - 16, dy = (row % 24) - 11;
    const int d = (dx * dx) / 4 + dy * dy;
    line += d > 48 ? '0' : static_cast<char>('6' - std::min(5, d / 9));
  }
  return line + "|";
}

// An accepted answer that leads on to the next prompt: the answer awaited and given (nullptr:
// any), the text queued before the prompt ("" none), and the prompt asked next.
struct Lead {
  Await asked;
  const char* answer;
  std::string text;
  const char* prompt;
  Await next;
};

const std::vector<Lead>& Leads() {
  static const std::vector<Lead> leads = {
      {Await::kAccess, nullptr, std::string(kCrLf) + "Access code accepted." + kCrLf + kCrLf,
       "width", Await::kWidth},
      {Await::kWidth, nullptr, "", "lines", Await::kLines},
      {Await::kLines, nullptr, kMainMenu, "main", Await::kMain},
      {Await::kMain, nullptr, kCrLf, "aircraft", Await::kAircraft},
      {Await::kAircraft, nullptr, kBriefingMenu, "briefing", Await::kBriefing},
      {Await::kBriefing, "C", kRadarMenu, "option", Await::kRadarOption},
      {Await::kBriefing, nullptr, kWeatherMenu, "option", Await::kWeatherOption},
      {Await::kWeatherOption, nullptr, kCrLf, "location", Await::kLocation},
      {Await::kLocation, nullptr, "", "departure", Await::kDeparture},
      {Await::kDeparture, nullptr, "Types: " + AllReportTypes() + kCrLf, "types", Await::kTypes},
      {Await::kYesNo, "Y", kCrLf, "location", Await::kLocation},
  };
  return leads;
}

// The lead for the answer line to asked, or nullptr when the answer starts or ends something.
const Lead* FindLead(Await asked, const std::string& line) {
  for (const Lead& lead : Leads()) {
    if (lead.asked == asked && (lead.answer == nullptr || line == lead.answer)) return &lead;
  }
  return nullptr;
}

// What an answer to each prompt must be, and how the check says so in the transcript.
struct Rule {
  Await asked;
  bool (*ok)(const std::string& line);
  const char* what;
};

constexpr Rule kRules[] = {
    {Await::kAccess, [](const std::string& l) { return l.empty(); },
     "access code answered with CR alone"},
    {Await::kWidth, [](const std::string& l) { return l.empty(); },
     "\"[80]\" answered with CR alone"},
    {Await::kLines, [](const std::string& l) { return l.empty(); },
     "\"[24]\" answered with CR alone"},
    {Await::kMain, [](const std::string& l) { return l == "1"; }, "main menu answered \"1\""},
    {Await::kAircraft, [](const std::string& l) { return IsAircraftId(l); },
     "aircraft id of seven letters"},
    {Await::kBriefing, [](const std::string& l) { return l == "E" || l == "C"; },
     "briefing menu answered \"E\" or \"C\""},
    {Await::kWeatherOption, [](const std::string& l) { return l == "5"; },
     "report option answered \"5\""},
    {Await::kRadarOption, [](const std::string& l) { return l == "2"; },
     "radar option answered \"2\""},
    {Await::kLocation, [](const std::string& l) { return IsLocation(l); },
     "location identifier of one to three characters"},
    {Await::kDeparture, [](const std::string& l) { return IsDepartureTime(l); },
     "departure time HHMM 0100-2459"},
    {Await::kTypes, [](const std::string& l) { return IsReportTypeRequest(l); },
     "report-type request of known fragments"},
    {Await::kPage, [](const std::string& l) { return l == "C"; }, "page prompt answered \"C\""},
    {Await::kYesNo, [](const std::string& l) { return l == "Y" || l == "N"; },
     "yes/no answered \"Y\" or \"N\""},
};

// The rule for answers to asked, or nullptr when any answer goes.
const Rule* FindRule(Await asked) {
  for (const Rule& rule : kRules) {
    if (rule.asked == asked) return &rule;
  }
  return nullptr;
}

}  // namespace

bool IsAircraftId(std::string_view text) {
  return text.size() == 7 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool IsDepartureTime(std::string_view text) {
  if (text.size() != 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[2] - '0') * 10 + (text[3] - '0');
  return hours >= 1 && hours <= 24 && minutes <= 59;
}

// Letters of either case: the service folds an identifier to upper case, as a real one does.
bool IsLocation(std::string_view text) {
  return !text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool IsReportTypeRequest(std::string_view text) {
  if (text == "FD") return true;
  for (const ReportSelector& row : kReportSelectors) {
    if (text.starts_with(row.fragment)) text.remove_prefix(row.fragment.size());
  }
  return text.empty();
}

Service::Service(const Scenario& scenario, Checks* checks, Transcript* transcript,
                 live::LiveSource* live)
    : scenario_(scenario),
      checks_(checks),
      transcript_(transcript),
      live_(live),
      rng_(scenario.seed) {}

void Service::BeginDial(Millis now) {
  if (live_ == nullptr) return;
  transcript_->Note("service: asking the live sources whether they answer", now);
  live_->StartProbe();
}

Service::DialCheck Service::CheckDial(Millis now) {
  if (live_ == nullptr) return DialCheck::kGo;
  switch (live_->PollProbe()) {
    case live::LiveSource::Probe::kRunning:
      return DialCheck::kWait;
    case live::LiveSource::Probe::kGo:
      return DialCheck::kGo;
    case live::LiveSource::Probe::kRefuse:
      break;
  }
  transcript_->Note("service: no live source answers; the call is not answered", now);
  return DialCheck::kRefuse;
}

void Service::Connect(Millis now) {
  Hangup();
  connected_ = true;
  transcript_->Note("service: call answered", now);
  if (!scenario_.script.empty()) return PlayScript(now);
  QueueControl(Item::kPause, scenario_.enq_delay_ms);
  if (scenario_.noise_before_enq > 0) Queue(Noise(scenario_.noise_before_enq));
  if (!scenario_.enq) {
    QueueControl(Item::kStall);
    return;
  }
  Queue(std::string(1, kEnq));
  queue_.push_back({Item::kArm, "", 0, Await::kEnqCr});
}

void Service::Hangup() {
  queue_.clear();
  pending_lines_.clear();
  await_ = last_asked_ = Await::kNothing;
  input_.clear();
  location_.clear();
  expect_substitute_.clear();
  if (live_ != nullptr && waiting_live_) live_->Cancel();
  if (live_ != nullptr && waiting_radar_) live_->CancelRadar();
  waiting_live_ = waiting_radar_ = false;
  connected_ = stalled_ = endless_radar_ = false;
  resume_at_ = 0;
  report_lines_ = radar_rows_ = radar_rows_left_ = 0;
  prompts_asked_.clear();
  script_next_ = 0;
}

void Service::PlayScript(Millis now) {
  using Kind = ScriptStep::Kind;
  const std::vector<ScriptStep>& steps = scenario_.script;
  while (script_next_ < steps.size()) {
    const ScriptStep& step = steps[script_next_++];
    switch (step.kind) {
      case Kind::kSend:
        Queue(step.text);
        break;
      case Kind::kPause:
        QueueControl(Item::kPause, step.ms);
        break;
      case Kind::kDrop:
        QueueControl(Item::kDrop);
        break;
      case Kind::kStall:
        QueueControl(Item::kStall);
        break;
      case Kind::kExpect:
      case Kind::kExpectAny:
        queue_.push_back({Item::kArm, "", 0, Await::kScript});
        return;
    }
  }
  transcript_->Note("service: script played to its end", now);
}

// The client's line for the open expect, the step before script_next_.
void Service::ScriptLine(const std::string& line, Millis now) {
  const ScriptStep& step = scenario_.script[script_next_ - 1];
  if (step.kind == ScriptStep::Kind::kExpect) {
    const bool ok = line == step.text;
    checks_->Expect(ok, "line " + Quote(step.text), line, now);
    if (!ok) {
      await_ = Await::kScript;
      return;
    }
  }
  PlayScript(now);
}

std::string Service::Noise(int count) {
  // Line noise: any byte but ENQ, CR and LF, which would read as the service's own signals.
  std::string noise;
  std::uniform_int_distribution<int> byte(1, 255);
  while (static_cast<int>(noise.size()) < count) {
    const int b = byte(rng_);
    if (b != kEnq && b != '\r' && b != '\n' && b != '?') noise += static_cast<char>(b);
  }
  return noise;
}

void Service::QueuePrompt(const std::string& kind, Await await) {
  QueuePromptFault(kind);
  const PromptText& p = Prompts().at(kind);
  std::string line = p.prefix;
  const auto column = scenario_.prompt_column.find(kind);
  if (column != scenario_.prompt_column.end()) {
    // Dots fill the line so that the key text starts at the asked column.
    line.resize(static_cast<std::size_t>(column->second - 1), '.');
  }
  line += p.key;
  Queue(std::move(line));
  // The prompt counts as asked once its key text is out: a client may answer right then.
  queue_.push_back({Item::kArm, "", 0, await});
  const bool eol = scenario_.prompt_eol || await == Await::kNothing;
  Queue(std::string(p.suffix) + (eol ? kCrLf : ""));
}

void Service::OnData(std::string_view bytes, Millis now) {
  if (!connected_) return;
  for (const char c : bytes) {
    if (await_ == Await::kEnqCr) {
      checks_->Expect(c == '\r', "CR right after ENQ", std::string(1, c), now);
      await_ = Await::kNothing;
      input_.clear();
      Queue(std::string(kCrLf) + "DUATS - DIRECT USER ACCESS TERMINAL SERVICE" + kCrLf + kCrLf);
      QueuePrompt("access", Await::kAccess);
    } else if (c == '\r') {
      Answer(input_, now);
      input_.clear();
    } else if (c != '\n') {
      input_ += c;
    }
  }
}

void Service::Answer(const std::string& line, Millis now) {
  const std::string bare = line.substr(std::min(line.find_first_not_of('+'), line.size()));
  const bool modem_text =
      bare.rfind("AT", 0) == 0 || bare.rfind("at", 0) == 0 || (bare.empty() && !line.empty());
  if (await_ == Await::kNothing || modem_text) {
    transcript_->Note("service: stray text " + Quote(line), now);
    return;
  }
  const Await asked = await_;
  await_ = Await::kNothing;
  if (asked == Await::kScript) return ScriptLine(line, now);
  if (Judge(asked, line, now)) {
    Advance(asked, line, now);
  } else {
    Reject(now);
  }
}

bool Service::Judge(Await asked, const std::string& line, Millis now) {
  if (!expect_substitute_.empty()) CheckSubstitute(asked, line, now);
  const Rule* rule = FindRule(asked);
  if (rule == nullptr) return true;
  const bool ok = rule->ok(line);
  checks_->Expect(ok, rule->what, line, now);
  return ok;
}

// After an FD substitution the client asks for the substitute's FD next; the answer is still
// judged by its rule, this check only notes whether it did.
void Service::CheckSubstitute(Await asked, const std::string& line, Millis now) {
  if (asked == Await::kLocation) {
    checks_->Expect(line == expect_substitute_,
                    "next location is the FD substitute " + expect_substitute_, line, now);
  } else if (asked == Await::kTypes) {
    checks_->Expect(line == "FD", "report types \"FD\" for the FD substitute", line, now);
  }
}

void Service::Reject(Millis now) {
  transcript_->Note("service: answer rejected, asking again", now);
  Queue(std::string(kCrLf) + "INVALID ENTRY - PLEASE TRY AGAIN" + kCrLf);
  static const std::map<Await, const char*> kinds = {
      {Await::kAccess, "access"},        {Await::kWidth, "width"},
      {Await::kLines, "lines"},          {Await::kMain, "main"},
      {Await::kAircraft, "aircraft"},    {Await::kBriefing, "briefing"},
      {Await::kWeatherOption, "option"}, {Await::kRadarOption, "option"},
      {Await::kLocation, "location"},    {Await::kDeparture, "departure"},
      {Await::kTypes, "types"},          {Await::kPage, "page"},
      {Await::kYesNo, "yesno"}};
  QueuePrompt(kinds.at(last_asked_), last_asked_);
}

void Service::Advance(Await asked, const std::string& line, Millis now) {
  if (asked == Await::kLocation) location_ = UpperCase(line);
  if (const Lead* lead = FindLead(asked, line)) {
    if (!lead->text.empty()) Queue(lead->text);
    return QueuePrompt(lead->prompt, lead->next);
  }
  if (asked == Await::kRadarOption) return StartRadar();
  if (asked == Await::kTypes) {
    return live_ != nullptr ? StartLiveReports(line, now) : StartReports(line);
  }
  if (asked == Await::kPage) return QueuePage();
  if (asked == Await::kYesNo) return LogOff();
}

// After "N": the farewell, and the line dropped when the scenario says so.
void Service::LogOff() {
  Queue(std::string(kCrLf) + "Logged off DUATS.  Thank you for calling." + kCrLf);
  if (scenario_.logoff_hangup) {
    QueueControl(Item::kPause, 200);
    QueueControl(Item::kDrop);
  }
}

void Service::StartReports(const std::string& types) {
  expect_substitute_.clear();
  pending_lines_.clear();
  Queue(kCrLf);
  const Airport* airport = scenario_.FindAirport(location_);
  if (airport == nullptr) {
    pending_lines_.push_back({location_ + " - LOCATION IDENTIFIER NOT FOUND", "", "", 0, 0});
  } else {
    for (const std::string& type : Words(types)) AddReports(*airport, type);
  }
  QueuePage();
}

// The airport's lines of one type: the FD substitution, or its lines and generated lines, or
// that it has none.
void Service::AddReports(const Airport& airport, const std::string& type) {
  if (type == "FD" && !airport.fd_substitute.empty()) {
    const std::string text =
        airport.id + " doesn't report FD. Nearest FD at " + airport.fd_substitute;
    pending_lines_.push_back({text, "", "", 0, 0});
    expect_substitute_ = airport.fd_substitute;
    return;
  }
  const std::size_t before = pending_lines_.size();
  for (const auto& [line_type, text] : airport.lines) {
    if (line_type == type) pending_lines_.push_back({text, "", "", 0, 0});
  }
  const auto generated = airport.generated.find(type);
  if (generated != airport.generated.end() && generated->second > 0) {
    pending_lines_.push_back({"", type, airport.id, 0, generated->second});
  }
  if (pending_lines_.size() == before) {
    pending_lines_.push_back({"NO CURRENT " + type + " FOR " + airport.id, "", "", 0, 0});
  }
}

void Service::StartLiveReports(const std::string& types, Millis now) {
  expect_substitute_.clear();
  pending_lines_.clear();
  Queue(kCrLf);
  transcript_->Note("service: live request " + location_ + " " + Quote(types), now);
  live_->Begin(location_, Words(types));
  waiting_live_ = true;
  PollLive(now);
}

// True when the live request has ended and its lines are queued.
bool Service::PollLive(Millis now) {
  if (!waiting_live_ || !live_->Poll()) return false;
  waiting_live_ = false;
  live::LiveAnswer answer = live_->Take();
  transcript_->Note("service: live answer of " + std::to_string(answer.lines.size()) + " line(s)",
                    now);
  for (std::string& line : answer.lines) pending_lines_.push_back({std::move(line), "", "", 0, 0});
  expect_substitute_ = answer.fd_substitute;
  QueuePage();
  return true;
}

void Service::QueueLineFault(bool radar, int count) {
  for (const LineFault& fault : scenario_.faults) {
    if (fault.prompt.empty() && fault.radar == radar && fault.after_lines == count) {
      QueueFault(fault);
    }
  }
}

// Before each asking of a prompt: the faults for this asking of its kind (re-asks count).
void Service::QueuePromptFault(const std::string& kind) {
  const int asked = ++prompts_asked_[kind];
  for (const LineFault& fault : scenario_.faults) {
    if (fault.prompt == kind && fault.after_lines == asked) QueueFault(fault);
  }
}

void Service::QueueFault(const LineFault& fault) {
  switch (fault.action) {
    case FaultAction::kPause:
      QueueControl(Item::kPause, fault.amount);
      break;
    case FaultAction::kDrop:
      QueueControl(Item::kDrop);
      break;
    case FaultAction::kStall:
      QueueControl(Item::kStall);
      break;
    case FaultAction::kNoise:
      Queue(Noise(fault.amount));
      break;
  }
}

std::string Service::NextPendingLine() {
  Pending& front = pending_lines_.front();
  if (front.count == 0) {
    std::string text = std::move(front.text);
    pending_lines_.pop_front();
    return text;
  }
  std::string text = GeneratedLine(front.type, front.id, front.next++);
  if (front.next == front.count) pending_lines_.pop_front();
  return text;
}

void Service::QueuePage() {
  for (int n = 0; n < scenario_.page_lines && !pending_lines_.empty(); ++n) {
    Queue(NextPendingLine() + kCrLf);
    QueueLineFault(false, ++report_lines_);
  }
  if (!pending_lines_.empty()) return QueuePrompt("page", Await::kPage);
  Queue(kCrLf);
  QueuePrompt("yesno", Await::kYesNo);
}

void Service::StartRadar() {
  Queue(std::string(kCrLf) + "NATIONAL RADAR IMAGE PACKET" + kCrLf);
  if (live_ != nullptr) {
    live_->BeginRadar();
    waiting_radar_ = true;
    return;
  }
  for (const std::string& line : scenario_.radar_lines) {
    Queue(line + kCrLf);
    QueueLineFault(true, ++radar_rows_);
  }
  // Generated rows are made as the line takes them (Take), never all at once.
  radar_rows_left_ = scenario_.radar_generated;
  endless_radar_ = scenario_.radar_endless;
  if (radar_rows_left_ == 0 && !endless_radar_) QueueRadarEnd();
}

// True when the live radar packet has been fetched: its lines and the end are queued, or, when
// there is none, nothing more comes (the client's time limit ends the download).
bool Service::PollLiveRadar(Millis now) {
  if (!waiting_radar_ || !live_->PollRadar()) return false;
  waiting_radar_ = false;
  const std::vector<std::string> lines = live_->TakeRadar();
  transcript_->Note("service: live radar packet of " + std::to_string(lines.size()) + " line(s)",
                    now);
  if (lines.empty()) return true;
  for (const std::string& line : lines) {
    Queue(line + kCrLf);
    QueueLineFault(true, ++radar_rows_);
  }
  QueueRadarEnd();
  return true;
}

void Service::QueueRadarEnd() {
  QueuePrompt("radar-end", Await::kNothing);
  QueuePrompt("page", Await::kNothing);
}

// One generated radar row; after the last of a fixed count, the end of the packet.
void Service::QueueRadarRow() {
  Queue(RadarRow(radar_rows_) + kCrLf);
  QueueLineFault(true, ++radar_rows_);
  if (radar_rows_left_ > 0 && --radar_rows_left_ == 0 && !endless_radar_) QueueRadarEnd();
}

std::string Service::Take(std::size_t max, Millis now, bool* dropped) {
  std::string out;
  *dropped = false;
  // Items without bytes right behind the last byte taken are done too: a prompt is armed
  // before the client can have seen its key text.
  while (!stalled_ && now >= resume_at_ && !*dropped) {
    if (queue_.empty() && (PollLive(now) || PollLiveRadar(now))) continue;
    if (queue_.empty()) {
      if ((radar_rows_left_ == 0 && !endless_radar_) || out.size() >= max) break;
      QueueRadarRow();
    } else if (queue_.front().kind == Item::kText) {
      if (out.size() >= max) break;
      TakeText(max - out.size(), &out);
    } else {
      *dropped = TakeControl(now);
    }
  }
  return out;
}

// Moves up to room bytes of the text item at the front to out; the item goes once it is all
// taken.
void Service::TakeText(std::size_t room, std::string* out) {
  Item& item = queue_.front();
  const std::size_t n = std::min(room, item.text.size());
  out->append(item.text, 0, n);
  item.text.erase(0, n);
  if (item.text.empty()) queue_.pop_front();
}

// Does the control item at the front: a pause, a stall, a prompt armed, or the line dropped
// (true).
bool Service::TakeControl(Millis now) {
  const Item taken = queue_.front();
  queue_.pop_front();
  if (taken.kind == Item::kPause) {
    resume_at_ = now + taken.ms;
  } else if (taken.kind == Item::kStall) {
    stalled_ = true;
    transcript_->Note("service: stops sending", now);
  } else if (taken.kind == Item::kArm) {
    await_ = last_asked_ = taken.await;
  } else {
    transcript_->Note("service: drops the line", now);
    return true;
  }
  return false;
}

Millis Service::NextDue(Millis now) const {
  if (!connected_ || stalled_) return kNever;
  if (queue_.empty() && (waiting_live_ || waiting_radar_)) {
    return std::max(now + kLivePollMs, resume_at_);
  }
  if (queue_.empty() && !endless_radar_ && radar_rows_left_ == 0) return kNever;
  return std::max(now, resume_at_);
}

}  // namespace nimbath::sim
