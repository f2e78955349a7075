// SIGTERM, SIGHUP and SIGINT as window-system events.
//
// The handlers only set flags (async-signal-safe); the program reads them when it next yields,
// shows a box or checks after a wait. They are installed without SA_RESTART, so a signal ends a
// blocked poll() with EINTR and the waiting code gets to its interrupt check at once.
//   SIGTERM, SIGHUP  request the unload; SIGHUP also means the terminal is gone.
//   SIGINT           the first stands for ESC at the next yield; a second one (delivered or
//                    not) requests the unload.
// The unload is thrown (as Unloaded) once: after that the program runs its unload handling,
// which may show a box, and no check throws again.
#ifndef NIMBATH_UI_SIGNALS_H_
#define NIMBATH_UI_SIGNALS_H_

namespace nimbath::ui {

// Installs the three handlers; calling it again changes nothing.
void InstallSignalHandlers();
// Puts back the handlers that were in place before InstallSignalHandlers (tests).
void RestoreSignalHandlers();

// True once SIGTERM, SIGHUP or a second SIGINT arrived.
bool UnloadRequested();
// True once SIGHUP arrived: nothing may be drawn or waited for on the terminal.
bool TerminalGone();
// True when the unload has been thrown (boxes no longer wait for a key).
bool UnloadThrown();

// Throws Unloaded when the unload was requested and has not been thrown yet.
void CheckSignalUnload();
// True, once, when a first SIGINT is waiting to be delivered as ESC.
bool TakePendingInterrupt();
// True once a SIGINT has been taken to stand for ESC.
bool InterruptTaken();
// "SIGTERM", "SIGHUP" or "SIGINT": the signal that requested the unload; "" when none did.
const char* UnloadSignalName();

// Forgets every signal seen and the thrown unload (tests).
void ResetSignalState();

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_SIGNALS_H_
