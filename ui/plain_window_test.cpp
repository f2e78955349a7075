/*
 * Checks the exact bytes a PlainWindow puts out: inserted lines on the output stream, boxes on the
 * error stream. The simpler cases give it two temporary files and read them back through ReadAll,
 * which flushes first and so shows content, not timing. The cases about timing and order use
 * FileText or ReadLineFrom, which see just what has already left the stream's buffer. Signal flags
 * are global to the process, so both fixtures reset them before and after each test.
 */
#include "ui/plain_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ui/signals.h"

namespace nimbath::ui {
namespace {

// Flushing moves what stdio still buffers into the file, and rewinding makes each call return the
// whole content, not just what was added since the last one.
std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return out;
}

class PlainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSignalState(); }
  void TearDown() override {
    ResetSignalState();
    std::fclose(out_);
    std::fclose(err_);
  }

  // Both streams stand before window_ because members are initialised in declaration order and
  // window_ takes them.
  std::FILE* out_ = std::tmpfile();
  std::FILE* err_ = std::tmpfile();
  PlainWindow window_{out_, err_};
};

struct LineCase {
  const char* name;
  std::string inserted;
  std::string want_stdout;
  // GoogleTest finds this by argument-dependent lookup and shows the case's name instead of a dump
  // of the object.
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class PlainLineTest : public PlainWindowTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PlainLineTest, PrintsOneLinePerInsertion) {
  window_.InsertText(GetParam().inserted);
  EXPECT_EQ(ReadAll(out_), GetParam().want_stdout);
  EXPECT_EQ(ReadAll(err_), "");
}

