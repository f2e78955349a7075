#include "viewer/image_files.h"

#include <cstdio>
#include <system_error>

namespace nimbath::viewer {

std::string ImageFileName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "RADAR.%03d", number);
  return name;
}

std::optional<std::string> LatestImageFile(const std::filesystem::path& dir) {
  for (int number = kImageFileCount; number >= 1; --number) {
    const std::string name = ImageFileName(number);
    std::error_code error;
    if (std::filesystem::is_regular_file(dir / name, error)) return name;
  }
  return std::nullopt;
}

}  // namespace nimbath::viewer
