/*
 * Turns scenario text into a Scenario, one line at a time. ParseScenario cuts a line into its key,
 * its words and its raw text, and Parser::Line passes them on by key: structured lines go to
 * handlers that append to the scenario, the remaining keys through kSettings to a setter that
 * writes one field. Report and generate lines belong to the airport opened last, so their place in
 * the text matters. Helpers throw ParseError without a position; ParseScenario adds the line
 * number, and the first bad line ends the parse without a result.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "base/report_types.h"

namespace nimbath::sim {

namespace {

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts digits alone, so a sign is refused. At most nine of them keep the value within
// 999999999, which a 32-bit int holds, so std::stoi cannot overflow. An empty word needs its own
// test because find_first_not_of finds nothing wrong in it.
int ToInt(const std::string& word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos ||
      word.size() > 9) {
    throw ParseError("not a number: " + word);
  }
  return std::stoi(word);
}

// The cast matters for bytes above 0x7F: isxdigit is undefined for a negative char.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool ToBool(const std::string& word) {
  if (word == "yes") return true;
  if (word == "no") return false;
  throw ParseError("expected yes or no: " + word);
}

// Names match whole and by case; when none does, the message lists them in table order.
template <typename T>
T Choose(const std::string& word, const std::vector<std::pair<std::string, T>>& table) {
  for (const auto& [name, value] : table) {
    if (name == word) return value;
  }
  std::string names;
  for (const auto& entry : table) names += " " + entry.first;
  throw ParseError("expected one of" + names + ": " + word);
}

// How the value of a one-value setting is read and where it goes.
using Setter = std::function<void(Scenario&, const std::string&)>;

// A whole number into field.
template <typename T>
Setter Whole(T Scenario::*field) {
  // Binds a member pointer, not an object, because no Scenario exists yet when kSettings is built.
  // ToInt yields nothing negative, so a default of -1, as for lose_echo_of_byte, is had only by
  // leaving the key out.
  return [field](Scenario& s, const std::string& v) { s.*field = static_cast<T>(ToInt(v)); };
}

// "yes" or "no" into field.
Setter YesNo(bool Scenario::*field) {
  return [field](Scenario& s, const std::string& v) { s.*field = ToBool(v); };
}

// One of the names into field.
template <typename T>
Setter OneOf(T Scenario::*field, std::vector<std::pair<std::string, T>> names) {
  return [field, names = std::move(names)](Scenario& s, const std::string& v) {
    s.*field = Choose<T>(v, names);
  };
}

// This table and the next two must stay above kSettings: objects at namespace scope are
// initialized from top to bottom, and kSettings copies these while it is built.
const std::vector<std::pair<std::string, DialOutcome>> kDialOutcomes = {
    {"connect", DialOutcome::kConnect},        {"busy", DialOutcome::kBusy},
    {"no-dialtone", DialOutcome::kNoDialtone}, {"no-answer", DialOutcome::kNoAnswer},
    {"no-carrier", DialOutcome::kNoCarrier},   {"error", DialOutcome::kError},
    {"silent", DialOutcome::kSilent}};
const std::vector<std::pair<std::string, bool>> kAthAnswers = {{"ok", false}, {"no-carrier", true}};
const std::vector<std::pair<std::string, ModemFault>> kModemFaults = {
    {"normal", ModemFault::kNone},
    {"mute", ModemFault::kMute},
    {"stuck-online", ModemFault::kStuckOnline},
    {"until-reopen", ModemFault::kUntilReopen}};

// The settings that take one value: key -> how the value is read and where it goes.
const std::map<std::string, Setter> kSettings = {
    {"speed", Whole(&Scenario::line_speed)},
    {"connect", Whole(&Scenario::connect_rate)},
    {"dial", OneOf(&Scenario::dial, kDialOutcomes)},
    {"dial-delay-ms", Whole(&Scenario::dial_delay_ms)},
    {"comma-ms", Whole(&Scenario::comma_ms)},
    {"guard-ms", Whole(&Scenario::guard_ms)},
    {"ath-online", OneOf(&Scenario::ath_online_no_carrier, kAthAnswers)},
    {"ath-offline", OneOf(&Scenario::ath_offline_no_carrier, kAthAnswers)},
    {"answer-after-escapes", Whole(&Scenario::answer_after_escapes)},
    {"lose-echo", Whole(&Scenario::lose_echo_of_byte)},
    {"modem", OneOf(&Scenario::modem_fault, kModemFaults)},
    {"enq", YesNo(&Scenario::enq)},
    {"enq-delay-ms", Whole(&Scenario::enq_delay_ms)},
    {"noise-before-enq", Whole(&Scenario::noise_before_enq)},
    {"prompt-eol", YesNo(&Scenario::prompt_eol)},
    {"page-lines", [](Scenario& s, const std::string& v) { s.page_lines = std::max(1, ToInt(v)); }},
    {"logoff-hangup", YesNo(&Scenario::logoff_hangup)},
    {"radar-endless", YesNo(&Scenario::radar_endless)},
    {"radar-generate", Whole(&Scenario::radar_generated)},
    {"seed", Whole(&Scenario::seed)},
};

// The parser's state: the scenario so far and the airport block being filled.
class Parser {
 public:
  Scenario Take() { return std::move(scenario_); }
  void Line(const std::string& key, const std::vector<std::string>& args, const std::string& rest);

 private:
  void Need(const std::vector<std::string>& args, std::size_t n) const {
    if (args.size() != n) throw ParseError("expected " + std::to_string(n) + " argument(s)");
  }
  // The reference holds only until the next airport is pushed, as the vector may then move its
  // elements.
  Airport& Current() {
    if (scenario_.airports.empty()) throw ParseError("report line outside an airport block");
    return scenario_.airports.back();
  }
  void Setting(const std::string& key, const std::vector<std::string>& args);
  void PromptColumn(const std::vector<std::string>& args);
  void Fault(const std::vector<std::string>& args);
  void Script(const std::string& rest);
  void NewAirport(const std::vector<std::string>& args);

  Scenario scenario_;
};

void Parser::Line(const std::string& key, const std::vector<std::string>& args,
                  const std::string& rest) {
  if (FindReportType(key) != nullptr) {
    Current().lines.emplace_back(key, Unescape(rest));
  } else if (key == "radar") {
    scenario_.radar_lines.push_back(Unescape(rest));
  } else if (key == "airport") {
    NewAirport(args);
  } else if (key == "generate") {
    Need(args, 2);
    if (FindReportType(args[0]) == nullptr) {
      throw ParseError("unknown report type: " + args[0]);
    }
    // Assigns, so a second generate line for the same type replaces the count, while repeated
    // report lines add up.
    Current().generated[args[0]] = ToInt(args[1]);
  } else if (key == "fault") {
    Fault(args);
  } else if (key == "script") {
    Script(rest);
  } else {
    Setting(key, args);
  }
}

void Parser::NewAirport(const std::vector<std::string>& args) {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "nofd")) {
    throw ParseError("expected: airport ID [nofd SUBSTITUTE]");
  }
  Airport airport;
  airport.id = args[0];
  if (args.size() == 3) airport.fd_substitute = args[2];
  if (airport.id.size() > 3 || airport.fd_substitute.size() > 3) {
    throw ParseError("identifiers have at most three characters");
  }
  scenario_.airports.push_back(std::move(airport));
}

void Parser::Fault(const std::vector<std::string>& args) {
  if (args.size() < 3 || args.size() > 4) {
    throw ParseError("expected: fault report|radar|PROMPT N pause MS|drop|stall|noise BYTES");
  }
  LineFault fault;
  const auto& kinds = PromptKinds();
  // A prompt kind is tried first; fault.radar then keeps its default, which Service does not look
  // at when prompt is set. Any other word goes to Choose, whose message names only report and
  // radar.
  if (std::find(kinds.begin(), kinds.end(), args[0]) != kinds.end()) {
    fault.prompt = args[0];
  } else {
    fault.radar = Choose<bool>(args[0], {{"report", false}, {"radar", true}});
  }
  // Service raises its counters before it compares them, so 1 is the first line or asking, and a
  // fault at 0 does not fire.
  fault.after_lines = ToInt(args[1]);
  fault.action = Choose<FaultAction>(args[2], {{"pause", FaultAction::kPause},
                                               {"drop", FaultAction::kDrop},
                                               {"stall", FaultAction::kStall},
                                               {"noise", FaultAction::kNoise}});
  const bool wants_amount =
      fault.action == FaultAction::kPause || fault.action == FaultAction::kNoise;
  Need(args, wants_amount ? 4 : 3);
  if (wants_amount) fault.amount = ToInt(args[3]);
  scenario_.faults.push_back(fault);
}

// "script send TEXT", "script expect LINE" (the text after exactly one blank, which may be
// empty), "script expect-any", "script pause MS", "script drop", "script stall".
void Parser::Script(const std::string& rest) {
  using Kind = ScriptStep::Kind;
  const std::size_t end = rest.find(' ');
  const std::string word = rest.substr(0, end);
  // Without the npos case, end + 1 would wrap to 0 and the word itself would become the text.
  // "send  MENU?" gives the word "send" and the text " MENU?".
  const std::string text = end == std::string::npos ? "" : rest.substr(end + 1);
  ScriptStep step;
  step.kind = Choose<Kind>(word, {{"send", Kind::kSend},
                                  {"expect", Kind::kExpect},
                                  {"expect-any", Kind::kExpectAny},
                                  {"pause", Kind::kPause},
                                  {"drop", Kind::kDrop},
                                  {"stall", Kind::kStall}});
  if (step.kind == Kind::kSend || step.kind == Kind::kExpect) {
    step.text = Unescape(text);
  } else if (step.kind == Kind::kPause) {
    // The text is raw here, not split into words, so a blank after the number is refused, unlike
    // in the settings.
    step.ms = ToInt(text);
  } else if (!text.empty()) {
    throw ParseError("script " + word + " takes no text");
  }
  scenario_.script.push_back(std::move(step));
}

void Parser::Setting(const std::string& key, const std::vector<std::string>& args) {
  if (key == "prompt-column") return PromptColumn(args);
  Need(args, 1);
  const auto it = kSettings.find(key);
  if (it == kSettings.end()) throw ParseError("unknown key: " + key);
  it->second(scenario_, args[0]);
}

// "prompt-column KIND COLUMN".
void Parser::PromptColumn(const std::vector<std::string>& args) {
  Need(args, 2);
  const auto& kinds = PromptKinds();
  if (std::find(kinds.begin(), kinds.end(), args[0]) == kinds.end()) {
    throw ParseError("unknown prompt kind: " + args[0]);
  }
  const int column = ToInt(args[1]);
  // The column counts from 1: Service puts column - 1 characters before the key text, and 0 would
  // turn into a huge size there.
  if (column < 1 || column > 200) throw ParseError("column out of range");
  scenario_.prompt_column[args[0]] = column;
}

}  // namespace

// The first block wins when an id is repeated. Service folds the client's answer to upper case
// before it asks, so an id with lower-case letters is not found. The pointer leads into airports
// and holds while that vector is unchanged; nullptr means no such airport.
const Airport* Scenario::FindAirport(const std::string& id) const {
  for (const Airport& airport : airports) {
    if (airport.id == id) return &airport;
  }
  return nullptr;
}

// Service looks up columns and counts askings by these names, so they must match the keys of
// Prompts() in service.cpp. "option" stands for both the report and the radar option prompt.
const std::vector<std::string>& PromptKinds() {
  static const std::vector<std::string> kinds = {
      "access",   "width",     "lines", "main", "aircraft", "briefing", "option",
      "location", "departure", "types", "page", "yesno",    "radar-end"};
  return kinds;
}

// One pass from left to right whose output is not read again: two backslashes before x41 become
// one backslash and the plain text x41, not "A".
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == '\\') {
      out += '\\';
      ++i;
    } else if (next == 't') {
      out += '\t';
      ++i;
    } else if (next == 'x' && i + 3 < text.size() && IsHex(text[i + 2]) && IsHex(text[i + 3])) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      // Three here and one from the loop skip the four characters of \xNN. A digit after them is
      // plain text, so \x414 gives "A4".
      i += 3;
    } else {
      throw ParseError("bad escape in: " + text);
    }
  }
  return out;
}

Scenario ParseScenario(const std::string& text) {
  Parser parser;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    // "#" counts only as the first character after the indent; "speed 2400 # slow" has three
    // values and is refused.
    if (start == std::string::npos || line[start] == '#') continue;
    const std::size_t key_end = line.find_first_of(" \t", start);
    const std::string key = line.substr(start, key_end - start);
    // The text of a report line starts after exactly one blank, so leading blanks survive.
    const std::string rest = key_end == std::string::npos ? "" : line.substr(key_end + 1);
    std::vector<std::string> args;
    std::istringstream words(rest);
    for (std::string word; words >> word;) args.push_back(word);
    try {
      parser.Line(key, args, rest);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::to_string(number) + ": " + e.what());
    }
  }
  return parser.Take();
}

}  // namespace nimbath::sim
