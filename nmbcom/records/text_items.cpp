#include "nmbcom/records/text_items.h"

#include <array>
#include <cstdint>

#include "base/byte_scan.h"
#include "nmbcom/records/program_end.h"

namespace nimbath {

namespace {
constexpr int kEof = std::char_traits<char>::eof();
constexpr int kCr = '\r';
constexpr int kLf = '\n';

// The bytes that end a run of a plain item's ordinary bytes: kStop always, kStopDos in a DOS
// text (the Ctrl-Z).
constexpr std::uint8_t kStop = 1;
constexpr std::uint8_t kStopDos = 2;
constexpr std::array<std::uint8_t, 256> kPlainStops = [] {
  std::array<std::uint8_t, 256> t{};
  t[','] = t['\r'] = t['\n'] = t['\0'] = kStop;
  t[kDosEndOfFile] = kStopDos;
  return t;
}();

// The length of the run of ordinary bytes at the start of data[0, n): up to the first comma,
// CR, LF or NUL (or Ctrl-Z in a DOS text).
std::size_t OrdinaryRun(const char* data, std::size_t n, bool dos) {
  const std::uint8_t ctrl_z = dos ? kDosEndOfFile : 0;  // NUL stops the run anyway
  const std::uint8_t stops = dos ? kStop | kStopDos : kStop;
  return FindFirstByte(
      data, n,
      [ctrl_z](Bytes16 b) {
        return (b == 0) | (b == ',') | (b == '\r') | (b == '\n') | (b == ctrl_z);
      },
      [stops](std::uint8_t b) { return (kPlainStops[b] & stops) != 0; });
}

}  // namespace

bool TextItemReader::Fill() {
  if (begin_ < end_) return true;
  begin_ = 0;
  end_ =
      static_cast<std::size_t>(in_.sgetn(buffer_.get(), static_cast<std::streamsize>(kBufferSize)));
  return end_ > 0;
}

int TextItemReader::Next() {
  const int c = Peek();
  if (c == kEof) return c;
  ++begin_;
  // A CR right before an LF is half of one line end; the LF counts it.
  const bool line_end = c == kLf || (c == kCr && Peek() != kLf);
  if (line_end) ++line_;
  at_line_start_ = line_end;
  return c;
}

bool TextItemReader::AtEnd() { return Peek() == kEof; }

// c has been read; a CR takes the LF right after it along.
void TextItemReader::ConsumeLineEnd(int c) {
  if (c == kCr && Peek() == kLf) Next();
}

std::string TextItemReader::ReadTextItem() {
  std::string item;
  ReadTextItem(&item);
  return item;
}

void TextItemReader::ReadTextItem(std::string* item) {
  if (AtEnd()) throw FileError("read past the end of the file");
  item->clear();
  int c = Peek();
  while (c == ' ' || c == '\t') {
    Next();
    c = Peek();
  }
  if (c == '"') {
    Next();
    ReadQuoted(item);
    return;
  }
  ReadPlain(item);
}

void TextItemReader::ReadQuoted(std::string* item) {
  for (int c = Next(); c != kEof && c != '"'; c = Next()) {
    if (c != 0) item->push_back(static_cast<char>(c));
  }
  int c = Peek();
  while (c == ' ') {
    Next();
    c = Peek();
  }
  if (c == ',' || c == kCr || c == kLf) {
    Next();
    ConsumeLineEnd(c);
  }
}

void TextItemReader::ReadPlain(std::string* item) {
  while (Fill() && TakePlain(item)) {
  }
  const auto last = item->find_last_not_of(' ');
  item->erase(last == std::string::npos ? 0 : last + 1);
}

bool TextItemReader::TakePlain(std::string* item) {
  // A run of ordinary bytes is taken at once: no line end is in it.
  const char* run = buffer_.get() + begin_;
  const std::size_t n = OrdinaryRun(run, end_ - begin_, stops_at_ctrl_z_);
  if (n > 0) {
    item->append(run, n);
    begin_ += n;
    at_line_start_ = false;
    return true;
  }
  return TakeStopByte(static_cast<unsigned char>(run[0]));
}

bool TextItemReader::TakeStopByte(int c) {
  if (c == 0) {  // left out
    ++begin_;
    at_line_start_ = false;
    return true;
  }
  if (c == ',') {
    ++begin_;
    at_line_start_ = false;
    return false;
  }
  if (c == kCr || c == kLf) {
    Next();
    ConsumeLineEnd(c);
  }
  return false;  // a line end, or the Ctrl-Z that ends a DOS text (not taken)
}

}  // namespace nimbath
