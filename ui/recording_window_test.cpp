/*
 * Pins down how RecordingWindow behaves, since other tests can rely on its transcript and its
 * scripted events. Calls on the window add transcript lines and update the readable state, while
 * KeysAtYield, UnloadAtYield and UnloadAtCheck plan what a later Yield or CheckUnload will do. A
 * plan has to be set before the call it names, and those calls are counted from 1. Real signals
 * play no part.
 */
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "ui/signals.h"

namespace nimbath::testing {
namespace {

// Takes ESC, as the program's key handler does, and remembers every key.
class EscapeTaker : public ui::KeyHandler {
 public:
  // True marks the key as taken; any other key is left for the window to apply to its text box.
  bool OnKey(int key) override {
    keys.push_back(key);
    return key == ui::kKeyEscape;
  }
  std::vector<int> keys;
};

TEST(RecordingWindowTest, TranscriptHoldsEveryCallEscaped) {
  RecordingWindow window;
  window.SetDesktopLook(1, 1, 177);
  window.SetCaption("NIMBATH - TERMINAL WEATHER REPORT");
  window.ShowWindow();
  window.SetTextColour(1);
  window.SetLabelVisible(false);
  window.SetLabelCaption("Hanging up - Restoring COMM Port");
  window.SetSelection(0, 0);
  // Covers each kind of escape: the backslash is doubled, tab, CR and LF get their short forms,
  // and other control or high bytes become \x with two upper-case digits. A transcript entry thus
  // stays on one line.
  window.InsertText("A\\B\t\x1b\xB1\r\n");
  window.SetText("");
  window.MessageBox("one\rtwo", "NMB ERROR REPORT");
  window.Yield();
  EXPECT_EQ(window.TranscriptText(),
            "look 1,1,177\n"
            "caption NIMBATH - TERMINAL WEATHER REPORT\n"
            "show\n"
            "colour 1\n"
            "label off\n"
            "label-caption Hanging up - Restoring COMM Port\n"
            "select 0,0\n"
            "insert A\\\\B\\t\\x1B\\xB1\\r\\n\n"
            "settext \n"
            "box NMB ERROR REPORT|one\\rtwo\n"
            "yield\n");
  // boxes() keeps the raw bytes, with a real CR, where the transcript shows the escaped form.
  EXPECT_EQ(window.boxes(),
            (std::vector<RecordingWindow::BoxShown>{{"NMB ERROR REPORT", "one\rtwo"}}));
}

TEST(RecordingWindowTest, KeepsTheModelAndTheLinesShown) {
  RecordingWindow window;
  window.InsertText("FIRST\r\n");
  window.InsertText("");
  window.InsertText("SECOND\r\n");
  EXPECT_EQ(window.Box().text(), "FIRST\r\nSECOND\r\n");
  // 7 bytes for "FIRST" with its CR LF and 8 for "SECOND" with its own. The empty insertion
  // between them moves nothing and adds no shown line.
  EXPECT_EQ(window.Box().insertion_point(), 15u);
  EXPECT_EQ(window.LinesShown(), (std::vector<std::string>{"FIRST", "SECOND"}));
}

TEST(RecordingWindowTest, KeysArriveAtTheChosenYieldAndUntakenOnesEditTheBox) {
  RecordingWindow window;
  EscapeTaker handler;
  window.SetKeyHandler(&handler);
  // The first Yield must deliver nothing and the second both keys, in order. The handler declines
  // 'x' (120), which is therefore typed into the box, and takes ESC (27), which leaves the text
  // alone. The third Yield shows that the keys are not delivered again.
  window.KeysAtYield(2, {'x', ui::kKeyEscape});
  window.Yield();
  EXPECT_TRUE(handler.keys.empty());
  window.Yield();
  window.Yield();
  EXPECT_EQ(handler.keys, (std::vector<int>{'x', ui::kKeyEscape}));
  EXPECT_EQ(window.Box().text(), "x");
  EXPECT_EQ(window.TranscriptText(), "yield\nyield\nkey 120\nkey 27\nyield\n");
}

TEST(RecordingWindowTest, HandlerThrowingEndsTheYield) {
  struct Ends {};
  class Thrower : public ui::KeyHandler {
   public:
    bool OnKey(int) override { throw Ends{}; }
  } handler;
  RecordingWindow window;
  window.SetKeyHandler(&handler);
  window.KeysAtYield(1, {ui::kKeyEscape, 'y'});
  EXPECT_THROW(window.Yield(), Ends);
  // The key is recorded before the handler runs, so 27 appears although the handler threw, and 'y'
  // is never delivered.
  EXPECT_EQ(window.TranscriptText(), "yield\nkey 27\n");
}

TEST(RecordingWindowTest, UnloadAtYieldIsThrownOnceBeforeItsKeys) {
  RecordingWindow window;
  EscapeTaker handler;
  window.SetKeyHandler(&handler);
  window.UnloadAtYield(1);
  window.KeysAtYield(1, {ui::kKeyEscape});
  // The unload comes before the keys planned for the same Yield, so the handler sees none. Later
  // checks and boxes no longer throw, which lets unload handling show its message.
  EXPECT_THROW(window.Yield(), ui::Unloaded);
  EXPECT_TRUE(handler.keys.empty());
  EXPECT_NO_THROW(window.CheckUnload());
  EXPECT_NO_THROW(window.MessageBox("COMM-DRV Error #  2", "UnInitializePort() Error"));
  EXPECT_EQ(window.TranscriptText(),
            "yield\nunload\nbox UnInitializePort() Error|COMM-DRV Error #  2\n");
}

TEST(RecordingWindowTest, UnloadAtTheNthCheck) {
  RecordingWindow window;
  // The count goes 1, 2, then 3 with the throw, then 4 without one; the Yield in between adds
  // nothing, and the check that throws is counted too.
  window.UnloadAtCheck(3);
  EXPECT_NO_THROW(window.CheckUnload());
  window.Yield();  // its own check does not count
  EXPECT_NO_THROW(window.CheckUnload());
  EXPECT_THROW(window.CheckUnload(), ui::Unloaded);
  EXPECT_NO_THROW(window.CheckUnload());
  EXPECT_TRUE(window.unload_thrown());
  EXPECT_EQ(window.checks(), 4);
}

TEST(RecordingWindowTest, KeepsTheWindowsSettingsFromTheirInitialValues) {
  RecordingWindow window;
  EXPECT_EQ(window.caption(), "Communications Terminal");
  EXPECT_FALSE(window.window_visible());
  EXPECT_EQ(window.label_caption(), "Press ESCape to abort.");
  EXPECT_TRUE(window.label_visible());
  window.SetCaption("NIMBATH");
  window.ShowWindow();
  window.ShowWindow();
  window.SetLabelCaption("Dialing");
  window.SetLabelVisible(false);
  window.SetTextColour(3);
  EXPECT_EQ(window.caption(), "NIMBATH");
  EXPECT_TRUE(window.window_visible());
  EXPECT_EQ(window.label_caption(), "Dialing");
  EXPECT_FALSE(window.label_visible());
  EXPECT_EQ(window.Box().colour(), 3);
  // Every call is recorded, a second ShowWindow too.
  EXPECT_EQ(window.TranscriptText(),
            "caption NIMBATH\nshow\nshow\nlabel-caption Dialing\nlabel off\ncolour 3\n");
}

// Signals that would unload a real backend, or stand for ESC there, leave it alone: a test
// scripts the unload instead.
TEST(RecordingWindowTest, TheProcesssSignalsAreNotConsulted) {
  ui::ResetSignalState();
  ui::InstallSignalHandlers();
  raise(SIGINT);
  raise(SIGTERM);
  ui::RestoreSignalHandlers();
  // Proves that the real flags are set, since otherwise the expectations below would pass without
  // testing anything. Restoring the handlers does not clear them.
  ASSERT_TRUE(ui::UnloadRequested());
  RecordingWindow window;
  EscapeTaker handler;
  window.SetKeyHandler(&handler);
  EXPECT_NO_THROW(window.CheckUnload());
  EXPECT_NO_THROW(window.Yield());
  EXPECT_NO_THROW(window.MessageBox("text", "title"));
  EXPECT_TRUE(handler.keys.empty());
  EXPECT_FALSE(window.unload_thrown());
  EXPECT_EQ(window.TranscriptText(), "yield\nbox title|text\n");
  // The flags are global and would otherwise reach later tests in the same process.
  ui::ResetSignalState();
}

}  // namespace
}  // namespace nimbath::testing
