// The curses window on a real terminal: ui_probe runs in a detached tmux pane of 100x30 cells,
// the test sends keys and signals and reads the pane back.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/pane.h"

namespace nimbath::e2e {
namespace {

class CursesTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxServer::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  std::string Tmux(const std::string& args) { return tmux_.Run(args); }
  // Waits until done() holds; a failure shows the pane.
  ::testing::AssertionResult WaitFor(const std::function<bool()>& done) {
    return tmux_.WaitFor("probe", done);
  }

  // Starts the probe in the pane; after it ends the pane's terminal settings go to "stty".
  void StartProbe(const std::string& extra, const std::string& size = "-x 100 -y 30") {
    // The trap keeps the shell alive through a Ctrl-C meant for the probe.
    WriteFile(dir_ / "run.sh", "trap : INT\ncd '" + dir_.path().string() + "'\n" +
                                   "env -u NIMBATH_UI '" TOOL_ui_probe
                                   "' report 'NIMBATH - PROBE' " +
                                   extra + "\necho $? > rc\nstty -a > stty\nexec sleep 60\n");
    Tmux("new-session -d " + size + " -s probe 'sh " + (dir_ / "run.sh").string() + "'");
  }

  std::string Pane() { return tmux_.Capture("probe"); }
  std::string Report() { return ReadFile(dir_ / "report"); }
  bool PaneHas(const std::string& text) { return Pane().find(text) != std::string::npos; }
  bool ReportHas(const std::string& text) { return Report().find(text) != std::string::npos; }

  // The probe has ended and the pane's terminal is back in its ordinary mode.
  void ExpectEndedWithTerminalRestored() {
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ / "stty").empty(); })) << Report();
    EXPECT_EQ(ReadFile(dir_ / "rc"), "3\n");
    const std::string stty = ReadFile(dir_ / "stty");
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  }

  std::string Pid() {
    const std::string report = Report();
    return report.substr(4, report.find('\n') - 4);
  }

  // The bottom row has the window's lower corners: ncurses writes a screen row by row from the
  // top, so the rows above it are drawn too.
  static bool WindowDrawn(const std::vector<std::string>& rows) {
    if (rows.size() <= 24) return false;
    const std::vector<std::string> bottom = Cells(rows[24]);
    return bottom.size() >= 80 && bottom[0] == "\u2514" && bottom[79] == "\u2518";
  }

  TempDir dir_;
  TmuxServer tmux_{dir_.path()};
};

TEST_F(CursesTmuxTest, BoxOverTheDesktopThenTheWindowLayout) {
  StartProbe("--box");
  // The box's message with the last row painted: the button below the message is drawn too.
  ASSERT_TRUE(WaitFor([&] {
    const std::string pane = Pane();
    const std::vector<std::string> rows = Rows(pane);
    return pane.find("Illegal Command Line Call") != std::string::npos && rows.size() == 30 &&
           Cells(rows[29]) == std::vector<std::string>(100, "\u2592");
  }));
  std::string pane = Pane();
  EXPECT_NE(pane.find("UNRECOVERABLE ERROR"), std::string::npos) << pane;
  EXPECT_NE(pane.find("OK"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("NIMBATH - PROBE"), std::string::npos) << "window drawn before it is shown";
  EXPECT_EQ(Cells(Rows(pane).at(0)), std::vector<std::string>(100, "\u2592"));
  EXPECT_FALSE(ReportHas("ready"));

  Tmux("send-keys -t probe Enter");
  ASSERT_TRUE(WaitFor([&] { return ReportHas("ready") && PaneHas("NIMBATH - PROBE"); }));
  ASSERT_TRUE(WaitFor([&] {
    pane = Pane();
    return pane.find("Illegal Command Line Call") == std::string::npos && WindowDrawn(Rows(pane));
  }));
  const std::vector<std::string> rows = Rows(pane);
  ASSERT_EQ(rows.size(), 30u) << pane;
  const std::vector<std::string> top = Cells(rows[0]);
  const std::vector<std::string> bottom = Cells(rows[24]);
  ASSERT_EQ(top.size(), 100u);
  ASSERT_EQ(bottom.size(), 100u);
  EXPECT_EQ(top[0], "\u250C");
  EXPECT_EQ(top[79], "\u2510");
  EXPECT_NE(rows[0].find("NIMBATH - PROBE"), std::string::npos);
  EXPECT_EQ(bottom[0], "\u2514");
  EXPECT_EQ(bottom[79], "\u2518");
  EXPECT_EQ(Cells(rows[12])[0], "\u2502");
  EXPECT_EQ(Cells(rows[12])[79], "\u2502");
  EXPECT_EQ(Cells(rows[2])[1], "\u250C");  // CommScreen's border
  EXPECT_EQ(Cells(rows[22])[78], "\u2518");
  for (std::size_t x = 80; x < 100; ++x) EXPECT_EQ(top[x], "\u2592") << "column " << x;
  EXPECT_EQ(Cells(rows[29]), std::vector<std::string>(100, "\u2592"));
  EXPECT_EQ(rows[3].find("NIMBATH PROBE"), std::string("\u2502\u2502").size());
  EXPECT_NE(rows[5].find("Escape shown: \u2190[31mRED"), std::string::npos) << rows[5];
  EXPECT_NE(rows[23].find("Press ESCape to abort."), std::string::npos) << rows[23];
  // Blue (44) behind the title bar and, after the window's corner, behind the desktop.
  const std::string coloured = Rows(Tmux("capture-pane -p -e -t probe")).at(0);
  const std::size_t corner = coloured.find("\u2510");
  ASSERT_NE(corner, std::string::npos) << coloured;
  EXPECT_NE(coloured.substr(0, corner).find("44m"), std::string::npos) << coloured;
  EXPECT_NE(coloured.substr(corner).find("44m"), std::string::npos) << coloured;
}

TEST_F(CursesTmuxTest, TypedKeysEditTheBoxAndEscapeEndsTheYieldLoop) {
  StartProbe("");
  ASSERT_TRUE(WaitFor([&] { return ReportHas("ready"); })) << Report();
  Tmux("send-keys -t probe z");
  ASSERT_TRUE(WaitFor([&] { return ReportHas("key 122"); })) << Report();
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> rows = Rows(Pane());
    return rows.size() > 6 && rows[6].find('z') != std::string::npos;
  }));
  Tmux("send-keys -t probe Escape");
  ASSERT_TRUE(WaitFor([&] { return ReportHas("exit"); })) << Report();
  EXPECT_EQ(Report().substr(Report().find("ready")), "ready\nkey 122\nkey 27\nexit\n");
  ExpectEndedWithTerminalRestored();
}

