#include "sim/live/text.h"

namespace nimbath::sim::live {

std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') {
      out += static_cast<char>(b - 'a' + 'A');
    } else if (b >= 32 && b < 127) {
      out += c;
    } else {
      out += ' ';
    }
  }
  return out;
}

namespace {

std::string TrimRight(std::string text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace

std::vector<std::string> WrapLine(std::string_view text) {
  std::string rest = TrimRight(CleanText(text));
  std::vector<std::string> lines;
  std::string prefix;  // the indent of continuation lines
  while (!rest.empty()) {
    const std::size_t room = kLineWidth - prefix.size();
    if (rest.size() <= room) {
      lines.push_back(prefix + rest);
      break;
    }
    // The last blank that leaves the piece within room; none: the word is split at room.
    std::size_t cut = rest.rfind(' ', room);
    std::size_t next = cut;
    if (cut == std::string::npos || rest.find_first_not_of(' ') >= cut) {
      cut = next = room;
    }
    lines.push_back(prefix + TrimRight(rest.substr(0, cut)));
    const std::size_t start = rest.find_first_not_of(' ', next);
    rest = start == std::string::npos ? std::string() : rest.substr(start);
    prefix.assign(kIndent, ' ');
  }
  return lines;
}

std::vector<std::string> WrapText(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (std::string& piece : WrapLine(line)) lines.push_back(std::move(piece));
    start = end + 1;
  }
  return lines;
}

}  // namespace nimbath::sim::live
