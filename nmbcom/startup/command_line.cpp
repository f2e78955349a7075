/*
 * Turns the program's arguments into one upper-case line and reads from it a mode, an airport and
 * report types by fixed character positions. The line is built first, then parsed into a choice
 * whose problem field must be looked at before the rest is used; the notes are made from the same
 * line and choice. The airport list takes a separate path: its bytes go one by one through a
 * reader that fills the slots and records line numbers, and the note on ignored lines is built
 * from those two results.
 */
#include "nmbcom/startup/command_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "base/report_types.h"
#include "nmbcom/records/text_items.h"

namespace nimbath {

namespace {

// Only the first five characters count, so "MULTI*" is still kMulti. The comparison is
// case-sensitive and relies on the line being in upper case already. A shorter line matches none
// and falls to the single airport.
CommandMode ModeOf(std::string_view line) {
  const std::string_view first5 = line.substr(0, 5);
  if (first5 == "MULTI") return CommandMode::kMulti;
  if (first5 == "RADAR") return CommandMode::kRadar;
  if (first5 == "PARSE") return CommandMode::kParse;
  return CommandMode::kSingleAirport;
}

// Selectors in the tail: every "\" followed by a selector digit fills that digit's slot.
void SelectReportTypes(std::string_view tail, ReportTypeSlots& slots) {
  // The bound leaves a digit's place after each backslash, so one at the very end selects nothing.
  // The slot follows from the digit, not from the order typed: "\2\1" and "\1\2" fill the same
  // slots, and a repeated selector changes nothing.
  for (std::size_t p = 0; p + 1 < tail.size(); ++p) {
    if (tail[p] != '\\') continue;
    const ReportSelector* row = SelectorOfDigit(tail[p + 1]);
    if (row != nullptr) slots[static_cast<std::size_t>(row->digit - '0')] = row->fragment;
  }
}

bool IsSelectorAt(std::string_view line, std::size_t p) {
  return p + 1 < line.size() && line[p] == '\\' && SelectorOfDigit(line[p + 1]) != nullptr;
}

bool IsAsciiLetterOrDigit(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// Slots are numbered from 1, so slot 0 is passed over.
bool NoReportType(const ReportTypeSlots& slots) {
  return std::all_of(slots.begin() + 1, slots.end(),
                     [](const std::string& s) { return s.empty(); });
}

// A selector at character 4 or 5 is lost (4) or read from its digit on (5): the tail begins at
// the sixth character.
std::string EarlySelectorsNote(const std::string& line) {
  // Indexes 3 and 4 are characters 4 and 5. In 'ICT \1\2' the backslash is at index 4, the tail is
  // "1\2" and only \2 counts. The advice puts two blanks after the first three characters, which
  // moves that backslash to index 5, where the tail starts.
  for (std::size_t p = 3; p <= 4; ++p) {
    if (!IsSelectorAt(line, p)) continue;
    const bool one_blank = p == 4 && line[3] == ' ';
    return "the selectors begin at the sixth character and '" + line + "' has " +
           (one_blank ? "one blank" : "no blank") + " before them; write '" + line.substr(0, 3) +
           "  " + line.substr(p) + "'";
  }
  return {};
}

// ICAO identifiers such as KICT have four characters; the service takes the FAA's three.
std::string FourCharacterNote(const std::string& line) {
  // Without a blank, find gives npos and the word is the whole line. "KICT  \1" gives the word
  // KICT, of which the parser keeps KIC; the advice drops the first letter instead.
  const std::string word = line.substr(0, line.find(' '));
  if (word.size() != 4 || !std::all_of(word.begin(), word.end(), IsAsciiLetterOrDigit)) return {};
  return word + ": the service takes three-letter identifiers; " + word.substr(0, 3) +
         " will be asked (for " + word + " write " + word.substr(1) + ")";
}

}  // namespace

std::string CommandLineFromArgs(const std::vector<std::string>& args) {
  std::string line;
  if (args.size() == 1) {
    line = args[0];
  } else if (args.size() > 1) {
    line = args[0];
    // Padding brings the second argument to the sixth character, where selectors are read: "ICT",
    // "\1", "\2" become "ICT  \1 \2". A first argument of five or more gets no blank after it, so
    // "MULTI", "*" become "MULTI*".
    if (line.size() < 5) line.resize(5, ' ');
    for (std::size_t i = 1; i < args.size(); ++i) line += (i == 1 ? "" : " ") + args[i];
  }
  const auto start = line.find_first_not_of(' ');
  // A line of blanks alone becomes empty, which the parser reports as kEmpty.
  line.erase(0, start == std::string::npos ? line.size() : start);
  for (char& ch : line) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return line;
}

std::string_view ReportTypeFragment(int slot) {
  const ReportSelector* row = SelectorOfSlot(slot);
  return row == nullptr ? std::string_view() : row->fragment;
}

bool IsLegalIdentifier(std::string_view id) {
  for (char ch : id) {
    // Where char is signed, bytes above 127 are negative and would count as below 32; the
    // conversion lets them pass. An empty identifier is legal too.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 || b == 127 || ch == '/' || ch == '\\') return false;
  }
  return true;
}

// The checks run in a fixed order, and the first problem found ends the parse with the fields set
// so far. The empty line goes first because back() needs a character. The mode is settled before
// the length, since only a single airport needs five characters, and a final "*" counts in every
// mode.
CommandLineChoice ParseCommandLine(const std::string& command_line) {
  CommandLineChoice c;
  if (command_line.empty()) {
    c.problem = CommandLineProblem::kEmpty;
    return c;
  }
  if (command_line[0] == '-') {
    c.problem = CommandLineProblem::kOption;
    return c;
  }
  c.mode = ModeOf(command_line);
  if (command_line.back() == '*') c.full_display = true;
  if (c.mode != CommandMode::kSingleAirport) return c;
  if (command_line.size() < 5) {
    c.problem = CommandLineProblem::kTooShort;
    return c;
  }
  c.airport_slots[1] = command_line.substr(0, 3);
  if (!IsLegalIdentifier(c.airport_slots[1])) {
    c.problem = CommandLineProblem::kIllegalIdentifier;
    return c;
  }
  // The length check above makes this substr valid: at exactly five characters the tail is empty,
  // below that it would throw.
  SelectReportTypes(std::string_view(command_line).substr(5), c.report_type_slots);
  return c;
}

std::vector<std::string> CommandLineNotes(const std::string& command_line,
                                          const CommandLineChoice& choice) {
  std::vector<std::string> notes;
  if (choice.problem != CommandLineProblem::kNone || choice.mode != CommandMode::kSingleAirport) {
    return notes;
  }
  const std::string early = EarlySelectorsNote(command_line);
  if (!early.empty()) notes.push_back(early);
  const std::string four = FourCharacterNote(command_line);
  if (!four.empty()) notes.push_back(four);
  if (NoReportType(choice.report_type_slots)) {
    const std::string write = "write nimbath '" + choice.airport_slots[1] + "  \\1'";
    // For 'ICT\1' the early note already explains the missing type, so neither text here is added.
    if (command_line.find('\\') == std::string::npos) {
      notes.push_back("no report type selected; the shell eats unquoted backslashes: " + write);
    } else if (early.empty()) {
      notes.push_back("no report type selected: the selectors are " + SelectorRange(" to ") +
                      " from the sixth character on; " + write);
    }
  }
  return notes;
}

namespace {

// NMB.LST read a byte at a time. Only the first three characters of a line are kept, so a huge
// line costs no memory; a CR right before an LF belongs to the line end, any other CR to the line.
class AirportListReader {
 public:
  void Byte(char c) {
    if (c == '\n') {
      EndLine();
      ++line_number_;
      return;
    }
    // A CR is held back until the next byte shows what it is. "A\rB" keeps it as part of the line;
    // in "A\r\r\n" the second CR releases the first and is itself dropped with the LF.
    if (pending_cr_) Add('\r');
    pending_cr_ = c == '\r';
    if (!pending_cr_) Add(c);
  }
  // The end of the file: a last line without its line end still counts.
  void End() {
    if (pending_cr_) Add('\r');
    // After a final LF the line is empty and this adds no airport.
    EndLine();
  }
  AirportSlots& slots() { return slots_; }
  AirportListLines& lines() { return where_; }

