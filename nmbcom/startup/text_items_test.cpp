#include "nmbcom/startup/text_items.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nmbcom/startup/program_end.h"

namespace nimbath {
namespace {

std::vector<std::string> Items(const std::string& bytes, TextEnd end = TextEnd::kFileEnd) {
  std::istringstream in(bytes);
  TextItemReader reader(*in.rdbuf(), end);
  std::vector<std::string> items;
  while (!reader.AtEnd()) items.push_back(reader.ReadTextItem());
  return items;
}

struct ItemCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> items;
  friend void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }
};

class ItemRule : public testing::TestWithParam<ItemCase> {};

TEST_P(ItemRule, ReadsTheItems) { EXPECT_EQ(Items(GetParam().bytes), GetParam().items); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemRule,
    testing::Values(ItemCase{"CommasAndLines", "a,b\r\nc\r\n", {"a", "b", "c"}},
                    ItemCase{"LeadingBlanksAndTabsSkipped", "  \t x\r\n", {"x"}},
                    ItemCase{"TrailingBlanksRemoved", "x   ,y  \r\n", {"x", "y"}},
                    ItemCase{"InnerBlanksKept", "1 2 3\r\n", {"1 2 3"}},
                    ItemCase{"EmptyLineIsEmptyItem", "a\r\n\r\nb\r\n", {"a", "", "b"}},
                    ItemCase{"EmptyBetweenCommas", "a,,b\r\n", {"a", "", "b"}},
                    ItemCase{"QuotedKeepsCommas", "\"555,1212\"  ,x\r\n", {"555,1212", "x"}},
                    ItemCase{"QuotedAtLineEnd", "\"a b\"\r\nc\r\n", {"a b", "c"}},
                    ItemCase{"NulLeftOut", std::string("a\0b\r\n", 5), {"ab"}},
                    ItemCase{"LastItemWithoutLineEnd", "a,b", {"a", "b"}},
                    ItemCase{"UnclosedQuoteRunsToEnd", "\"abc", {"abc"}},
                    ItemCase{"CodePage437Bytes", "\xc2\xc2,\xb1\r\n", {"\xc2\xc2", "\xb1"}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The same content with DOS, Linux and mixed line ends reads the same.
TEST(ItemRule, LineEndsOfEveryKindReadAlike) {
  const std::vector<std::string> expected = {"1", "2", "", "x y", "q,r", ""};
  for (const std::string& bytes :
       {std::string("1,2\r\n\r\nx y\r\n\"q,r\"\r\n\r\n"), std::string("1,2\n\nx y\n\"q,r\"\n\n"),
        std::string("1,2\r\n\nx y\n\"q,r\"\r\n\n"), std::string("1,2\r\rx y\r\"q,r\"\r\r")}) {
    EXPECT_EQ(Items(bytes), expected) << testing::PrintToString(bytes);
  }
}

// A reader for a DOS text file stops at the first Ctrl-Z; the radar capture's reader takes it as
// a byte like any other.
TEST(ItemRule, CtrlZEndsOnlyADosText) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> dos, plain;
  } cases[] = {
      {"after the last line", "a,b\r\n\x1a", {"a", "b"}, {"a", "b", "\x1a"}},
      {"inside an item",
       "ab\x1a"
       "cd\r\n",
       {"ab"},
       {"ab\x1a"
        "cd"}},
      {"inside a quoted item",
       "\"a\x1a"
       "b\",c",
       {"a"},
       {"a\x1a"
        "b",
        "c"}},
      {"after a comma", "a,\x1a", {"a"}, {"a", "\x1a"}},
      {"first byte",
       "\x1a"
       "a\r\n",
       {},
       {"\x1a"
        "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Items(c.bytes, TextEnd::kCtrlZ), c.dos);
    EXPECT_EQ(Items(c.bytes), c.plain);
  }
}

// The line count follows every kind of line end, also those inside a quoted item.
TEST(ItemRule, CountsLines) {
  std::istringstream in("a,b\r\nc\nd\re\r\n\r\n\"f\r\ng\",h");
  TextItemReader reader(*in.rdbuf());
  std::vector<std::pair<int, bool>> places;  // line and line start before each item
  while (!reader.AtEnd()) {
    places.emplace_back(reader.line(), reader.at_line_start());
    reader.ReadTextItem();
  }
  const std::vector<std::pair<int, bool>> expected = {{1, true}, {1, false}, {2, true}, {3, true},
                                                      {4, true}, {5, true},  {6, true}, {7, false}};
  EXPECT_EQ(places, expected);
}

TEST(ItemRule, ReadingPastTheEndIsAnError) {
  std::istringstream in("a\r\n");
  TextItemReader reader(*in.rdbuf());
  EXPECT_EQ(reader.ReadTextItem(), "a");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_THROW(reader.ReadTextItem(), FileError);
}

}  // namespace
}  // namespace nimbath
