#include "nmbcom/dialogues/call.h"

#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/settings.h"
#include "nmbcom/terminal/terminal.h"

namespace nimbath {

namespace {

constexpr int kEnq = 5;
constexpr int kCr = 13;

int Port(const Session& s) { return s.config.port_number; }

// The driver's reason for the last failure, or fallback when it has none.
std::string DriverReason(Session& s, const std::string& fallback) {
  const std::string reason = s.comm.PortErrorText(Port(s));
  return reason.empty() ? fallback : reason;
}

[[noreturn]] void FailPortSetUp(Session& s, int r, const char* title) {
  s.ui.MessageBox(PortSetUpErrorMessage(s.config, r), title);
  NoteOnStderr(
      s, DriverReason(s, std::string(title) + ": NMB-COMM Error #" + SignedText(r) + " (port " +
                             s.config.port_text + ", " + s.config.speed_text + " bit/s)"));
  const int r2 = s.comm.UnInitializePort(Port(s));
  if (r2 != 0) {
    // Its box stays; the note above already says why the call could not begin.
    s.ui.MessageBox("UnInitialize Port ERROR # " + std::to_string(r2), "NMB ERROR REPORT");
  }
  throw ProgramEnd{kExitFailed};
}

// The note is taken before CloseCall, whose hang-up would replace the driver's reason.
[[noreturn]] void FailCall(Session& s, const std::string& message, const char* title,
                           const std::string& note) {
  s.ui.MessageBox(message, title);
  NoteOnStderr(s, note);
  CloseCall(s);
  throw ProgramEnd{kExitFailed};
}

[[noreturn]] void EndCallLimit(Session& s) {
  ShowStatus(s, "CALL TIME LIMIT REACHED");
  NoteOnStderr(s, "the call lasted " + std::to_string(s.call_limit.count()) +
                      " minutes, its limit (--call-limit, NIMBATH_CALL_LIMIT); hung up");
  CloseCall(s);
  throw ProgramEnd{kExitFailed};
}

void SetUpPort(Session& s) {
  const SessionConfig& c = s.config;
  int r = s.comm.InitializePort(Port(s), 0, c.base_address, c.irq, 0, 0, c.receive_buffer_size,
                                c.transmit_buffer_size, 0);
  if (r != 0) FailPortSetUp(s, r, "Initialize Port Error");
  r = s.comm.SetPortCharacteristics(Port(s), c.speed_code, c.parity_code, c.data_length_code,
                                    c.stop_bits_code, c.line_option_code);
  if (r != 0) FailPortSetUp(s, r, "Set Port Characteristics Error");
  s.comm.SetPortWaitTime(Port(s), c.pace_ticks);
}

void ShowDialling(Session& s, DialogueKind kind) {
  const char* first = kind == DialogueKind::kWeather
                          ? "Calling DUATS to request terminal weather reports..."
                          : "Calling DUATS to request radar packet...";
  for (const std::string& text :
       {std::string(), std::string(first), std::string(), std::string(),
        std::string("INITIALIZING MODEM"), "DIALING " + s.config.telephone_number, std::string()}) {
    ShowStatus(s, text);
  }
  const std::string seconds = PaceSecondsText(s.comm.GetPortWaitTime(Port(s)));
  if (s.full_display) {
    ShowStatus(s, "FULL DISPLAY ON");
    ShowStatus(s, "Modem PACE Rate = " + seconds);
  }
  ShowStatus(s, "Please be patient...");
}

void DialAndConnect(Session& s) {
  const std::string& number = s.config.telephone_number;
  if (s.comm.DialNumber(Port(s), ToneFlag(s.config.dial_method), number.c_str()) != 0) {
    FailCall(s, "Error dialing telephone number " + number, "DIALING ERROR - HANGING UP",
             "dialling " + number + " failed: " + DriverReason(s, "the modem did not dial"));
  }
  if (s.comm.WaitForConnect(Port(s)) != 0) {
    FailCall(s, "BUSY or other error connecting with DUATS.\rTry again in a few minutes.",
             "CONNECT ERROR - HANGING UP",
             "no connection to " + number + ": " + DriverReason(s, "the modem did not connect"));
  }
}

void AwaitGoAhead(Session& s) {
  for (;;) {
    s.ui.CheckUnload();
    if (s.clock.Monotonic() >= s.call_deadline) EndCallLimit(s);
    const int b = s.comm.ReceiveByte(Port(s));
    if (b == -1) {
      NoteOnStderr(s, "connected, but the service sent no go-ahead (ENQ) within " +
                          PaceSecondsText(s.comm.GetPortWaitTime(Port(s))) +
                          " s (the wait time, item 13 of NMB.CNF); hung up");
      CloseCall(s);
      throw ProgramEnd{kExitFailed};
    }
    if (b == kEnq) break;
  }
  s.comm.SendByte(Port(s), kCr);
}

void LogOn(Session& s, DialogueKind kind) {
  ClearTerminal(s);
  ShowStatus(s, "SUCCESSFULLY CONNECTED");
  if (kind == DialogueKind::kWeather) ShowStatus(s, "");
  ShowStatus(s, "LOGGING ON - Please wait...");
  s.ui.SetLabelVisible(true);
  PromptStep(s, "Enter Access Code.....?", PromptAnswer::BareCr());
}

}  // namespace

void ReceiveArea::Fill() {
  bytes_.fill(' ');
  bytes_[kReceiveAreaSize - 1] = '\0';
}

int ReceiveArea::Read(Session& session) {
  Fill();
  return session.comm.ReceiveLine(Port(session), kReceiveSize, bytes_.data());
}

bool ReceiveArea::IsNoCarrier(int n) const {
  return std::string_view(bytes_.data(), n > 0 ? static_cast<std::size_t>(n) : 0) == "NO CARRIER";
}

bool LostAfterRead(Session& session, const ReceiveArea& area, int n) {
  return session.comm.LineLost(Port(session)) != 0 && (n <= 0 || area.IsNoCarrier(n));
}

void SendAnswer(Session& session, const PromptAnswer& answer) {
  if (answer.bare_cr) {
    session.comm.SendByte(Port(session), kCr);
  } else {
    const std::string text = answer.text + "\r";
    session.comm.SendString(Port(session), text.c_str());
  }
}

void EndDeadCall(Session& session, const char* text, const std::string& note) {
  ShowStatus(session, text);
  NoteOnStderr(session, note);
  CloseCall(session);
  throw ProgramEnd{kExitFailed};
}

void CheckCallLimit(Session& session) {
  if (session.clock.Monotonic() >= session.call_deadline) EndCallLimit(session);
}

std::string SilenceNote(std::string_view what) {
  return "no response from the service for " + std::to_string(kSilenceLimit.count()) + " s " +
         std::string(what) + "; hung up";
}

std::string LostNote(std::string_view what) {
  return "the line was lost (carrier lost or the device hung up) " + std::string(what);
}

PromptAnswer PromptStep(Session& s, std::string_view prompt, PromptAnswer answer,
                        const PromptStepOptions& options) {
  const char* dead_text = options.yields ? "CARRIER LOST" : "NO RESPONSE FROM DUATS";
  const std::string waiting = "while waiting for \"" + std::string(prompt) + "\"";
  ReceiveArea area;
  auto last_arrival = s.clock.Monotonic();
  for (;;) {
    const int n = area.Read(s);
    if (LostAfterRead(s, area, n)) EndDeadCall(s, dead_text, LostNote(waiting));
    if (n > 0) {
      last_arrival = s.clock.Monotonic();
      const std::string display = area.DisplayLine();
      if (area.Whole().find(prompt) != std::string_view::npos) {
        if (s.full_display && options.show_matched_line) ShowLine(s, display);
        if (options.answer_on_match) answer = options.answer_on_match();
        if (options.before_send) options.before_send(answer);
        SendAnswer(s, answer);
        if (options.after_send) options.after_send(answer);
        return answer;
      }
      if (s.full_display) ShowLine(s, display);
    }
    if (options.yields) {
      s.ui.Yield();
    } else {
      s.ui.CheckUnload();
    }
    // ESC ends a yielding step, but nobody may be at the keyboard: silence ends every step.
    if (s.clock.Monotonic() - last_arrival >= kSilenceLimit) {
      EndDeadCall(s, "NO RESPONSE FROM DUATS", SilenceNote(waiting));
    }
    CheckCallLimit(s);
  }
}

bool OpenCall(Session& s, DialogueKind kind) {
  s.ui.ShowWindow();
  if (s.config.telephone_number.empty()) {
    NoteOnStderr(s, "NMB.CNF has no telephone number (item 8); nothing was dialled");
    return false;
  }
  SetUpPort(s);
  s.call_deadline = s.clock.Monotonic() + s.call_limit;
  PrepareTerminal(s);
  ShowDialling(s, kind);
  DialAndConnect(s);
  AwaitGoAhead(s);
  LogOn(s, kind);
  return true;
}

std::string PortSetUpErrorMessage(const SessionConfig& c, int result) {
  return "NMB-COMM Error # " + SignedText(result) + "\r" + "PORT = " + c.port_text + "\r" +
         "BAUD = " + c.speed_text + "\r" +
         "ADDR = " + std::string(PortBaseAddressText(c.port_number)) + "\r" +
         "IRQ  = " + std::to_string(c.irq) + "\r" + "PACE = " + std::to_string(c.pace_ticks) + "\r";
}

std::string PaceSecondsText(int wait_ticks) { return std::to_string(wait_ticks / 18); }

int ToneFlag(const std::string& dial_method) { return dial_method == "PULSE" ? 0 : 1; }

}  // namespace nimbath
