// Whole calls through duatsim in hostile working directories: each file the program writes or
// reads is there as a symbolic link to a file outside, a dangling link, a FIFO, a directory or
// a device. A file the program writes is refused (the fatal-error box, status 1, the note) before
// anything is dialled, and nothing outside the directory changes; a numbered image name that is
// taken is skipped; the files it only reads may be links to regular files, and anything else
// ends the run at once (never a hang in open() or read()), again with nothing dialled.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/harness.h"

namespace nimbath::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr char kFatal[] = "UNRECOVERABLE ERROR: FATAL ERROR OCCURRED!";
constexpr char kDeviceClosed[] = "modem: device closed";
constexpr char kVictim[] = "the victim's own file\r\n";
constexpr char kAirports[] = "ABC\r\n";

// A short call: prompts with line ends, a quick hang-up, two report lines, a short packet.
constexpr char kScenario[] =
    "dial-delay-ms 20\nenq-delay-ms 20\nguard-ms 200\nprompt-eol yes\nlogoff-hangup no\n"
    "airport ABC\n"
    "FT ABC 251010 C25 BKN 50 OVC 3515G25 OCNL C12 OVC 3TRW-.\n"
    "SA ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/\n"
    "radar RADAR SUMMARY 1435Z 03/14\nradar-generate 5\n";

enum class Kind { kLinkOutside, kDanglingLink, kFifo, kDirectory, kDevice };

// What the program does with the file.
enum class Role {
  kWritten,   // a report file, the capture, the rolling image slot
  kTrace,     // the line trace (NIMBATH_TRACE)
  kNumbered,  // a numbered image name: skipped when taken
  kSettings,  // NMB.CNF, read
  kList,      // NMB.LST, read
};

struct Target {
  const char* name;  // the file's name in the working directory
  Role role;
  bool radar;
};

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"ABC-MET.DAT", Role::kWritten, false}, {"RADAR.TMP", Role::kWritten, true},
      {"RADAR.010", Role::kWritten, true},    {"RADAR.001", Role::kNumbered, true},
      {"line.trace", Role::kTrace, false},    {"NMB.CNF", Role::kSettings, false},
      {"NMB.LST", Role::kList, false},
  };
  return targets;
}

std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kLinkOutside:
      return "LinkOutside";
    case Kind::kDanglingLink:
      return "DanglingLink";
    case Kind::kFifo:
      return "Fifo";
    case Kind::kDirectory:
      return "Directory";
    case Kind::kDevice:
      return "Device";
  }
  return "?";
}

// The refusal of a file that is written, after "NAME: ".
std::string Refusal(Kind kind) {
  switch (kind) {
    case Kind::kLinkOutside:
    case Kind::kDanglingLink:
      return "is a symbolic link; not written through";
    case Kind::kFifo:
      return "is a FIFO; not written";
    case Kind::kDirectory:
      return "is a directory; not written";
    case Kind::kDevice:
      return "is a device; not written";
  }
  return "?";
}

struct HostileCase {
  Target target;
  Kind kind;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.target.name << " as " << KindName(c.kind);
}

// The bytes a link to the outside points at: what the program would need if it read the file,
// the victim's text if it writes it.
std::string OutsideText(const Target& target) {
  if (target.role == Role::kSettings) return SettingsRecord({});
  if (target.role == Role::kList) return kAirports;
  return kVictim;
}

class HostileDirTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  // Puts the hostile entry in place; false (with a skip) when this machine cannot make it.
  bool MakeHostile(const fs::path& at) {
    const HostileCase& c = GetParam();
    switch (c.kind) {
      case Kind::kLinkOutside:
        WriteFile(outside_ / "victim", OutsideText(c.target));
        fs::create_symlink(outside_ / "victim", at);
        return true;
      case Kind::kDanglingLink:
        fs::create_symlink(outside_ / "not-yet", at);
        return true;
      case Kind::kFifo:
        return mkfifo(at.c_str(), 0666) == 0;
      case Kind::kDirectory:
        return fs::create_directory(at);
      case Kind::kDevice:
        // The zero device's numbers: a reader would never reach the end of it.
        return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    }
    return false;
  }

  // The hostile entry is as it was, and nothing outside changed or appeared.
  void ExpectUntouched(const fs::path& at) {
    const HostileCase& c = GetParam();
    const auto status = fs::symlink_status(at);
    switch (c.kind) {
      case Kind::kLinkOutside:
        EXPECT_TRUE(fs::is_symlink(status));
        EXPECT_EQ(ReadFile(outside_ / "victim"), OutsideText(c.target));
        break;
      case Kind::kDanglingLink:
        EXPECT_TRUE(fs::is_symlink(status));
        EXPECT_FALSE(fs::exists(outside_ / "not-yet"));
        break;
      case Kind::kFifo:
        EXPECT_TRUE(fs::is_fifo(status));
        break;
      case Kind::kDirectory:
        EXPECT_TRUE(fs::is_directory(status));
        EXPECT_TRUE(fs::is_empty(at));
        break;
      case Kind::kDevice:
        EXPECT_TRUE(fs::is_character_file(status));
        break;
    }
  }

  TempDir outside_;
};

// The run's expected end for a case: its status and whether a call was made at all.
struct Outcome {
  int status;
  bool dialled;
};

Outcome Expected(const HostileCase& c) {
  switch (c.target.role) {
    case Role::kWritten:
    case Role::kTrace:
      return {1, false};
    case Role::kNumbered:
      return {0, true};
    case Role::kSettings:
      if (c.kind == Kind::kLinkOutside) return {0, true};
      return {1, false};
    case Role::kList:
      if (c.kind == Kind::kLinkOutside) return {0, true};
      // A name that cannot be opened as a file is "NMB.LST not found" (status 2).
      if (c.kind == Kind::kDanglingLink || c.kind == Kind::kDirectory) return {2, false};
      return {1, false};
  }
  return {-1, false};
}

TEST_P(HostileDirTest, RefusesOrSkipsWithoutTouchingAnythingOutside) {
  const HostileCase& c = GetParam();
  CallDir dir;
  const fs::path at = dir / c.target.name;
  if (c.target.role != Role::kSettings) dir.WriteSettings();
  if (!c.target.radar && c.target.role != Role::kList) dir.WriteAirportList(kAirports);
  if (std::string(c.target.name) == "RADAR.010") {
    for (int n = 1; n <= 9; ++n) WriteFile(dir / ("RADAR.00" + std::to_string(n)), "old\r\n");
  }
  if (!MakeHostile(at)) GTEST_SKIP() << "cannot make a " << KindName(c.kind) << " here";
  dir.WriteScenario(kScenario);
  CallOptions options;
  options.args = {c.target.radar ? "RADAR" : "MULTI"};
  if (c.target.role == Role::kTrace) options.env = {{"NIMBATH_TRACE", c.target.name}};
  options.timeout = milliseconds(60000);
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = dir.Call(options);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.timed_out) << "the run hung: " << r.err;

  const Outcome expected = Expected(c);
  EXPECT_EQ(r.status, expected.status) << r.err;
  ExpectUntouched(at);
  const std::string sent = ClientBytes(dir.Transcript());
  if (!expected.dialled) {
    EXPECT_EQ(sent, "") << "nothing may be dialled";
    EXPECT_LT(took, std::chrono::seconds(10)) << "refused before any call";
  } else {
    EXPECT_NE(sent.find("ATDT"), std::string::npos);
  }
  switch (c.target.role) {
    case Role::kWritten:
      EXPECT_NE(r.err.find(kFatal), std::string::npos) << r.err;
      EXPECT_NE(
          r.err.find("nimbath: " + std::string(c.target.name) + ": " + Refusal(c.kind) + "\n"),
          std::string::npos)
          << r.err;
      break;
    case Role::kTrace:
      EXPECT_EQ(r.err,
                "nimbath: TRACE: " + std::string(c.target.name) + ": " + Refusal(c.kind) + "\n");
      break;
    case Role::kNumbered:
      // The taken name is skipped: the image is the next one, a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "RADAR.002"))) << r.err;
      EXPECT_NE(ReadFile(dir / "RADAR.002"), "");
      break;
    case Role::kSettings:
    case Role::kList:
      if (expected.status == 0) {
        EXPECT_NE(ReadFile(dir / "ABC-MET.DAT"), "");
      } else {
        EXPECT_NE(r.err.find("nimbath: " + std::string(c.target.name) + ": "), std::string::npos)
            << r.err;
      }
      break;
  }
}

