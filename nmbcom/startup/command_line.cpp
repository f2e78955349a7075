#include "nmbcom/startup/command_line.h"

#include <array>
#include <cstdio>

#include "nmbcom/startup/text_items.h"

namespace nimbath {

namespace {

constexpr std::array<std::string_view, 7> kFragments = {
    "", "FT SA", " FD", " ZFP", " CWA SVR UA", " MAR", " WA WS"};

CommandMode ModeOf(std::string_view line) {
  const std::string_view first5 = line.substr(0, 5);
  if (first5 == "MULTI") return CommandMode::kMulti;
  if (first5 == "RADAR") return CommandMode::kRadar;
  if (first5 == "PARSE") return CommandMode::kParse;
  return CommandMode::kSingleAirport;
}

// Selectors in the tail: every "\" followed by a digit 1 to 6 fills that slot.
void SelectReportTypes(std::string_view tail, Slots& slots) {
  for (std::size_t p = 0; p + 1 < tail.size(); ++p) {
    if (tail[p] != '\\') continue;
    const char d = tail[p + 1];
    if (d >= '1' && d <= '6') {
      const int slot = d - '0';
      slots[static_cast<std::size_t>(slot)] = std::string(ReportTypeFragment(slot));
    }
  }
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
  if (slot < 1 || slot > 6) return {};
  return kFragments[static_cast<std::size_t>(slot)];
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

Slots ReadAirportList(std::istream& in) {
  // Streams the file and keeps at most the first three characters of a line, so a huge line
  // costs no memory.
  Slots slots;
  int n = 0;
  std::string head;
  std::size_t length = 0;
  bool pending_cr = false;
  auto end_line = [&] {
    if (length > 0) {
      n = n + 1 >= 7 ? 6 : n + 1;
      slots[static_cast<std::size_t>(n)] = head;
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
      continue;
    }
    if (pending_cr) add('\r');  // a CR not followed by LF is part of the line
    pending_cr = c == '\r';
    if (!pending_cr) add(static_cast<char>(c));
  }
  if (pending_cr) add('\r');
  end_line();
  return slots;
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
