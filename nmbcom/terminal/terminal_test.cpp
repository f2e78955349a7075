#include "nmbcom/terminal/terminal.h"

// The fakes before the driver's header (see call_fixture.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "nmbcom/records/program_end.h"
#include "sim/modem.h"
#include "sim/scenario.h"
#include "tests/support/call_fixture.h"
#include "ui/text_box.h"

namespace nimbath::testing {
namespace {

// ---- The call log ----

class CallLogTest : public ::testing::Test {
 protected:
  // Puts text into the log as a trim or earlier lines left it, and forgets those calls.
  void StartWith(const std::string& text) {
    call_.window.SetText(text);
    mark_ = call_.window.transcript().size();
  }
  std::string TranscriptSinceStart() const {
    std::string out;
    const auto& entries = call_.window.transcript();
    for (std::size_t i = mark_; i < entries.size(); ++i) out += entries[i] + "\n";
    return out;
  }
  const ui::TextBox& box() const { return call_.window.Box(); }

  CallFixture call_;
  std::size_t mark_ = 0;
};

// Rows of 16 characters: "LOG ROW 0001 ..\r\n" cut to size.
std::string Rows(std::size_t size) {
  std::string text;
  for (int i = 1; text.size() < size; ++i) {
    char row[32];
    std::snprintf(row, sizeof row, "LOG ROW %04d ..\r\n", i);
    text += row;
  }
  text.resize(size);
  return text;
}

struct LimitCase {
  const char* name;
  std::size_t before;  // characters in the log before the line
  std::string line;
  bool trimmed;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ShowLineLimitTest : public CallLogTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ShowLineLimitTest, KeepsAtMost4096CharactersAndThenTheLast2048) {
  const LimitCase& c = GetParam();
  const std::string before = Rows(c.before);
  StartWith(before);
  ShowLine(call_.window, c.line);

  const std::string whole = before + c.line;
  const std::string kept = c.trimmed ? whole.substr(whole.size() - kLogKeep) : whole;
  std::string expected =
      "select " + std::to_string(before.size()) + ",0\n" + "insert " + EscapeBytes(c.line) + "\n";
  if (c.trimmed) expected += "settext " + EscapeBytes(kept) + "\n";
  expected += "select " + std::to_string(kept.size()) + ",0\n";
  EXPECT_EQ(TranscriptSinceStart(), expected);
  EXPECT_EQ(box().text(), kept);
  EXPECT_EQ(box().insertion_point(), kept.size());
  EXPECT_EQ(box().selection_length(), 0u);
  if (c.trimmed) {
    // The cut falls inside a row: the first visible row is the tail of an older one.
    EXPECT_NE(whole[whole.size() - kLogKeep - 1], '\n');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowLineLimitTest,
    ::testing::Values(LimitCase{"ExactlyTheLimitStaysWhole", 4086, "NEW ROW.\r\n", false},
                      LimitCase{"OnePastTheLimitKeepsTheLast2048", 4087, "NEW ROW.\r\n", true},
                      LimitCase{"FarPastTheLimit", 4000, std::string(300, 'W') + "\r\n", true},
                      LimitCase{"OneLineLongerThanTheLimit", 0, std::string(5000, 'L') + "\r\n",
                                true}),
    [](const ::testing::TestParamInfo<LimitCase>& p) { return p.param.name; });

TEST_F(CallLogTest, AnEmptyLineChangesNothingNotEvenTheInsertionPoint) {
  StartWith("FIRST\r\nSECOND\r\n");
  call_.window.SetSelection(2, 3);
  mark_ = call_.window.transcript().size();
  ShowLine(call_.window, "");
  EXPECT_EQ(TranscriptSinceStart(), "");
  EXPECT_EQ(box().text(), "FIRST\r\nSECOND\r\n");
  EXPECT_EQ(box().insertion_point(), 2u);
  EXPECT_EQ(box().selection_length(), 3u);
}

TEST_F(CallLogTest, LinesFollowEachOtherNewestLast) {
  StartWith("");
  ShowLine(call_.window, "ONE\r\n");
  ShowStatus(call_.window, "TWO");
  ShowStatus(call_.window, "");
  EXPECT_EQ(TranscriptSinceStart(), ShowTranscript("", {"ONE", "TWO", ""}));
  EXPECT_EQ(box().text(), "ONE\r\nTWO\r\n\r\n");
}

TEST_F(CallLogTest, ClearTerminalEmptiesTheLogWithTheInsertionPointAtItsStart) {
  StartWith("FIRST\r\nSECOND\r\n");
  call_.window.SetSelection(9, 4);
  mark_ = call_.window.transcript().size();
  ClearTerminal(call_.window);
  EXPECT_EQ(TranscriptSinceStart(), "select 0,0\ninsert \nsettext \n");
  EXPECT_EQ(box().text(), "");
  EXPECT_EQ(box().insertion_point(), 0u);
  EXPECT_EQ(box().selection_length(), 0u);
}

// ---- The closing sequence, the unload handling and the ESC key ----

class ClosingTest : public ::testing::Test {
 protected:
  // Opens COM1 as the opening does (without its window calls), optionally dialling through to
  // a connection, and remembers how much had been written by then.
  void OpenPort(bool connect) {
    comm::CommDriver& d = call_.driver;
    call_.far_end();  // duatsim's modem, from the scenario as the test left it
    ASSERT_EQ(d.InitializePort(1, 0, 0x3F8, 4, 0, 0, 4096, 2048, 0), 0);
    ASSERT_EQ(d.SetPortCharacteristics(1, 5, 0, 3, 0, 4), 0);
    d.SetPortWaitTime(1, 36);
    if (connect) {
      ASSERT_EQ(d.DialNumber(1, 1, kStandardNumber), 0);
      ASSERT_EQ(d.WaitForConnect(1), 0);
      ASSERT_EQ(call_.modem().state(), sim::Modem::State::kOnline);
    }
    written_before_ = call_.device().written().size();
  }
  std::string WrittenSinceOpen() { return call_.device().written().substr(written_before_); }
  // The label and colour as a dialogue might have left them.
  void LeaveWindowAsADialogueMight() {
    call_.window.SetLabelVisible(false);
    call_.window.SetTextColour(0);
    call_.window.InsertText("SA  ICT 1432 ...\r\n");
    mark_ = call_.window.transcript().size();
  }
  std::string TranscriptSinceMark() const {
    std::string out;
    const auto& entries = call_.window.transcript();
    for (std::size_t i = mark_; i < entries.size(); ++i) out += entries[i] + "\n";
    return out;
  }

  CallFixture call_;
  std::size_t written_before_ = 0;
  std::size_t mark_ = 0;
};

TEST_F(ClosingTest, CloseCallHangsUpReleasesAndLeavesTheEightClosingLines) {
  OpenPort(true);
  LeaveWindowAsADialogueMight();
  EXPECT_TRUE(CloseCall(call_.settings, call_.io, call_.notes));

  EXPECT_EQ(TranscriptSinceMark(), CloseCallTranscript());
  EXPECT_EQ(call_.window.Box().text(), ClosingLog());
  EXPECT_EQ(call_.window.Box().colour(), 1);
  EXPECT_EQ(call_.window.label_caption(), "Hanging up - Restoring COMM Port");
  EXPECT_TRUE(call_.window.label_visible());
  EXPECT_TRUE(call_.window.boxes().empty());
  EXPECT_EQ(WrittenSinceOpen(), HangUpBytes());
  EXPECT_EQ(call_.modem().state(), sim::Modem::State::kCommand);
  EXPECT_EQ(call_.modem().hangups(), 1);
  EXPECT_FALSE(call_.device().is_open());
  EXPECT_EQ(call_.driver.UnInitializePort(1), comm::kNotInState);  // already released
}

TEST_F(ClosingTest, CloseCallReportsAFailedHangUpAndStillReleasesThePort) {
  // A deaf modem, left with the carrier up by an earlier call.
  call_.scenario.modem_fault = sim::ModemFault::kMute;
  call_.far_end();
  call_.device().SetCarrier(true);
  OpenPort(false);
  LeaveWindowAsADialogueMight();
  EXPECT_FALSE(CloseCall(call_.settings, call_.io, call_.notes));

  EXPECT_EQ(TranscriptSinceMark(),
            CloseCallTranscript("box NMB ERROR REPORT|Hangup ERROR #        -1\n"));
  EXPECT_EQ(call_.window.Box().text(), ClosingLog());
  // Every try of the attention sequence: the command, three escapes, DTR off and on and the
  // command once more; then the release drops DTR.
  EXPECT_EQ(WrittenSinceOpen(), "ATQ0V1\r+++++++++ATQ0V1\r");
  std::vector<bool> dtr;
  for (const auto& e : call_.device().dtr_changes()) dtr.push_back(e.on);
  EXPECT_EQ(dtr, (std::vector<bool>{false, true, false}));  // the last try, then the close
  EXPECT_FALSE(call_.device().is_open());
}

TEST_F(ClosingTest, CloseCallOnAPortNeverInitializedReportsBothFailuresAndGoesOn) {
  LeaveWindowAsADialogueMight();
  EXPECT_FALSE(CloseCall(call_.settings, call_.io, call_.notes));
  EXPECT_EQ(TranscriptSinceMark(),
            CloseCallTranscript("box NMB ERROR REPORT|Hangup ERROR #        2\n"
                                "box NMB ERROR REPORT|UnInitialize Port ERROR # 2\n"));
  EXPECT_EQ(call_.window.Box().text(), ClosingLog());
  EXPECT_EQ(call_.device().written(), "");
}

TEST_F(ClosingTest, UnloadReleasesThePortWithoutAnyCommandAndEndsAsAborted) {
  OpenPort(true);
  mark_ = call_.window.transcript().size();
  EXPECT_EQ(UnloadMainForm(call_.settings, call_.io, call_.notes), kExitAborted);
  EXPECT_EQ(TranscriptSinceMark(), "");
  EXPECT_EQ(WrittenSinceOpen(), "");
  EXPECT_FALSE(call_.device().is_open());
  EXPECT_FALSE(call_.device().dtr());  // the close drops DTR, which hangs the modem up
  EXPECT_EQ(call_.modem().state(), sim::Modem::State::kCommand);
}

TEST_F(ClosingTest, UnloadWithThePortNotInitializedReportsTheRelease) {
  EXPECT_EQ(UnloadMainForm(call_.settings, call_.io, call_.notes), kExitAborted);
  EXPECT_EQ(call_.window.TranscriptText(), "box UnInitializePort() Error|COMM-DRV Error #  2\n");
}

TEST_F(ClosingTest, EscAtAYieldClosesTheCallAndEndsAsAborted) {
  OpenPort(true);
  call_.window.InsertText("LOGGING ON - Please wait...\r\n");
  mark_ = call_.window.transcript().size();
  call_.window.KeysAtYield(1, {'a', ui::kKeyEscape, 'b'});
  const int status = call_.Run([&] {
    call_.window.Yield();
    ADD_FAILURE() << "the yield returned after ESC";
  });
  EXPECT_EQ(status, kExitAborted);
  // "a" only edits the box (and is cleared with the log); "b" is never delivered.
  EXPECT_EQ(TranscriptSinceMark(), "yield\nkey 97\nkey 27\n" + CloseCallTranscript());
  EXPECT_EQ(call_.window.Box().text(), ClosingLog());
  EXPECT_EQ(WrittenSinceOpen(), HangUpBytes());
}

TEST_F(ClosingTest, KeysOtherThanEscOnlyEditTheBox) {
  OpenPort(true);
  call_.window.InsertText("LOG\r\n");
  const std::vector<int> keys = {'x', ui::kKeyEnter, ui::kKeyBackspace, ui::kKeyLeft, 'y', 0x7f};
  call_.window.KeysAtYield(1, keys);
  EXPECT_EQ(call_.Run([&] { call_.window.Yield(); }), CallFixture::kReturned);
  EXPECT_EQ(call_.window.Box().text(), "LOG\r\nyx");
  EXPECT_EQ(WrittenSinceOpen(), "");
  AbortKey abort_key(call_.settings, call_.io, call_.notes);
  for (int key : keys) EXPECT_FALSE(abort_key.OnKey(key)) << key;
  EXPECT_EQ(WrittenSinceOpen(), "");
  EXPECT_TRUE(call_.device().is_open());
}

}  // namespace
}  // namespace nimbath::testing
