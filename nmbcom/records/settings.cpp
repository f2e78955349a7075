#include "nmbcom/records/settings.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ios>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

#include "nmbcom/records/program_end.h"
#include "nmbcom/records/text_items.h"

namespace nimbath {

double NumericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // The number's extent: [sign] digits [. digits], at least one digit.
  const std::size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits_begin = i;
  bool any_digit = false;
  auto skip_digits = [&] {
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      any_digit = true;
    }
  };
  skip_digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    skip_digits();
  }
  if (!any_digit) return 0;
  // from_chars takes no "+" and is independent of the locale.
  std::string number(text.substr(digits_begin, i - digits_begin));
  if (number.front() == '.') number.insert(0, "0");
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // Too many digits for a double: as large as it gets, so that no integer holds it.
  if (result.ec == std::errc::result_out_of_range) value = HUGE_VAL;
  return text[begin] == '-' ? -value : value;
}

double RoundHalfEven(double v) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  std::fesetround(saved);
  return r;
}

template <typename T>
T RoundedTo(double v) {
  const double r = RoundHalfEven(v);
  if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
        r <= static_cast<double>(std::numeric_limits<T>::max()))) {
    throw std::overflow_error("overflow");
  }
  return static_cast<T>(r);
}

template std::int16_t RoundedTo<std::int16_t>(double);
template std::int32_t RoundedTo<std::int32_t>(double);

std::uint16_t HexTextToInteger(std::string_view hex) {
  unsigned value = 0;
  for (char ch : hex) {
    unsigned digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
      digit = static_cast<unsigned>(ch - 'A' + 10);
    } else if (ch >= 'a' && ch <= 'f') {
      digit = static_cast<unsigned>(ch - 'a' + 10);
    }
    value = (value * 16 + digit) & 0xFFFFu;
  }
  return static_cast<std::uint16_t>(value);
}

namespace {

struct PortEntry {
  std::string_view base_address_text;
  std::uint16_t irq;
};
constexpr std::array<PortEntry, 4> kPortTable = {{{"3F8", 4}, {"2F8", 3}, {"3E8", 4}, {"2E8", 3}}};

constexpr int kItemsPerRecord = 14;

// The items of one record by their item numbers, and the line the record begins on.
struct Record {
  std::array<std::string, kItemsPerRecord + 1> items;  // 1-based
  int line = 1;
  const std::string& operator[](int n) const { return items[static_cast<std::size_t>(n)]; }
};

// Item n of the record as a rounded number of type T.
template <typename T>
T ItemNumber(const Record& r, int n) {
  try {
    return RoundedTo<T>(NumericValue(r[n]));
  } catch (const std::overflow_error&) {
    throw std::overflow_error("NMB.CNF: line " + std::to_string(r.line) + ": item " +
                              std::to_string(n) + " is too large a number");
  }
}

std::int16_t PaceFromItem(const Record& r) {
  const std::string& item = r[13];
  if (item.empty()) return 36;
  const double v = NumericValue(item);
  if (v > 35 && v < 181) return RoundedTo<std::int16_t>(v);
  return 36;
}

SessionConfig Derive(const Record& r) {
  SessionConfig c;
  c.port_text = r[5];
  c.speed_text = r[6];
  c.dial_method = r[7] == "<NA>" ? "" : r[7];
  for (char ch : r[8]) {
    if (ch != '-') c.telephone_number.push_back(ch);
  }
  c.time_zone_code = r[10];
  c.hour_adjust_code = r[11];
  c.pace_ticks = PaceFromItem(r);
  c.port_number = ItemNumber<std::int16_t>(r, 5);
  if (c.port_number >= 1 && c.port_number <= 4) {
    c.base_address = HexTextToInteger(PortBaseAddressText(c.port_number));
    c.irq = PortIrq(c.port_number);
  }
  const std::int32_t s = ItemNumber<std::int32_t>(r, 6);
  c.speed_code = s == 1200 ? 4 : s == 2400 ? 5 : s;
  return c;
}

// True when the text's first line, read again from start, looks like a comment: its first
// non-blank character is '#' or ';', or it begins with "//" or "REM ". NMB.CNF has no comments,
// so such a line is read as items and shifts every record after it. False when the stream
// cannot go back to start.
bool FirstLineLooksLikeComment(std::streambuf& buf, std::streambuf::pos_type start) {
  if (start == std::streambuf::pos_type(std::streambuf::off_type(-1)) ||
      buf.pubseekpos(start, std::ios::in) != start) {
    return false;
  }
  int c = buf.sgetc();
  while (c == ' ' || c == '\t') c = buf.snextc();
  if (c == '#' || c == ';') return true;
  std::string head;
  while (head.size() < 4 && c != std::char_traits<char>::eof() && c != '\r' && c != '\n') {
    head.push_back(static_cast<char>(c));
    c = buf.snextc();
  }
  return head.starts_with("//") || head == "REM ";
}

// The note for a record that the file ends inside. Its commonest cause is an empty line after
// the last record: the record then holds nothing but empty items.
std::string IncompleteRecordText(const Record& r, int count, bool began_at_line_start,
                                 bool comment_first_line) {
  std::string text = "NMB.CNF: line " + std::to_string(r.line) + ": the record has " +
                     std::to_string(count) + (count == 1 ? " item" : " items") + ", " +
                     std::to_string(kItemsPerRecord) + " are needed";
  bool all_empty = true;
  for (int n = 1; n <= count; ++n) all_empty = all_empty && r[n].empty();
  if (all_empty) {
    text += began_at_line_start ? " (a stray empty line after the last record?)"
                                : " (a comma after the last item?)";
  }
  if (comment_first_line) text += "; NMB.CNF has no comment lines";
  return text;
}

}  // namespace

std::string_view PortBaseAddressText(int port_number) {
  if (port_number < 1 || port_number > 4) return {};
  return kPortTable[static_cast<std::size_t>(port_number - 1)].base_address_text;
}

std::uint16_t PortIrq(int port_number) {
  if (port_number < 1 || port_number > 4) return 0;
  return kPortTable[static_cast<std::size_t>(port_number - 1)].irq;
}

SessionConfig ParseSettings(std::istream& in, int* records) {
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr) throw FileError("NMB.CNF: no stream");
  const std::streambuf::pos_type start = buf->pubseekoff(0, std::ios::cur, std::ios::in);
  TextItemReader reader(*buf, TextEnd::kCtrlZ);
  Record record;  // a file with no record leaves every text empty
  int count = 0;
  while (!reader.AtEnd()) {
    record.line = reader.line();
    const bool began_at_line_start = reader.at_line_start();
    for (int n = 1; n <= kItemsPerRecord; ++n) {
      if (reader.AtEnd()) {
        throw FileError(IncompleteRecordText(record, n - 1, began_at_line_start,
                                             FirstLineLooksLikeComment(*buf, start)));
      }
      record.items[static_cast<std::size_t>(n)] = reader.ReadTextItem();
    }
    ++count;
  }
  if (records != nullptr) *records = count;
  return Derive(record);
}

}  // namespace nimbath
