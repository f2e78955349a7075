#include "nmbcom/startup/options.h"

#include <getopt.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/report_types.h"

namespace nimbath {

namespace {

enum LongOnly : int {
  kVersion = 256,
  kInit,
  kFlow,
  kTrace,
  kPlain,
  kCheck,
  kCallLimit,
};

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"directory", required_argument, nullptr, 'C'},
    {"device", required_argument, nullptr, 'd'},
    {"init", required_argument, nullptr, kInit},
    {"flow", required_argument, nullptr, kFlow},
    {"trace", required_argument, nullptr, kTrace},
    {"plain", no_argument, nullptr, kPlain},
    {"check", no_argument, nullptr, kCheck},
    {"call-limit", required_argument, nullptr, kCallLimit},
    {nullptr, 0, nullptr, 0},
};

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

std::string SetFlow(Options& o, std::string_view value, std::string_view source) {
  if (value == "rtscts") {
    o.serial.hardware_flow = true;
  } else if (value == "none") {
    o.serial.hardware_flow = false;
  } else {
    return std::string(source) + ": '" + std::string(value) + "' is neither rtscts nor none";
  }
  return "";
}

std::string SetCallLimit(Options& o, std::string_view value, std::string_view source) {
  const auto minutes = WholeNumber(value, kMaxCallLimitMinutes);
  if (!minutes) {
    return std::string(source) + ": '" + std::string(value) +
           "' is not a number of minutes from 1 to " + std::to_string(kMaxCallLimitMinutes);
  }
  o.call_limit_minutes = *minutes;
  return "";
}

std::string AddInit(Options& o, const std::string& value, std::string_view source) {
  const std::string problem = InitCommandProblem(value);
  if (!problem.empty()) return std::string(source) + ": " + problem;
  o.serial.set_up_commands.push_back(value);
  return "";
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

// The environment first; the options then replace what they name.
std::string ApplyEnvironment(Options& o, const EnvironmentLookup& env) {
  ReadEnvironment(o, env);
  const auto value = [&env](const char* name) { return NonEmpty(env, name); };
  std::string error;
  if (const auto v = value("NIMBATH_TRACE")) o.trace = *v;
  if (const auto v = value("NIMBATH_INIT")) error = AddInit(o, *v, "NIMBATH_INIT");
  if (const auto v = value("NIMBATH_FLOW"); v && error.empty())
    error = SetFlow(o, *v, "NIMBATH_FLOW");
  if (const auto v = value("NIMBATH_CALL_LIMIT"); v && error.empty()) {
    error = SetCallLimit(o, *v, "NIMBATH_CALL_LIMIT");
  }
  return error;
}

// The long option that getopt_long names by its value (optopt), or null (optopt 0).
const option* LongOptionWithValue(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == value) return o;
  }
  return nullptr;
}

// The long options that the name after "--" (up to any "=") abbreviates, in table order; none
// when it is one of them in full.
std::vector<const option*> Abbreviated(std::string_view arg) {
  std::string_view name = arg.substr(2);
  name = name.substr(0, name.find('='));
  std::vector<const option*> found;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (name == o->name) return {};
    if (std::string_view(o->name).starts_with(name)) found.push_back(o);
  }
  return found;
}

// What getopt_long did not accept, in the words it would print itself (glibc). With opterr 0
// it says nothing, and its optopt holds an option's value, not a character, for a long one.
std::string OptionError(int result, const char* argument) {
  const std::string arg = argument != nullptr ? argument : "";
  if (arg.size() > 2 && arg.starts_with("--")) {
    if (const option* o = LongOptionWithValue(optopt)) {
      return "option '--" + std::string(o->name) +
             (result == ':' ? "' requires an argument" : "' doesn't allow an argument");
    }
    const std::vector<const option*> candidates = Abbreviated(arg);
    if (candidates.size() > 1) {
      std::string text = "option '" + arg + "' is ambiguous; possibilities:";
      for (const option* o : candidates) text += " '--" + std::string(o->name) + "'";
      return text;
    }
    return "unrecognized option '" + arg + "'";
  }
  const std::string letter(1, static_cast<char>(optopt));
  if (result == ':') return "option requires an argument -- '" + letter + "'";
  return "invalid option -- '" + letter + "'";
}

