#include "nmbcom/startup/command_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "base/report_types.h"
#include "nmbcom/records/text_items.h"

namespace nimbath {

namespace {

CommandMode ModeOf(std::string_view line) {
  const std::string_view first5 = line.substr(0, 5);
  if (first5 == "MULTI") return CommandMode::kMulti;
  if (first5 == "RADAR") return CommandMode::kRadar;
  if (first5 == "PARSE") return CommandMode::kParse;
  return CommandMode::kSingleAirport;
}

// Selectors in the tail: every "\" followed by a selector digit fills that digit's slot.
void SelectReportTypes(std::string_view tail, ReportTypeSlots& slots) {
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

bool NoReportType(const ReportTypeSlots& slots) {
  return std::all_of(slots.begin() + 1, slots.end(),
                     [](const std::string& s) { return s.empty(); });
}

// A selector at character 4 or 5 is lost (4) or read from its digit on (5): the tail begins at
// the sixth character.
std::string EarlySelectorsNote(const std::string& line) {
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
    if (line.size() < 5) line.resize(5, ' ');
    for (std::size_t i = 1; i < args.size(); ++i) line += (i == 1 ? "" : " ") + args[i];
  }
  const auto start = line.find_first_not_of(' ');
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
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 || b == 127 || ch == '/' || ch == '\\') return false;
  }
  return true;
}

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
    if (command_line.find('\\') == std::string::npos) {
      notes.push_back("no report type selected; the shell eats unquoted backslashes: " + write);
    } else if (early.empty()) {
      notes.push_back("no report type selected: the selectors are " + SelectorRange(" to ") +
                      " from the sixth character on; " + write);
    }
  }
  return notes;
}

AirportSlots ReadAirportList(std::istream& in, AirportListLines* lines) {
  // Streams the file and keeps at most the first three characters of a line, so a huge line
  // costs no memory.
  AirportSlots slots;
  AirportListLines where;
  int n = 0;
  int line_number = 1;
  std::string head;
  std::size_t length = 0;
  bool pending_cr = false;
  auto ignore = [&where](int number, const std::string& text) {
    ++where.ignored;
    auto& runs = where.ignored_runs;
    if (!runs.empty() && runs.back().second == number - 1) {
      runs.back().second = number;
    } else if (runs.size() <= AirportListLines::kShownIgnored) {
      runs.emplace_back(number, number);  // one more than shown says that there are more
    }
    if (where.ignored_texts.size() < AirportListLines::kShownIgnored) {
      where.ignored_texts.push_back(text);
    }
  };
  auto end_line = [&] {
    if (length > 0) {
      constexpr int kLast = kMostAirports;  // the slot that takes every line past it
      if (n == kLast) ignore(where.slot_line[kLast], slots[kLast]);
      n = n + 1 > kLast ? kLast : n + 1;
      slots[static_cast<std::size_t>(n)] = head;
      where.slot_line[static_cast<std::size_t>(n)] = line_number;
    }
    head.clear();
    length = 0;
    pending_cr = false;
  };
  auto add = [&](char ch) {
    if (head.size() < 3) head.push_back(ch);
    ++length;
  };
  std::streambuf* buf = in.rdbuf();
  for (int c = buf ? buf->sbumpc() : EOF; c != EOF && c != kDosEndOfFile; c = buf->sbumpc()) {
    if (c == '\n') {
      end_line();  // a CR right before the LF belongs to the line end
      ++line_number;
      continue;
    }
    if (pending_cr) add('\r');  // a CR not followed by LF is part of the line
    pending_cr = c == '\r';
    if (!pending_cr) add(static_cast<char>(c));
  }
  if (pending_cr) add('\r');
  end_line();
  if (lines != nullptr) *lines = std::move(where);
  return slots;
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
