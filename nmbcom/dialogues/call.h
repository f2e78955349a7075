// The opening every call shares (port set-up, dialling, connection, go-ahead, log-on), the
// prompt step, the building block of every scripted exchange with the service, the script of
// steps both dialogues are written in, and the receive loop of the report reception and the
// radar capture.
//
// Every prompt of a call is a row of a script (ScriptStep): the status lines shown before it,
// the prompt's key text from the call's ServiceTexts, the answer (fixed, or computed when the
// prompt is found, as the departure time from the clock) and the line that echoes it. RunScript
// waits for each row's prompt in turn; the report reception answers its rows' prompts within
// the lines it stores. Every wait keeps the same two limits (StepLimits): kSilenceLimit without
// a line, and the call's time limit.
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
#include "nmbcom/dialogues/service_texts.h"
#include "nmbcom/records/session.h"
#include "nmbcom/terminal/handles.h"
#include "nmbcom/terminal/notes.h"

namespace nimbath {

inline constexpr int kReceiveAreaSize = 81;
inline constexpr int kReceiveSize = 80;
inline constexpr std::size_t kReceivedLineLength = 74;
// How long any step waits for a service that sends nothing at all.
inline constexpr std::chrono::seconds kSilenceLimit{120};

// One call: the run's settings (read only), the handles it acts through, the notes, the texts
// of the service it talks to, and what the call itself learns on the way.
struct Call {
  Call(const RunSettings& run_settings, Handles& handles, Notes& run_notes,
       const ServiceTexts& service_texts = kDuatsTexts)
      : settings(run_settings), io(handles), notes(run_notes), texts(service_texts) {}

  const RunSettings& settings;
  Handles& io;
  Notes& notes;
  const ServiceTexts& texts;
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
  static PromptAnswer Text(std::string_view t) { return {false, std::string(t)}; }
};

// A status line that shows the answer: lead, the answer's text, tail.
struct AnswerEcho {
  std::string_view lead;  // empty: no line
  std::string_view tail;
  bool full_display_only = false;  // shown only with FullDisplay
  bool after_send = false;         // shown once the answer is sent, else just before
};

struct PromptStepOptions {
  // Yield to events after every read that did not end the step. Every step gives up after
  // kSilenceLimit of silence, and when the call's time limit has passed.
  bool yields = true;
  // With FullDisplay, show the line that carries the prompt.
  bool show_matched_line = true;
  // Computes the answer when the prompt is found (instead of the one given).
  std::function<PromptAnswer()> answer_on_match;
  AnswerEcho echo;
};

// The answer computed when an aircraft-identifier prompt is found: a fresh MakeAircraftId.
std::function<PromptAnswer()> AircraftIdAnswer(const Call& call);

// Sends an answer: SendByte(13) for a bare CR, SendString(text CR) otherwise.
void SendAnswer(const Call& call, const PromptAnswer& answer);

// Reads lines until one holds prompt (searched in the whole receive area, case-sensitively),
// then sends the answer and returns it. A lost line shows "CARRIER LOST" (or, in a step that
// does not yield, "NO RESPONSE FROM DUATS"), kSilenceLimit without a byte shows "NO RESPONSE
// FROM DUATS", the call's limit "CALL TIME LIMIT REACHED"; each closes the call and ends the
// program (status 1) with a note saying why.
PromptAnswer PromptStep(Call& call, std::string_view prompt, PromptAnswer answer,
                        const PromptStepOptions& options = {});

// What a step does with ESCLabel before its lines.
enum class LabelChange { kKeep, kShow, kHide };

// One step of a dialogue's script: status lines to show (after clearing the log, and showing or
// hiding ESCLabel, when asked), then, when it has a prompt, a prompt step with its answer.
struct ScriptStep {
  bool clear_first = false;
  LabelChange label = LabelChange::kKeep;
  std::vector<std::string> shown;
  std::string_view prompt;  // empty: the step only shows its lines
  PromptAnswer answer;
  PromptStepOptions options;
  // Within a reception: the service may ask this prompt again and again (the page prompt);
  // the answer to any other ends the reception.
  bool again = false;
};

// Runs the steps in order.
void RunScript(Call& call, std::span<const ScriptStep> steps);

// Answers a prompt found in the line display: shows the line (FullDisplay, show_matched_line),
// computes the answer when asked, sends it with its echo and returns it.
PromptAnswer AnswerPrompt(Call& call, const std::string& display, PromptAnswer answer,
                          const PromptStepOptions& options);

// The limits every wait of a call keeps: kSilenceLimit since the last line that came, and the
// call's time limit. what says what the wait was for, for the note ("while waiting for ...").
class StepLimits {
 public:
  StepLimits(Call& call, std::function<std::string()> what);
  // A line came: the silence counts from the next Check, which reads the clock.
  void LineCame() { line_came_ = true; }
  // After a read: when a limit has passed, runs before_end (if any), then shows "NO RESPONSE
  // FROM DUATS" or "CALL TIME LIMIT REACHED", closes the call and ends the program (status 1).
  void Check(const std::function<void()>& before_end = {});

 private:
  Call& call_;
  std::function<std::string()> what_;
  Clock::TimePoint last_line_;
  bool line_came_ = false;
};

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