// Applies one option that getopt_long gave; "" or an error.
std::string ApplyOption(Options& o, int result, bool& init_from_options) {
  const std::string value = optarg != nullptr ? optarg : "";
  switch (result) {
    case 'h':
      o.info = Options::Info::kHelp;
      return "";
    case kVersion:
      if (o.info == Options::Info::kNone) o.info = Options::Info::kVersion;
      return "";
    case 'C':
      if (value.empty()) return "--directory: an empty directory name";
      o.directory = value;
      return "";
    case 'd':
      if (value.empty()) return "--device: an empty device name";
      o.serial.devices.fill(value);  // the device of whichever port NMB.CNF names
      return "";
    case kInit:
      if (!init_from_options) o.serial.set_up_commands.clear();  // --init replaces NIMBATH_INIT
      init_from_options = true;
      return AddInit(o, value, "--init");
    case kFlow:
      return SetFlow(o, value, "--flow");
    case kTrace:
      o.trace = value;
      return "";
    case kPlain:
      o.plain = true;
      return "";
    case kCheck:
      o.check = true;
      return "";
    case kCallLimit:
      return SetCallLimit(o, value, "--call-limit");
    default:
      return "";
  }
}

}  // namespace

OptionsResult ParseOptions(const std::vector<std::string>& args, const EnvironmentLookup& env) {
  OptionsResult r;
  r.error = ApplyEnvironment(r.options, env);
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.emplace_back("nimbath");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  opterr = 0;
  optind = 0;  // 0, not 1: glibc then starts afresh, also after an earlier parse
  bool init_from_options = false;
  for (;;) {
    const int result = getopt_long(argc, argv.data(), "+:hC:d:", kLongOptions, nullptr);
    if (result == -1) break;
    if (result == '?' || result == ':') {
      r.error = OptionError(result, argv[static_cast<std::size_t>(optind - 1)]);
      return r;
    }
    std::string error = ApplyOption(r.options, result, init_from_options);
    if (!error.empty() && r.error.empty()) r.error = std::move(error);
  }
  for (int i = optind; i < argc; ++i)
    r.options.command_args.push_back(storage[static_cast<std::size_t>(i)]);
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
constexpr std::string_view kHelpAfterSelectors =
    "A final * shows everything the service sends. Quote the command line:\n"
    "  nimbath 'ABC  \\1\\2*'    or    nimbath ABC '\\1' '\\2'\n"
    "\n"
    "Options (they end at the first argument that is not one, or at --):\n"
    "  -C, --directory DIR   work in DIR: NMB.CNF, NMB.LST and every file written\n"
    "  -d, --device DEV      the device of the port NMB.CNF names (instead of NIMBATH_COMn)\n"
    "      --init STRING     a modem set-up command sent after the attention, e.g. AT&F&C1&D2;\n"
    "                        each must be answered OK and holds at most 60 characters\n"
    "                        (may be given more than once)\n"
    "      --flow rtscts|none  hardware flow control (default none)\n"
    "      --trace FILE      append a trace of every byte on the line to FILE\n"
    "      --plain           status lines on stdout instead of the full-screen window\n"
    "      --check           read NMB.CNF and NMB.LST, show what a call would use; never\n"
    "                        opens the device\n"
    "      --call-limit MIN  close the call after MIN minutes (default 30)\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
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

std::string HelpText() {
  return "usage: nimbath [OPTIONS] ID [" + SelectorRange("..") +
         " selectors][*]   weather reports for one airport\n" + std::string(kOtherUsageLines) +
         "\nSelectors: " + SelectorList() + ".\n" + std::string(kHelpAfterSelectors);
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
