// The start-up's boxes in the full-screen window: nimbath in a tmux pane shows the box over the
// desktop, Enter dismisses it, and the program ends with its status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/pane.h"

namespace nimbath::e2e {
namespace {

struct StartUpBox {
  const char* name;
  const char* args;     // the command line as the shell gets it
  const char* message;  // the box's message
  const char* status;   // as echo $? writes it
};

void PrintTo(const StartUpBox& c, std::ostream* os) { *os << c.name; }

class StartUpCursesTest : public ::testing::TestWithParam<StartUpBox> {
 protected:
  void SetUp() override {
    if (!TmuxServer::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  std::string Tmux(const std::string& args) { return tmux_.Run(args); }

  // Captures the pane until it shows text on a finished paint. ncurses writes a whole screen
  // row by row from the top, one write() a row, so a capture may hold the box's message while
  // its button below is still on the way; the bottom row is written last, so once it is all
  // desktop the paint is done.
  ::testing::AssertionResult PaneShows(const std::string& text) {
    return tmux_.WaitForPane(
        "s",
        [&](const std::string& pane) {
          const std::vector<std::string> rows = Rows(pane);
          return pane.find(text) != std::string::npos && rows.size() == 25 &&
                 Cells(rows.back()) == std::vector<std::string>(80, "\u2592");
        },
        &pane_);
  }
  // Waits until the file is written (the shell writes each in one piece) and returns it.
  std::string WaitForFile(const std::string& name) {
    EXPECT_TRUE(tmux_.WaitFor("s", [&] { return !ReadFile(dir_ / name).empty(); })) << name;
    return ReadFile(dir_ / name);
  }

  TempDir dir_;
  TmuxServer tmux_{dir_.path()};
  std::string pane_;
};

TEST_P(StartUpCursesTest, ShowsTheBoxAndEndsWithItsStatus) {
  const StartUpBox& c = GetParam();
  WriteFile(dir_ / "run.sh", "cd '" + dir_.path().string() + "'\nenv -u NIMBATH_UI '" +
                                 NimbathBin() + "' " + c.args + "\necho $? > status\n" +
                                 "stty -a > stty\nsleep 30\n");
  Tmux("new-session -d -x 80 -y 25 -s s 'sh " + (dir_ / "run.sh").string() + "'");
  ASSERT_TRUE(PaneShows(c.message));
  EXPECT_NE(pane_.find("UNRECOVERABLE ERROR"), std::string::npos) << pane_;
  EXPECT_NE(pane_.find("OK"), std::string::npos) << pane_;
  EXPECT_NE(pane_.find("\u2592"), std::string::npos) << pane_;  // the desktop around the box
  EXPECT_TRUE(ReadFile(dir_ / "status").empty()) << "the box did not wait";
  Tmux("send-keys -t s Enter");
  EXPECT_EQ(WaitForFile("status"), c.status);
  const std::string stty = WaitForFile("stty");
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo"), std::string::npos) << stty;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, StartUpCursesTest,
    ::testing::Values(StartUpBox{"NoArguments", "", "Illegal Command Line Call", "2\n"},
                      StartUpBox{"MultiWithoutList", "MULTI", "NMB.LST not found.", "2\n"},
                      StartUpBox{"TooShort", "MULT", "FATAL ERROR OCCURRED!", "2\n"},
                      StartUpBox{"ParseWithoutSettings", "PARSE", "FATAL ERROR OCCURRED!", "1\n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace nimbath::e2e
