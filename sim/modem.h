// The simulated Hayes modem between the client (the pty slave) and the service.
//
// Command state: a line that holds "AT" or "at" and ends with CR is a command line; the
// commands after the prefix run in turn (E Q V H Z O D X L M I, &C &D &F &K &W, Sn=v, Sn?) and
// one result code follows, verbose "\r\nOK\r\n" (V1) or numeric "0\r" (V0), none with Q1. An
// unknown command gives ERROR. ATZ restores the settings AT&W stored (the factory's until then),
// AT&F the factory's. Echo (E1) applies in the command states only. Dialling takes the
// scenario's delay plus the pause of each ",", then gives the scenario's outcome; CONNECT puts
// the modem on line and starts the service. On line, the client's bytes go to the service,
// except that "+++" framed by the guard time gives OK and the online command state (ATO goes
// back, ATH hangs up); the service's output reaches the client at the line speed. The client
// closing the device stands for DTR dropped: the modem hangs up and returns to command state.
// The scenario's faults make it mute, deaf to all but the escape, stuck on line, or lose an echo.
// It keeps what it saw (command lines, the dial, escapes, hang-ups) for tests to read.
// The modem never reads the clock: every call gets "now", and NextWakeup says when Tick is due.
#ifndef NIMBATH_SIM_MODEM_H_
#define NIMBATH_SIM_MODEM_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario.h"
#include "sim/service.h"
#include "sim/transcript.h"

namespace nimbath::sim {

class Modem {
 public:
  Modem(const Scenario& scenario, Service* service, Transcript* transcript, Millis now);

  // Bytes the client wrote to the device.
  void OnClientBytes(std::string_view bytes, Millis now);
  // The client opened the device (DTR up) or closed its last handle (DTR down).
  void OnClientOpened(Millis now);
  void OnClientClosed(Millis now);
  // Runs what is due at now: a dial result, the end of a guard time, the service's output.
  void Tick(Millis now);
  // When Tick has work next; kNever when it waits for the client only.
  Millis NextWakeup(Millis now) const;
  // Takes the bytes for the client produced so far.
  std::string TakeOutput();

  // What happened, for tests that play the far end with this modem.
  enum class State { kCommand, kDialing, kOnline, kOnlineCommand };
  State state() const { return state_; }
  // A call is up: on line or in the online command state.
  bool on_line() const { return state_ == State::kOnline || state_ == State::kOnlineCommand; }
  // Every command line heard (the first 1000), from its "AT" on, without the CR.
  const std::vector<std::string>& commands() const { return commands_; }
  // The lines the client sent on line (to the service; the first 1000), without the CR.
  const std::vector<std::string>& online_lines() const { return online_lines_; }
  // The last dial string without T, P and blanks, and its method: 'T', 'P' or 0 (none named).
  const std::string& dialed() const { return dialed_; }
  char dial_method() const { return dial_method_; }
  // Escapes ("+++" with its guard times) recognised, deaf ones included.
  int escapes() const { return escapes_; }
  // Hang-ups the client asked for: each ATH, and DTR dropped during a call.
  int hangups() const { return hangups_; }

 private:
  enum class Result { kOk, kConnect, kNoCarrier, kError, kNoDialtone, kBusy, kNoAnswer };
  // The settings that ATZ restores from what AT&W stored and AT&F from the factory's.
  struct Profile {
    bool echo = true, verbose = true, quiet = false;
    // The results a dial gives (ATX): 0 the basic codes only, CONNECT without the rate and NO
    // CARRIER for busy, no dial tone and no answer; 1 adds the rate and NO ANSWER; 2 NO
    // DIALTONE; 3 BUSY but dials blind (no NO DIALTONE); 4 all.
    int x_level = 4;
    int s_registers[40] = {};
  };

  // Deaf until the client's Nth escape (a fault): only "+++" is heard.
  bool Deaf() const;
  void CommandByte(char c, Millis now);
  // Counts the "+++" of an escape and its leading guard time; Tick sees the trailing one.
  void WatchEscape(char c, Millis now);
  void OnlineByte(char c, Millis now);
  void Escape(Millis now);
  void Execute(const std::string& line, Millis now);

  // A command line being run: its text, the next character, the time, and whether a command
  // gave the line's result code itself (which ends the line).
  struct Cursor {
    const std::string& line;
    std::size_t i;
    Millis now;
    bool answered;
  };
  // One row of a command table: the letter, the highest value it takes, and its handler. The
  // value (none: 0) is read and checked before the handler runs, so an ERROR leaves things as
  // they were; kOwnArguments: the handler reads the line itself. A handler returns false for
  // ERROR.
  static constexpr int kOwnArguments = -1;
  struct CommandRow {
    char letter;
    int max_value;
    bool (Modem::*run)(Cursor* at, int value);
  };
  // The commands after "AT", and those after "&".
  static std::span<const CommandRow> Commands();
  static std::span<const CommandRow> AmpersandCommands();
  // Runs the command of rows at the cursor; false on an unknown command or a bad value.
  bool Command(std::span<const CommandRow> rows, Cursor* at);
  // The handlers of the command tables.
  bool Accept(Cursor* at, int value);
  bool DialCommand(Cursor* at, int value);
  bool Ampersand(Cursor* at, int value);
  bool Register(Cursor* at, int value);
  bool SetEcho(Cursor* at, int value);
  bool SetQuiet(Cursor* at, int value);
  bool SetVerbose(Cursor* at, int value);
  bool SetResults(Cursor* at, int value);
  bool Identify(Cursor* at, int value);
  bool Reset(Cursor* at, int value);
  bool HangUpCommand(Cursor* at, int value);
  bool ReturnOnline(Cursor* at, int value);
  bool FactoryReset(Cursor* at, int value);
  bool Store(Cursor* at, int value);

  bool Dial(const std::string& number, Millis now);
  void RecordDial(const std::string& number);
  void FinishDial(Millis now);
  // A dial to a far end that answers: CONNECT and the service starts, once the service is ready.
  void Answer(Millis now);
  void HangUp(const char* why, Millis now);
  void Send(Result result);
  // Information text (ATI, Sn?): CR LF before it in verbose form only, CR LF after it.
  void Info(const std::string& text);
  void PumpService(Millis now);

  const Scenario& scenario_;
  Service* service_;
  Transcript* transcript_;
  std::string out_;
  std::string command_;
  State state_ = State::kCommand;
  Profile factory_;
  Profile stored_;  // what AT&W stored; the factory's until then
  Profile settings_;
  bool muted_ = false;       // a fault: ignores the client entirely
  bool dead_line_ = false;   // on line to a far end that says nothing (stuck-online fault)
  bool dial_stays_ = false;  // ";" in the dial string: back to command state after dialling
  Millis dial_done_at_ = 0;
  Millis last_rx_ = 0;  // time of the client's last byte
  Millis last_plus_ = 0;
  int plus_count_ = 0;
  double tokens_ = 0;  // bytes the line may carry now
  Millis tokens_at_ = 0;
  int command_bytes_ = 0;  // bytes heard in the command states, for the lost-echo fault
  std::string online_line_;
  std::vector<std::string> commands_;
  std::vector<std::string> online_lines_;
  std::string dialed_;
  char dial_method_ = 0;
  int escapes_ = 0;
  int hangups_ = 0;
};

}  // namespace nimbath::sim

#endif  // NIMBATH_SIM_MODEM_H_
