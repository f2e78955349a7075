// The options in front of the command line, and the environment variables that stand for them.
//
// ParseOptions gives the whole run's settings: what the options say, and every variable the
// program reads (the port devices, the lock directory, the window's NIMBATH_UI and TERM, the
// delay unit, the console list for tests), all through the one lookup it is handed. The entry
// passes them to the platform objects it makes; nothing below it reads the environment.
//
// Options are read with getopt_long in its "+" mode: they end at the first argument that is not
// one (or at "--"), so the DOS-style command line after them is never reordered or touched.
// An option given on the command line wins over its environment variable. Errors are texts for a
// "nimbath: TEXT" line and exit status 2; nothing here prints or exits.
//
// Each option is one row of a table in options.cpp: its names, its argument, its variable, how
// its value is applied and its help lines. getopt_long's table, the environment pass, the
// dispatch and the help's option lines are all made from the rows.
#ifndef NIMBATH_NMBCOM_STARTUP_OPTIONS_H_
#define NIMBATH_NMBCOM_STARTUP_OPTIONS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comm/serial_settings.h"
#include "ui/window_system.h"

namespace nimbath {

struct Options {
  enum class Info { kNone, kHelp, kVersion };
  Info info = Info::kNone;
  std::vector<std::string> command_args;  // the arguments after the options
  std::string directory;                  // -C DIR: where NMB.CNF, NMB.LST and the files live
  // The devices (NIMBATH_COM1..4; -d DEV for every port), --flow / NIMBATH_FLOW, the set-up
  // commands (--init / NIMBATH_INIT, sent after the attention), NIMBATH_LOCK_DIR and
  // NIMBATH_CONSOLE_LIST.
  comm::SerialSettings serial;
  ui::BackendEnvironment window;  // NIMBATH_UI and TERM, as set
  std::string trace;              // --trace / NIMBATH_TRACE
  bool plain = false;             // --plain
  bool check = false;             // --check
  int call_limit_minutes = 30;    // --call-limit / NIMBATH_CALL_LIMIT
  int delay_unit_ms = 20;         // NIMBATH_DELAY_UNIT_MS (DelayUnitMs)
};

struct OptionsResult {
  Options options;
  std::string error;  // empty when the options were understood
};

// Reads a variable of the environment; null when it is unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Parses args (argv without the program name) and the environment.
OptionsResult ParseOptions(const std::vector<std::string>& args, const EnvironmentLookup& env);

// The longest modem set-up command: what a modem's command line holds.
inline constexpr std::size_t kMaxInitCommandLength = 60;

// Why a modem set-up command cannot be sent ("" when it can): empty, holding a control
// character, which would end the command line early or inject another one, or longer than
// kMaxInitCommandLength, which the modem would cut or refuse.
std::string InitCommandProblem(const std::string& command);

// The texts of --help and --version.
std::string HelpText();
std::string VersionText();

// BusyDelay's unit in milliseconds from NIMBATH_DELAY_UNIT_MS (a whole number 0 to 60000);
// 20 when it is unset or not such a number.
int DelayUnitMs(const char* env_value);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_OPTIONS_H_
