#include "nmbcom/records/text_items.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nmbcom/records/program_end.h"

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

// The items of a text without quotes by the rule, line by line, with the line each is on: what
// the reader must give however its chunks fall.
struct Expected {
  std::vector<std::string> items;
  std::vector<int> lines;
};
Expected ItemsByTheRule(const std::string& text) {
  Expected e;
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line.push_back(c);
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::stringstream fields(lines[n]);
    std::string field;
    std::vector<std::string> fields_of_line;
    while (std::getline(fields, field, ',')) fields_of_line.push_back(field);
    if (lines[n].empty() || lines[n].back() == ',') fields_of_line.emplace_back();
    for (const std::string& f : fields_of_line) {
      std::size_t start = 0;
      while (start < f.size() && (f[start] == ' ' || f[start] == '\t')) ++start;
      std::string item;
      for (std::size_t k = start; k < f.size(); ++k) {
        if (f[k] != '\0') item.push_back(f[k]);
      }
      while (!item.empty() && item.back() == ' ') item.pop_back();
      e.items.push_back(item);
      e.lines.push_back(static_cast<int>(n) + 1);
    }
  }
  return e;
}

// Texts of several 64 KiB chunks with every kind of byte but the quote: runs, NULs, commas and
// line ends fall on every place of the reader's steps, and a CR LF and a lone CR on the edge
// between two chunks.
TEST(ItemRule, LongTextsReadAsTheRuleSays) {
  const std::string bytes = std::string("abcXYZ019 \t,\0\x1a\xc2\xff.|", 19);
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::string text;
  const auto add_line = [&](std::size_t length, const char* end) {
    for (std::size_t i = 0; i < length; ++i) text.push_back(bytes[next(bytes.size())]);
    text += end;
  };
  const char* ends[] = {"\r\n", "\n", "\r"};
  const auto add_lines_up_to = [&](std::size_t size) {
    while (text.size() + 120 < size) {
      // A lone CR is followed by a line that does not begin with an LF.
      add_line(1 + next(100), ends[next(3)]);
    }
  };
  add_lines_up_to(1 << 16);
  text.append((1 << 16) - 1 - text.size(), 'b');
  text += "\r\nc";  // the CR ends the first chunk, its LF begins the second
  add_lines_up_to(2 << 16);
  text.append((2 << 16) - 1 - text.size(), 'd');
  text += "\re";  // a lone CR at the end of the second chunk
  add_lines_up_to(4 << 16);
  text += "\r\n";

  std::istringstream in(text);
  TextItemReader reader(*in.rdbuf());
  Expected got;
  while (!reader.AtEnd()) {
    got.lines.push_back(reader.line());
    got.items.push_back(reader.ReadTextItem());
  }
  const Expected want = ItemsByTheRule(text);
  EXPECT_EQ(got.items, want.items);
  EXPECT_EQ(got.lines, want.lines);

  // A DOS text ends at its first Ctrl-Z, wherever it is.
  const std::size_t z = text.find('\x1a', 3 << 16);
  ASSERT_NE(z, std::string::npos);
  std::istringstream dos_in(text);
  TextItemReader dos(*dos_in.rdbuf(), TextEnd::kCtrlZ);
  std::vector<std::string> dos_items;
  while (!dos.AtEnd()) dos_items.push_back(dos.ReadTextItem());
  const std::string before_z = text.substr(0, text.find('\x1a'));
  EXPECT_EQ(dos_items, ItemsByTheRule(before_z).items);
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
