// A duatsim scenario: how the simulated modem behaves and what the simulated briefing service
// holds and does wrong.
//
// A scenario is a text file of lines "KEY VALUE..."; "#" starts a comment line, blank lines are
// skipped. Settings stand alone ("speed 2400"); an "airport ID" line opens an airport block whose
// report lines follow as "TYPE TEXT" (TYPE one of FT SA FD ZFP CWA SVR UA MAR WA WS); "radar
// TEXT" adds a line of the radar packet; "script STEP" lines make a free-form far end that plays
// in place of the service. Texts may hold \xNN, \t and \\ escapes for bytes that cannot stand
// in the file. sim/README.md lists every key.
#ifndef NIMBATH_SIM_SCENARIO_H_
#define NIMBATH_SIM_SCENARIO_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nimbath::sim {

// What the modem answers to a dial command.
enum class DialOutcome { kConnect, kBusy, kNoDialtone, kNoAnswer, kNoCarrier, kError, kSilent };

// How a faulty modem reacts to commands at first.
enum class ModemFault {
  kNone,
  kMute,         // never answers anything
  kStuckOnline,  // starts on line to a silent far end: only "+++" brings it to command state
  kUntilReopen,  // ignores everything until the client has closed and reopened the device
};

// Something that goes wrong after a given number of report (or radar) lines of the call, or
// before the Nth asking of a prompt.
enum class FaultAction { kPause, kDrop, kStall, kNoise };
struct LineFault {
  bool radar = false;   // counts radar lines instead of report lines
  int after_lines = 0;  // fires after this many lines of the call were queued
  FaultAction action = FaultAction::kPause;
  int amount = 0;      // milliseconds for kPause, bytes for kNoise
  std::string prompt;  // a prompt kind: fires before its after_lines-th asking instead
};

// One step of a scripted far end, which plays its steps in place of the briefing service.
struct ScriptStep {
  enum class Kind {
    kSend,       // text goes out
    kExpect,     // waits for the client's next line (up to CR) and checks it is text
    kExpectAny,  // waits for the client's next line, whatever it holds
    kPause,      // ms of silence
    kDrop,       // the far end drops the line (carrier loss)
    kStall,      // silence for good
  };
  Kind kind = Kind::kSend;
  std::string text;
  int ms = 0;
};

struct Airport {
  std::string id;
  std::string fd_substitute;  // non-empty: this airport does not report FD, this one does
  std::vector<std::pair<std::string, std::string>> lines;  // (report type, text) in file order
  std::map<std::string, int> generated;                    // report type -> extra lines to make
};

struct Scenario {
  // Modem.
  long line_speed = 0;       // bit/s for pacing the service's output; 0 = as fast as possible
  long connect_rate = 2400;  // rate named in CONNECT
  DialOutcome dial = DialOutcome::kConnect;
  int dial_delay_ms = 300;              // from the dial command to its result
  int comma_ms = 2000;                  // pause of each "," in a dial string
  int guard_ms = 1000;                  // silence before and after "+++"
  bool ath_online_no_carrier = true;    // ATH in the online command state answers NO CARRIER
  bool ath_offline_no_carrier = false;  // ATH in command state answers NO CARRIER
  int answer_after_escapes = 0;  // a fault: deaf until the client's Nth "+++" (which gets OK)
  int lose_echo_of_byte = -1;    // a fault: the Nth byte heard in command state (0 first) unechoed
  ModemFault modem_fault = ModemFault::kNone;

  // Service.
  bool enq = true;             // false: never sends ENQ
  int enq_delay_ms = 200;      // silence between CONNECT and ENQ
  int noise_before_enq = 0;    // junk bytes before ENQ
  bool prompt_eol = false;     // prompts end with CR LF (a real service leaves the cursor there)
  int page_lines = 20;         // report lines per page before "R to return:"
  bool logoff_hangup = true;   // after "N" the service drops the line
  bool radar_endless = false;  // the radar packet never ends
  int radar_generated = 0;     // extra radar rows to make
  std::map<std::string, int> prompt_column;  // prompt kind -> 1-based column of its key text
  std::vector<LineFault> faults;
  std::vector<Airport> airports;
  std::vector<std::string> radar_lines;
  std::uint32_t seed = 1;  // for noise and generated lines
  // Non-empty: the far end plays these from the connection on instead of the service's
  // dialogue (the modem settings still hold).
  std::vector<ScriptStep> script;

  const Airport* FindAirport(const std::string& id) const;
};

// Parses scenario text. Throws std::runtime_error("LINE: message") on a bad line.
Scenario ParseScenario(const std::string& text);

// Turns the escapes of a scenario text (\xNN, \t, \\) into bytes. Throws on a bad escape.
std::string Unescape(const std::string& text);

// The prompt kinds that "prompt-column" accepts.
const std::vector<std::string>& PromptKinds();

}  // namespace nimbath::sim

#endif  // NIMBATH_SIM_SCENARIO_H_
