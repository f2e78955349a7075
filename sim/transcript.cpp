#include "sim/transcript.h"

#include <stdexcept>

namespace nimbath::sim {

std::string EscapeBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\' || b == '"') {
      out += '\\';
      out += c;
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b >= 32 && b < 127) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

Transcript::Transcript(const std::string& path) {
  // "e": close-on-exec, so the transcript never reaches the command duatsim runs.
  file_ = std::fopen(path.c_str(), "we");
  if (file_ == nullptr) throw std::runtime_error("cannot write the transcript " + path);
}

Transcript::~Transcript() {
  if (file_ != nullptr) std::fclose(file_);
}

void Transcript::Write(const char* mark, std::string_view text, Millis now) {
  if (file_ == nullptr) return;
  const Millis t = now - start_;
  std::fprintf(file_, "[%6lld.%03lld] %-4s %.*s\n", static_cast<long long>(t / 1000),
               static_cast<long long>(t % 1000), mark, static_cast<int>(text.size()), text.data());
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
