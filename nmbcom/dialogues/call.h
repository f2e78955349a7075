// The opening every call shares (port set-up, dialling, connection, go-ahead, log-on), the
// prompt step, the building block of every scripted exchange with the service, the script of
// steps both dialogues are written in, and the receive loop of the report reception and the
// radar capture.
//
// Every line read from the service passes through the receive area: 80 spaces and a NUL,
// handed to ReceiveLine with the size 80. Its first 74 characters are the received line; the
// display line is a received line or a status text, always followed by CR LF.
#ifndef NIMBATH_NMBCOM_DIALOGUES_CALL_H_
#define NIMBATH_NMBCOM_DIALOGUES_CALL_H_

#include <array>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "nmbcom/records/session.h"
#include "nmbcom/terminal/handles.h"
#include "nmbcom/terminal/notes.h"

namespace nimbath {

inline constexpr int kReceiveAreaSize = 81;
inline constexpr int kReceiveSize = 80;
inline constexpr std::size_t kReceivedLineLength = 74;
// How long any step waits for a service that sends nothing at all.
inline constexpr std::chrono::seconds kSilenceLimit{120};

// One call: the run's settings (read only), the handles it acts through, the notes, and what
// the call itself learns on the way.
struct Call {
  Call(const RunSettings& run_settings, Handles& handles, Notes& run_notes)
      : settings(run_settings), io(handles), notes(run_notes) {}

  const RunSettings& settings;
  Handles& io;
  Notes& notes;
  // The call is closed at this time (the opening of the port plus the settings' call limit).
  Clock::TimePoint deadline = Clock::TimePoint::max();
  // Airports whose reception the service answered with "NOT FOUND": the run ends with 4.
  std::vector<std::string> unknown_airports;

  int port() const { return settings.config.port_number; }
  // BusyDelay of n units.
  void Pause(int n) const;
  // CloseCall with the call's settings, handles and notes.
  bool Close() const;
};

class ReceiveArea {
 public:
  ReceiveArea() { Fill(); }
  // 80 spaces and a NUL, as before every read.
  void Fill();
  // Fills the area and reads one line from the port into it; returns the count stored.
  int Read(comm::CommDriver& comm, int port);
  // All 81 characters.
  std::string_view Whole() const { return {bytes_.data(), bytes_.size()}; }
  // The first 74 characters.
  std::string_view Received() const { return {bytes_.data(), kReceivedLineLength}; }
  // The received line followed by CR LF.
  std::string DisplayLine() const {
    std::string line;
    CopyDisplayLine(line);
    return line;
  }
  // The same into line, whose storage a loop reuses from one line to the next.
  void CopyDisplayLine(std::string& line) const {
    line.reserve(kReceivedLineLength + 2);
    line.assign(bytes_.data(), kReceivedLineLength).append("\r\n");
  }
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
void SendAnswer(const Call& call, const PromptAnswer& answer);

// Reads lines until one holds prompt (searched in the whole receive area, case-sensitively),
// then sends the answer and returns it. A lost line shows "CARRIER LOST" (or, in a step that
// does not yield, "NO RESPONSE FROM DUATS"), kSilenceLimit without a byte shows "NO RESPONSE
// FROM DUATS", the call's limit "CALL TIME LIMIT REACHED"; each closes the call and ends the
// program (status 1) with a note saying why.
PromptAnswer PromptStep(Call& call, std::string_view prompt, PromptAnswer answer,
                        const PromptStepOptions& options = {});

// One step of a dialogue's script: status lines to show (after clearing the log, and hiding
// ESCLabel, when asked), then, when it has a prompt, a prompt step with its answer.
struct ScriptStep {
  bool clear_first = false;
  bool hide_label = false;
  std::vector<std::string_view> shown;
  std::string_view prompt;  // empty: the step only shows its lines
  PromptAnswer answer;
  // The answer is a fresh aircraft identifier (MakeAircraftId) instead.
  bool aircraft_id = false;
  // With FullDisplay, this text and the answer are shown just before the answer is sent.
  std::string_view announce;
  bool yields = true;
  bool show_matched_line = true;
};

// Runs the steps in order.
void RunScript(Call& call, std::span<const ScriptStep> steps);

// How a receive loop ended.
enum class ReceiveEnd { kDone, kLost, kTimeUp };

// What a receive loop does with what it reads.
struct Receiver {
  // A line came (the area holds it): true ends the loop.
  std::function<bool(const ReceiveArea&)> on_line;
  // A read brought nothing: what came so far goes to the file now.
  std::function<void()> on_silence;
  // Asked after every read: true ends the loop (it may also end the program itself).
  std::function<bool()> time_up;
};

// The receive loop of the report reception and the radar capture, which never yield: reads a
// line, checks the window's unload and the loss of the line, hands the line on (or reports the
// silence), then asks whether the time is up. A line that arrived before the loss is still
// handed on; the loss ends the loop at the read that brings nothing more.
ReceiveEnd ReceiveLines(Call& call, const Receiver& receiver);

// True when a read that stored n characters ends the exchange because the line is lost: the
// read brought nothing or only the modem's "NO CARRIER". A line that arrived before the loss
// is still worked on.
bool LostAfterRead(const Call& call, const ReceiveArea& area, int n);

// Shows text, notes why on stderr, closes the call and ends the program with status 1.
[[noreturn]] void EndDeadCall(Call& call, const char* text, const std::string& note);
// Closes the call (status 1) when it has lasted longer than the settings' call limit.
void CheckCallLimit(Call& call);
// The notes of a silent and of a lost line; what says when ("while waiting for ...").
std::string SilenceNote(std::string_view what);
std::string LostNote(std::string_view what);

// The opening. Returns false, having only shown the window, when the telephone number is empty;
// true after the log-on. Every failure ends the program inside it.
bool OpenCall(Call& call, DialogueKind kind);

// The texts OpenCall shows and sends, for tests.
std::string PortSetUpErrorMessage(const SessionConfig& config, int result);
std::string PaceSecondsText(int wait_ticks);
int ToneFlag(const std::string& dial_method);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_CALL_H_
