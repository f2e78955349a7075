#include "ui/plain_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/signals.h"

namespace nimbath::ui {
namespace {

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

  std::FILE* out_ = std::tmpfile();
  std::FILE* err_ = std::tmpfile();
  PlainWindow window_{out_, err_};
};

struct LineCase {
  const char* name;
  std::string inserted;
  std::string want_stdout;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class PlainLineTest : public PlainWindowTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PlainLineTest, PrintsOneLinePerInsertion) {
  window_.InsertText(GetParam().inserted);
  EXPECT_EQ(ReadAll(out_), GetParam().want_stdout);
  EXPECT_EQ(ReadAll(err_), "");
}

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
        LineCase{"EightBitAsUtf8", "\xB1\xC4\x82\xE1\r\n", "\u2592\u2500\u00E9\u00DF\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(PlainWindowTest, OnlyInsertionsPrint) {
  window_.SetDesktopLook(1, 1, 177);
  window_.SetCaption("NIMBATH - WEATHER RADAR IMAGE");
  window_.ShowWindow();
  window_.SetTextColour(0);
  window_.SetLabelCaption("Hanging up - Restoring COMM Port");
  window_.SetLabelVisible(false);
  window_.SetSelection(0, 0);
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
  raise(SIGINT);
  window_.Yield();
  window_.Yield();
  RestoreSignalHandlers();
  EXPECT_EQ(handler.keys, std::vector<int>{kKeyEscape});
}

TEST_F(PlainWindowTest, YieldAndBoxThrowTheUnloadOnceThenBoxStillPrints) {
  InstallSignalHandlers();
  raise(SIGTERM);
  RestoreSignalHandlers();
  EXPECT_THROW(window_.Yield(), Unloaded);
  window_.Yield();
  window_.MessageBox("COMM-DRV Error #  2", "UnInitializePort() Error");
  EXPECT_EQ(ReadAll(err_), "UnInitializePort() Error: COMM-DRV Error #  2\n");
}

TEST(PlainBackendTest, MadeWindowWritesToTheProcessStdout) {
  std::FILE* capture = std::tmpfile();
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(capture), STDOUT_FILENO);
  {
    auto window = MakeWindowSystem(Backend::kPlain);
    window->InsertText("ENDING DUATS SESSION\r\n");
  }
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  RestoreSignalHandlers();
  EXPECT_EQ(ReadAll(capture), "ENDING DUATS SESSION\n");
  std::fclose(capture);
}

}  // namespace
}  // namespace nimbath::ui
