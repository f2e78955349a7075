// The transcript of a run and the checks on the client's answers.
//
// Transcript writes one line per chunk of bytes that crossed the line, with the time since the
// start and every byte outside printable ASCII escaped ("\r", "\n", "\xNN"), so a transcript is
// plain ASCII whatever the service or the client sent. Direction marks: "C>" the client sent,
// "S<" the simulator sent, "--" an event, "OK"/"FAIL" a check. Without a path it writes nothing;
// in memory it keeps the lines for text() instead (for tests that run duatsim's modem in process).
// Checks records each verdict in the transcript and keeps the failures for the end of the run.
#ifndef NIMBATH_SIM_TRANSCRIPT_H_
#define NIMBATH_SIM_TRANSCRIPT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/escape.h"

namespace nimbath::sim {

using Millis = std::int64_t;  // monotonic milliseconds

// The bytes as the transcript shows them: escaped, '\\' and '"' with a backslash.
inline std::string Escaped(std::string_view bytes) { return EscapeBytes(bytes, "\\\""); }
// The bytes escaped and in double quotes.
inline std::string Quote(std::string_view bytes) { return "\"" + Escaped(bytes) + "\""; }

class Transcript {
 public:
  enum class InMemory { kKeep };

  Transcript() = default;
  // Keeps every line in memory, for text().
  explicit Transcript(InMemory /*keep*/) : keep_(true) {}
  // Opens path for writing (replacing it). Throws std::runtime_error when it cannot.
  explicit Transcript(const std::string& path);
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  void SetStart(Millis start) { start_ = start; }
  void Client(std::string_view bytes, Millis now) { Write("C>", Quote(bytes), now); }
  void Sim(std::string_view bytes, Millis now) { Write("S<", Quote(bytes), now); }
  // Notes and verdicts must be printable ASCII already: received text goes in through Quote.
  void Note(std::string_view text, Millis now) { Write("--", text, now); }
  void Verdict(bool ok, std::string_view text, Millis now) { Write(ok ? "OK" : "FAIL", text, now); }
  // The lines kept in memory so far; empty unless made InMemory.
  const std::string& text() const { return text_; }

 private:
  void Write(const char* mark, std::string_view text, Millis now);
  std::FILE* file_ = nullptr;
  bool keep_ = false;
  std::string text_;
  Millis start_ = 0;
};

class Checks {
 public:
  explicit Checks(Transcript* transcript) : transcript_(transcript) {}
  // Records one verdict: what was checked and the answer as received.
  void Expect(bool ok, const std::string& what, std::string_view got, Millis now);
  const std::vector<std::string>& failures() const { return failures_; }
  int passed() const { return passed_; }

 private:
  Transcript* transcript_;
  std::vector<std::string> failures_;
  int passed_ = 0;
};

}  // namespace nimbath::sim

#endif  // NIMBATH_SIM_TRANSCRIPT_H_
