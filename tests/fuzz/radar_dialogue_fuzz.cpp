// The whole radar dialogue against a service that sends the fuzz input after the go-ahead
// (tests/support/dialogue_fuzz.h gives the input's layout after its first byte). The first
// byte chooses the call: bit 2 FullDisplay, the others which image files exist before it (bit 0
// RADAR.001, bit 1 RADAR.002, bits 3 to 7 RADAR.003 to RADAR.007), gaps included. Over the fake
// clock every wait is free; the window unloads at a far yield or check, so no input can keep
// the call going for ever. Checks: the call ends with a status of 0, 1 or 3 and the port
// closed, the directory holds only the old images, the new image (named past the highest when
// the count names one that is there) and RADAR.TMP, no temporary file is left, the old images
// are untouched, RADAR.TMP and the new image are well formed, and a call that ended with
// status 0 left the image and no RADAR.TMP.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nmbcom/dialogues/radar.h"
#include "nmbcom/dialogues/radar_file.h"
#include "nmbcom/records/program_end.h"
#include "tests/support/call_fixture.h"
#include "tests/support/dialogue_fuzz.h"

namespace {

using nimbath::testing::CallFixture;

constexpr char kOldImage[] = "an image of an earlier call\r\n";

// The call's files, emptied for each run.
const std::filesystem::path& RunDir() {
  static const std::filesystem::path dir = nimbath::testing::FuzzRunDir("radar-fuzz");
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

// The numbers of the images there before the call, in order.
std::vector<int> OldImages(std::uint8_t first) {
  constexpr int kBit[] = {0, 1, 3, 4, 5, 6, 7};  // of RADAR.001 ... RADAR.007
  std::vector<int> numbers;
  for (int n = 1; n <= 7; ++n) {
    if ((first >> kBit[n - 1]) & 1u) numbers.push_back(n);
  }
  return numbers;
}

// The naming rule, from the numbers present: one more than their count, or, when that one is
// there, one more than the highest; 10 at most.
std::string ExpectedImage(const std::vector<int>& present) {
  int number = static_cast<int>(present.size()) + 1;
  if (std::find(present.begin(), present.end(), number) != present.end()) {
    number = present.back() + 1;
  }
  return nimbath::ImageFileName(std::min(number, 10));
}

void CheckFiles(int status, const std::vector<int>& old_images, std::string_view input) {
  std::set<std::string> files = {nimbath::kCaptureFileName};
  for (int n : old_images) {
    const std::string name = nimbath::ImageFileName(n);
    files.insert(name);
    if (nimbath::testing::ReadWhole(RunDir() / name) != kOldImage) Fail(name + " changed");
  }
  const std::string image = ExpectedImage(old_images);
  if (files.count(image) != 0) Fail("the new image " + image + " would replace an old one");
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
  const std::vector<int> old_images = OldImages(data[0]);
  nimbath::testing::FreshRunDir(RunDir());
  CallFixture call(RunDir());
  call.window.SetRecording(false);  // only the results are checked
  for (int n : old_images) WriteOldImage(nimbath::ImageFileName(n));
  call.window.UnloadAtYield(400);
  call.window.UnloadAtCheck(20000);
  call.settings.mode = nimbath::CommandMode::kRadar;
  call.settings.full_display = (data[0] & 4) != 0;
  nimbath::testing::AddFuzzScript(input, call.scenario);
  const int status = call.Run([&] { nimbath::RadarDialogue(call.context); });
  if (status != nimbath::kExitDone && status != nimbath::kExitFailed &&
      status != nimbath::kExitAborted) {
    Fail("status " + std::to_string(status));
  }
  if (call.device().is_open()) Fail("the port is still open");
  CheckFiles(status, old_images, input);
  return 0;
}
