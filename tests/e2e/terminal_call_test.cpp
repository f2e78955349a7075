// A whole weather call in a real terminal: duatsim and nimbath run in a detached tmux pane with
// NIMBATH_UI unset, so the curses window is chosen because the pane is a terminal. The service
// never sends a prompt the program can find (the location prompt straddles the end of the
// receive area), ESC ends the call during that prompt step, and the pane's shell gets its
// terminal back in its ordinary mode. Ctrl-C, or a SIGINT to duatsim, ends it the same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/pane.h"

namespace nimbath::e2e {
namespace {

const std::string kSettings = "x,x,x,x,1,2400,TONE,555-0100,x,2,2,x,36,x\r\n";
// Key text "Location Identifier(s)?" from column 70: a read holds 79 characters, so the first
// read ends inside it and the second starts inside it; the prompt step keeps reading.
// At 1200 bit/s the log-on's status lines stay on the screen for half a second before the
// access-code prompt has arrived.
const std::string kScenario =
    "speed 1200\n"
    "prompt-eol yes\n"
    "dial-delay-ms 20\n"
    "enq-delay-ms 20\n"
    "guard-ms 300\n"
    "comma-ms 10\n"
    "prompt-column location 70\n"
    "airport ABC\n"
    "FT ABC 251010 C5 X 1 S-BS 3325G35 OCNL CO X OS+ BS.\n";
const std::string kCaption = "NIMBATH - TERMINAL WEATHER REPORT";
const std::string kShellPrompt = "e2e-shell$";

std::string Cell(const std::vector<std::string>& rows, std::size_t y, std::size_t x) {
  if (y >= rows.size()) return "";
  const std::vector<std::string> cells = Cells(rows[y]);
  return x < cells.size() ? cells[x] : "";
}

// What duatsim sent, in its transcript's escaped form: the quoted texts of its "S<" lines
// joined, so that a text split over several chunks is found whole.
std::string SentByService(const std::string& transcript) {
  std::string sent;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    const std::size_t open = line.find("] S<   \"");
    if (open == std::string::npos || line.back() != '"') continue;
    const std::size_t from = open + 8;
    sent += line.substr(from, line.size() - 1 - from);
  }
  return sent;
}

struct Screen {
  const char* name;
  int width;
  int height;
  const char* term;  // TERM inside the pane; "" keeps tmux's own
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

// A call in a pane on any screen.
class TerminalCall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxServer::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  std::string Tmux(const std::string& args) { return tmux_.Run(args); }
  std::string Pane() { return Tmux("capture-pane -p -t call"); }

  // The call runs in the pane; its status goes to "status", the terminal's settings after it
  // to "stty", then an interactive shell takes the pane.
  void StartCall(const Screen& screen) { StartCall(screen, false); }
  // With record_pid, nimbath's process id goes to "pid" (a shell that execs it writes it), its
  // stderr to "err", and prelude runs in that shell first (ulimit, trap).
  void StartCall(const Screen& screen, bool record_pid, const std::string& scenario = kScenario,
                 const std::string& prelude = "") {
    WriteFile(dir_ / "NMB.CNF", kSettings);
    WriteFile(dir_ / "scenario.txt", scenario);
    // The trap keeps the pane's shell alive through a Ctrl-C meant for the call.
    std::string script = "trap : INT\ncd '" + dir_.path().string() + "'\n";
    if (*screen.term != '\0') script += std::string("export TERM=") + screen.term + "\n";
    script += "echo \"$TERM\" > term\n";
    const std::string runner =
        record_pid ? "/bin/sh -c 'echo $$ > pid; " + prelude + " exec \"$0\" \"$1\" 2>err' " : "";
    script += "env -u NIMBATH_UI NIMBATH_DELAY_UNIT_MS=20 '" + DuatsimBin() +
              "' --scenario scenario.txt --transcript transcript.txt -- " + runner + "'" +
              NimbathBin() +
              "' 'ABC  \\1\\2'\n"
              "echo $? > status\n"
              "stty -a > stty\n"
              "PS1='" +
              kShellPrompt + " ' exec sh -i\n";
    WriteFile(dir_ / "run.sh", script);
    Tmux("new-session -d -x " + std::to_string(screen.width) + " -y " +
         std::to_string(screen.height) + " -s call 'sh " + (dir_ / "run.sh").string() + "'");
  }

