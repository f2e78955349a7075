/*
 * Turns three signals into flags that the program polls. OnSignal only stores to sig_atomic_t
 * variables; the program's thread later picks them up through CheckSignalUnload, which throws, or
 * TakePendingInterrupt, which hands out one ESC. Seen and pending are separate for SIGINT, so a
 * second one requests the unload whether or not the first was delivered.
 */
#include "ui/signals.h"

#include <signal.h>

#include "ui/window_system.h"

namespace nimbath::ui {
namespace {

// Written by the handlers, read by the program's one thread.
volatile sig_atomic_t g_unload_requested = 0;
volatile sig_atomic_t g_terminal_gone = 0;
volatile sig_atomic_t g_interrupt_seen = 0;
volatile sig_atomic_t g_interrupt_pending = 0;
volatile sig_atomic_t g_unload_signal = 0;  // the first signal that requested the unload

// Touched only by the program's thread.
bool g_unload_thrown = false;
bool g_interrupt_taken = false;  // a SIGINT was delivered as ESC
bool g_installed = false;
struct sigaction g_old_term, g_old_hup, g_old_int;

extern "C" void OnSignal(int signo) {
  if (signo == SIGINT) {
    if (g_interrupt_seen) {
      if (!g_unload_requested) g_unload_signal = signo;
      g_unload_requested = 1;
    } else {
      g_interrupt_seen = 1;
      g_interrupt_pending = 1;
    }
    return;
  }
  if (signo == SIGHUP) g_terminal_gone = 1;
  // Tested before the flag is set, so the name stays that of the first request: SIGTERM followed
  // by SIGHUP still reports SIGTERM.
  if (!g_unload_requested) g_unload_signal = signo;
  g_unload_requested = 1;
}

}  // namespace

void InstallSignalHandlers() {
  // A second installation would save OnSignal itself as the old handler, and the original could
  // not be put back.
  if (g_installed) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked poll() returns EINTR
  sigaction(SIGTERM, &action, &g_old_term);
  sigaction(SIGHUP, &action, &g_old_hup);
  sigaction(SIGINT, &action, &g_old_int);
  g_installed = true;
}

void RestoreSignalHandlers() {
  if (!g_installed) return;
  sigaction(SIGTERM, &g_old_term, nullptr);
  sigaction(SIGHUP, &g_old_hup, nullptr);
  sigaction(SIGINT, &g_old_int, nullptr);
  g_installed = false;
}

bool UnloadRequested() { return g_unload_requested != 0; }
bool TerminalGone() { return g_terminal_gone != 0; }
bool UnloadThrown() { return g_unload_thrown; }

void CheckSignalUnload() {
  if (g_unload_thrown || !g_unload_requested) return;
  // Set before the throw, so that checks made during unload handling return quietly.
  g_unload_thrown = true;
  throw Unloaded{};
}

bool TakePendingInterrupt() {
  if (!g_interrupt_pending) return false;
  g_interrupt_pending = 0;
  g_interrupt_taken = true;
  return true;
}

bool InterruptTaken() { return g_interrupt_taken; }

const char* UnloadSignalName() {
  switch (g_unload_signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "";
  }
}

// Leaves g_installed and the saved actions alone, so installed handlers stay in place.
void ResetSignalState() {
  g_unload_requested = 0;
  g_terminal_gone = 0;
  g_interrupt_seen = 0;
  g_interrupt_pending = 0;
  g_unload_signal = 0;
  g_unload_thrown = false;
  g_interrupt_taken = false;
}

}  // namespace nimbath::ui
