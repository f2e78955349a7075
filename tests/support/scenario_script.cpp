#include "tests/support/scenario_script.h"

#include <chrono>
#include <sstream>
#include <utility>

namespace nimbath::testing {

namespace {

constexpr char kStray[] = "service: stray text \"";

}  // namespace

ScriptBuilder& ScriptBuilder::Add(sim::ScriptStep::Kind kind, std::string text, int ms) {
  steps_.push_back({kind, std::move(text), ms});
  return *this;
}

ScriptBuilder& ScriptBuilder::Send(std::string bytes) {
  return Add(sim::ScriptStep::Kind::kSend, std::move(bytes), 0);
}

ScriptBuilder& ScriptBuilder::Expect(std::string line) {
  return Add(sim::ScriptStep::Kind::kExpect, std::move(line), 0);
}

ScriptBuilder& ScriptBuilder::ExpectAny() { return Add(sim::ScriptStep::Kind::kExpectAny, "", 0); }

ScriptBuilder& ScriptBuilder::Pause(Clock::Duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return Add(sim::ScriptStep::Kind::kPause, "", static_cast<int>(ms));
}

ScriptBuilder& ScriptBuilder::Drop() { return Add(sim::ScriptStep::Kind::kDrop, "", 0); }

ScriptBuilder& ScriptBuilder::Stall() { return Add(sim::ScriptStep::Kind::kStall, "", 0); }

bool ScriptFinished(const std::string& transcript) {
  return transcript.find("service: script played to its end\n") != std::string::npos;
}

std::vector<std::string> StrayLines(const std::string& transcript) {
  std::vector<std::string> lines;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(kStray);
    if (at == std::string::npos || !line.ends_with('"')) continue;
    const std::size_t from = at + sizeof kStray - 1;
    lines.push_back(line.substr(from, line.size() - 1 - from));
  }
  return lines;
}

}  // namespace nimbath::testing
