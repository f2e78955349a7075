#include "ui/text_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbath::ui {
namespace {

struct EditCase {
  const char* name;
  std::string text;
  std::size_t pos;
  std::size_t selection;
  std::vector<int> keys;
  std::string want_text;
  std::size_t want_pos;
  bool want_changed;  // by the last key
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class TextBoxEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(TextBoxEditTest, EditsAtTheInsertionPoint) {
  const EditCase& c = GetParam();
  TextBox box;
  box.SetText(c.text);
  box.SetSelection(c.pos, c.selection);
  bool changed = false;
  for (int key : c.keys) changed = box.Edit(key);
  EXPECT_EQ(box.text(), c.want_text);
  EXPECT_EQ(box.insertion_point(), c.want_pos);
  EXPECT_EQ(box.selection_length(), 0u);
  EXPECT_EQ(changed, c.want_changed);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TextBoxEditTest,
    ::testing::Values(
        EditCase{"PrintableInserted", "AB", 1, 0, {'x'}, "AxB", 2, true},
        EditCase{"HighByteInserted", "", 0, 0, {0xB1}, "\xB1", 1, true},
        EditCase{"PrintableReplacesSelection", "ABCD", 1, 2, {'x'}, "AxD", 2, true},
        EditCase{"EnterInsertsCrLf", "AB", 1, 0, {kKeyEnter}, "A\r\nB", 3, true},
        EditCase{"BackspaceDeletesByte", "ABC", 2, 0, {kKeyBackspace}, "AC", 1, true},
        EditCase{"BackspaceJoinsRows", "A\r\nB", 3, 0, {kKeyBackspace}, "AB", 1, true},
        EditCase{"BackspaceDeletesSelection", "ABCD", 1, 2, {kKeyBackspace}, "AD", 1, true},
        EditCase{"BackspaceAtStartNothing", "AB", 0, 0, {kKeyBackspace}, "AB", 0, false},
        EditCase{"LeftSkipsCrLf", "A\r\nB", 3, 0, {kKeyLeft}, "A\r\nB", 1, true},
        EditCase{"LeftAtStartNothing", "AB", 0, 0, {kKeyLeft}, "AB", 0, false},
        EditCase{"RightSkipsCrLf", "A\r\nB", 1, 0, {kKeyRight}, "A\r\nB", 3, true},
        EditCase{"RightAtEndNothing", "AB", 2, 0, {kKeyRight}, "AB", 2, false},
        EditCase{"UpKeepsColumn", "ABCD\r\nEFGH", 8, 0, {kKeyUp}, "ABCD\r\nEFGH", 2, true},
        EditCase{"UpToShorterRow", "AB\r\nCDEFG", 8, 0, {kKeyUp}, "AB\r\nCDEFG", 2, true},
        EditCase{"UpOnFirstRowNothing", "AB\r\nCD", 1, 0, {kKeyUp}, "AB\r\nCD", 1, false},
        EditCase{"DownKeepsColumn", "ABCD\r\nEFGH", 1, 0, {kKeyDown}, "ABCD\r\nEFGH", 7, true},
        EditCase{"DownToEmptyLastRow", "ABCD\r\n", 3, 0, {kKeyDown}, "ABCD\r\n", 6, true},
        EditCase{"DownOnLastRowNothing", "AB\r\nCD", 5, 0, {kKeyDown}, "AB\r\nCD", 5, false},
        EditCase{"EscapeChangesNothing", "AB", 1, 0, {27}, "AB", 1, false},
        EditCase{"ControlByteChangesNothing", "AB", 1, 0, {7}, "AB", 1, false},
        EditCase{"DeleteChangesNothing", "AB", 1, 0, {127}, "AB", 1, false},
        EditCase{"TypingThenBackspace", "", 0, 0, {'a', 'b', kKeyBackspace}, "a", 1, true}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(TextBoxTest, SelectionIsClippedToTheText) {
  TextBox box;
  box.SetText("ABC");
  box.SetSelection(10, 5);
  EXPECT_EQ(box.insertion_point(), 3u);
  EXPECT_EQ(box.selection_length(), 0u);
  box.SetSelection(1, 99);
  EXPECT_EQ(box.selection_length(), 2u);
}

TEST(TextBoxTest, InsertReplacesSelectionAndMovesAfterIt) {
  TextBox box;
  box.SetText("HELLO");
  box.SetSelection(1, 3);
  box.InsertText("ipp");
  EXPECT_EQ(box.text(), "HippO");
  EXPECT_EQ(box.insertion_point(), 4u);
  box.SetSelection(0, 0);
  box.InsertText("");
  EXPECT_EQ(box.text(), "HippO");
  EXPECT_EQ(box.insertion_point(), 0u);
}

TEST(TextBoxTest, SetTextPutsInsertionPointAtStart) {
  TextBox box;
  box.InsertText("ABC\r\n");
  box.SetSelection(1, 2);
  box.SetText("XY");
  EXPECT_EQ(box.text(), "XY");
  EXPECT_EQ(box.insertion_point(), 0u);
  EXPECT_EQ(box.selection_length(), 0u);
}

}  // namespace
}  // namespace nimbath::ui
