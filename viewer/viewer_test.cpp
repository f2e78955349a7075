#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "viewer/test_support.h"

namespace nimbath::viewer {
namespace {

using ::nimbath::testing::ScratchDir;
using ::nimbath::testing::WriteFile;
using ::nimbath::viewer::testing::ReadPngStream;

using Args = std::vector<std::string>;

struct ParseCase {
  const char* name;
  Args args;
  ColorMode color;
  std::string png_out;
  int scale;
  std::string file;
  bool latest;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ReadsTheOptions) {
  const ParseCase& c = GetParam();
  const Options options = ParseCommandLine(c.args);
  EXPECT_EQ(options.action, Action::kView);
  EXPECT_EQ(options.color, c.color);
  EXPECT_EQ(options.png_out, c.png_out);
  EXPECT_EQ(options.scale, c.scale);
  EXPECT_EQ(options.file, c.file);
  EXPECT_EQ(options.latest, c.latest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"File", {"RADAR.001"}, ColorMode::kAuto, "", 4, "RADAR.001", false},
        ParseCase{"Latest", {"--latest"}, ColorMode::kAuto, "", 4, "", true},
        ParseCase{"ColorAlways", {"--color=always", "x"}, ColorMode::kAlways, "", 4, "x", false},
        ParseCase{"ColorNeverAfter", {"x", "--color=never"}, ColorMode::kNever, "", 4, "x", false},
        ParseCase{"LastColorWins",
                  {"--color=never", "--color=auto", "x"},
                  ColorMode::kAuto,
                  "",
                  4,
                  "x",
                  false},
        ParseCase{"Png", {"--png", "o.png", "--latest"}, ColorMode::kAuto, "o.png", 4, "", true},
        ParseCase{"PngScale",
                  {"--png", "o.png", "--scale", "64", "f"},
                  ColorMode::kAuto,
                  "o.png",
                  64,
                  "f",
                  false},
        ParseCase{"EqualsForms",
                  {"--png=o.png", "--scale=1", "f"},
                  ColorMode::kAuto,
                  "o.png",
                  1,
                  "f",
                  false},
        ParseCase{"ScaleBeforePng",
                  {"--scale", "2", "--png", "o", "f"},
                  ColorMode::kAuto,
                  "o",
                  2,
                  "f",
                  false},
        ParseCase{
            "DashedFileAfterEnd", {"--", "--latest"}, ColorMode::kAuto, "", 4, "--latest", false},
        ParseCase{"PngNamedLikeAnOption",
                  {"--png", "--latest", "f"},
                  ColorMode::kAuto,
                  "--latest",
                  4,
                  "f",
                  false},
        ParseCase{
            "StandardInputAndOutput", {"--png", "-", "-"}, ColorMode::kAuto, "-", 4, "-", false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

struct UsageCase {
  const char* name;
  Args args;
  std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, SaysWhy) {
  try {
    ParseCommandLine(GetParam().args);
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        UsageCase{"Nothing", {}, "no FILE and no --latest given"},
        UsageCase{"OnlyOptions", {"--color=never"}, "no FILE and no --latest given"},
        UsageCase{"Both", {"f", "--latest"}, "give either FILE or --latest, not both"},
        UsageCase{"TwoFiles", {"f", "g"}, "more than one FILE given"},
        UsageCase{"EmptyFile", {""}, "FILE is an empty name"},
        UsageCase{
            "BadColor", {"--color=yes", "f"}, "--color needs auto, always or never, not 'yes'"},
        UsageCase{"ColorWithoutValue", {"--color", "f"}, "unknown option '--color'"},
        UsageCase{"PngWithoutValue", {"f", "--png"}, "--png needs a value"},
        UsageCase{"PngEmpty", {"--png=", "f"}, "--png needs a file name"},
        UsageCase{"ScaleWithoutPng", {"--scale", "2", "f"}, "--scale needs --png"},
        UsageCase{"ScaleZero",
                  {"--png", "o", "--scale", "0", "f"},
                  "--scale needs a whole number from 1 to 64, not '0'"},
        UsageCase{"ScaleTooLarge",
                  {"--png", "o", "--scale=65", "f"},
                  "--scale needs a whole number from 1 to 64, not '65'"},
        UsageCase{"ScaleHuge",
                  {"--png", "o", "--scale=4294967300", "f"},
                  "--scale needs a whole number from 1 to 64, not '4294967300'"},
        UsageCase{"ScaleSigned",
                  {"--png", "o", "--scale=+4", "f"},
                  "--scale needs a whole number from 1 to 64, not '+4'"},
        UsageCase{"ScaleMissing", {"--png", "o", "f", "--scale"}, "--scale needs a value"},
        UsageCase{"Unknown", {"-x", "f"}, "unknown option '-x'"},
        UsageCase{"UnknownLong", {"--latests"}, "unknown option '--latests'"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(ParseCommandLine, HelpAndVersionWinOverTheRest) {
  EXPECT_EQ(ParseCommandLine({"-h"}).action, Action::kHelp);
  EXPECT_EQ(ParseCommandLine({"f", "g", "--help"}).action, Action::kHelp);
  EXPECT_EQ(ParseCommandLine({"--version", "--bogus"}).action, Action::kVersion);
}

TEST(UseColor, FollowsTheModeTheTerminalAndNoColor) {
  struct Case {
    ColorMode mode;
    bool terminal;
    const char* no_color;
    bool color;
  };
  const std::vector<Case> cases = {
      {ColorMode::kAuto, true, nullptr, true}, {ColorMode::kAuto, true, "", true},
      {ColorMode::kAuto, true, "1", false},    {ColorMode::kAuto, false, nullptr, false},
      {ColorMode::kAlways, false, "1", true},  {ColorMode::kNever, true, nullptr, false},
  };
  for (const Case& c : cases) {
    Environment env;
    env.stdout_is_terminal = c.terminal;
    env.no_color = c.no_color;
    EXPECT_EQ(UseColor(c.mode, env), c.color) << static_cast<int>(c.mode) << " " << c.terminal
                                              << " " << (c.no_color ? c.no_color : "unset");
  }
}

// ---- Whole runs in a temporary directory ----

const std::string kImage = "03-14-2026  14:35:02\r\n" + std::string(78, ' ') + "\r\n" +
                           std::string(12, ' ') + "12" + std::string(64, ' ') + "\r\n";

struct Outcome {
  int status;
  std::string out, err;
};

class RunViewerTest : public ::testing::Test {
 protected:
  Outcome Run(const Args& args, bool terminal = false) {
    Environment env;
    env.dir = dir_.path();
    env.stdout_is_terminal = terminal;
    std::ostringstream out, err;
    const int status = RunViewer(args, env, out, err);
    return {status, out.str(), err.str()};
  }
  // A run with input as its standard input.
  Outcome RunWithInput(const Args& args, const std::string& input, bool terminal = false) {
    Environment env;
    env.dir = dir_.path();
    env.stdout_is_terminal = terminal;
    std::istringstream in(input);
    env.in = &in;
    std::ostringstream out, err;
    const int status = RunViewer(args, env, out, err);
    return {status, out.str(), err.str()};
  }
  ScratchDir dir_;
};

TEST_F(RunViewerTest, DashReadsStandardInput) {
  WriteFile(dir_ / "RADAR.001", kImage);
  const Outcome from_file = Run({"--color=never", "RADAR.001"});
  const Outcome from_input = RunWithInput({"--color=never", "-"}, kImage);
  EXPECT_EQ(from_input.status, 0) << from_input.err;
  EXPECT_EQ(from_input.out, from_file.out);
  const Outcome junk = RunWithInput({"-"}, "junk\n");
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.err,
            "nimbath-radar: standard input: line 1: not a radar image (no capture "
            "date and time MM-DD-YYYY  HH:MM:SS)\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "-"));
}

TEST_F(RunViewerTest, PngDashGoesToStandardOutputButNeverToATerminal) {
  WriteFile(dir_ / "RADAR.001", kImage);
  ASSERT_EQ(Run({"--png", "file.png", "--scale", "3", "RADAR.001"}).status, 0);
  const Outcome piped = RunWithInput({"--png", "-", "--scale", "3", "-"}, kImage);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out,
            ::nimbath::testing::ReadFile(dir_ / "file.png"));  // the same bytes as the file
  std::FILE* memory = fmemopen(const_cast<char*>(piped.out.data()), piped.out.size(), "rb");
  ASSERT_NE(memory, nullptr);
  testing::PngContents png;
  EXPECT_TRUE(ReadPngStream(memory, &png));
  std::fclose(memory);
  EXPECT_EQ(png.width, 198u);
  EXPECT_EQ(png.title, "Radar 03-14-2026  14:35:02");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "-"));

  const Outcome terminal = Run({"--png", "-", "RADAR.001"}, true);
  EXPECT_EQ(terminal.status, 1);
  EXPECT_EQ(terminal.out, "");
  EXPECT_EQ(terminal.err,
            "nimbath-radar: standard output: is a terminal; redirect it, or give "
            "--png FILE\n");
}

TEST_F(RunViewerTest, DrawsTheFile) {
  WriteFile(dir_ / "RADAR.001", kImage);
  const Outcome o = Run({"RADAR.001"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("\n|12" + std::string(64, ' ') + "|\n"), std::string::npos) << o.out;
  EXPECT_EQ(Run({"RADAR.001"}, true).out.find('\x1b') != std::string::npos, true);
  EXPECT_EQ(Run({"--color=never", "RADAR.001"}, true).out, o.out);
}

TEST_F(RunViewerTest, UsageErrorIsStatusTwoWithTheSynopsis) {
  const Outcome o = Run({});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "nimbath-radar: no FILE and no --latest given\nusage: " +
                       std::string(kSynopsis) + "\n");
}

TEST_F(RunViewerTest, HelpAndVersionGoToStandardOutput) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, help.out.find('\n')), "usage: " + std::string(kSynopsis));
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("nimbath-radar ") + NIMBATH_VERSION + "\n");
  EXPECT_EQ(help.err + version.err, "");
}