 private:
  static constexpr int kLast = kMostAirports;  // the slot that takes every line past it

  void Add(char c) {
    if (head_.size() < 3) head_.push_back(c);
    ++length_;
  }
  void EndLine() {
    if (length_ > 0) {
      if (filled_ == kLast) Ignore(where_.slot_line[kLast], slots_[kLast]);
      filled_ = filled_ + 1 > kLast ? kLast : filled_ + 1;
      slots_[static_cast<std::size_t>(filled_)] = head_;
      where_.slot_line[static_cast<std::size_t>(filled_)] = line_number_;
    }
    head_.clear();
    length_ = 0;
    pending_cr_ = false;
  }
  // A line the last slot took and gave up for a later one: counted, and kept for the note up
  // to its limit (one run more than shown says that there are more).
  void Ignore(int number, const std::string& text) {
    ++where_.ignored;
    auto& runs = where_.ignored_runs;
    // Numbers only grow, so comparing with the last run is enough: 6, 8, 9 become (6,6) and (8,9).
    // Once eleven runs are stored, later ones are dropped but still counted in ignored.
    if (!runs.empty() && runs.back().second == number - 1) {
      runs.back().second = number;
    } else if (runs.size() <= AirportListLines::kShownIgnored) {
      runs.emplace_back(number, number);
    }
    if (where_.ignored_texts.size() < AirportListLines::kShownIgnored) {
      where_.ignored_texts.push_back(text);
    }
  }

