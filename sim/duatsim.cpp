// duatsim: a Hayes modem with a weather briefing service behind it, on a pseudo-terminal.
//
//   duatsim --scenario FILE [--transcript FILE] -- COMMAND ARGS...
//   duatsim --scenario FILE --link PATH [--transcript FILE]
//
//   duatsim --live [--api URL] [--nws-api URL] [--radar-api URL] [--cache DIR] [--max-age MINUTES]
//           [--timeout SECONDS] ...
//   duatsim --help | --version
//
// In the command mode nothing is written to stdout: that belongs to the command.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/safe_file.h"
#include "sim/live/source.h"
#include "sim/runner.h"
#include "sim/scenario.h"
#include "sim/transcript.h"

namespace {

constexpr int kUsageStatus = 2;
// The call ended well, but some reports could not be had: their lines say UNAVAILABLE.
constexpr int kUnavailableStatus = 5;
// The program gives up on a silent line after 120 s: a fetch must end well before.
constexpr long kMaxTimeoutSeconds = 90;
// A scenario is a small text file; a larger one is a mistake (or /dev/zero), not a scenario.
constexpr off_t kMaxScenarioBytes = off_t{16} * 1024 * 1024;

struct Options {
  bool help = false;
  bool version = false;
  std::string scenario;
  std::string transcript;
  std::string link;
  std::vector<std::string> command;
  bool live = false;
  std::string api = nimbath::sim::live::kDefaultApi;
  std::string nws_api = nimbath::sim::live::kDefaultNwsApi;
  std::string radar_api = nimbath::sim::live::kDefaultRadarApi;
  std::string cache;    // "" = the default directory
  std::string max_age;  // minutes, as given
  std::string timeout;  // seconds, as given
};

const char* const kUsage =
    "usage: duatsim --scenario FILE [--transcript FILE] -- COMMAND ARGS...\n"
    "       duatsim --scenario FILE --link PATH [--transcript FILE]\n"
    "       duatsim --live [LIVE OPTIONS] [--scenario FILE] [--transcript FILE] -- COMMAND "
    "ARGS...\n"
    "       duatsim --live [LIVE OPTIONS] [--scenario FILE] --link PATH [--transcript FILE]\n"
    "       duatsim --help | --version\n";

const char* const kHelp =
    "\n"
    "A Hayes modem with a weather briefing service behind it, on a pseudo-terminal.\n"
    "\n"
    "  --scenario FILE    the modem's and the service's behaviour and data (a regular file)\n"
    "  --transcript FILE  writes every byte that crossed the line, and every check, to FILE\n"
    "  --link PATH        serves the line behind the symbolic link PATH until SIGINT/SIGTERM\n"
    "  -- COMMAND ARGS    runs COMMAND with NIMBATH_COM1..4 naming the line, and ends with it\n"
    "  --live             the reports come from the aviation weather data API at each request\n"
    "  --api URL          the API's base address (default %s)\n"
    "  --nws-api URL      the NWS API's base address, for FD bulletins (default %s)\n"
    "  --radar-api URL    where the national radar mosaic n0q_0.png/.wld/.json is\n"
    "                     (default %s)\n"
    "  --cache DIR        the cache (default $XDG_CACHE_HOME/nimbath/live, ~/.cache/nimbath/live)\n"
    "  --max-age MINUTES  reports younger than this come from the cache (default 10)\n"
    "  --timeout SECONDS  the deadline of the fetches of one report request (default 30)\n"
    "  --help, --version  this text, or the version\n"
    "\n"
    "Status: the command's, 2 for a bad command line or scenario, 5 when the command ended\n"
    "with 0 but some live reports were UNAVAILABLE, 90 after failed checks, 91 when the\n"
    "simulator cannot run. See duatsim(1).\n";

// The options that take a value: the option -> where its value goes.
constexpr std::pair<const char*, std::string Options::*> kValueOptions[] = {
    {"--scenario", &Options::scenario}, {"--transcript", &Options::transcript},
    {"--link", &Options::link},         {"--api", &Options::api},
    {"--nws-api", &Options::nws_api},   {"--radar-api", &Options::radar_api},
    {"--cache", &Options::cache},       {"--max-age", &Options::max_age},
    {"--timeout", &Options::timeout},
};

// Where the value of the option arg goes, or nullptr when arg takes none.
std::string* ValueOf(Options* options, const std::string& arg) {
  for (const auto& [name, field] : kValueOptions) {
    if (arg == name) return &(options->*field);
  }
  return nullptr;
}

// One mode (a command or a link), a scenario or --live, and live options only with --live.
bool Consistent(const Options& options) {
  const bool one_mode = options.command.empty() != options.link.empty();
  if ((options.scenario.empty() && !options.live) || !one_mode) return false;
  const bool live_options = options.api != nimbath::sim::live::kDefaultApi ||
                            options.nws_api != nimbath::sim::live::kDefaultNwsApi ||
                            options.radar_api != nimbath::sim::live::kDefaultRadarApi ||
                            !options.cache.empty() || !options.max_age.empty() ||
                            !options.timeout.empty();
  return !live_options || options.live;
}

std::optional<Options> ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "--version") {
      (arg == "--help" ? options.help : options.version) = true;
      return options;
    }
    if (arg == "--") {
      options.command.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--live") {
      options.live = true;
      continue;
    }
    std::string* target = ValueOf(&options, arg);
    if (target == nullptr || i + 1 >= argc) return std::nullopt;
    *target = argv[++i];
  }
  if (!Consistent(options)) return std::nullopt;
  return options;
}