  // Reads the pane every 20 ms until done(pane) holds (see WaitUntil); the last screen goes to
  // last_, and every text of watched that any of those screens showed to seen_.
  ::testing::AssertionResult Watch(const std::function<bool(const std::string&)>& done,
                                   const std::vector<std::string>& watched = {}) {
    return tmux_.WaitForPane(
        "call",
        [&](const std::string& pane) {
          for (const std::string& text : watched) {
            if (pane.find(text) != std::string::npos) seen_.insert(text);
          }
          return done(pane);
        },
        &last_);
  }
  // Waits until the pane's shell has written "stty": the call has ended.
  ::testing::AssertionResult WaitForTheEnd() {
    return Watch([&](const std::string&) { return !ReadFile(dir_ / "stty").empty(); });
  }
  static std::function<bool(const std::string&)> Shows(const std::vector<std::string>& texts) {
    return [texts](const std::string& pane) {
      for (const std::string& text : texts) {
        if (pane.find(text) == std::string::npos) return false;
      }
      return true;
    };
  }
  bool Seen(const std::string& text) const { return seen_.count(text) > 0; }

  // The location step: its status line is shown and the service has sent the prompt.
  bool WaitForTheLocationStep(const std::vector<std::string>& watched = {}) {
    return Watch(
        [&](const std::string& pane) {
          return pane.find("    Waiting to send ID...") != std::string::npos &&
                 SentByService(ReadFile(dir_ / "transcript.txt")).find("Location Identifier(s)?") !=
                     std::string::npos;
        },
        watched);
  }

  // nimbath's process id as StartCall with record_pid wrote it; 0 when there is none yet.
  pid_t NimbathPid() const {
    return static_cast<pid_t>(std::strtol(ReadFile(dir_ / "pid").c_str(), nullptr, 10));
  }

  // SIGTERM to nimbath (its pid recorded by StartCall), then the wait for the call's end.
  void TerminateAndWaitForTheEnd() {
    const pid_t pid = NimbathPid();
    ASSERT_GT(pid, 1);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(WaitForTheEnd());
  }

  // The window's frame, its caption and the call log's border, and the desktop around them.
  void ExpectWindowLayout(const std::string& pane, const Screen& screen) {
    const std::vector<std::string> rows = Rows(pane);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(screen.height)) << pane;
    EXPECT_EQ(Cell(rows, 0, 0), "\u250C") << pane;
    EXPECT_EQ(Cell(rows, 0, 79), "\u2510") << pane;
    EXPECT_EQ(Cell(rows, 24, 0), "\u2514") << pane;
    EXPECT_EQ(Cell(rows, 24, 79), "\u2518") << pane;
    EXPECT_EQ(Cell(rows, 12, 0), "\u2502") << pane;
    EXPECT_EQ(Cell(rows, 2, 1), "\u250C") << pane;
    EXPECT_EQ(Cell(rows, 22, 78), "\u2518") << pane;
    EXPECT_NE(rows[0].find(kCaption), std::string::npos) << rows[0];
    if (screen.width > 80) {
      EXPECT_EQ(Cell(rows, 0, 80), "\u2592") << rows[0];
    }
    if (screen.height > 25) {
      EXPECT_EQ(Cell(rows, 25, 0), "\u2592") << pane;
    }
  }

  TempDir dir_;
  TmuxServer tmux_{dir_.path()};
  std::string last_;
  std::set<std::string> seen_;
};

class TerminalCallTest : public TerminalCall, public ::testing::WithParamInterface<Screen> {};

