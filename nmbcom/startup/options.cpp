#include "nmbcom/startup/options.h"

#include <getopt.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/report_types.h"

namespace nimbath {

namespace {

// A whole number from 1 to max, or nullopt.
std::optional<int> WholeNumber(std::string_view text, int max) {
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
    if (value > max) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return static_cast<int>(value);
}

constexpr int kMaxCallLimitMinutes = 24 * 60;

// The ways the rows of kOptionRows apply a value: each takes the settings, the value ("" for an
// option without an argument) and the name of where it came from ("--flow", "NIMBATH_FLOW"),
// which begins its error; it returns "" or the error.
using ApplyValue = std::string (*)(Options& o, const std::string& value, std::string_view source);

std::string SetHelp(Options& o, const std::string&, std::string_view) {
  o.info = Options::Info::kHelp;
  return "";
}

std::string SetVersion(Options& o, const std::string&, std::string_view) {
  if (o.info == Options::Info::kNone) o.info = Options::Info::kVersion;  // --help wins
  return "";
}

std::string SetDirectory(Options& o, const std::string& value, std::string_view source) {
  if (value.empty()) return std::string(source) + ": an empty directory name";
  o.directory = value;
  return "";
}

std::string SetDevice(Options& o, const std::string& value, std::string_view source) {
  if (value.empty()) return std::string(source) + ": an empty device name";
  o.serial.devices.fill(value);  // the device of whichever port NMB.CNF names
  return "";
}

std::string AddInit(Options& o, const std::string& value, std::string_view source) {
  const std::string problem = InitCommandProblem(value);
  if (!problem.empty()) return std::string(source) + ": " + problem;
  o.serial.set_up_commands.push_back(value);
  return "";
}

void ClearInit(Options& o) { o.serial.set_up_commands.clear(); }

std::string SetFlow(Options& o, const std::string& value, std::string_view source) {
  if (value == "rtscts") {
    o.serial.hardware_flow = true;
  } else if (value == "none") {
    o.serial.hardware_flow = false;
  } else {
    return std::string(source) + ": '" + value + "' is neither rtscts nor none";
  }
  return "";
}

std::string SetTrace(Options& o, const std::string& value, std::string_view) {
  o.trace = value;
  return "";
}

std::string SetPlain(Options& o, const std::string&, std::string_view) {
  o.plain = true;
  return "";
}

std::string SetCheck(Options& o, const std::string&, std::string_view) {
  o.check = true;
  return "";
}

std::string SetCallLimit(Options& o, const std::string& value, std::string_view source) {
  const auto minutes = WholeNumber(value, kMaxCallLimitMinutes);
  if (!minutes) {
    return std::string(source) + ": '" + value + "' is not a number of minutes from 1 to " +
           std::to_string(kMaxCallLimitMinutes);
  }
  o.call_limit_minutes = *minutes;
  return "";
}

// One option. getopt_long's table, the short options, the environment pass, the dispatch and the
// help's option lines are all made from these rows, so an option is added by adding its row.
struct OptionRow {
  const char* name;                     // the long name, without "--"
  char letter = 0;                      // the short option, or 0 for none
  bool info = false;                    // prints a text instead of a run: last in the help
  const char* argument = nullptr;       // the help's name for its argument; null: it takes none
  const char* variable = nullptr;       // the environment variable that stands for it, or null
  ApplyValue apply = nullptr;           // how its value is applied, from either source
  void (*replace)(Options&) = nullptr;  // for one whose values add up (--init): clears what
                                        // its variable gave, before its first on the command line
  std::string_view help;                // the help's description; each "\n" starts a further line
};

// In this order, which getopt_long's errors follow (the possibilities of an abbreviation) and
// the environment pass (its first error wins). The help lists the info rows last.
constexpr OptionRow kOptionRows[] = {
    {.name = "help", .letter = 'h', .info = true, .apply = SetHelp, .help = "this text"},
    {.name = "version", .info = true, .apply = SetVersion, .help = "the version"},
    {.name = "directory",
     .letter = 'C',
     .argument = "DIR",
     .apply = SetDirectory,
     .help = "work in DIR: NMB.CNF, NMB.LST and every file written"},
    {.name = "device",
     .letter = 'd',
     .argument = "DEV",
     .apply = SetDevice,
     .help = "the device of the port NMB.CNF names (instead of NIMBATH_COMn)"},
    {.name = "init",
     .argument = "STRING",
     .variable = "NIMBATH_INIT",
     .apply = AddInit,
     .replace = ClearInit,
     .help = "a modem set-up command sent after the attention, e.g. AT&F&C1&D2;\n"
             "each must be answered OK and holds at most 60 characters\n"
             "(may be given more than once)"},
    {.name = "flow",
     .argument = "rtscts|none",
     .variable = "NIMBATH_FLOW",
     .apply = SetFlow,
     .help = "hardware flow control (default none)"},
    {.name = "trace",
     .argument = "FILE",
     .variable = "NIMBATH_TRACE",
     .apply = SetTrace,
     .help = "append a trace of every byte on the line to FILE"},
    {.name = "plain",
     .apply = SetPlain,
     .help = "status lines on stdout instead of the full-screen window"},
    {.name = "check",
     .apply = SetCheck,
     .help = "read NMB.CNF and NMB.LST, show what a call would use; never\n"
             "opens the device"},
    {.name = "call-limit",
     .argument = "MIN",
     .variable = "NIMBATH_CALL_LIMIT",
     .apply = SetCallLimit,
     .help = "close the call after MIN minutes (default 30)"},
};
constexpr std::size_t kRowCount = std::size(kOptionRows);

// Each row applies its option and describes it, and no two share a name or a letter (getopt_long
// would never reach the second).
constexpr bool RowsAreComplete() {
  for (std::size_t i = 0; i < kRowCount; ++i) {
    const OptionRow& row = kOptionRows[i];
    if (row.apply == nullptr || row.help.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(row.name) == kOptionRows[j].name) return false;
      if (row.letter != 0 && row.letter == kOptionRows[j].letter) return false;
    }
  }
  return true;
}
static_assert(RowsAreComplete(), "an option row lacks its apply or help, or repeats a name");

// What getopt_long returns for row i: its letter, or a number past every character.
constexpr int OptionValue(std::size_t i) {
  constexpr int kFirstLongOnly = 256;
  return kOptionRows[i].letter != 0 ? kOptionRows[i].letter : kFirstLongOnly + static_cast<int>(i);
}

// getopt_long's table of the rows, ended by the all-zero entry it stops at.
constexpr std::array<option, kRowCount + 1> LongOptions() {
  std::array<option, kRowCount + 1> table{};
  for (std::size_t i = 0; i < kRowCount; ++i) {
    const OptionRow& row = kOptionRows[i];
    const int has_arg = row.argument != nullptr ? required_argument : no_argument;
    table[i] = option{row.name, has_arg, nullptr, OptionValue(i)};
  }
  return table;
}
constexpr std::array<option, kRowCount + 1> kLongOptions = LongOptions();

// getopt_long's short options: "+" stops at the first argument that is not an option, ":"
// tells a missing argument from an unknown option; then each letter, ":" after one that takes
// an argument.
std::string ShortOptions() {
  std::string text = "+:";
  for (const OptionRow& row : kOptionRows) {
    if (row.letter == 0) continue;
    text += row.letter;
    if (row.argument != nullptr) text += ':';
  }
  return text;
}

// The index of the row getopt_long names by value (a result, or optopt); kRowCount for none.
std::size_t RowWithValue(int value) {
  std::size_t i = 0;
  while (i < kRowCount && OptionValue(i) != value) ++i;
  return i;
}

// Keeps the first error: error takes next only while it is empty.
void KeepFirst(std::string& error, std::string next) {
  if (error.empty()) error = std::move(next);
}

// A variable as set, empty or not; nullopt when it is unset.
std::optional<std::string> AsSet(const EnvironmentLookup& env, const char* name) {
  const char* v = env(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A variable that is set and not empty; an empty one counts as unset.
std::optional<std::string> NonEmpty(const EnvironmentLookup& env, const char* name) {
  std::optional<std::string> v = AsSet(env, name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// The variables that no option stands for and that cannot be wrong.
void ReadEnvironment(Options& o, const EnvironmentLookup& env) {
  for (int port = 1; port <= 4; ++port) {
    const std::string name = "NIMBATH_COM" + std::to_string(port);
    if (auto v = NonEmpty(env, name.c_str())) o.serial.devices[port - 1] = std::move(*v);
  }
  if (auto v = NonEmpty(env, "NIMBATH_LOCK_DIR")) o.serial.lock_directory = std::move(*v);
  if (auto v = NonEmpty(env, "NIMBATH_CONSOLE_LIST")) o.serial.console_list = std::move(*v);
  o.window.ui = AsSet(env, "NIMBATH_UI");
  o.window.term = AsSet(env, "TERM");
  o.delay_unit_ms = DelayUnitMs(env("NIMBATH_DELAY_UNIT_MS"));
}

// The environment first; the options then replace what they name. Every variable that a row
// names is applied, in the rows' order; the first error is kept.
std::string ApplyEnvironment(Options& o, const EnvironmentLookup& env) {
  ReadEnvironment(o, env);
  std::string error;
  for (const OptionRow& row : kOptionRows) {
    if (row.variable == nullptr) continue;
    if (const auto v = NonEmpty(env, row.variable))
      KeepFirst(error, row.apply(o, *v, row.variable));
  }
  return error;
}

// The long options that the name after "--" (up to any "=") abbreviates, in the rows' order;
// none when it is one of them in full.
std::vector<const OptionRow*> Abbreviated(std::string_view arg) {
  std::string_view name = arg.substr(2);
  name = name.substr(0, name.find('='));
  std::vector<const OptionRow*> found;
  for (const OptionRow& row : kOptionRows) {
    if (name == row.name) return {};
    if (std::string_view(row.name).starts_with(name)) found.push_back(&row);
  }
  return found;
}

// What getopt_long did not accept, in the words it would print itself (glibc). With opterr 0
// it says nothing, and its optopt holds an option's value, not a character, for a long one.
std::string OptionError(int result, const char* argument) {
  const std::string arg = argument != nullptr ? argument : "";
  if (arg.size() > 2 && arg.starts_with("--")) {
    if (const std::size_t i = RowWithValue(optopt); i < kRowCount) {
      return "option '--" + std::string(kOptionRows[i].name) +
             (result == ':' ? "' requires an argument" : "' doesn't allow an argument");
    }
    const std::vector<const OptionRow*> candidates = Abbreviated(arg);
    if (candidates.size() > 1) {
      std::string text = "option '" + arg + "' is ambiguous; possibilities:";
      for (const OptionRow* row : candidates) text += " '--" + std::string(row->name) + "'";
      return text;
    }
    return "unrecognized option '" + arg + "'";
  }
  const std::string letter(1, static_cast<char>(optopt));
  if (result == ':') return "option requires an argument -- '" + letter + "'";
  return "invalid option -- '" + letter + "'";
}

// Applies the option that getopt_long gave as result; "" or an error. given marks the rows the
// command line has used, so that the first --init replaces what NIMBATH_INIT gave.
std::string ApplyOption(Options& o, int result, std::bitset<kRowCount>& given) {
  const std::size_t i = RowWithValue(result);
  if (i == kRowCount) return "";
  const OptionRow& row = kOptionRows[i];
  if (row.replace != nullptr && !given[i]) row.replace(o);
  given[i] = true;
  const std::string value = optarg != nullptr ? optarg : "";
  return row.apply(o, value, "--" + std::string(row.name));
}

// The argv that getopt_long reads, ended by a null; it points into storage.
std::vector<char*> Argv(std::vector<std::string>& storage) {
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// Applies the options at the front of argv to o, keeping the first error in error, and gives
// the index of the command line after them; nullopt when getopt_long refused an argument, whose
// error then replaces any other.
std::optional<int> ReadOptions(Options& o, std::vector<char*>& argv, std::string& error) {
  const int argc = static_cast<int>(argv.size()) - 1;
  const std::string short_options = ShortOptions();
  std::bitset<kRowCount> given;
  opterr = 0;
  optind = 0;  // 0, not 1: glibc then starts afresh, also after an earlier parse
  for (;;) {
    const int result =
        getopt_long(argc, argv.data(), short_options.c_str(), kLongOptions.data(), nullptr);
    if (result == -1) return optind;
    if (result == '?' || result == ':') {
      error = OptionError(result, argv[static_cast<std::size_t>(optind - 1)]);
      return std::nullopt;
    }
    KeepFirst(error, ApplyOption(o, result, given));
  }
}

}  // namespace

OptionsResult ParseOptions(const std::vector<std::string>& args, const EnvironmentLookup& env) {
  OptionsResult r;
  r.error = ApplyEnvironment(r.options, env);
  std::vector<std::string> storage = {"nimbath"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(storage);
  const std::optional<int> command_line = ReadOptions(r.options, argv, r.error);
  if (!command_line) return r;  // getopt_long's own error, which not even --help clears
  r.options.command_args.assign(storage.begin() + *command_line, storage.end());
  if (r.options.info != Options::Info::kNone) r.error.clear();  // --help works with any settings
  return r;
}

std::string InitCommandProblem(const std::string& command) {
  if (command.empty()) return "an empty modem command";
  for (char ch : command) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 || b >= 127) return "the modem command holds a control or non-ASCII character";
  }
  if (command.size() > kMaxInitCommandLength) {
    // Its start is enough to tell which command it is.
    constexpr std::size_t kQuoted = 20;
    return "'" + command.substr(0, kQuoted) + "...' is longer than " +
           std::to_string(kMaxInitCommandLength) + " characters (the modem's command line)";
  }
  return "";
}

std::string VersionText() { return std::string("nimbath ") + NIMBATH_VERSION + "\n"; }

// The usage text around its two lines of selectors, which come from the report-type table.
constexpr std::string_view kOtherUsageLines =
    "       nimbath [OPTIONS] MULTI[*]           reports for the airports in NMB.LST\n"
    "       nimbath [OPTIONS] RADAR[*]           the current radar image packet\n"
    "       nimbath [OPTIONS] PARSE              read NMB.CNF and end\n"
    "       nimbath [OPTIONS] --check            show what a call would use, and check it\n";
constexpr std::string_view kHelpBeforeOptions =
    "A final * shows everything the service sends. Quote the command line:\n"
    "  nimbath 'ABC  \\1\\2*'    or    nimbath ABC '\\1' '\\2'\n"
    "\n"
    "Options (they end at the first argument that is not one, or at --):\n";
constexpr std::string_view kHelpAfterOptions =
    "\n"
    "Environment: NIMBATH_COM1..4 the port devices (default /dev/ttyS0..3);\n"
    "NIMBATH_UI curses|plain; NIMBATH_TRACE, NIMBATH_INIT, NIMBATH_FLOW, NIMBATH_CALL_LIMIT\n"
    "as the options; NIMBATH_LOCK_DIR the lock-file directory (default /run/lock);\n"
    "NIMBATH_DELAY_UNIT_MS the unit of the fixed pauses (default 20); for tests,\n"
    "NIMBATH_CONSOLE_LIST a file of console names instead of the kernel's list.\n"
    "Settings come from NMB.CNF in the working directory; files are written there.\n"
    "Exit status: 0 done, 1 failed, 2 bad command line, option or no NMB.LST, 3 aborted,\n"
    "4 the service did not know an airport. Every ending but 0 says why on stderr.\n"
    "See nimbath(1).\n";

namespace {

// The column where the options' descriptions start in the help.
constexpr std::size_t kHelpColumn = 24;

// The row as the help names it: "  -C, --directory DIR", "      --plain".
std::string HelpName(const OptionRow& row) {
  std::string text = row.letter != 0 ? std::string("  -") + row.letter + ", --" : "      --";
  text += row.name;
  if (row.argument != nullptr) text += std::string(" ") + row.argument;
  return text;
}

// The row's lines of the help: its name, then its description from kHelpColumn (or two spaces
// after a longer name), each further line of the description indented to that column.
std::string HelpLines(const OptionRow& row) {
  std::string text = HelpName(row);
  text.append(text.size() + 2 > kHelpColumn ? 2 : kHelpColumn - text.size(), ' ');
  for (char ch : row.help) {
    text += ch;
    if (ch == '\n') text.append(kHelpColumn, ' ');
  }
  return text + "\n";
}

// The help's option lines: the rows in their order, those that only print a text last.
std::string OptionHelp() {
  std::string text;
  for (const bool info : {false, true}) {
    for (const OptionRow& row : kOptionRows) {
      if (row.info == info) text += HelpLines(row);
    }
  }
  return text;
}

}  // namespace

std::string HelpText() {
  return "usage: nimbath [OPTIONS] ID [" + SelectorRange("..") +
         " selectors][*]   weather reports for one airport\n" + std::string(kOtherUsageLines) +
         "\nSelectors: " + SelectorList() + ".\n" + std::string(kHelpBeforeOptions) + OptionHelp() +
         std::string(kHelpAfterOptions);
}

int DelayUnitMs(const char* env_value) {
  constexpr int kDefault = 20;
  if (env_value == nullptr || *env_value == '\0') return kDefault;
  long value = 0;
  for (const char* p = env_value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kDefault;
    value = value * 10 + (*p - '0');
    if (value > 60000) return kDefault;
  }
  return static_cast<int>(value);
}

}  // namespace nimbath
