// The whole run above the dialogues: the load step of MainForm and the fatal-error handler.
//
// RunProgram reads the command line saved in the session, fills the airport and report-type
// tables (reading NMB.LST in the multiple-airport mode), sets the caption, reads NMB.CNF and
// runs exactly one dialogue. Every way out comes back here as an exit status:
//   0 done, 1 failed, 2 bad command line or missing NMB.LST, 3 aborted.
#ifndef NIMBATH_NMBCOM_STARTUP_LOAD_STEP_H_
#define NIMBATH_NMBCOM_STARTUP_LOAD_STEP_H_

#include "nmbcom/startup/session.h"

namespace nimbath {

// Runs the program for session.command_line and returns the exit status. Never throws.
int RunProgram(Session& session);

// The load step itself: throws ProgramEnd, ui::Unloaded or a fatal error; returns the status
// when the run ends by falling off its end.
int LoadStep(Session& session);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_LOAD_STEP_H_
