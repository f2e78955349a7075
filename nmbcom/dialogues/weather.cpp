#include "nmbcom/dialogues/weather.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "nmbcom/dialogues/call.h"
#include "nmbcom/dialogues/report_file.h"
#include "nmbcom/records/program_end.h"
#include "nmbcom/records/utilities.h"
#include "nmbcom/terminal/terminal.h"

namespace nimbath {

namespace {

// The menus from the main menu to the weather request; ESCLabel is shown again at their end.
std::vector<ScriptStep> MenuScript(const Call& c) {
  const ServiceTexts& t = c.texts;
  return {
      {.clear_first = true,
       .shown = {"REQUESTING FAA WEATHER", ""},
       .prompt = t.width_prompt,
       .answer = PromptAnswer::BareCr()},
      {.shown = {"    Processing request..."},
       .prompt = t.lines_prompt,
       .answer = PromptAnswer::BareCr()},
      {.shown = {"    Processing"},
       .prompt = t.menu_prompt,
       .answer = PromptAnswer::Text(t.weather_briefing_choice)},
      {.shown = {"    Processing"},
       .prompt = t.aircraft_id_prompt,
       .options = {.show_matched_line = false,
                   .answer_on_match = AircraftIdAnswer(c),
                   .echo = {.lead = "    Sending Aircraft ID as... ", .full_display_only = true}}},
      {.shown = {"REQUESTING YOUR REPORTS"},
       .prompt = t.menu_prompt,
       .answer = PromptAnswer::Text(t.reports_choice)},
      {.label = LabelChange::kHide,
       .shown = {"    Processing request..."},
       .prompt = t.menu_prompt,
       .answer = PromptAnswer::Text(t.reports_option),
       .options = {.yields = false}},
      {.label = LabelChange::kShow},
  };
}

// The request of id's reports (steps 3 to 8 of a turn), up to the reception.
std::vector<ScriptStep> RequestScript(const Call& c, const std::string& id,
                                      const std::string& request) {
  const ServiceTexts& t = c.texts;
  return {
      {.clear_first = true,
       .shown = {"AIRPORT: " + id + " - " + request, "    Waiting to send ID..."},
       .prompt = t.location_prompt,
       .answer = PromptAnswer::Text(id),
       .options = {.echo = {.lead = "    Sent ", .after_send = true}}},
      {.shown = {"    Waiting to send departure time..."},
       .prompt = t.departure_time_prompt,
       .options = {.answer_on_match =
                       [&c] {
                         return PromptAnswer::Text(DepartureTimeUtc(c.io.clock, c.settings.config));
                       },
                   .echo = {.lead = "    Sent departure time ", .tail = " UTC"}}},
      {.shown = {"    Sending Report Types..."},
       .prompt = t.report_types_prompt,
       .answer = PromptAnswer::Text(request)},
      {.shown = {"", "", "    Ready to receive data...", ""}},
      {.label = LabelChange::kHide},
  };
}

// One reception: what it learnt about FD.
struct Reception {
  bool fd_missing = false;
  std::string substitute;
};

// What one airport's turn has received and asked for, across its substitute-station repeats.
struct Turn {
  std::size_t lines = 0;
  std::size_t bytes = 0;
  std::vector<std::string> asked;  // the airport and every substitute requested
  bool Asked(const std::string& id) const {
    return std::find(asked.begin(), asked.end(), id) != asked.end();
  }
};

char Upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// True when text holds word (not empty) in any case. The word's middle character is looked for
// with memchr, in either case: most lines have few or none of the F of "NOT FOUND".
bool HoldsInAnyCase(std::string_view text, std::string_view word) {
  const std::size_t key = word.size() / 2;
  const char upper = Upper(word[key]);
  const char lower = Lower(upper);
  for (const char f : {upper, lower}) {
    for (std::size_t at = text.find(f, key); at != std::string_view::npos;
         at = text.find(f, at + 1)) {
      if (at - key + word.size() > text.size()) break;
      const std::string_view candidate = text.substr(at - key, word.size());
      if (std::equal(candidate.begin(), candidate.end(), word.begin(),
                     [](char a, char b) { return Upper(a) == Upper(b); })) {
        return true;
      }
    }
    if (lower == upper) break;
  }
  return false;
}

// True when text holds word, looked for from its last character: for a word that ends in a
// character report lines seldom hold, such as the ":" of the page prompt, where a search from
// the first character ("R") stops at nearly every line's letters.
bool HoldsByLast(std::string_view text, std::string_view word) {
  const std::size_t last = word.size() - 1;
  for (std::size_t at = text.find(word[last], last); at != std::string_view::npos;
       at = text.find(word[last], at + 1)) {
    if (text.compare(at - last, last, word.substr(0, last)) == 0) return true;
  }
  return false;
}

// The service's verdict on an identifier it does not know: a line holding the identifier and
// the verdict (not_found), in any case.
bool SaysNotFound(std::string_view received, std::string_view not_found, const std::string& id) {
  // Most lines say nothing of the kind: looked for first, without a copy of the line.
  if (!HoldsInAnyCase(received, not_found)) return false;
  std::string upper;
  for (char ch : received) upper.push_back(Upper(ch));
  std::string key;
  for (char ch : id) key.push_back(Upper(ch));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  if (key.empty()) return false;
  // The identifier as a word of its own: "ZZ" is not found in "ZZZ".
  auto letter_or_digit = [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
  };
  for (std::size_t at = upper.find(key); at != std::string::npos; at = upper.find(key, at + 1)) {
    const std::size_t end = at + key.size();
    if ((at == 0 || !letter_or_digit(upper[at - 1])) &&
        (end >= upper.size() || !letter_or_digit(upper[end]))) {
      return true;
    }
  }
  return false;
}

void NoteUnknown(Call& c, const std::string& id) {
  auto& unknown = c.unknown_airports;
  if (std::find(unknown.begin(), unknown.end(), id) != unknown.end()) return;
  unknown.push_back(id);
  c.notes.Add(id + ": the service does not know this location identifier");
}

// Before a line is stored: one more would take the turn past its limit.
void CheckReceptionLimit(Call& c, const Turn& turn, std::size_t size, const std::string& id,
                         ReportFile& file) {
  const RunSettings& settings = c.settings;
  if (turn.lines < settings.reception_line_limit &&
      turn.bytes + size <= settings.reception_byte_limit) {
    return;
  }
  file.Close();
  EndDeadCall(c, "RECEPTION LIMIT REACHED",
              id + ": the service sent more than " + std::to_string(settings.reception_line_limit) +
                  " lines or " + std::to_string(settings.reception_byte_limit >> 20) +
                  " MB; the file keeps what came; hung up");
}

// The answer to the yes/no question.
std::string_view YesNo(const ServiceTexts& t, int airport_count, bool fd_missing) {
  return airport_count >= 2 || fd_missing ? t.yes : t.no;
}

// The prompts a reception answers, in the order a line is tried for them: the page prompt,
// whenever it comes, then the yes/no question, whose answer ends the reception.
std::vector<ScriptStep> ReceptionPrompts(const Call& c, int airport_count, const Reception& r) {
  const ServiceTexts& t = c.texts;
  return {
      {.prompt = t.page_prompt, .answer = PromptAnswer::Text(t.next_page), .again = true},
      {.prompt = t.yes_no_prompt,
       .options = {.answer_on_match =
                       [&t, airport_count, &r] {
                         return PromptAnswer::Text(YesNo(t, airport_count, r.fd_missing));
                       }}},
  };
}

// The reception of the reports for id (the airport or its substitute) into its file, up to the
// yes/no question, which it answers; the lines between are shown and stored.
class ReportReception {
 public:
  ReportReception(Call& c, const std::string& id, int airport_count, ReportFile& file, Turn& turn)
      : c_(c),
        id_(id),
        file_(file),
        turn_(turn),
        during_("during the reception of " + id),
        fd_missing_line_(id + std::string(c.texts.fd_missing)),
        prompts_(ReceptionPrompts(c, airport_count, result_)),
        limits_(c, [this] { return during_; }) {}
  ReportReception(const ReportReception&) = delete;
  ReportReception& operator=(const ReportReception&) = delete;