// An insertion ends at its first CR, LF or NUL, loses trailing blanks and gets one LF, so four
// blanks and CR LF print a bare LF; only an empty insertion prints nothing. The lengths 7 and 25
// count the bytes including the NUL, where a string built without a length would stop. Control
// bytes and bytes above 127 come out as UTF-8 glyphs, such as 0x82 as U+00E9.
INSTANTIATE_TEST_SUITE_P(
    Insertions, PlainLineTest,
    ::testing::Values(
        LineCase{"StatusLine", "   Processing DISCONNECT\r\n", "   Processing DISCONNECT\n"},
        LineCase{"EmptyLineOfAShowLine", "\r\n", "\n"},
        LineCase{"EmptyInsertionPrintsNothing", "", ""},
        LineCase{"TrailingBlanksRemoved", "ABC   \r\n", "ABC\n"},
        LineCase{"OnlyBlanks", "    \r\n", "\n"},
        LineCase{"CutAtNul", std::string("AB\0CD\r\n", 7), "AB\n"},
        LineCase{"CutAtLoneCr", "AB\rCD\r\n", "AB\n"}, LineCase{"CutAtLoneLf", "AB\nCD", "AB\n"},
        LineCase{"NoLineEnd", "ABC", "ABC\n"},
        LineCase{"EscapeSequenceMadeVisible", "\x1b[2J\r\n", "\u2190[2J\n"},
        LineCase{"ControlBytesAsGlyphs", "\x01\x07\x7f\r\n", "\u263A\u2022\u2302\n"},
        LineCase{"EightBitAsUtf8", "\xB1\xC4\x82\xE1\r\n", "\u2592\u2500\u00E9\u00DF\n"},
        // Longer lines, whose first bytes are looked at eight at a time.
        LineCase{"ReportLine", "FT ABC 1200 25010KT P6SM SKC ~ ~      \r\n",
                 "FT ABC 1200 25010KT P6SM SKC ~ ~\n"},
        LineCase{"ReportLineCutAtNul", std::string("ABC 130010 C7 X 1\0     \r\n", 25),
                 "ABC 130010 C7 X 1\n"},
        LineCase{"LongCutAtLoneCr", "ABCDEFGHIJ\rKL\r\n", "ABCDEFGHIJ\n"},
        LineCase{"ControlByteAfterEightBytes", "ABCDEFGHIJ\x01K\r\n", "ABCDEFGHIJ\u263AK\n"},
        LineCase{"DelAfterEightBytes", "ABCDEFGHIJ\x7fK\r\n", "ABCDEFGHIJ\u2302K\n"},
        LineCase{"EightBitAfterSixteenBytes", "ABCDEFGHIJKLMNOP\xB1\r\n",
                 "ABCDEFGHIJKLMNOP\u2592\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(PlainWindowTest, OnlyInsertionsPrint) {
  window_.SetDesktopLook(1, 1, 177);
  window_.SetCaption("NIMBATH - WEATHER RADAR IMAGE");
  window_.ShowWindow();
  window_.SetTextColour(0);
  window_.SetLabelCaption("Hanging up - Restoring COMM Port");
  window_.SetLabelVisible(false);
  window_.SetSelection(0, 0);
  // Puts the insertion point back at 0, so the next insertion lands in front of this text in the
  // model, while the output shows the inserted line alone.
  window_.SetText("ignored");
  window_.InsertText("OFFLINE\r\n");
  EXPECT_EQ(ReadAll(out_), "OFFLINE\n");
  EXPECT_EQ(ReadAll(err_), "");
  EXPECT_EQ(window_.Box().text(), "OFFLINE\r\nignored");
  EXPECT_EQ(window_.Box().colour(), 0);
}

struct BoxCase {
  const char* name;
  std::string message;
  std::string title;
  std::string want_stderr;
  friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class PlainBoxTest : public PlainWindowTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(PlainBoxTest, PrintsTitleAndMessageOnStderr) {
  window_.MessageBox(GetParam().message, GetParam().title);
  EXPECT_EQ(ReadAll(err_), GetParam().want_stderr);
  EXPECT_EQ(ReadAll(out_), "");
}

// A break inside the message becomes " / " to keep the box on one line, and breaks at its end are
// dropped: "A\rB\r\r" gives "A / B". An empty message still prints the title, the colon and a
// blank.
INSTANTIATE_TEST_SUITE_P(
    Boxes, PlainBoxTest,
    ::testing::Values(BoxCase{"Simple", "Illegal Command Line Call", "UNRECOVERABLE ERROR",
                              "UNRECOVERABLE ERROR: Illegal Command Line Call\n"},
                      BoxCase{"BlanksKept", "Hangup ERROR #        -1", "NMB ERROR REPORT",
                              "NMB ERROR REPORT: Hangup ERROR #        -1\n"},
                      BoxCase{"CrInside", "Line one\rLine two", "T", "T: Line one / Line two\n"},
                      BoxCase{"CrLfInsideIsOneBreak", "A\r\nB", "T", "T: A / B\n"},
                      BoxCase{"TrailingCrsDropped", "A\rB\r\r", "T", "T: A / B\n"},
                      BoxCase{"ControlAndEightBit", "\x1b\xB1", "\x82", "\u00E9: \u2190\u2592\n"},
                      BoxCase{"EmptyMessage", "", "T", "T: \n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

class EscapeCounter : public KeyHandler {
 public:
  bool OnKey(int key) override {
    keys.push_back(key);
    return key == kKeyEscape;
  }
  std::vector<int> keys;
};

TEST_F(PlainWindowTest, YieldDeliversAFirstSigintAsEscapeOnce) {
  InstallSignalHandlers();
  EscapeCounter handler;
  window_.SetKeyHandler(&handler);
  window_.Yield();
  EXPECT_TRUE(handler.keys.empty());
  // The handler has run by the time raise returns, so the next Yield already finds the interrupt
  // pending.
  raise(SIGINT);
  window_.Yield();
  // Taking the interrupt cleared it; a second delivery would show as two entries in keys.
  window_.Yield();
  RestoreSignalHandlers();
  EXPECT_EQ(handler.keys, std::vector<int>{kKeyEscape});
}

TEST_F(PlainWindowTest, YieldAndBoxThrowTheUnloadOnceThenBoxStillPrints) {
  InstallSignalHandlers();
  raise(SIGTERM);
  // Puts back the handlers alone: the request SIGTERM left stays set, and the first Yield throws
  // on it.
  RestoreSignalHandlers();
  EXPECT_THROW(window_.Yield(), Unloaded);
  window_.Yield();
  window_.MessageBox("COMM-DRV Error #  2", "UnInitializePort() Error");
  EXPECT_EQ(ReadAll(err_), "UnInitializePort() Error: COMM-DRV Error #  2\n");
}

TEST(PlainBackendTest, MadeWindowWritesToTheProcessStdout) {
  std::FILE* capture = std::tmpfile();
  // Text already buffered for the real stdout has to leave now, or it would land in the capture
  // file.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(capture), STDOUT_FILENO);
  {
    auto window = MakeWindowSystem(Backend::kPlain);
    window->InsertText("ENDING DUATS SESSION\r\n");
  }
  // Done while the descriptor still points to the capture file, so that no buffered line goes to
  // the restored stdout.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  RestoreSignalHandlers();
  EXPECT_EQ(ReadAll(capture), "ENDING DUATS SESSION\n");
  std::fclose(capture);
}

// What has reached a descriptor's file so far, read without the stream (at offset 0).
std::string FileText(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  // pread leaves the offset shared by the duplicated descriptors alone, so a look in mid-test does
  // not disturb the streams. The bytes gathered so far give the next offset; end of file or a
  // failure ends the loop.
  while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()))) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// One log file taking both outputs, as `nimbath ... >>log 2>&1` makes it: two streams on one
// open file in append mode, the error output unbuffered as stderr is.
class SharedLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSignalState();
    log_ = std::tmpfile();
    ASSERT_NE(log_, nullptr);
    fd_ = fileno(log_);
    // A duplicate descriptor for each stream lets TearDown close all three without closing one
    // twice. They still share one open file, and append mode puts each write at its current end.
    out_ = fdopen(dup(fd_), "a");
    err_ = fdopen(dup(fd_), "a");
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(err_, nullptr);
    std::setvbuf(err_, nullptr, _IONBF, 0);
  }
  void TearDown() override {
    ResetSignalState();
    std::fclose(out_);
    std::fclose(err_);
    std::fclose(log_);
  }

  std::FILE* log_ = nullptr;
  int fd_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(SharedLogTest, LinesBoxesAndNotesKeepTheirOrderAndNothingIsLostAtTheEnd) {
  std::string want;
  {
    PlainWindow window(out_, err_);
    window.InsertText("SUCCESSFULLY CONNECTED\r\n");
    window.InsertText("LOGGING ON - Please wait...\r\n");
    want += "SUCCESSFULLY CONNECTED\nLOGGING ON - Please wait...\n";
    // Nothing flushes out_ here, so the box itself must send the two held lines before it writes
    // to the unbuffered error stream.
    window.MessageBox("Error dialing telephone number 555", "DIALING ERROR - HANGING UP");
    want += "DIALING ERROR - HANGING UP: Error dialing telephone number 555\n";
    // A note of the program's own: stdout is flushed before it, as the notes do.
    window.InsertText("ENDING DUATS SESSION\r\n");
    std::fflush(out_);
    std::fputs("nimbath: dialling failed\n", err_);
    want += "ENDING DUATS SESSION\nnimbath: dialling failed\n";
    window.InsertText("   Processing DISCONNECT\r\n");
    // Yield has to send the held line, or the note below would overtake it.
    window.Yield();
    std::fputs("nimbath: after a yield\n", err_);
    want += "   Processing DISCONNECT\nnimbath: after a yield\n";
    // Far more than one buffer of report lines, of every kind of byte; then Close.
    for (int i = 0; i < 3000; ++i) {
      // Each line has 72 to 75 bytes, over 210,000 in all. PlainLine supplies the expected text,
      // so the loop checks order and completeness; the line cases check the conversion.
      const std::string line = "FT ABC " + std::to_string(i) + " \xB1\x01 " + std::string(60, 'x');
      window.InsertText(line + "\r\n");
      want += PlainLine(line) + "\n";
    }
    window.Close();
    std::fputs("nimbath: after the close\n", err_);
    want += "nimbath: after the close\n";
    // The last lines: only the destructor sends them.
    window.InsertText("OFFLINE\r\n");
    window.InsertText("   Restoring COMM Port\r\n");
    want += "OFFLINE\n   Restoring COMM Port\n";
  }
  std::fputs("nimbath: at the end\n", err_);
  want += "nimbath: at the end\n";
  EXPECT_EQ(FileText(fd_), want);
}

TEST_F(SharedLogTest, NotATerminalHoldsLinesUntilTheOldestIsATenthOfASecondOld) {
  PlainWindow window(out_, err_);
  window.InsertText("ONE\r\n");
  EXPECT_EQ(FileText(fd_), "");
  // 0.15 s: the coarse clock the window reads lags by at most a few milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  window.CheckUnload();  // as after every read of the line
  EXPECT_EQ(FileText(fd_), "ONE\n");

  window.InsertText("TWO\r\n");
  // TWO was inserted just now, so the same call that sent ONE must leave it held.
  window.CheckUnload();
  EXPECT_EQ(FileText(fd_), "ONE\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  window.InsertText("THREE\r\n");  // the next line shown sends the old ones too
  EXPECT_EQ(FileText(fd_), "ONE\nTWO\nTHREE\n");
}

// Reads from fd up to a line end; what came when nothing more comes within 5 s.
std::string ReadLineFrom(int fd) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  // Reading single bytes leaves the next line untouched. The 5 s limit starts anew for each byte,
  // and a timeout or failed read returns the partial text.
  while (poll(&p, 1, 5000) == 1 && read(fd, &c, 1) == 1) {
    got.push_back(c);
    if (c == '\n') break;
  }
  return got;
}

TEST(PlainTerminalTest, OnATerminalEveryLineGoesOutAtOnce) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  // Raw mode turns off output processing; otherwise the terminal could turn LF into CR LF and the
  // master would read "ONE\r\n".
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  std::FILE* out = fdopen(slave, "w");
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    PlainWindow window(out, err);
    // No further call into the window: each line must come by itself.
    window.InsertText("ONE\r\n");
    EXPECT_EQ(ReadLineFrom(master), "ONE\n");
    window.InsertText("TWO\r\n");
    EXPECT_EQ(ReadLineFrom(master), "TWO\n");
  }
  std::fclose(out);
  std::fclose(err);
  close(master);
}

}  // namespace
}  // namespace nimbath::ui
