#include "ui/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbath::ui {
namespace {

struct WrapCase {
  const char* name;
  std::string text;
  std::size_t width;
  std::vector<VisualRow> want;
  friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
};

class WrapRowsTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapRowsTest, SplitsAtBreaksAndWidth) {
  EXPECT_EQ(WrapRows(GetParam().text, GetParam().width), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WrapRowsTest,
    ::testing::Values(WrapCase{"Empty", "", 5, {{0, 0}}}, WrapCase{"OneRow", "ABC", 5, {{0, 3}}},
                      WrapCase{"FinalBreakGivesEmptyRow", "AB\r\n", 5, {{0, 2}, {4, 0}}},
                      WrapCase{"EmptyRowsKept", "A\r\n\r\nB", 5, {{0, 1}, {3, 0}, {5, 1}}},
                      WrapCase{"LoneCrAndLf", "A\rB\nC", 5, {{0, 1}, {2, 1}, {4, 1}}},
                      WrapCase{"ExactWidthNotWrapped", "ABCDE\r\n", 5, {{0, 5}, {7, 0}}},
                      WrapCase{"LongRowWrapped", "ABCDEFGHIJKL", 5, {{0, 5}, {5, 5}, {10, 2}}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(LocateCaretTest, FindsRowAndColumn) {
  const auto rows = WrapRows("ABCDEFG\r\nXY\r\n", 5);  // ABCDE, FG, XY, ""
  EXPECT_EQ(LocateCaret(rows, 0, 5), (CellPos{0, 0}));
  EXPECT_EQ(LocateCaret(rows, 5, 5), (CellPos{1, 0}));
  EXPECT_EQ(LocateCaret(rows, 7, 5), (CellPos{1, 2}));
  EXPECT_EQ(LocateCaret(rows, 10, 5), (CellPos{2, 1}));
  EXPECT_EQ(LocateCaret(rows, 13, 5), (CellPos{3, 0}));
  const auto full = WrapRows("ABCDE", 5);
  EXPECT_EQ(LocateCaret(full, 5, 5), (CellPos{0, 4}));  // kept inside the box
}

TEST(ScrollTopTest, MovesAsLittleAsKeepsTheCaretInView) {
  EXPECT_EQ(ScrollTop(0, 3, 19), 0u);
  EXPECT_EQ(ScrollTop(0, 19, 19), 1u);
  EXPECT_EQ(ScrollTop(0, 40, 19), 22u);
  EXPECT_EQ(ScrollTop(22, 30, 19), 22u);
  EXPECT_EQ(ScrollTop(22, 0, 19), 0u);
}

TEST(CentreOffsetTest, CentresOrStartsAtZero) {
  EXPECT_EQ(CentreOffset(22, 46), 12);
  EXPECT_EQ(CentreOffset(46, 46), 0);
  EXPECT_EQ(CentreOffset(60, 46), 0);
}

TEST(LayoutMessageBoxTest, SizesAroundTheMessageAndCentres) {
  const BoxGeometry box =
      LayoutMessageBox("Illegal Command Line Call", "UNRECOVERABLE ERROR", 25, 80);
  EXPECT_EQ(box.text_lines, std::vector<std::string>{"Illegal Command Line Call"});
  EXPECT_EQ(box.width, 25 + 4);
  EXPECT_EQ(box.height, 6);
  EXPECT_EQ(box.left, (80 - 29) / 2);
  EXPECT_EQ(box.top, (25 - 6) / 2);
}

TEST(LayoutMessageBoxTest, CrStartsANewLineAndLongLinesAreCut) {
  const BoxGeometry box = LayoutMessageBox("one\rtwo\r\nthree\r", "T", 25, 80);
  EXPECT_EQ(box.text_lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(box.width, 12);  // the narrowest box still holds the button
  const BoxGeometry narrow = LayoutMessageBox(std::string(30, 'x'), "T", 10, 20);
  EXPECT_EQ(narrow.width, 20);
  EXPECT_EQ(narrow.text_lines,
            (std::vector<std::string>{std::string(16, 'x'), std::string(14, 'x')}));
  const BoxGeometry tiny = LayoutMessageBox("a\rb\rc\rd", "T", 7, 80);
  EXPECT_EQ(tiny.height, 7);
  EXPECT_EQ(tiny.text_lines.size(), 2u);
}

}  // namespace
}  // namespace nimbath::ui
