#include "ui/plain_window.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "base/byte_scan.h"
#include "base/clock.h"
#include "ui/cp437.h"

namespace nimbath::ui {
namespace {

constexpr std::chrono::milliseconds kFlushAge(100);

// The process's standard output, when it is not a terminal, is given one large buffer: one
// write() per 64 KiB at full speed. It lives as long as the stream.
constexpr std::size_t kStdoutBufferSize = 1 << 16;
char stdout_buffer[kStdoutBufferSize];

// The part of an insertion that shows: up to the first NUL, CR or LF, without trailing blanks.
// (A plain loop: find_first_of with a set scans the set once per byte.)
std::string_view ShownPart(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] != '\0' && text[end] != '\r' && text[end] != '\n') ++end;
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

// The shown part when it is printable ASCII (32-126), which UTF-8 shows as itself; false when
// it holds any other byte and needs the CP437 table.
bool ShownAscii(std::string_view text, std::string_view* shown) {
  // Up to the first byte outside 32-126, sixteen at a time; that byte tells what it is.
  std::size_t end = FindFirstByte(
      text.data(), text.size(), [](Bytes16 b) { return (b < 32) | (b > 126); },
      [](std::uint8_t b) { return b < 32 || b > 126; });
  if (end < text.size() && text[end] != '\0' && text[end] != '\r' && text[end] != '\n') {
    return false;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  *shown = text.substr(0, end);
  return true;
}

// The program has one thread: the stream's lock is not taken for every line.
void PutLine(std::FILE* file, std::string_view line) {
  fwrite_unlocked(line.data(), 1, line.size(), file);
  putc_unlocked('\n', file);
}

void PutShownLine(std::FILE* file, std::string_view text) {
  std::string_view shown;
  if (ShownAscii(text, &shown)) {
    PutLine(file, shown);
  } else {
    PutLine(file, Cp437ToUtf8(ShownPart(text)));
  }
}

}  // namespace

std::string PlainLine(std::string_view text) { return Cp437ToUtf8(ShownPart(text)); }

std::string PlainBoxLine(std::string_view message, std::string_view title) {
  const std::size_t last = message.find_last_not_of("\r\n");
  message = message.substr(0, last == std::string_view::npos ? 0 : last + 1);
  std::string out = Cp437ToUtf8(title) + ": ";
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '\r') {
      out += Utf8(Cp437CodePoint(static_cast<std::uint8_t>(message[i])));
      continue;
    }
    out += " / ";
    if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
  }
  return out;
}

PlainWindow::PlainWindow(std::FILE* out, std::FILE* err)
    : out_(out), err_(err), line_at_a_time_(isatty(fileno(out)) == 1) {
  if (line_at_a_time_) return;
  // Whatever the stream holds goes out under its old buffering first.
  std::fflush(out_);
  restore_line_buffer_ = __flbf(out_) != 0;
  if (out_ == stdout) {
    std::setvbuf(out_, stdout_buffer, _IOFBF, kStdoutBufferSize);
  } else {
    std::setvbuf(out_, nullptr, _IOFBF, 0);  // the stream's own buffer, fully buffered
  }
}

PlainWindow::~PlainWindow() {
  FlushOutput();
  // The buffer stays (the large one is static); only the line buffering comes back.
  if (restore_line_buffer_) std::setvbuf(out_, nullptr, _IOLBF, 0);
}

void PlainWindow::InsertText(const std::string& text) {
  WindowBase::InsertText(text);
  if (text.empty()) return;
  if (line_at_a_time_) {
    PutShownLine(out_, text);
    std::fflush(out_);
    return;
  }
  // The age of the buffer is that of its oldest line: the first one after it was emptied, here
  // or by an fflush elsewhere.
  const bool was_empty = __fpending(out_) == 0;
  const auto now = CoarseNow();
  if (was_empty) oldest_ = now;
  PutShownLine(out_, text);
  if (!was_empty && now - oldest_ >= kFlushAge) FlushOutput();
}

void PlainWindow::MessageBox(const std::string& message, const std::string& title) {
  CheckUnload();
  // The lines shown so far come first in a log that takes both outputs.
  FlushOutput();
  PutLine(err_, PlainBoxLine(message, title));
  std::fflush(err_);
}

void PlainWindow::Yield() {
  FlushOutput();
  WindowBase::CheckUnload();
  DeliverPendingInterrupt();
}

void PlainWindow::CheckUnload() {
  FlushIfOld();
  WindowBase::CheckUnload();
}

void PlainWindow::Close() { FlushOutput(); }

void PlainWindow::FlushIfOld() {
  if (line_at_a_time_ || __fpending(out_) == 0) return;
  if (CoarseNow() - oldest_ >= kFlushAge) FlushOutput();
}

void PlainWindow::FlushOutput() {
  if (__fpending(out_) != 0) std::fflush(out_);
}

}  // namespace nimbath::ui