// A whole number from first to last, or std::nullopt.
std::optional<long> WholeNumber(const std::string& text, long first, long last) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long value = std::stol(text);
  return value >= first && value <= last ? std::optional<long>(value) : std::nullopt;
}

// An http:// or https:// base address without its trailing "/"; throws std::invalid_argument.
std::string BaseAddress(const char* option, const std::string& given) {
  std::string address = given;
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
    throw std::invalid_argument(std::string(option) +
                                " needs an http:// or https:// address: " + given);
  }
  return address;
}

// The live source's settings from the options; throws std::invalid_argument with the reason.
nimbath::sim::live::LiveSettings LiveSettingsOf(const Options& options) {
  nimbath::sim::live::LiveSettings settings;
  settings.api = BaseAddress("--api", options.api);
  settings.nws_api = BaseAddress("--nws-api", options.nws_api);
  settings.radar_api = BaseAddress("--radar-api", options.radar_api);
  settings.cache_dir =
      options.cache.empty() ? nimbath::sim::live::DefaultCacheDir() : options.cache;
  if (!options.max_age.empty()) {
    const std::optional<long> minutes = WholeNumber(options.max_age, 0, 525600);
    if (!minutes) {
      throw std::invalid_argument("--max-age needs minutes (0 to 525600): " + options.max_age);
    }
    settings.max_age_seconds = *minutes * 60;
  }
  if (!options.timeout.empty()) {
    const std::optional<long> seconds = WholeNumber(options.timeout, 1, kMaxTimeoutSeconds);
    if (!seconds) {
      throw std::invalid_argument("--timeout needs seconds (1 to " +
                                  std::to_string(kMaxTimeoutSeconds) + "): " + options.timeout);
    }
    settings.timeout = std::chrono::seconds(*seconds);
  }
  settings.connect_timeout = std::min(settings.timeout, std::chrono::milliseconds(10000));
  settings.user_agent = "duatsim/" DUATSIM_VERSION " (nimbath live briefing service)";
  return settings;
}

nimbath::sim::Millis SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The refusal of a scenario over kMaxScenarioBytes.
std::string TooLarge(const std::string& path) {
  return "the scenario " + path + " is larger than 16 MB";
}

// Appends what is left to read of fd to text; returns why it could not ("" when it could). A
// file that grows past kMaxScenarioBytes while read is refused.
std::string ReadRest(int fd, const std::string& path, std::string* text) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot read the scenario " + path + ": " + std::strerror(errno);
    if (n == 0) return "";
    text->append(buf, static_cast<std::size_t>(n));
    if (text->size() > static_cast<std::size_t>(kMaxScenarioBytes)) return TooLarge(path);
  }
}