  // Receives until the yes/no question is answered; returns what the reception learnt of FD.
  Reception Run();

 private:
  // A line came: true when it was the yes/no question.
  bool OnLine(const ReceiveArea& area);
  // The substitute station of a line that says id doesn't report FD, unless this turn asked
  // for it already: it would be asked again and again.
  void NoteSubstitute();
  void Store();

  Call& c_;
  const std::string& id_;
  ReportFile& file_;
  Turn& turn_;
  Reception result_;
  const std::string during_;
  const std::string fd_missing_line_;
  const std::vector<ScriptStep> prompts_;
  StepLimits limits_;
  std::string display_;  // one string for every line of the reception
};

Reception ReportReception::Run() {
  Receiver receiver;
  receiver.on_line = [this](const ReceiveArea& area) { return OnLine(area); };
  receiver.on_silence = [this] { file_.Flush(); };
  receiver.time_up = [this] {
    limits_.Check([this] { file_.Close(); });
    return false;
  };
  if (ReceiveLines(c_, receiver) == ReceiveEnd::kLost) {
    file_.Close();
    EndDeadCall(c_, "NO RESPONSE FROM DUATS", LostNote(during_));
  }
  return result_;
}

bool ReportReception::OnLine(const ReceiveArea& area) {
  limits_.LineCame();
  area.CopyDisplayLine(display_);
  const std::string_view received = area.Received();
  NoteSubstitute();
  if (SaysNotFound(received, c_.texts.not_found, id_)) NoteUnknown(c_, id_);
  for (const ScriptStep& step : prompts_) {
    if (!HoldsByLast(received, step.prompt)) continue;
    AnswerPrompt(c_, display_, step.answer, step.options);
    return !step.again;
  }
  Store();
  return false;
}

void ReportReception::NoteSubstitute() {
  const ServiceTexts& t = c_.texts;
  if (display_.compare(0, t.fd_missing_length, fd_missing_line_) != 0) return;
  std::string substitute = display_.substr(t.substitute_start, t.substitute_length);
  if (turn_.Asked(substitute)) return;
  result_.substitute = std::move(substitute);
  result_.fd_missing = true;
}

void ReportReception::Store() {
  CheckReceptionLimit(c_, turn_, display_.size(), id_, file_);
  ShowLine(c_.io.ui, display_);
  file_.WriteEntry(CleanedReportLine(display_));
  ++turn_.lines;
  turn_.bytes += display_.size();
}

// Steps 3 to 13 of a turn: one request for id and its reception. Returns what the reception
// learnt.
Reception Request(Call& c, const std::string& id, int airport_count, const std::string& request,
                  const std::filesystem::path& file_path, Turn& turn) {
  c.io.ui.SetTextColour(kReportColour);
  RunScript(c, RequestScript(c, id, request));
  ReportFile file(file_path);
  Reception r = ReportReception(c, id, airport_count, file, turn).Run();
  file.Close();
  return r;
}

// One airport's turn: its reports, then the FD of each substitute station the service names,
// all into the airport's file.
void AirportTurn(Call& c, const std::string& airport, int airport_count) {
  const std::filesystem::path file_path = c.io.dir / ReportFileName(airport);
  WriteReportHeader(
      file_path,
      ReportHeader(airport, DepartureTimeUtc(c.io.clock, c.settings.config), c.io.clock.Now()));
  std::string id = airport;
  std::string request = ReportTypeRequest(c.settings);
  Turn turn;
  for (;;) {
    turn.asked.push_back(id);
    const Reception r = Request(c, id, airport_count, request, file_path, turn);
    if (!r.fd_missing) break;
    c.Pause(90);
    id = r.substitute;
    request = c.texts.fd_request;
  }
  c.io.ui.Yield();
}

[[noreturn]] void EndOfCall(Call& c) {
  c.io.ui.SetTextColour(kStatusColour);
  for (const char* text :
       {"SESSION COMPLETED", "", "", "   Logging OFF", "", "   Please wait..."}) {
    ShowStatus(c.io.ui, text);
  }
  c.Pause(50);
  for (int k = 0; k < 4; ++k) ShowStatus(c.io.ui, "");
  const bool released = c.Close();
  if (!released) throw ProgramEnd{kExitFailed};
  throw ProgramEnd{c.unknown_airports.empty() ? kExitDone : kExitUnknownAirport};
}

}  // namespace

std::string ReportTypeRequest(const RunSettings& settings) {
  std::string request;
  for (const std::string& fragment : settings.report_type_slots) request += fragment;
  return request;
}

int AirportCount(const RunSettings& settings) {
  const AirportSlots& slots = settings.airport_slots;
  return static_cast<int>(std::count_if(slots.begin() + 1, slots.end(),
                                        [](const std::string& s) { return !s.empty(); }));
}

void WeatherDialogue(Call& c) {
  const AirportSlots& airports = c.settings.airport_slots;
  const int airport_count = AirportCount(c.settings);
  CheckFilesBeforeCall(c.io.dir, ReportFileNames(airports, airport_count));
  if (!OpenCall(c, DialogueKind::kWeather)) return;
  RunScript(c, MenuScript(c));
  for (int i = 1; i <= airport_count; ++i) {
    AirportTurn(c, airports[static_cast<std::size_t>(i)], airport_count);
  }
  EndOfCall(c);
}

}  // namespace nimbath
