#include "nmbcom/dialogues/weather.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "nmbcom/dialogues/call.h"
#include "nmbcom/dialogues/report_file.h"
#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/utilities.h"
#include "nmbcom/terminal/terminal.h"

namespace nimbath {

namespace {

constexpr const char* kFdMissing = " doesn't report FD";
constexpr std::size_t kFdTestLength = 21;
constexpr std::size_t kSubstituteStart = 37;  // characters 38 to 40

enum class Special { kNone, kAircraftId };

struct MenuStep {
  bool clear_first;
  bool hide_label;
  std::vector<const char*> shown;
  const char* prompt;
  PromptAnswer answer;
  Special special;
  bool yields;
};

const std::vector<MenuStep>& MenuScript() {
  static const std::vector<MenuStep> steps = {
      {true,
       false,
       {"REQUESTING FAA WEATHER", ""},
       "[80]",
       PromptAnswer::BareCr(),
       Special::kNone,
       true},
      {false,
       false,
       {"    Processing request..."},
       "[24]",
       PromptAnswer::BareCr(),
       Special::kNone,
       true},
      {false, false, {"    Processing"}, "?", PromptAnswer::Text("1"), Special::kNone, true},
      {false,
       false,
       {"    Processing"},
       "Aircraft ID...........?",
       PromptAnswer::BareCr(),
       Special::kAircraftId,
       true},
      {false,
       false,
       {"REQUESTING YOUR REPORTS"},
       "?",
       PromptAnswer::Text("E"),
       Special::kNone,
       true},
      {false,
       true,
       {"    Processing request..."},
       "?",
       PromptAnswer::Text("5"),
       Special::kNone,
       false},
  };
  return steps;
}

void RunMenuStep(Session& s, const MenuStep& step) {
  if (step.clear_first) ClearTerminal(s);
  if (step.hide_label) s.ui.SetLabelVisible(false);
  for (const char* text : step.shown) ShowStatus(s, text);
  PromptStepOptions options;
  options.yields = step.yields;
  if (step.special == Special::kAircraftId) {
    options.show_matched_line = false;
    options.answer_on_match = [&s] { return PromptAnswer::Text(MakeAircraftId(s.clock)); };
    options.before_send = [&s](const PromptAnswer& a) {
      if (s.full_display) ShowStatus(s, "    Sending Aircraft ID as... " + a.text);
    };
  }
  PromptStep(s, step.prompt, step.answer, options);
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

// The service's verdict on an identifier it does not know: a line holding the identifier and
// "NOT FOUND", in any case.
bool SaysNotFound(const std::string& received, const std::string& id) {
  std::string upper;
  for (char ch : received) upper.push_back(Upper(ch));
  std::string key;
  for (char ch : id) key.push_back(Upper(ch));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  if (key.empty() || upper.find("NOT FOUND") == std::string::npos) return false;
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

void NoteUnknown(Session& s, const std::string& id) {
  auto& unknown = s.unknown_airports;
  if (std::find(unknown.begin(), unknown.end(), id) != unknown.end()) return;
  unknown.push_back(id);
  NoteOnStderr(s, id + ": the service does not know this location identifier");
}

// Before a line is stored: one more would take the turn past its limit.
void CheckReceptionLimit(Session& s, const Turn& turn, std::size_t size, const std::string& id,
                         ReportFile& file) {
  if (turn.lines < s.reception_line_limit && turn.bytes + size <= s.reception_byte_limit) return;
  file.Close();
  EndDeadCall(s, "RECEPTION LIMIT REACHED",
              id + ": the service sent more than " + std::to_string(s.reception_line_limit) +
                  " lines or " + std::to_string(s.reception_byte_limit >> 20) +
                  " MB; the file keeps what came; hung up");
}

std::string& Slot(Session& s, int i) { return s.airport_slots[static_cast<std::size_t>(i)]; }

// The answer to the yes/no question.
const char* YesNo(int airport_count, bool fd_missing) {
  return airport_count >= 2 || fd_missing ? "Y" : "N";
}

Reception Receive(Session& s, int i, int airport_count, ReportFile& file, Turn& turn) {
  Reception r;
  ReceiveArea area;
  const std::string during = "during the reception of " + Slot(s, i);
  auto last_arrival = s.clock.Monotonic();
  for (;;) {
    const int n = area.Read(s);
    s.ui.CheckUnload();
    if (LostAfterRead(s, area, n)) {
      file.Close();
      EndDeadCall(s, "NO RESPONSE FROM DUATS", LostNote(during));
    }
    if (n == 0 && s.clock.Monotonic() - last_arrival >= kSilenceLimit) {
      file.Close();
      EndDeadCall(s, "NO RESPONSE FROM DUATS", SilenceNote(during));
    }
    if (s.clock.Monotonic() >= s.call_deadline) {
      file.Close();
      CheckCallLimit(s);
    }
    if (n == 0) {
      file.Flush();  // a silent line: what came so far goes to the file now
      continue;
    }
    last_arrival = s.clock.Monotonic();
    const std::string received = area.ReceivedLine();
    const std::string display = received + "\r\n";
    if (display.compare(0, kFdTestLength, Slot(s, i) + kFdMissing) == 0) {
      const std::string substitute = display.substr(kSubstituteStart, 3);
      // A station already asked for in this turn would be asked again and again.
      if (!turn.Asked(substitute)) {
        r.substitute = substitute;
        r.fd_missing = true;
      }
    }
    if (SaysNotFound(received, Slot(s, i))) NoteUnknown(s, Slot(s, i));
    if (received.find("R to return:") != std::string::npos) {
      if (s.full_display) ShowLine(s, display);
      SendAnswer(s, PromptAnswer::Text("C"));
      continue;
    }
    if (received.find("Y/N") != std::string::npos) {
      if (s.full_display) ShowLine(s, display);
      SendAnswer(s, PromptAnswer::Text(YesNo(airport_count, r.fd_missing)));
      return r;
    }
    CheckReceptionLimit(s, turn, display.size(), Slot(s, i), file);
    ShowLine(s, display);
    file.WriteEntry(CleanReportLine(display));
    ++turn.lines;
    turn.bytes += display.size();
  }
}

// Steps 3 to 13 of a turn: one request and its reception. Returns what the reception learnt.
Reception Request(Session& s, int i, int airport_count, const std::string& request,
                  const std::filesystem::path& file_path, Turn& turn) {
  const std::string id = Slot(s, i);
  s.ui.SetTextColour(0);
  ClearTerminal(s);
  ShowStatus(s, "AIRPORT: " + id + " - " + request);
  ShowStatus(s, "    Waiting to send ID...");
  PromptStepOptions send_id;
  send_id.after_send = [&s, &id](const PromptAnswer&) { ShowStatus(s, "    Sent " + id); };
  PromptStep(s, "Location Identifier(s)?", PromptAnswer::Text(id), send_id);
  ShowStatus(s, "    Waiting to send departure time...");
  PromptStepOptions send_time;
  send_time.answer_on_match = [&s] { return PromptAnswer::Text(DepartureTimeUtc(s)); };
  send_time.before_send = [&s](const PromptAnswer& a) {
    ShowStatus(s, "    Sent departure time " + a.text + " UTC");
  };
  PromptStep(s, "Departure Time........?", PromptAnswer::BareCr(), send_time);
  ShowStatus(s, "    Sending Report Types...");
  PromptStep(s, "Enter Report Types....?", PromptAnswer::Text(request));
  for (const char* text : {"", "", "    Ready to receive data...", ""}) ShowStatus(s, text);
  s.ui.SetLabelVisible(false);
  ReportFile file(file_path);
  Reception r = Receive(s, i, airport_count, file, turn);
  file.Close();
  return r;
}

void AirportTurn(Session& s, int i, int airport_count) {
  const std::filesystem::path file_path = s.dir / ReportFileName(Slot(s, i));
  WriteReportHeader(file_path, ReportHeader(Slot(s, i), DepartureTimeUtc(s), s.clock.Now()));
  std::string request = ReportTypeRequest(s);
  Turn turn;
  for (;;) {
    turn.asked.push_back(Slot(s, i));
    const Reception r = Request(s, i, airport_count, request, file_path, turn);
    if (!r.fd_missing) break;
    BusyDelay(s, 90);
    Slot(s, i) = r.substitute;
    request = "FD";
  }
  s.ui.Yield();
}

[[noreturn]] void EndOfCall(Session& s) {
  s.ui.SetTextColour(1);
  for (const char* text :
       {"SESSION COMPLETED", "", "", "   Logging OFF", "", "   Please wait..."}) {
    ShowStatus(s, text);
  }
  BusyDelay(s, 50);
  for (int k = 0; k < 4; ++k) ShowStatus(s, "");
  const bool released = CloseCall(s);
  if (!released) throw ProgramEnd{kExitFailed};
  throw ProgramEnd{s.unknown_airports.empty() ? kExitDone : kExitUnknownAirport};
}

}  // namespace

std::string ReportTypeRequest(const Session& s) {
  std::string request;
  for (int slot = 1; slot <= 6; ++slot)
    request += s.report_type_slots[static_cast<std::size_t>(slot)];
  return request;
}

int AirportCount(const Session& s) {
  int count = 0;
  for (int slot = 1; slot <= 6; ++slot) {
    if (!s.airport_slots[static_cast<std::size_t>(slot)].empty()) ++count;
  }
  return count;
}

void WeatherDialogue(Session& s) {
  CheckFilesBeforeCall(s.dir, ReportFileNames(s.airport_slots, AirportCount(s)));
  if (!OpenCall(s, DialogueKind::kWeather)) return;
  for (const MenuStep& step : MenuScript()) RunMenuStep(s, step);
  const int airport_count = AirportCount(s);
  s.ui.SetLabelVisible(true);
  for (int i = 1; i <= airport_count; ++i) AirportTurn(s, i, airport_count);
  EndOfCall(s);
}

}  // namespace nimbath
