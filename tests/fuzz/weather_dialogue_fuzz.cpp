// The whole weather dialogue against a service that sends the fuzz input after the go-ahead
// (tests/support/dialogue_fuzz.h gives the input's layout after its first byte). The first
// byte chooses the call: bits 0-1 the airport count (0 counts as 1), bit 2 FullDisplay. Over
// the fake clock every wait is free; the window unloads at a far yield or check, so no input
// can keep the call going for ever. Checks: the call ends with a status of 0, 1 or 3 (4 when
// the service said NOT FOUND for an airport) and the port closed, the directory holds only the
// airports' report files, and each is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "nmbcom/dialogues/report_file.h"
#include "nmbcom/dialogues/weather.h"
#include "nmbcom/records/program_end.h"
#include "tests/support/call_fixture.h"
#include "tests/support/dialogue_fuzz.h"

namespace {

using nimbath::testing::CallFixture;

constexpr const char* kAirports[] = {"ABC", "DEF", "GHI"};

// The call's files, emptied for each run.
const std::filesystem::path& RunDir() {
  static const std::filesystem::path dir = nimbath::testing::FuzzRunDir("weather-fuzz");
  return dir;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "weather_dialogue_fuzz: %s\n", what.c_str());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int airport_count = (data[0] & 3) == 0 ? 1 : data[0] & 3;
  nimbath::testing::FreshRunDir(RunDir());
  CallFixture call(RunDir());
  call.window.SetRecording(false);  // only the results are checked
  call.window.UnloadAtYield(400);
  call.window.UnloadAtCheck(20000);
  call.settings.mode = nimbath::CommandMode::kMulti;
  call.settings.full_display = (data[0] & 4) != 0;
  call.settings.report_type_slots[1] = "FT SA FD";
  std::set<std::string> files;
  for (int i = 1; i <= airport_count; ++i) {
    call.settings.airport_slots[static_cast<std::size_t>(i)] = kAirports[i - 1];
    files.insert(nimbath::ReportFileName(kAirports[i - 1]));
  }
  nimbath::testing::AddFuzzScript(input, call.scenario);
  const int status = call.Run([&] { nimbath::WeatherDialogue(call.context); });
  // 4 only when the service named an airport it does not know, and then never 0.
  const bool unknown = !call.context.unknown_airports.empty();
  if (status != nimbath::kExitDone && status != nimbath::kExitFailed &&
      status != nimbath::kExitAborted && !(status == nimbath::kExitUnknownAirport && unknown)) {
    Fail("status " + std::to_string(status));
  }
  if (status == nimbath::kExitDone && unknown) Fail("status 0 after a NOT FOUND");
  if (call.device().is_open()) Fail("the port is still open");
  const std::string extra = nimbath::testing::UnexpectedFiles(RunDir(), files);
  if (!extra.empty()) Fail("unexpected files: " + extra);
  for (int i = 0; i < airport_count; ++i) {
    const auto path = RunDir() / nimbath::ReportFileName(kAirports[i]);
    if (!std::filesystem::exists(path)) continue;
    const std::string problem =
        nimbath::testing::CheckReportFile(nimbath::testing::ReadWhole(path), kAirports[i]);
    if (!problem.empty()) Fail(path.filename().string() + ": " + problem);
  }
  return 0;
}
