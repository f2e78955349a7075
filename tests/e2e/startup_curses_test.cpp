// The start-up's boxes in the full-screen window: nimbath in a tmux pane shows the box over the
// desktop, Enter dismisses it, and the program ends with its status.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

  // Reads the pane every 20 ms until it shows text, for at most ten seconds.
  bool PaneShows(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pane_ = Tmux("capture-pane -p -t s");
      if (pane_.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string WaitForFile(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = ReadFile(dir_ / name);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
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
  ASSERT_TRUE(PaneShows(c.message)) << pane_;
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
