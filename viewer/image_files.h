// Choosing an image file: the program names them RADAR.001 to RADAR.010, and the newest
// capture is the highest number present.
#ifndef NIMBATH_VIEWER_IMAGE_FILES_H_
#define NIMBATH_VIEWER_IMAGE_FILES_H_

#include <filesystem>
#include <optional>
#include <string>

namespace nimbath::viewer {

inline constexpr int kImageFileCount = 10;

// "RADAR.001" ... "RADAR.010" for number 1 ... 10.
std::string ImageFileName(int number);

// The name of the highest-numbered image file in dir that is a regular file (or a link to
// one); nullopt when there is none.
std::optional<std::string> LatestImageFile(const std::filesystem::path& dir);

}  // namespace nimbath::viewer

#endif  // NIMBATH_VIEWER_IMAGE_FILES_H_