TEST_P(TerminalCallTest, EscapeDuringAPromptStepEndsTheCallAndRestoresTheTerminal) {
  const Screen& screen = GetParam();
  StartCall(screen);
  const std::vector<std::string> opening = {"SUCCESSFULLY CONNECTED", "LOGGING ON - Please wait...",
                                            "Press ESCape to abort.", kCaption};
  // The opening's status lines, each for as long as it stays on the screen.
  ASSERT_TRUE(Watch(Shows({"LOGGING ON - Please wait..."}), opening));
  ExpectWindowLayout(last_, screen);
  const std::string term = ReadFile(dir_ / "term");
  if (*screen.term != '\0') {
    EXPECT_EQ(term, std::string(screen.term) + "\n");
  } else {
    EXPECT_TRUE(term.rfind("screen", 0) == 0 || term.rfind("tmux", 0) == 0) << term;
  }
  ASSERT_TRUE(WaitForTheLocationStep(opening));
  for (const std::string& text : opening) EXPECT_TRUE(Seen(text)) << text;
  EXPECT_NE(last_.find("AIRPORT: ABC - FT SA FD"), std::string::npos) << last_;
  EXPECT_NE(last_.find("Press ESCape to abort."), std::string::npos) << last_;
  EXPECT_TRUE(ReadFile(dir_ / "status").empty()) << "the call ended by itself";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a read or two of the step

  Tmux("send-keys -t call Escape");
  const std::string label = "Hanging up - Restoring COMM Port";
  ASSERT_TRUE(Watch(Shows({"ENDING DUATS SESSION", "   Processing DISCONNECT", label})));
  EXPECT_EQ(last_.find("Press ESCape to abort."), std::string::npos) << last_;
  // OFFLINE comes after the hang-up, and stays for the closing pause.
  ASSERT_TRUE(Watch(Shows({"ENDING DUATS SESSION", "OFFLINE", "   Restoring COMM Port", label})));
  ASSERT_TRUE(WaitForTheEnd());
  EXPECT_EQ(ReadFile(dir_ / "status"), "3\n");

  const std::string stty = ReadFile(dir_ / "stty");
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  // The shell's prompt is back, typed keys echo and a line is read whole.
  ASSERT_TRUE(Watch(Shows({kShellPrompt})));
  EXPECT_EQ(last_.find(kCaption), std::string::npos) << last_;
  Tmux("send-keys -t call 'echo restored-$((6*7))' Enter");
  EXPECT_TRUE(Watch(Shows({"echo restored-$((6*7))", "\nrestored-42"})));

  // The modem was hung up by the program's own sequence, and every answer passed its check.
  const std::string transcript = ReadFile(dir_ / "transcript.txt");
  EXPECT_NE(transcript.find("modem: hang up (ATH)"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("] FAIL"), std::string::npos) << transcript;
}

// SIGTERM while the window waits for a prompt: the unload releases the port without any modem
// command, the program ends with 3 and the terminal is given back as it was.
TEST_P(TerminalCallTest, SigtermDuringAPromptStepReleasesThePortAndRestoresTheTerminal) {
  const Screen& screen = GetParam();
  StartCall(screen, true);
  ASSERT_TRUE(WaitForTheLocationStep());
  ASSERT_NO_FATAL_FAILURE(TerminateAndWaitForTheEnd());
  EXPECT_EQ(ReadFile(dir_ / "status"), "3\n");
  const std::string stty = ReadFile(dir_ / "stty");
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  ASSERT_TRUE(Watch(Shows({kShellPrompt})));
  EXPECT_EQ(last_.find(kCaption), std::string::npos) << last_;
  const std::string transcript = ReadFile(dir_ / "transcript.txt");
  EXPECT_EQ(transcript.find("modem: hang up (ATH)"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("+++"), std::string::npos) << transcript;
}

// A report line is shown as received: its NUL and the fill of blanks after it are blank cells,
// never a "?" behind the text.
TEST_P(TerminalCallTest, AShortReportLineShowsNoQuestionMark) {
  const Screen& screen = GetParam();
  const std::string line = "ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/";
  StartCall(screen, true,
            "prompt-eol yes\ndial-delay-ms 20\nenq-delay-ms 20\nguard-ms 300\n"
            "airport ABC\nSA " +
                line + "\nfault report 2 stall\n");
  ASSERT_TRUE(Watch(Shows({line})));
  for (const std::string& row : Rows(last_)) {
    if (row.find(line) == std::string::npos) continue;
    EXPECT_EQ(row.find('?'), std::string::npos) << row;
  }
  ASSERT_NO_FATAL_FAILURE(TerminateAndWaitForTheEnd());
  EXPECT_EQ(ReadFile(dir_ / "status"), "3\n");
  // The note comes after the window is closed, on the restored terminal's stderr.
  EXPECT_EQ(ReadFile(dir_ / "err"),
            "nimbath: terminated by SIGTERM; the line was dropped without modem commands\n");
}

// A file error in mid-call: the fatal box waits for its key with the device already closed, so
// the line is not held while nobody may be there to press one.
TEST_P(TerminalCallTest, TheFatalBoxWaitsWithTheLineDropped) {
  const Screen& screen = GetParam();
  // A file size limit of 2 blocks, its signal ignored: the report file's writes fail (EFBIG).
  StartCall(screen, true,
            "prompt-eol yes\ndial-delay-ms 20\nenq-delay-ms 20\nguard-ms 300\n"
            "airport ABC\ngenerate FT 300\n",
            "trap \"\" XFSZ; ulimit -f 2;");
  ASSERT_TRUE(Watch(Shows({"FATAL ERROR OCCURRED!"})));
  // duatsim notes the close when it sees the pty hang up, a moment after the box is drawn.
  const auto closed = [&](const std::string&) {
    return ReadFile(dir_ / "transcript.txt").find("modem: device closed (DTR off)") !=
           std::string::npos;
  };
  EXPECT_TRUE(Watch(closed)) << ReadFile(dir_ / "transcript.txt");
  EXPECT_TRUE(ReadFile(dir_ / "status").empty());
  Tmux("send-keys -t call Enter");
  ASSERT_TRUE(WaitForTheEnd());
  EXPECT_EQ(ReadFile(dir_ / "status"), "1\n");
  EXPECT_EQ(ReadFile(dir_ / "err"), "nimbath: ABC-MET.DAT: File too large\n");
}

// The window forced on a terminal whose keyboard is at end of file: nobody can press a key, so
// the box counts as dismissed and the program ends by itself with its status and note.
TEST(TerminalKeyboard, ABoxWithTheKeyboardAtEndOfFileIsDismissed) {
  if (!TmuxServer::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxServer tmux(dir.path());
  WriteFile(dir / "NMB.CNF", kSettings);
  WriteFile(dir / "run.sh", "cd '" + dir.path().string() + "'\nNIMBATH_UI=curses '" + NimbathBin() +
                                "' MULT </dev/null 2>err\necho $? > status\n"
                                "exec sleep 60\n");
  tmux.Run("new-session -d -x 80 -y 25 -s box 'sh " + (dir / "run.sh").string() + "'");
  ASSERT_TRUE(tmux.WaitFor("box", [&] { return !ReadFile(dir / "status").empty(); }));
  EXPECT_EQ(ReadFile(dir / "status"), "2\n");
  EXPECT_EQ(ReadFile(dir / "err"),
            "nimbath: \"MULT\": a command line needs at least five characters (try --help)\n");
}

// The parent of process pid, from /proc; -1 when it is gone.
pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');  // the name may hold blanks and parentheses
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 1));
  char state = 0;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

// One interrupt of a call under duatsim, where nimbath is duatsim's child in its process group.
struct Interrupt {
  const char* name;
  bool at_the_keyboard;  // Ctrl-C in the pane, else SIGINT to duatsim alone from outside
};

void PrintTo(const Interrupt& i, std::ostream* os) { *os << i.name; }

class TerminalInterruptTest : public TerminalCall,
                              public ::testing::WithParamInterface<Interrupt> {};

// One interrupt is one ESC: the program hangs up in order (the modem's escape, then ATH) and ends
// with 3 and its note. Ctrl-C reaches nimbath and duatsim alike, so duatsim must not pass its
// copy on: a second SIGINT is an unload, which drops the line without modem commands. A SIGINT
// sent to duatsim alone must be passed on.
TEST_P(TerminalInterruptTest, OneInterruptUnderDuatsimHangsUpInOrder) {
  StartCall(Screen{"Screen80x25", 80, 25, ""}, true);
  ASSERT_TRUE(WaitForTheLocationStep());
  const std::size_t cut = ReadFile(dir_ / "transcript.txt").size();
  if (GetParam().at_the_keyboard) {
    Tmux("send-keys -t call C-c");
  } else {
    const pid_t duatsim = ParentOf(NimbathPid());
    ASSERT_GT(duatsim, 1);
    ASSERT_EQ(kill(duatsim, SIGINT), 0);
  }
  ASSERT_TRUE(WaitForTheEnd());
  EXPECT_EQ(ReadFile(dir_ / "status"), "3\n");
  EXPECT_EQ(ReadFile(dir_ / "err"), "nimbath: call aborted (Ctrl-C)\n");
  const std::string after = ReadFile(dir_ / "transcript.txt").substr(cut);
  EXPECT_NE(after.find("modem: escape, online command state"), std::string::npos) << after;
  EXPECT_NE(after.find("modem: hang up (ATH)"), std::string::npos) << after;
  EXPECT_EQ(after.find("] FAIL"), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(Interrupts, TerminalInterruptTest,
                         ::testing::Values(Interrupt{"CtrlC", true},
                                           Interrupt{"SigintToDuatsim", false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

INSTANTIATE_TEST_SUITE_P(Screens, TerminalCallTest,
                         ::testing::Values(Screen{"Screen80x25", 80, 25, ""},
                                           Screen{"Xterm100x30", 100, 30, "xterm-256color"}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace nimbath::e2e
