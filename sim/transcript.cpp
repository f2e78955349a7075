/*
 * Formats each line as time, mark and text, and sends it to memory, to the file or to neither.
 * Checks::Expect builds a single text for both the verdict line and the failure list, so the two
 * match word for word.
 */
#include "sim/transcript.h"

#include <stdexcept>

namespace nimbath::sim {

Transcript::Transcript(const std::string& path) {
  // "e": close-on-exec, so the transcript never reaches the command duatsim runs.
  file_ = std::fopen(path.c_str(), "we");
  if (file_ == nullptr) throw std::runtime_error("cannot write the transcript " + path);
}

Transcript::~Transcript() {
  if (file_ != nullptr) std::fclose(file_);
}

void Transcript::Write(const char* mark, std::string_view text, Millis now) {
  if (file_ == nullptr && !keep_) return;
  // With start_ 1000 and now 3045, t is 2045 and an OK line opens with "[     2.045] OK   ".
  const Millis t = now - start_;
  char head[40];
  std::snprintf(head, sizeof head, "[%6lld.%03lld] %-4s ", static_cast<long long>(t / 1000),
                static_cast<long long>(t % 1000), mark);
  const std::string line = head + std::string(text) + "\n";
  if (keep_) text_ += line;
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void Checks::Expect(bool ok, const std::string& what, std::string_view got, Millis now) {
  const std::string text = what + ": " + Quote(got);
  if (transcript_ != nullptr) transcript_->Verdict(ok, text, now);
  if (ok) {
    ++passed_;
  } else {
    failures_.push_back(text);
  }
}

}  // namespace nimbath::sim