std::vector<HostileCase> AllCases() {
  std::vector<HostileCase> cases;
  for (const Target& t : Targets()) {
    for (Kind k :
         {Kind::kLinkOutside, Kind::kDanglingLink, Kind::kFifo, Kind::kDirectory, Kind::kDevice}) {
      cases.push_back({t, k});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  for (char ch : std::string(info.param.target.name)) {
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  }
  return name + "As" + KindName(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, HostileDirTest, ::testing::ValuesIn(AllCases()), CaseName);

// A file that turns hostile after the check before dialling (another airport's report file
// linked away while the first airport's reports arrive) is refused when it is to be written:
// the fatal box, status 1, the link's target untouched, and nothing more on the line - the
// device is closed, with no hang-up commands.
TEST(HostileDirDuringTheCall, AReportFileLinkedAwayMidCallIsRefused) {
  CallDir dir;
  TempDir outside;
  WriteFile(outside / "victim", kVictim);
  dir.WriteSettings();
  dir.WriteAirportList("ABC\r\nDEF\r\n");
  // A pause after ABC's third report line gives the test its moment.
  dir.WriteScenario(
      "dial-delay-ms 20\nenq-delay-ms 20\nguard-ms 200\nprompt-eol yes\nlogoff-hangup no\n"
      "fault report 3 pause 3000\n"
      "airport ABC\nFT ABC 251010 C25 BKN 50 OVC 3515G25.\ngenerate SA 6\n"
      "airport DEF\nSA DEF SP1432 3 SCT M8 BKN 20 OVC 2\n");
  CallOptions options;
  options.args = {"MULTI"};
  const auto call = dir.Start(options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The header is 302 bytes; entries reach the file when the line falls silent.
  while (ReadFile(dir / "ABC-MET.DAT").size() <= 302 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  fs::create_symlink(outside / "victim", dir / "DEF-MET.DAT");
  const RunResult r = call->Wait();
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(kFatal), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nimbath: DEF-MET.DAT: is a symbolic link; not written through\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(outside / "victim"), kVictim);
  const std::string transcript = dir.Transcript();
  const std::string sent = ClientBytes(transcript);
  EXPECT_TRUE(sent.ends_with("Y\r")) << "the last byte sent is ABC's yes/no answer: " << sent;
  EXPECT_EQ(sent.find("DEF"), std::string::npos) << sent;
  EXPECT_NE(transcript.find(kDeviceClosed), std::string::npos) << transcript;
}

// With all ten images there the image is the rolling slot; a download that fails leaves it and
// the other nine as they were, and the capture on disk.
TEST(HostileDirRadarImages, AFailedDownloadWithAllTenPresentLosesNothing) {
  CallDir dir;
  dir.WriteSettings();
  std::vector<std::string> names;
  for (int n = 1; n <= 10; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "RADAR.%03d", n);
    names.push_back(name);
    WriteFile(dir / name, std::string("old ") + name + "\r\n");
  }
  dir.WriteScenario(std::string(kScenario) + "fault radar 3 drop\n");
  CallOptions options;
  options.args = {"RADAR"};
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("RADAR IMAGE PACKET RADAR.010"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("UNSUCCESSFUL DOWNLOAD"), std::string::npos) << r.out;
  for (const std::string& name : names) EXPECT_EQ(dir.Read(name), "old " + name + "\r\n");
  std::vector<std::string> expected = names;
  expected.insert(expected.begin(), {"NMB.CNF"});
  expected.push_back("RADAR.TMP");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Files(), expected) << "no temporary file is left";
}

}  // namespace
}  // namespace nimbath::e2e