  AirportSlots slots_;
  AirportListLines where_;
  int filled_ = 0;  // the slot the last line went to
  int line_number_ = 1;
  std::string head_;
  std::size_t length_ = 0;
  bool pending_cr_ = false;
};

}  // namespace

// Reads the stream's buffer directly, so the stream's state flags are neither checked nor set.
// sbumpc gives bytes as 0 to 255, which keeps byte 255 distinct from EOF. A stream without a
// buffer yields empty slots.
AirportSlots ReadAirportList(std::istream& in, AirportListLines* lines) {
  AirportListReader reader;
  std::streambuf* buf = in.rdbuf();
  for (int c = buf ? buf->sbumpc() : EOF; c != EOF && c != kDosEndOfFile; c = buf->sbumpc()) {
    reader.Byte(static_cast<char>(c));
  }
  reader.End();
  if (lines != nullptr) *lines = std::move(reader.lines());
  return std::move(reader.slots());
}

std::string IgnoredAirportsNote(const AirportSlots& slots, const AirportListLines& lines) {
  if (lines.ignored == 0) return {};
  constexpr std::size_t kShown = AirportListLines::kShownIgnored;
  std::string numbers;
  for (std::size_t i = 0; i < lines.ignored_runs.size() && i < kShown; ++i) {
    const auto [first, last] = lines.ignored_runs[i];
    if (i > 0) numbers += ", ";
    numbers += std::to_string(first);
    if (last != first) numbers += "-" + std::to_string(last);
  }
  if (lines.ignored_runs.size() > kShown) numbers += ", ...";
  std::string texts;
  for (const std::string& text : lines.ignored_texts) texts += (texts.empty() ? "" : " ") + text;
  if (static_cast<std::size_t>(lines.ignored) > lines.ignored_texts.size()) texts += " ...";
  const bool one = lines.ignored == 1;
  return (one ? "line " : "lines ") + numbers + " (" + texts + ") " + (one ? "is" : "are") +
         " ignored: at most six airports, and slot 6 takes the last line (" +
         std::to_string(lines.slot_line[kMostAirports]) + ": " + slots[kMostAirports] + ")";
}

std::string_view CaptionFor(CommandMode mode) {
  // With no default label, compilers can warn when a new mode is left out here.
  switch (mode) {
    case CommandMode::kSingleAirport:
      return "NIMBATH - TERMINAL WEATHER REPORT";
    case CommandMode::kMulti:
      return "NIMBATH - MULTIPLE WEATHER REPORTS";
    case CommandMode::kRadar:
      return "NIMBATH - WEATHER RADAR IMAGE";
    case CommandMode::kParse:
      break;
  }
  return {};
}

}  // namespace nimbath
