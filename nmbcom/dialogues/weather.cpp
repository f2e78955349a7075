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

constexpr const char* kFdMissing = " doesn't report FD";
constexpr std::size_t kFdTestLength = 21;
constexpr std::size_t kSubstituteStart = 37;  // characters 38 to 40

// The menus from the main menu to the weather request.
const std::vector<ScriptStep>& MenuScript() {
  static const std::vector<ScriptStep> steps = {
      {.clear_first = true,
       .shown = {"REQUESTING FAA WEATHER", ""},
       .prompt = "[80]",
       .answer = PromptAnswer::BareCr()},
      {.shown = {"    Processing request..."}, .prompt = "[24]", .answer = PromptAnswer::BareCr()},
      {.shown = {"    Processing"}, .prompt = "?", .answer = PromptAnswer::Text("1")},
      {.shown = {"    Processing"},
       .prompt = "Aircraft ID...........?",
       .aircraft_id = true,
       .announce = "    Sending Aircraft ID as... ",
       .show_matched_line = false},
      {.shown = {"REQUESTING YOUR REPORTS"}, .prompt = "?", .answer = PromptAnswer::Text("E")},
      {.hide_label = true,
       .shown = {"    Processing request..."},
       .prompt = "?",
       .answer = PromptAnswer::Text("5"),
       .yields = false},
  };
  return steps;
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

// True when text holds "NOT FOUND" in any case. Its F is looked for with memchr, in either
// case: most lines have few or none.
bool HoldsNotFound(std::string_view text) {
  constexpr std::string_view kNotFound = "NOT FOUND";
  constexpr std::size_t kF = 4;  // where the F is in it
  for (const char f : {'F', 'f'}) {
    for (std::size_t at = text.find(f, kF); at != std::string_view::npos;
         at = text.find(f, at + 1)) {
      if (at - kF + kNotFound.size() > text.size()) break;
      const std::string_view candidate = text.substr(at - kF, kNotFound.size());
      if (std::equal(candidate.begin(), candidate.end(), kNotFound.begin(),
                     [](char a, char b) { return Upper(a) == b; })) {
        return true;
      }
    }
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
// "NOT FOUND", in any case.
bool SaysNotFound(std::string_view received, const std::string& id) {
  // Most lines say nothing of the kind: looked for first, without a copy of the line.
  if (!HoldsNotFound(received)) return false;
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
const char* YesNo(int airport_count, bool fd_missing) {
  return airport_count >= 2 || fd_missing ? "Y" : "N";
}

// The reception of the reports for id (the airport or its substitute), up to the yes/no
// question, which it answers.
Reception Receive(Call& c, const std::string& id, int airport_count, ReportFile& file, Turn& turn) {
  Reception r;
  const std::string during = "during the reception of " + id;
  ui::WindowSystem& ui = c.io.ui;
  const Clock& clock = c.io.clock;
  const std::string fd_missing_line = id + kFdMissing;
  auto last_arrival = clock.Monotonic();
  bool arrived = false;  // a line came since the last time check, which reads the clock
  std::string display;   // one string for every line of the reception
  Receiver receiver;
  receiver.on_line = [&](const ReceiveArea& area) {
    arrived = true;
    area.CopyDisplayLine(display);
    const std::string_view received = area.Received();
    if (display.compare(0, kFdTestLength, fd_missing_line) == 0) {
      const std::string substitute = display.substr(kSubstituteStart, 3);
      // A station already asked for in this turn would be asked again and again.
      if (!turn.Asked(substitute)) {
        r.substitute = substitute;
        r.fd_missing = true;
      }
    }
    if (SaysNotFound(received, id)) NoteUnknown(c, id);
    if (HoldsByLast(received, "R to return:")) {
      if (c.settings.full_display) ShowLine(ui, display);
      SendAnswer(c, PromptAnswer::Text("C"));
      return false;
    }
    if (received.find("Y/N") != std::string_view::npos) {
      if (c.settings.full_display) ShowLine(ui, display);
      SendAnswer(c, PromptAnswer::Text(YesNo(airport_count, r.fd_missing)));
      return true;
    }
    CheckReceptionLimit(c, turn, display.size(), id, file);
    ShowLine(ui, display);
    file.WriteEntry(CleanedReportLine(display));
    ++turn.lines;
    turn.bytes += display.size();
    return false;
  };
  receiver.on_silence = [&file] { file.Flush(); };
  receiver.time_up = [&] {
    const auto now = clock.Monotonic();
    if (arrived) {
      last_arrival = now;
      arrived = false;
    }
    if (now - last_arrival >= kSilenceLimit) {
      file.Close();
      EndDeadCall(c, "NO RESPONSE FROM DUATS", SilenceNote(during));
    }
    if (now >= c.deadline) {
      file.Close();
      CheckCallLimit(c);
    }
    return false;
  };
  if (ReceiveLines(c, receiver) == ReceiveEnd::kLost) {
    file.Close();
    EndDeadCall(c, "NO RESPONSE FROM DUATS", LostNote(during));
  }
  return r;
}

// Steps 3 to 13 of a turn: one request for id and its reception. Returns what the reception
// learnt.
Reception Request(Call& c, const std::string& id, int airport_count, const std::string& request,
                  const std::filesystem::path& file_path, Turn& turn) {
  ui::WindowSystem& ui = c.io.ui;
  ui.SetTextColour(0);
  ClearTerminal(ui);
  ShowStatus(ui, "AIRPORT: " + id + " - " + request);
  ShowStatus(ui, "    Waiting to send ID...");
  PromptStepOptions send_id;
  send_id.after_send = [&ui, &id](const PromptAnswer&) { ShowStatus(ui, "    Sent " + id); };
  PromptStep(c, "Location Identifier(s)?", PromptAnswer::Text(id), send_id);
  ShowStatus(ui, "    Waiting to send departure time...");
  PromptStepOptions send_time;
  send_time.answer_on_match = [&c] {
    return PromptAnswer::Text(DepartureTimeUtc(c.io.clock, c.settings.config));
  };
  send_time.before_send = [&ui](const PromptAnswer& a) {
    ShowStatus(ui, "    Sent departure time " + a.text + " UTC");
  };
  PromptStep(c, "Departure Time........?", PromptAnswer::BareCr(), send_time);
  ShowStatus(ui, "    Sending Report Types...");
  PromptStep(c, "Enter Report Types....?", PromptAnswer::Text(request));
  for (const char* text : {"", "", "    Ready to receive data...", ""}) ShowStatus(ui, text);
  ui.SetLabelVisible(false);
  ReportFile file(file_path);
  Reception r = Receive(c, id, airport_count, file, turn);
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
    request = "FD";
  }
  c.io.ui.Yield();
}

[[noreturn]] void EndOfCall(Call& c) {
  c.io.ui.SetTextColour(1);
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
  for (int slot = 1; slot <= 6; ++slot) {
    request += settings.report_type_slots[static_cast<std::size_t>(slot)];
  }
  return request;
}

int AirportCount(const RunSettings& settings) {
  int count = 0;
  for (int slot = 1; slot <= 6; ++slot) {
    if (!settings.airport_slots[static_cast<std::size_t>(slot)].empty()) ++count;
  }
  return count;
}

void WeatherDialogue(Call& c) {
  const Slots& airports = c.settings.airport_slots;
  const int airport_count = AirportCount(c.settings);
  CheckFilesBeforeCall(c.io.dir, ReportFileNames(airports, airport_count));
  if (!OpenCall(c, DialogueKind::kWeather)) return;
  RunScript(c, MenuScript());
  c.io.ui.SetLabelVisible(true);
  for (int i = 1; i <= airport_count; ++i) {
    AirportTurn(c, airports[static_cast<std::size_t>(i)], airport_count);
  }
  EndOfCall(c);
}

}  // namespace nimbath
