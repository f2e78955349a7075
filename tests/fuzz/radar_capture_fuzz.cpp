// Arbitrary bytes as RADAR.TMP, converted into an image file. Every line of the image must be
// a row (78 characters of "1" to "6" and spaces) or the text of a "REPORT GENERATED" item, each
// with CR LF; rows come only after a separator character. With the first input byte odd, the
// rest follows a real capture header, whose date line and blank row must open the image.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "nmbcom/dialogues/radar_file.h"
#include "tests/support/dialogue_fuzz.h"

namespace {

// A directory of its own for the two files (in /dev/shm when it can be used: the conversion
// syncs its image to the disk, which on a disk is most of an input's time), removed when the
// fuzzer exits.
class Scratch {
 public:
  Scratch() : dir_(nimbath::testing::FuzzRunDir("radar-capture-fuzz")) {
    nimbath::testing::FreshRunDir(dir_);
  }
  std::filesystem::path Capture() const { return dir_ / "RADAR.TMP"; }
  std::filesystem::path Image() const { return dir_ / "RADAR.001"; }

 private:
  std::filesystem::path dir_;
};

bool IsRow(std::string_view line) {
  if (line.size() != nimbath::kImageRowWidth) return false;
  for (char c : line) {
    if (c != ' ' && (c < '1' || c > '6')) return false;
  }
  return true;
}

std::string WithoutNuls(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

// Text taken from the input: the item rule leaves NULs out, so look in both forms.
bool FromInput(std::string_view text, const std::string& input, const std::string& stripped) {
  return input.find(text) != std::string::npos || stripped.find(text) != std::string::npos;
}

void Check(const std::string& capture, const std::string& image, bool with_header) {
  const std::string stripped = WithoutNuls(capture);
  const bool has_separator = capture.find('\xC2') != std::string::npos;
  const bool has_report = FromInput("REPORT GENERATED", capture, stripped);
  if (!image.empty() && !image.ends_with("\r\n")) __builtin_trap();
  // A quoted item may run over line ends, so a text line can span several pieces; each piece
  // still comes from the input.
  std::size_t at = 0;
  while (at < image.size()) {
    const std::size_t end = image.find("\r\n", at);
    const std::string_view line(image.data() + at, end - at);
    const bool row = has_separator && IsRow(line);
    if (!row && !(has_report && FromInput(line, capture, stripped))) __builtin_trap();
    at = end + 2;
  }
  if (with_header &&
      !image.starts_with("12-20-2026  12:00:00\r\n" + std::string(78, ' ') + "\r\n")) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  if (size == 0) return 0;
  const bool with_header = (data[0] & 1) != 0;
  std::string capture(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (with_header) capture = nimbath::CaptureHeader({2026, 12, 20, 12, 0, 0}) + capture;
  {
    std::ofstream out(scratch.Capture(), std::ios::binary | std::ios::trunc);
    out << capture;
    if (!out.flush()) __builtin_trap();
  }
  nimbath::ConvertRadarCapture(scratch.Capture(), scratch.Image());
  std::ifstream in(scratch.Image(), std::ios::binary);
  std::ostringstream image;
  image << in.rdbuf();
  Check(capture, image.str(), with_header);
  return 0;
}
