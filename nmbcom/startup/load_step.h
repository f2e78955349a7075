// The whole run above the dialogues: the load step of MainForm and the fatal-error handler.
//
// RunProgram reads the command line saved in the settings, fills the airport and report-type
// tables (reading NMB.LST in the multiple-airport mode), sets the caption, reads NMB.CNF and
// runs exactly one dialogue, to which the settings are then read-only. Every way out comes back
// here as an exit status:
//   0 done, 1 failed, 2 bad command line or missing NMB.LST, 3 aborted, 4 unknown airport.
#ifndef NIMBATH_NMBCOM_STARTUP_LOAD_STEP_H_
#define NIMBATH_NMBCOM_STARTUP_LOAD_STEP_H_

#include "nmbcom/records/session.h"
#include "nmbcom/terminal/handles.h"
#include "nmbcom/terminal/notes.h"

namespace nimbath {

// Runs the program for settings.command_line and returns the exit status. Never throws.
int RunProgram(RunSettings& settings, Handles& io, Notes& notes);

// The load step itself: throws ProgramEnd, ui::Unloaded or a fatal error; returns the status
// when the run ends by falling off its end.
int LoadStep(RunSettings& settings, Handles& io, Notes& notes);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_LOAD_STEP_H_
