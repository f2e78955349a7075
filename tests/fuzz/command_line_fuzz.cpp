// Arbitrary command lines and NMB.LST contents: the parser must classify every input, never
// crash, and never let an illegal identifier through.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "nmbcom/startup/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The first half as arguments split at NUL, the whole as NMB.LST.
  std::vector<std::string> args;
  std::string current;
  for (char ch : bytes.substr(0, size / 2)) {
    if (ch == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(ch);
    }
  }
  args.push_back(current);
  const std::string line = nimbath::CommandLineFromArgs(args);
  const nimbath::CommandLineChoice c = nimbath::ParseCommandLine(line);
  if (c.problem == nimbath::CommandLineProblem::kNone &&
      c.mode == nimbath::CommandMode::kSingleAirport &&
      (!nimbath::IsLegalIdentifier(c.airport_slots[1]) || c.airport_slots[1].size() != 3)) {
    __builtin_trap();
  }
  std::istringstream in(bytes);
  const nimbath::AirportSlots slots = nimbath::ReadAirportList(in);
  for (const std::string& airport : slots) {
    if (airport.size() > 3) __builtin_trap();
  }
  return 0;
}
