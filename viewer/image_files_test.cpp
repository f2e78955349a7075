#include "viewer/image_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "viewer/test_support.h"

namespace nimbath::viewer {
namespace {

using ::nimbath::testing::ScratchDir;
using ::nimbath::testing::WriteFile;

namespace fs = std::filesystem;

TEST(ImageFileName, NumbersWithThreeDigits) {
  EXPECT_EQ(ImageFileName(1), "RADAR.001");
  EXPECT_EQ(ImageFileName(10), "RADAR.010");
}

struct LatestCase {
  const char* name;
  std::vector<std::string> files;  // regular files made in the directory
  std::vector<std::string> dirs;   // directories of image file names
  std::optional<std::string> latest;
};

void PrintTo(const LatestCase& c, std::ostream* os) { *os << c.name; }

class LatestImageFileTest : public ::testing::TestWithParam<LatestCase> {};

TEST_P(LatestImageFileTest, PicksTheHighestRegularFile) {
  const LatestCase& c = GetParam();
  ScratchDir dir;
  for (const std::string& name : c.files) WriteFile(dir / name, "x");
  for (const std::string& name : c.dirs) fs::create_directory(dir / name);
  EXPECT_EQ(LatestImageFile(dir.path()), c.latest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatestImageFileTest,
    ::testing::Values(
        LatestCase{"None", {"NMB.CNF", "RADAR.TMP"}, {}, std::nullopt},
        LatestCase{"GapAndTen", {"RADAR.001", "RADAR.003", "RADAR.010"}, {}, "RADAR.010"},
        LatestCase{"TenAboveNine", {"RADAR.009", "RADAR.010"}, {}, "RADAR.010"},
        LatestCase{"GapBelowTop", {"RADAR.002", "RADAR.007"}, {}, "RADAR.007"},
        LatestCase{"OnlyOne", {"RADAR.001"}, {}, "RADAR.001"},
        LatestCase{"OtherNamesIgnored",
                   {"RADAR.004", "RADAR.011", "RADAR.10", "RADAR.0100", "radar.009"},
                   {},
                   "RADAR.004"},
        LatestCase{"DirectorySkipped", {"RADAR.005"}, {"RADAR.010", "RADAR.006"}, "RADAR.005"},
        LatestCase{"OnlyADirectory", {}, {"RADAR.003"}, std::nullopt}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(LatestImageFile, FollowsALinkToAFileButNotADanglingOne) {
  ScratchDir dir;
  WriteFile(dir / "image", "x");
  fs::create_symlink(dir / "image", dir / "RADAR.002");
  fs::create_symlink(dir / "missing", dir / "RADAR.008");
  EXPECT_EQ(LatestImageFile(dir.path()), "RADAR.002");
}

TEST(LatestImageFile, MissingDirectoryHasNone) {
  EXPECT_EQ(LatestImageFile("/nonexistent/nimbath-radar"), std::nullopt);
}

}  // namespace
}  // namespace nimbath::viewer
