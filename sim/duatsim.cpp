// duatsim: a Hayes modem with a weather briefing service behind it, on a pseudo-terminal.
//
//   duatsim --scenario FILE [--transcript FILE] -- COMMAND ARGS...
//   duatsim --scenario FILE --link PATH [--transcript FILE]
//
// In the command mode nothing is written to stdout: that belongs to the command.
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/runner.h"
#include "sim/scenario.h"
#include "sim/transcript.h"

namespace {

constexpr int kUsageStatus = 2;

struct Options {
  std::string scenario;
  std::string transcript;
  std::string link;
  std::vector<std::string> command;
};

const char* const kUsage =
    "usage: duatsim --scenario FILE [--transcript FILE] -- COMMAND ARGS...\n"
    "       duatsim --scenario FILE --link PATH [--transcript FILE]\n";

std::optional<Options> ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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

nimbath::sim::Scenario LoadScenario(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the scenario " + path);
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return nimbath::sim::ParseScenario(text.str());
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
