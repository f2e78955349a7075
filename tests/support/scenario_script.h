// Scripted far ends built in memory, and what a test reads back from duatsim's transcript.
//
// ScriptBuilder appends steps to a scenario's script (sim::ScriptStep), so that duatsim's
// service plays them from the connection on in place of its briefing dialogue:
//   ScriptBuilder(scenario).Send("\x05").Expect("").Send("MENU?\r\n").Expect("1");
// Send queues bytes; Expect waits for the program's next line and checks it (without CR);
// ExpectAny waits for any line; Pause, Drop and Stall queue a silence, a dropped line and
// silence for good, each after what was queued before. The transcript readers find the
// service's notes: whether the script was played to its end, and the stray lines (modem
// commands, lines sent while nothing was expected).
#ifndef NIMBATH_TESTS_SUPPORT_SCENARIO_SCRIPT_H_
#define NIMBATH_TESTS_SUPPORT_SCENARIO_SCRIPT_H_

#include <string>
#include <vector>

#include "base/clock.h"
#include "sim/scenario.h"

namespace nimbath::testing {

class ScriptBuilder {
 public:
  explicit ScriptBuilder(sim::Scenario& scenario) : steps_(scenario.script) {}

  ScriptBuilder& Send(std::string bytes);   // bytes go out
  ScriptBuilder& Expect(std::string line);  // the program's next line is line
  ScriptBuilder& ExpectAny();               // the program's next line, unchecked
  ScriptBuilder& Pause(Clock::Duration d);  // silence of d, rounded up to whole milliseconds
  ScriptBuilder& Drop();                    // carrier loss: the modem says NO CARRIER
  ScriptBuilder& Stall();                   // silence for good

 private:
  ScriptBuilder& Add(sim::ScriptStep::Kind kind, std::string text, int ms);
  std::vector<sim::ScriptStep>& steps_;
};

// Whether the transcript notes the script played to its end (every step queued).
bool ScriptFinished(const std::string& transcript);
// The lines the service noted as stray text, in order, as the transcript quotes them
// (escaped; printable ASCII stays as it is).
std::vector<std::string> StrayLines(const std::string& transcript);

}  // namespace nimbath::testing

#endif  // NIMBATH_TESTS_SUPPORT_SCENARIO_SCRIPT_H_
