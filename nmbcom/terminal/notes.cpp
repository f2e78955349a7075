#include "nmbcom/terminal/notes.h"

#include <utility>

#include "base/escape.h"

namespace nimbath {

void Notes::Add(const std::string& text) {
  std::string line = "nimbath: " + EscapeBytes(text, "") + "\n";
  ++given_;
  if (!at_once_) {
    waiting_.push_back(std::move(line));
    return;
  }
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void Notes::PrintWaiting(std::FILE* to) {
  std::fflush(stdout);
  for (const std::string& line : waiting_) std::fputs(line.c_str(), to);
  std::fflush(to);
  waiting_.clear();
}

}  // namespace nimbath
