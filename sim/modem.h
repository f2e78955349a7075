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
// The modem never reads the clock: every call gets "now", and NextWakeup says when Tick is due.
#ifndef NIMBATH_SIM_MODEM_H_
#define NIMBATH_SIM_MODEM_H_

#include <string>
#include <string_view>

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

 private:
  enum class State { kCommand, kDialing, kOnline, kOnlineCommand };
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

  void CommandByte(char c, Millis now);
  void OnlineByte(char c, Millis now);
  void Execute(const std::string& line, Millis now);
  // Runs one command at line[*i]; false on an unknown command or a bad value.
  bool Command(const std::string& line, std::size_t* i, Millis now, bool* answered);
  bool Dial(const std::string& number, Millis now);
  void FinishDial(Millis now);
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
};

}  // namespace nimbath::sim

#endif  // NIMBATH_SIM_MODEM_H_
