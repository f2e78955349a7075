#include "nmbcom/startup/text_items.h"

#include "nmbcom/startup/program_end.h"

namespace nimbath {

namespace {
constexpr int kEof = std::char_traits<char>::eof();
constexpr int kCr = '\r';
constexpr int kLf = '\n';
}  // namespace

int TextItemReader::Peek() {
  const int c = in_.sgetc();
  return stops_at_ctrl_z_ && c == kDosEndOfFile ? kEof : c;
}

int TextItemReader::Next() {
  const int c = Peek();
  if (c == kEof) return c;
  in_.sbumpc();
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
  if (AtEnd()) throw FileError("read past the end of the file");
  int c = Peek();
  while (c == ' ' || c == '\t') {
    Next();
    c = Peek();
  }
  if (c == '"') {
    Next();
    return ReadQuoted();
  }
  return ReadPlain();
}

std::string TextItemReader::ReadQuoted() {
  std::string item;
  for (int c = Next(); c != kEof && c != '"'; c = Next()) {
    if (c != 0) item.push_back(static_cast<char>(c));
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
  return item;
}

std::string TextItemReader::ReadPlain() {
  std::string item;
  for (int c = Next(); c != kEof; c = Next()) {
    if (c == ',') break;
    if (c == kCr || c == kLf) {
      ConsumeLineEnd(c);
      break;
    }
    if (c != 0) item.push_back(static_cast<char>(c));
  }
  const auto last = item.find_last_not_of(' ');
  item.erase(last == std::string::npos ? 0 : last + 1);
  return item;
}

}  // namespace nimbath