TEST_F(CursesTmuxTest, CtrlCStandsForEscape) {
  StartProbe("");
  ASSERT_TRUE(WaitFor([&] { return ReportHas("ready"); })) << Report();
  Tmux("send-keys -t probe C-c");
  ASSERT_TRUE(WaitFor([&] { return ReportHas("exit"); })) << Report();
  EXPECT_EQ(Report().substr(Report().find("ready")), "ready\nkey 27\nexit\n");
  ExpectEndedWithTerminalRestored();
}

class CursesTmuxSignalTest : public CursesTmuxTest,
                             public ::testing::WithParamInterface<const char*> {};

// SIGTERM and SIGHUP unload the window system; the box after the unload goes to stderr.
TEST_P(CursesTmuxSignalTest, UnloadsAndTheBoxGoesToStderr) {
  StartProbe("");
  ASSERT_TRUE(WaitFor([&] { return ReportHas("ready"); })) << Report();
  Shell(std::string("kill -") + GetParam() + " " + Pid());
  ASSERT_TRUE(WaitFor([&] { return ReportHas("exit"); })) << Report();
  EXPECT_EQ(Report().substr(Report().find("ready")), "ready\nunloaded\nexit\n");
  ExpectEndedWithTerminalRestored();
  EXPECT_TRUE(WaitFor([&] { return PaneHas("PROBE: Unloaded"); }));
}

INSTANTIATE_TEST_SUITE_P(Signals, CursesTmuxSignalTest, ::testing::Values("TERM", "HUP"));

TEST_F(CursesTmuxTest, SmallScreenIsClippedAndAResizeRedraws) {
  StartProbe("", "-x 60 -y 20");
  // The window clipped at the last row: its left side, drawn last of what fits.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> rows = Rows(Pane());
    return ReportHas("ready") && rows.size() == 20 &&
           rows[0].find("NIMBATH - PROBE") != std::string::npos && rows[19].rfind("\u2502", 0) == 0;
  }));
  std::vector<std::string> rows = Rows(Pane());
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(Cells(rows[0])[0], "\u250C");
  EXPECT_EQ(Cells(rows[19])[0], "\u2502");
  Tmux("resize-window -t probe -x 100 -y 30");
  ASSERT_TRUE(WaitFor([&] {
    rows = Rows(Pane());
    return rows.size() == 30 && Cells(rows[24]).size() == 100 && Cells(rows[24])[79] == "\u2518" &&
           Cells(rows[24])[99] == "\u2592";
  })) << Pane();
  Tmux("send-keys -t probe Escape");
  ASSERT_TRUE(WaitFor([&] { return ReportHas("exit"); })) << Report();
  ExpectEndedWithTerminalRestored();
}

}  // namespace
}  // namespace nimbath::e2e
