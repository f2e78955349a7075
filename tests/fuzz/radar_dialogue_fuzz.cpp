// The whole radar dialogue against a service that sends the fuzz input after the go-ahead
// (tests/support/dialogue_fuzz.h gives the input's layout after its first byte). The first
// byte chooses the call: bits 0-1 how many image files (RADAR.001 on) exist before it, bit 2
// FullDisplay. Over the fake clock every wait is free; the window unloads at a far yield or
// check, so no input can keep the call going for ever. Checks: the call ends with a status of
// 0, 1 or 3 and the port closed, the directory holds only the old images, the new image and
// RADAR.TMP, the old images are untouched, RADAR.TMP and the new image are well formed, and a
// call that ended with status 0 left the image and no RADAR.TMP.
#include "tests/support/dialogue_fuzz.h"  // first: the fakes' enumerators may not shadow comm's

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

#include "nmbcom/dialogues/radar.h"
#include "nmbcom/dialogues/radar_file.h"
#include "nmbcom/startup/program_end.h"
#include "tests/support/call_fixture.h"


namespace {

using nimbath::testing::CallFixture;

constexpr char kOldImage[] = "an image of an earlier call\r\n";

const std::filesystem::path& RunDir() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("radar-fuzz-" + std::to_string(getpid()));
  return dir;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "radar_dialogue_fuzz: %s\n", what.c_str());
  __builtin_trap();
}

void WriteOldImage(const std::string& name) {
  std::FILE* f = std::fopen((RunDir() / name).c_str(), "wb");
  if (f == nullptr || std::fputs(kOldImage, f) < 0 || std::fclose(f) != 0) Fail("old image");
}

void CheckFiles(int status, int old_images, std::string_view input) {
  std::set<std::string> files = {nimbath::kCaptureFileName};
  for (int n = 1; n <= old_images; ++n) {
    const std::string name = nimbath::ImageFileName(n);
    files.insert(name);
    if (nimbath::testing::ReadWhole(RunDir() / name) != kOldImage) Fail(name + " changed");
  }
  const std::string image = nimbath::ImageFileName(old_images + 1);
  files.insert(image);
  const std::string extra = nimbath::testing::UnexpectedFiles(RunDir(), files);
  if (!extra.empty()) Fail("unexpected files: " + extra);
  const auto capture = RunDir() / nimbath::kCaptureFileName;
  if (std::filesystem::exists(capture)) {
    if (status == nimbath::kExitDone) Fail("RADAR.TMP left after a good call");
    const std::string problem =
        nimbath::testing::CheckCaptureFile(nimbath::testing::ReadWhole(capture));
    if (!problem.empty()) Fail("RADAR.TMP: " + problem);
  }
  if (std::filesystem::exists(RunDir() / image)) {
    const bool report_text =
        nimbath::testing::ServiceStream(input).find("REPORT GENERATED") != std::string::npos;
    const std::string problem = nimbath::testing::CheckImageFile(
        nimbath::testing::ReadWhole(RunDir() / image), report_text);
    if (!problem.empty()) Fail(image + ": " + problem);
  } else if (status == nimbath::kExitDone) {
    Fail("no image after a good call");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int old_images = data[0] & 3;
  CallFixture call;
  std::filesystem::remove_all(call.session.dir);
  std::filesystem::remove_all(RunDir());
  std::filesystem::create_directory(RunDir());
  call.session.dir = RunDir();  // the fixture removes it at the end of the run
  for (int n = 1; n <= old_images; ++n) WriteOldImage(nimbath::ImageFileName(n));
  call.window.UnloadAtYield(400);
  call.window.UnloadAtCheck(20000);
  call.session.mode = nimbath::CommandMode::kRadar;
  call.session.full_display = (data[0] & 4) != 0 ? nimbath::kTrue : nimbath::kFalse;
  nimbath::testing::FuzzService service(input);
  service.Attach(call.modem());
  const int status = call.Run([&] { nimbath::RadarDialogue(call.session); });
  if (status != nimbath::kExitDone && status != nimbath::kExitFailed &&
      status != nimbath::kExitAborted) {
    Fail("status " + std::to_string(status));
  }
  if (call.device().is_open()) Fail("the port is still open");
  CheckFiles(status, old_images, input);
  return 0;
}
