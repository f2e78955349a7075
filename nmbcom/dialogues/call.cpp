/*
 * Carries one call from opening the port to log-on, and supplies the prompt and receive loops that
 * the rest of a dialogue runs on. OpenCall sets the deadline, then goes through port set-up,
 * dialling, go-ahead and log-on in that order, each step relying on the one before. Log-on is
 * already a script: RunScript hands each prompt to PromptStep, which reads through a ReceiveArea
 * and replies through AnswerPrompt. The Call object is shared throughout, holding settings,
 * handles, notes and deadline. Failures add a note, release the port and throw ProgramEnd, so
 * callers see no error codes from them.
 */
#include "nmbcom/dialogues/call.h"

#include "nmbcom/records/program_end.h"
#include "nmbcom/records/settings.h"
#include "nmbcom/records/utilities.h"
#include "nmbcom/terminal/terminal.h"

namespace nimbath {

namespace {

constexpr int kCr = 13;

// The driver's reason for the last failure, or fallback when it has none.
std::string DriverReason(Call& c, const std::string& fallback) {
  const std::string reason = c.io.comm.PortErrorText(c.port());
  return reason.empty() ? fallback : reason;
}

// For failures before dialling: it releases the port with UnInitializePort instead of closing a
// call. The driver's reason is read first, because UnInitializePort is itself a driver call that
// can fail.
[[noreturn]] void FailPortSetUp(Call& c, int r, const char* title) {
  c.io.ui.MessageBox(PortSetUpErrorMessage(c.settings.config, r), title);
  c.notes.Add(DriverReason(c, std::string(title) + ": NMB-COMM Error #" + SignedText(r) +
                                  " (port " + c.settings.config.port_text + ", " +
                                  c.settings.config.speed_text + " bit/s)"));
  const int r2 = c.io.comm.UnInitializePort(c.port());
  if (r2 != 0) {
    // Its box stays; the note above already says why the call could not begin.
    c.io.ui.MessageBox("UnInitialize Port ERROR # " + std::to_string(r2), "NMB ERROR REPORT");
  }
  throw ProgramEnd{kExitFailed};
}

// The note is taken before CloseCall, whose hang-up would replace the driver's reason.
[[noreturn]] void FailCall(Call& c, const std::string& message, const char* title,
                           const std::string& note) {
  c.io.ui.MessageBox(message, title);
  c.notes.Add(note);
  c.Close();
  throw ProgramEnd{kExitFailed};
}

// The count is printed as minutes, so a limit of 1 reads "1 minute" and 30 reads "30 minutes".
[[noreturn]] void EndCallLimit(Call& c) {
  ShowStatus(c.io.ui, "CALL TIME LIMIT REACHED");
  const auto minutes = c.settings.call_limit.count();
  c.notes.Add("the call lasted " + std::to_string(minutes) +
              (minutes == 1 ? " minute" : " minutes") +
              ", its limit (--call-limit, NIMBATH_CALL_LIMIT); hung up");
  c.Close();
  throw ProgramEnd{kExitFailed};
}

// Both checked driver calls return 0 on success; any other result ends the program here, so later
// steps can count on a configured port. The wait time set last is read back by ShowDialling and
// AwaitGoAhead.
void SetUpPort(Call& c) {
  const SessionConfig& cfg = c.settings.config;
  comm::CommDriver& comm = c.io.comm;
  int r = comm.InitializePort(c.port(), 0, cfg.base_address, cfg.irq, 0, 0, cfg.receive_buffer_size,
                              cfg.transmit_buffer_size, 0);
  if (r != 0) FailPortSetUp(c, r, "Initialize Port Error");
  r = comm.SetPortCharacteristics(c.port(), cfg.speed_code, cfg.parity_code, cfg.data_length_code,
                                  cfg.stop_bits_code, cfg.line_option_code);
  if (r != 0) FailPortSetUp(c, r, "Set Port Characteristics Error");
  comm.SetPortWaitTime(c.port(), cfg.pace_ticks);
}

void ShowDialling(Call& c, DialogueKind kind) {
  const char* first = kind == DialogueKind::kWeather
                          ? "Calling DUATS to request terminal weather reports..."
                          : "Calling DUATS to request radar packet...";
  for (const std::string& text : {std::string(), std::string(first), std::string(), std::string(),
                                  std::string("INITIALIZING MODEM"),
                                  "DIALING " + c.settings.config.telephone_number, std::string()}) {
    ShowStatus(c.io.ui, text);
  }
  // Read back from the driver rather than from the settings, so this must run after SetUpPort has
  // set it.
  const std::string seconds = PaceSecondsText(c.io.comm.GetPortWaitTime(c.port()));
  if (c.settings.full_display) {
    ShowStatus(c.io.ui, "FULL DISPLAY ON");
    ShowStatus(c.io.ui, "Modem PACE Rate = " + seconds);
  }
  ShowStatus(c.io.ui, "Please be patient...");
}

// The driver stops dialling at the call's deadline (set in OpenCall); a failure from then on is
// the limit's, not the modem's.
void DialAndConnect(Call& c) {
  const std::string& number = c.settings.config.telephone_number;
  if (c.io.comm.DialNumber(c.port(), ToneFlag(c.settings.config.dial_method), number.c_str()) !=
      0) {
    CheckCallLimit(c);
    FailCall(c, "Error dialing telephone number " + number, "DIALING ERROR - HANGING UP",
             "dialling " + number + " failed: " + DriverReason(c, "the modem did not dial"));
  }
  if (c.io.comm.WaitForConnect(c.port()) != 0) {
    CheckCallLimit(c);
    FailCall(c, "BUSY or other error connecting with DUATS.\rTry again in a few minutes.",
             "CONNECT ERROR - HANGING UP",
             "no connection to " + number + ": " + DriverReason(c, "the modem did not connect"));
  }
}

// Reads single bytes and drops all but the go-ahead, such as leftover modem text. The deadline is
// tested before each read, so a steady stream of other bytes cannot keep the loop going past the
// call limit. A result of -1 is taken as the wait time running out.
void AwaitGoAhead(Call& c) {
  for (;;) {
    c.io.ui.CheckUnload();
    if (c.io.clock.Monotonic() >= c.deadline) EndCallLimit(c);
    const int b = c.io.comm.ReceiveByte(c.port());
    if (b == -1) {
      c.notes.Add("connected, but the service sent no go-ahead (ENQ) within " +
                  PaceSecondsText(c.io.comm.GetPortWaitTime(c.port())) +
                  " s (the wait time, item 13 of NMB.CNF); hung up");
      c.Close();
      throw ProgramEnd{kExitFailed};
    }
    if (b == c.texts.go_ahead) break;
  }
  c.io.comm.SendByte(c.port(), kCr);
}

// The first step has no prompt and only shows its lines. The second makes the label visible, then
// waits for the access code prompt and answers it with a bare CR.
void LogOn(Call& c, DialogueKind kind) {
  std::vector<std::string> shown = {"SUCCESSFULLY CONNECTED"};
  if (kind == DialogueKind::kWeather) shown.emplace_back();
  shown.emplace_back("LOGGING ON - Please wait...");
  const ScriptStep steps[] = {
      {.clear_first = true, .shown = std::move(shown)},
      {.label = LabelChange::kShow,
       .prompt = c.texts.access_code_prompt,
       .answer = PromptAnswer::BareCr()},
  };
  RunScript(c, steps);
}

void ShowEcho(const Call& c, const AnswerEcho& echo, const PromptAnswer& answer) {
  if (echo.lead.empty() || (echo.full_display_only && !c.settings.full_display)) return;
  ShowStatus(c.io.ui, std::string(echo.lead).append(answer.text).append(echo.tail));
}

void ChangeLabel(ui::WindowSystem& ui, LabelChange change) {
  if (change != LabelChange::kKeep) ui.SetLabelVisible(change == LabelChange::kShow);
}

}  // namespace

// Clearing matters because prompts are searched for in the whole area: without it, the tail of a
// longer earlier line would remain behind a shorter one and could match again.
void ReceiveArea::Fill() {
  bytes_.fill(' ');
  bytes_[kReceiveAreaSize - 1] = '\0';
}

int ReceiveArea::Read(comm::CommDriver& comm, int port) {
  Fill();
  return comm.ReceiveLine(port, kReceiveSize, bytes_.data());
}

// The match is exact over the n stored characters: "NO CARRIER" with n = 10 matches, but the same
// words inside a longer line do not. A zero or negative n gives an empty view, which never
// matches.
bool ReceiveArea::IsNoCarrier(int n) const {
  return std::string_view(bytes_.data(), n > 0 ? static_cast<std::size_t>(n) : 0) == "NO CARRIER";
}

// Both conditions are needed: the words "NO CARRIER" on a line the driver still reports as up are
// treated as ordinary text.
bool LostAfterRead(const Call& c, const ReceiveArea& area, int n) {
  return c.io.comm.LineLost(c.port()) != 0 && (n <= 0 || area.IsNoCarrier(n));
}

void SendAnswer(const Call& c, const PromptAnswer& answer) {
  if (answer.bare_cr) {
    c.io.comm.SendByte(c.port(), kCr);
  } else {
    const std::string text = answer.text + "\r";
    c.io.comm.SendString(c.port(), text.c_str());
  }
}

void EndDeadCall(Call& c, const char* text, const std::string& note) {
  ShowStatus(c.io.ui, text);
  c.notes.Add(note);
  c.Close();
  throw ProgramEnd{kExitFailed};
}

// Returns normally while time remains; reaching the deadline exactly already counts as over. Until
// OpenCall sets it, the deadline is the clock's maximum, so no limit applies.
void CheckCallLimit(Call& c) {
  if (c.io.clock.Monotonic() >= c.deadline) EndCallLimit(c);
}

std::string SilenceNote(std::string_view what) {
  return "no response from the service for " + std::to_string(kSilenceLimit.count()) + " s " +
         std::string(what) + "; hung up";
}

std::string LostNote(std::string_view what) {
  return "the line was lost (carrier lost or the device hung up) " + std::string(what);
}

// Silence is counted from construction, so each step that makes its own StepLimits starts with a
// full allowance, while the call's deadline carries over. The call is held by reference and must
// outlive this object.
StepLimits::StepLimits(Call& c, std::function<std::string()> what)
    : call_(c), what_(std::move(what)), last_line_(c.io.clock.Monotonic()) {}

// A line noted since the last check restarts the silence count at the present time. With the last
// line at 0 s, a check at 119 s returns and one at 120 s ends the call. When both limits have
// passed, silence is the one reported.
void StepLimits::Check(const std::function<void()>& before_end) {
  const auto now = call_.io.clock.Monotonic();
  if (line_came_) {
    last_line_ = now;
    line_came_ = false;
  }
  const bool silent = now - last_line_ >= kSilenceLimit;
  if (!silent && now < call_.deadline) return;
  // Runs first because both calls below throw; it is the caller's last chance to act while the
  // call is still open.
  if (before_end) before_end();
  if (silent) EndDeadCall(call_, "NO RESPONSE FROM DUATS", SilenceNote(what_()));
  EndCallLimit(call_);
}

// The computed answer replaces the given one before any echo, so the text shown and the text sent
// are the same whichever side of the send the echo falls on.
PromptAnswer AnswerPrompt(Call& c, const std::string& display, PromptAnswer answer,
                          const PromptStepOptions& options) {
  if (c.settings.full_display && options.show_matched_line) ShowLine(c.io.ui, display);
  if (options.answer_on_match) answer = options.answer_on_match();
  if (!options.echo.after_send) ShowEcho(c, options.echo, answer);
  SendAnswer(c, answer);
  if (options.echo.after_send) ShowEcho(c, options.echo, answer);
  return answer;
}

// Each pass tests for a lost line, then for the prompt, and only then the limits, so a prompt that
// arrives just as time runs out is still answered. The display string stays empty without full
// display, which is harmless because AnswerPrompt shows it only under that same setting.
PromptAnswer PromptStep(Call& c, std::string_view prompt, PromptAnswer answer,
                        const PromptStepOptions& options) {
  const char* dead_text = options.yields ? "CARRIER LOST" : "NO RESPONSE FROM DUATS";
  // Made only for a note: most steps end well.
  const auto waiting = [prompt] { return "while waiting for \"" + std::string(prompt) + "\""; };
  StepLimits limits(c, waiting);
  ReceiveArea area;
  std::string display;  // one string for every line of the step
  for (;;) {
    const int n = area.Read(c.io.comm, c.port());
    if (LostAfterRead(c, area, n)) EndDeadCall(c, dead_text, LostNote(waiting()));
    if (n > 0) {
      limits.LineCame();
      if (c.settings.full_display) area.CopyDisplayLine(display);
      // The prompt must lie within a single read, since the next Read refills the area.
      if (area.Whole().find(prompt) != std::string_view::npos) {
        return AnswerPrompt(c, display, std::move(answer), options);
      }
      if (c.settings.full_display) ShowLine(c.io.ui, display);
    }
    // ESC ends a yielding step, but nobody may be at the keyboard: silence ends every step.
    options.yields ? c.io.ui.Yield() : c.io.ui.CheckUnload();
    limits.Check();
  }
}

// The identifier is made when the prompt is found, not when the script is built. The returned
// function keeps a reference to the call, so it must not outlive it.
std::function<PromptAnswer()> AircraftIdAnswer(const Call& c) {
  return [&c] { return PromptAnswer::Text(MakeAircraftId(c.io.clock)); };
}

// Each step's answer is copied into PromptStep, leaving the script unchanged. A prompt that never
// comes does not return here: PromptStep throws, and the remaining steps are skipped.
void RunScript(Call& c, std::span<const ScriptStep> steps) {
  for (const ScriptStep& step : steps) {
    if (step.clear_first) ClearTerminal(c.io.ui);
    ChangeLabel(c.io.ui, step.label);
    for (const std::string& text : step.shown) ShowStatus(c.io.ui, text);
    if (!step.prompt.empty()) PromptStep(c, step.prompt, step.answer, step.options);
  }
}

// A line that completes the reception returns kDone before the time is asked about, so finishing
// wins over a limit reached during the same read.
ReceiveEnd ReceiveLines(Call& c, const Receiver& receiver) {
  ReceiveArea area;
  for (;;) {
    const int n = area.Read(c.io.comm, c.port());
    c.io.ui.CheckUnload();
    if (LostAfterRead(c, area, n)) return ReceiveEnd::kLost;
    if (n != 0) {
      if (receiver.on_line(area)) return ReceiveEnd::kDone;
    } else {
      receiver.on_silence();
    }
    if (receiver.time_up()) return ReceiveEnd::kTimeUp;
  }
}

void Call::Pause(int n) const { BusyDelay(io.clock, settings.delay_unit_ms, n); }

bool Call::Close() const { return CloseCall(settings, io, notes); }

// Returns true only after log-on. The deadline is also handed to the driver before the port is set
// up, because dialling happens inside a driver call that the checks here cannot interrupt.
bool OpenCall(Call& c, DialogueKind kind) {
  c.io.ui.ShowWindow();
  if (c.settings.config.telephone_number.empty()) {
    c.notes.Add("NMB.CNF has no telephone number (item 8); nothing was dialled");
    return false;
  }
  // The call counts from the opening of the port: the modem's set-up is part of it.
  c.deadline = c.io.clock.Monotonic() + c.settings.call_limit;
  c.io.comm.SetCallDeadline(c.deadline);
  SetUpPort(c);
  PrepareTerminal(c.io.ui);
  ShowDialling(c, kind);
  DialAndConnect(c);
  AwaitGoAhead(c);
  LogOn(c, kind);
  return true;
}

// Lines are separated by CR alone, as in the other multi-line message box texts here.
std::string PortSetUpErrorMessage(const SessionConfig& c, int result) {
  return "NMB-COMM Error # " + SignedText(result) + "\r" + "PORT = " + c.port_text + "\r" +
         "BAUD = " + c.speed_text + "\r" +
         "ADDR = " + std::string(PortBaseAddressText(c.port_number)) + "\r" +
         "IRQ  = " + std::to_string(c.irq) + "\r" + "PACE = " + std::to_string(c.pace_ticks) + "\r";
}

// Ticks are counted as 18 to the second and the division drops the remainder: 100 ticks give "5",
// and anything under 18 gives "0".
std::string PaceSecondsText(int wait_ticks) { return std::to_string(wait_ticks / 18); }

// Only the exact text "PULSE" selects 0; anything else, including an empty or lower-case value,
// gives 1.
int ToneFlag(const std::string& dial_method) { return dial_method == "PULSE" ? 0 : 1; }

}  // namespace nimbath