// The scenario's text. Only a regular file of at most kMaxScenarioBytes is read (a link to one
// is followed): the open does not wait (a FIFO), and the kind and size are checked on the open
// descriptor itself.
std::string ReadScenarioFile(const std::string& path) {
  const nimbath::SafeFile file = nimbath::SafeOpen(path, {.link = nimbath::FinalLink::kFollowLink});
  if (file.refused != nimbath::FileKind::kRegular) {
    throw std::runtime_error("the scenario " + path + " is not a regular file");
  }
  if (file.fd < 0) {
    throw std::runtime_error("cannot read the scenario " + path + ": " + std::strerror(file.error));
  }
  std::string text;
  const std::string error =
      file.size > kMaxScenarioBytes ? TooLarge(path) : ReadRest(file.fd, path, &text);
  close(file.fd);
  if (!error.empty()) throw std::runtime_error(error);
  return text;
}

nimbath::sim::Scenario LoadScenario(const std::string& path) {
  const std::string text = ReadScenarioFile(path);
  try {
    return nimbath::sim::ParseScenario(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ":" + e.what());
  }
}

// The usage on stderr, for a bad command line.
int Usage() {
  std::fputs(kUsage, stderr);
  return kUsageStatus;
}

// --help or --version on stdout.
int HelpOrVersion(const Options& options) {
  std::fputs(options.help ? kUsage : "duatsim " DUATSIM_VERSION "\n", stdout);
  if (options.help) {
    std::printf(kHelp, nimbath::sim::live::kDefaultApi, nimbath::sim::live::kDefaultNwsApi,
                nimbath::sim::live::kDefaultRadarApi);
  }
  return 0;
}

// What the options name, read and checked before the line is served.
struct Setup {
  nimbath::sim::Scenario scenario;
  std::optional<nimbath::sim::live::LiveSettings> live_settings;
};

// The scenario and the live settings; std::nullopt (the reason on stderr) when either is bad.
std::optional<Setup> Prepare(const Options& options) {
  Setup setup;
  try {
    if (!options.scenario.empty()) setup.scenario = LoadScenario(options.scenario);
    if (options.live) setup.live_settings = LiveSettingsOf(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duatsim: %s\n", e.what());
    return std::nullopt;
  }
  return setup;
}

// Starts the live source in *live: its warnings go to stderr, its notes to the transcript.
void StartLive(const nimbath::sim::live::LiveSettings& settings,
               nimbath::sim::Transcript* transcript,
               std::optional<nimbath::sim::live::LiveSource>* live) {
  live->emplace(
      settings,
      [](const std::string& text) {
        std::fprintf(stderr, "duatsim: live: %s\n", nimbath::sim::Escaped(text).c_str());
      },
      [transcript](const std::string& text) {
        transcript->Note(nimbath::sim::Escaped(text), SteadyMillis());
      });
}

// The status of a served call: kUnavailableStatus when it ended 0 with UNAVAILABLE reports.
int StatusOf(int status, const nimbath::sim::live::LiveSource* source) {
  if (status == 0 && source != nullptr && source->Unavailable()) {
    std::fputs(
        "duatsim: live: some reports could not be fetched; their lines say UNAVAILABLE "
        "(status 5)\n",
        stderr);
    return kUnavailableStatus;
  }
  return status;
}

// Serves the line: to the command until it ends, or behind the link until a signal.
int Serve(const Options& options, const Setup& setup) {
  nimbath::sim::Transcript none;
  std::optional<nimbath::sim::Transcript> file;
  if (!options.transcript.empty()) file.emplace(options.transcript);
  nimbath::sim::Transcript* transcript = file ? &*file : &none;
  std::optional<nimbath::sim::live::LiveSource> live;
  if (setup.live_settings) StartLive(*setup.live_settings, transcript, &live);
  nimbath::sim::live::LiveSource* source = live ? &*live : nullptr;
  const int status =
      options.link.empty()
          ? nimbath::sim::RunCommand(setup.scenario, transcript, options.command, source)
          : nimbath::sim::ServeLink(setup.scenario, transcript, options.link, source);
  return StatusOf(status, source);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) return Usage();
  if (options->help || options->version) return HelpOrVersion(*options);
  const std::optional<Setup> setup = Prepare(*options);
  if (!setup) return kUsageStatus;
  try {
    return Serve(*options, *setup);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duatsim: %s\n", e.what());
    return nimbath::sim::kSimFailureStatus;
  }
}
