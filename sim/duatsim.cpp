// duatsim: a Hayes modem with a weather briefing service behind it, on a pseudo-terminal.
//
//   duatsim --scenario FILE [--transcript FILE] -- COMMAND ARGS...
//   duatsim --scenario FILE --link PATH [--transcript FILE]
//
//   duatsim --help | --version
//
// In the command mode nothing is written to stdout: that belongs to the command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/runner.h"
#include "sim/scenario.h"
#include "sim/transcript.h"

namespace {

constexpr int kUsageStatus = 2;
// A scenario is a small text file; a larger one is a mistake (or /dev/zero), not a scenario.
constexpr off_t kMaxScenarioBytes = 16 * 1024 * 1024;

struct Options {
  bool help = false;
  bool version = false;
  std::string scenario;
  std::string transcript;
  std::string link;
  std::vector<std::string> command;
};

const char* const kUsage =
    "usage: duatsim --scenario FILE [--transcript FILE] -- COMMAND ARGS...\n"
    "       duatsim --scenario FILE --link PATH [--transcript FILE]\n"
    "       duatsim --help | --version\n";

const char* const kHelp =
    "A Hayes modem with a weather briefing service behind it, on a pseudo-terminal.\n"
    "\n"
    "  --scenario FILE    the modem's and the service's behaviour and data (a regular file)\n"
    "  --transcript FILE  writes every byte that crossed the line, and every check, to FILE\n"
    "  --link PATH        serves the line behind the symbolic link PATH until SIGINT/SIGTERM\n"
    "  -- COMMAND ARGS    runs COMMAND with NIMBATH_COM1..4 naming the line, and ends with it\n"
    "  --help, --version  this text, or the version\n"
    "\n"
    "Status: the command's, 2 for a bad command line or scenario, 90 after failed checks,\n"
    "91 when the simulator cannot run. See duatsim(1).\n";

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
    std::string* target = arg == "--scenario"     ? &options.scenario
                          : arg == "--transcript" ? &options.transcript
                          : arg == "--link"       ? &options.link
                                                  : nullptr;
    if (target == nullptr || i + 1 >= argc) return std::nullopt;
    *target = argv[++i];
  }
  const bool one_mode = options.command.empty() != options.link.empty();
  if (options.scenario.empty() || !one_mode) return std::nullopt;
  return options;
}

// The scenario's text. Only a regular file of at most kMaxScenarioBytes is read: the open does
// not wait (a FIFO), and the kind and size are checked on the open descriptor itself.
std::string ReadScenarioFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot read the scenario " + path + ": " + std::strerror(errno));
  struct stat st {};
  std::string text;
  std::string error;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "the scenario " + path + " is not a regular file";
  } else if (st.st_size > kMaxScenarioBytes) {
    error = "the scenario " + path + " is larger than 16 MB";
  } else {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = "cannot read the scenario " + path + ": " + std::strerror(errno);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      if (text.size() > static_cast<std::size_t>(kMaxScenarioBytes)) {
        error = "the scenario " + path + " is larger than 16 MB";  // it grew while read
        break;
      }
    }
  }
  close(fd);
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

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return kUsageStatus;
  }
  if (options->help || options->version) {
    std::fputs(options->help ? kUsage : "duatsim " DUATSIM_VERSION "\n", stdout);
    if (options->help) std::fputs(kHelp, stdout);
    return 0;
  }
  nimbath::sim::Scenario scenario;
  try {
    scenario = LoadScenario(options->scenario);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duatsim: %s\n", e.what());
    return kUsageStatus;
  }
  try {
    nimbath::sim::Transcript none;
    std::optional<nimbath::sim::Transcript> file;
    if (!options->transcript.empty()) file.emplace(options->transcript);
    nimbath::sim::Transcript* transcript = file ? &*file : &none;
    return options->link.empty()
               ? nimbath::sim::RunCommand(scenario, transcript, options->command)
               : nimbath::sim::ServeLink(scenario, transcript, options->link);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duatsim: %s\n", e.what());
    return nimbath::sim::kSimFailureStatus;
  }
}
