// The simulator's event loop: the pty, the modem and service behind it, the client's comings
// and goings, and the two ways of running (a command, or a link for manual use).
//
// One thread; every wait is a poll() with the modem's next deadline. While no client holds the
// slave open the loop sleeps 10 ms at a time and looks again, which avoids the POLLHUP busy
// loop. Signals reach the loop through a self-pipe.
#ifndef NIMBATH_SIM_RUNNER_H_
#define NIMBATH_SIM_RUNNER_H_

#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/transcript.h"

namespace nimbath::sim {

namespace live {
class LiveSource;
}

inline constexpr int kViolationStatus = 90;   // the client's answers failed a check
inline constexpr int kSimFailureStatus = 91;  // the simulator itself could not run

// Runs argv with NIMBATH_COM1..NIMBATH_COM4 naming the pty slave until it exits. Returns its
// exit status (128 + signal when killed), or kViolationStatus after printing the failed checks
// to stderr. Throws std::runtime_error when the pty or the process cannot be made. With live,
// the service's reports come from it (see Service).
int RunCommand(const Scenario& scenario, Transcript* transcript,
               const std::vector<std::string>& argv, live::LiveSource* live = nullptr);

// Serves the pty behind the new symlink link until SIGINT or SIGTERM, then removes the link.
// Refuses a link path that already exists, except a stale link: a symbolic link to a pty device
// that is gone (left by a duatsim killed with SIGKILL), which is replaced. Returns 0, or
// kViolationStatus as above.
int ServeLink(const Scenario& scenario, Transcript* transcript, const std::string& link,
              live::LiveSource* live = nullptr);

}  // namespace nimbath::sim

#endif  // NIMBATH_SIM_RUNNER_H_
