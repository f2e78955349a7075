#include "nmbcom/startup/text_items.h"

#include "nmbcom/startup/program_end.h"

namespace nimbath {

namespace {
constexpr int kEof = std::char_traits<char>::eof();
constexpr int kCr = '\r';
constexpr int kLf = '\n';
}  // namespace

bool TextItemReader::AtEnd() { return in_.sgetc() == kEof; }

// c has been read; a CR takes the LF right after it along.
void TextItemReader::ConsumeLineEnd(int c) {
  if (c == kCr && in_.sgetc() == kLf) in_.sbumpc();
}

std::string TextItemReader::ReadTextItem() {
  if (AtEnd()) throw FileError("read past the end of the file");
  int c = in_.sgetc();
  while (c == ' ' || c == '\t') {
    in_.sbumpc();
    c = in_.sgetc();
  }
  if (c == '"') {
    in_.sbumpc();
    return ReadQuoted();
  }
  return ReadPlain();
}

std::string TextItemReader::ReadQuoted() {
  std::string item;
  for (int c = in_.sbumpc(); c != kEof && c != '"'; c = in_.sbumpc()) {
    if (c != 0) item.push_back(static_cast<char>(c));
  }
  int c = in_.sgetc();
  while (c == ' ') {
    in_.sbumpc();
    c = in_.sgetc();
  }
  if (c == ',' || c == kCr || c == kLf) {
    in_.sbumpc();
    ConsumeLineEnd(c);
  }
  return item;
}

std::string TextItemReader::ReadPlain() {
  std::string item;
  for (int c = in_.sbumpc(); c != kEof; c = in_.sbumpc()) {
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
