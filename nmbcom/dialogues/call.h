// The opening every call shares (port set-up, dialling, connection, go-ahead, log-on) and the
// prompt step, the building block of every scripted exchange with the service.
//
// Every line read from the service passes through the receive area: 80 spaces and a NUL,
// handed to ReceiveLine with the size 80. Its first 74 characters are the received line; the
// display line is a received line or a status text, always followed by CR LF.
#ifndef NIMBATH_NMBCOM_DIALOGUES_CALL_H_
#define NIMBATH_NMBCOM_DIALOGUES_CALL_H_

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "nmbcom/startup/session.h"

namespace nimbath {

inline constexpr int kReceiveAreaSize = 81;
inline constexpr int kReceiveSize = 80;
inline constexpr std::size_t kReceivedLineLength = 74;
// How long any step waits for a service that sends nothing at all.
inline constexpr std::chrono::seconds kSilenceLimit{120};

class ReceiveArea {
 public:
  ReceiveArea() { Fill(); }
  // 80 spaces and a NUL, as before every read.
  void Fill();
  // Fills the area and reads one line into it; returns the count stored.
  int Read(Session& session);
  // All 81 characters.
  std::string_view Whole() const { return {bytes_.data(), bytes_.size()}; }
  // The first 74 characters.
  std::string ReceivedLine() const { return std::string(bytes_.data(), kReceivedLineLength); }
  // The received line followed by CR LF.
  std::string DisplayLine() const { return ReceivedLine() + "\r\n"; }
  char* data() { return bytes_.data(); }
  // True when the line of a read that stored n characters is the modem's "NO CARRIER".
  bool IsNoCarrier(int n) const;

 private:
  std::array<char, kReceiveAreaSize> bytes_{};
};

enum class DialogueKind { kWeather, kRadar };

// An answer to a prompt: a bare CR, or a text sent followed by CR.
struct PromptAnswer {
  bool bare_cr = true;
  std::string text;
  static PromptAnswer BareCr() { return {}; }
  static PromptAnswer Text(std::string t) { return {false, std::move(t)}; }
};

struct PromptStepOptions {
  // Yield to events after every read that did not end the step. Every step gives up after
  // kSilenceLimit of silence, and when the call's time limit has passed.
  bool yields = true;
  // With FullDisplay, show the line that carries the prompt.
  bool show_matched_line = true;
  // Computes the answer when the prompt is found (instead of the one given).
  std::function<PromptAnswer()> answer_on_match;
  // Runs once the prompt is found, just before / just after the answer is sent.
  std::function<void(const PromptAnswer&)> before_send;
  std::function<void(const PromptAnswer&)> after_send;
};

// Sends an answer: SendByte(13) for a bare CR, SendString(text CR) otherwise.
void SendAnswer(Session& session, const PromptAnswer& answer);

// Reads lines until one holds prompt (searched in the whole receive area, case-sensitively),
// then sends the answer and returns it. A lost line shows "CARRIER LOST" (or, in a step that
// does not yield, "NO RESPONSE FROM DUATS"), kSilenceLimit without a byte shows "NO RESPONSE
// FROM DUATS", the call's limit "CALL TIME LIMIT REACHED"; each closes the call and ends the
// program (status 1) with a note saying why.
PromptAnswer PromptStep(Session& session, std::string_view prompt, PromptAnswer answer,
                        const PromptStepOptions& options = {});

// True when a read that stored n characters ends the exchange because the line is lost: the
// read brought nothing or only the modem's "NO CARRIER". A line that arrived before the loss
// is still worked on.
bool LostAfterRead(Session& session, const ReceiveArea& area, int n);

// Shows text, notes why on stderr, closes the call and ends the program with status 1.
[[noreturn]] void EndDeadCall(Session& session, const char* text, const std::string& note);
// Closes the call (status 1) when it has lasted longer than session.call_limit.
void CheckCallLimit(Session& session);
// The notes of a silent and of a lost line; what says when ("while waiting for ...").
std::string SilenceNote(std::string_view what);
std::string LostNote(std::string_view what);

// The opening. Returns false, having only shown the window, when the telephone number is empty;
// true after the log-on. Every failure ends the program inside it.
bool OpenCall(Session& session, DialogueKind kind);

// The texts OpenCall shows and sends, for tests.
std::string PortSetUpErrorMessage(const SessionConfig& config, int result);
std::string PaceSecondsText(int wait_ticks);
int ToneFlag(const std::string& dial_method);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_CALL_H_
