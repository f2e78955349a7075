#include "ui/plain_window.h"

#include "ui/cp437.h"

namespace nimbath::ui {
namespace {

void WriteLine(std::FILE* file, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fflush(file);
}

}  // namespace

std::string PlainLine(std::string_view text) {
  std::string_view line = text.substr(0, text.find_first_of(std::string_view("\0\r\n", 3)));
  const std::size_t last = line.find_last_not_of(' ');
  line = line.substr(0, last == std::string_view::npos ? 0 : last + 1);
  return Cp437ToUtf8(line);
}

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

void PlainWindow::InsertText(const std::string& text) {
  WindowBase::InsertText(text);
  if (!text.empty()) WriteLine(out_, PlainLine(text));
}

void PlainWindow::MessageBox(const std::string& message, const std::string& title) {
  CheckUnload();
  WriteLine(err_, PlainBoxLine(message, title));
}

void PlainWindow::Yield() {
  CheckUnload();
  DeliverPendingInterrupt();
}

}  // namespace nimbath::ui