TEST_F(RunViewerTest, BadInputIsOneLineWithTheFileName) {
  WriteFile(dir_ / "RADAR.002", "junk\n");
  std::filesystem::create_directory(dir_ / "adir");
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"RADAR.002"},
       "nimbath-radar: RADAR.002: line 1: not a radar image (no capture date and "
       "time MM-DD-YYYY  HH:MM:SS)\n"},
      {{"--latest"},
       "nimbath-radar: RADAR.002: line 1: not a radar image (no capture date and "
       "time MM-DD-YYYY  HH:MM:SS)\n"},
      {{"missing"}, "nimbath-radar: missing: No such file or directory\n"},
      {{"adir"}, "nimbath-radar: adir: Is a directory\n"},
  };
  for (const auto& [args, err] : cases) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << args[0];
    EXPECT_EQ(o.err, err);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(RunViewerTest, LatestWithoutFilesSaysSo) {
  const Outcome o = Run({"--latest"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nimbath-radar: no RADAR.001 ... RADAR.010 in the current directory\n");
}

TEST_F(RunViewerTest, PngIsWrittenSilently) {
  WriteFile(dir_ / "RADAR.004", kImage);
  const Outcome o = Run({"--png", "out.png", "--scale", "2", "--latest"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out + o.err, "");
  const testing::PngContents png = testing::ReadPng(dir_ / "out.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 132u);
  EXPECT_EQ(png.height, 2u);
}

TEST_F(RunViewerTest, PngOfAnEmptyPictureIsAnError) {
  WriteFile(dir_ / "RADAR.001", kImage.substr(0, 102));
  const Outcome o = Run({"--png", "out.png", "RADAR.001"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "nimbath-radar: out.png: no image rows to draw\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.png"));
}

}  // namespace
}  // namespace nimbath::viewer
