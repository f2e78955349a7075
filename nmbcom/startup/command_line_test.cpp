#include "nmbcom/startup/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nimbath {
namespace {

TEST(CommandLine, FromArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  for (const Case& k : {Case{{}, ""}, Case{{"ABC  \\1\\2"}, "ABC  \\1\\2"},
                        Case{{"abc", "\\1", "\\2"}, "ABC  \\1 \\2"}, Case{{"  radar*"}, "RADAR*"},
                        Case{{"   "}, ""}, Case{{"multiple"}, "MULTIPLE"},
                        Case{{"ABCDEF", "\\3"}, "ABCDEF\\3"}, Case{{"ab\xe4"}, "AB\xe4"}}) {
    EXPECT_EQ(CommandLineFromArgs(k.args), k.line) << testing::PrintToString(k.args);
  }
}

struct ParseCase {
  const char* name;
  std::string line;
  CommandLineProblem problem;
  CommandMode mode;
  std::string airport;
  std::string request;  // the report-type slots joined
  bool full_display;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

std::string Joined(const Slots& slots) {
  std::string s;
  for (int i = 1; i <= 6; ++i) s += slots[static_cast<std::size_t>(i)];
  return s;
}

class ParseCommandLines : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLines, ChoosesModeSlotsAndFlag) {
  const ParseCase& k = GetParam();
  const CommandLineChoice c = ParseCommandLine(k.line);
  EXPECT_EQ(c.problem, k.problem);
  if (k.problem == CommandLineProblem::kNone) {
    EXPECT_EQ(c.mode, k.mode);
    EXPECT_EQ(c.airport_slots[1], k.airport);
    EXPECT_EQ(Joined(c.report_type_slots), k.request);
    for (int i = 2; i <= 6; ++i) EXPECT_EQ(c.airport_slots[static_cast<std::size_t>(i)], "");
  }
  EXPECT_EQ(c.full_display, k.full_display);
}

using P = CommandLineProblem;
using M = CommandMode;
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLines,
    testing::Values(
        ParseCase{"TwoSelectors", "ABC  \\1\\2", P::kNone, M::kSingleAirport, "ABC", "FT SA FD",
                  false},
        ParseCase{"SelectorOrderAndStar", "ABC  \\3\\1*", P::kNone, M::kSingleAirport, "ABC",
                  "FT SA ZFP", true},
        ParseCase{"NoReportType", "ABC  ", P::kNone, M::kSingleAirport, "ABC", "", false},
        ParseCase{"AllSix", "ABC  \\6\\5\\4\\3\\2\\1", P::kNone, M::kSingleAirport, "ABC",
                  "FT SA FD ZFP CWA SVR UA MAR WA WS", false},
        ParseCase{"OtherSelectorsIgnored", "ABC  \\7\\0\\x", P::kNone, M::kSingleAirport, "ABC", "",
                  0},
        ParseCase{"DoubleBackslash", "ABC  \\\\3", P::kNone, M::kSingleAirport, "ABC", " ZFP",
                  false},
        ParseCase{"SameSlotTwice", "ABC  \\3\\3", P::kNone, M::kSingleAirport, "ABC", " ZFP",
                  false},
        ParseCase{"TailStartsAtSixth", "ABC\\1\\2", P::kNone, M::kSingleAirport, "ABC", " FD",
                  false},
        ParseCase{"BackslashLast", "ABC  \\", P::kNone, M::kSingleAirport, "ABC", "", false},
        ParseCase{"StarThenBlank", "ABC  \\1* ", P::kNone, M::kSingleAirport, "ABC", "FT SA",
                  false},
        ParseCase{"Radar", "RADAR*", P::kNone, M::kRadar, "", "", true},
        ParseCase{"Multi", "MULTI", P::kNone, M::kMulti, "", "", false},
        ParseCase{"Multiple", "MULTIPLE", P::kNone, M::kMulti, "", "", false},
        ParseCase{"Parse", "PARSE", P::kNone, M::kParse, "", "", false},
        ParseCase{"Mult", "MULT", P::kTooShort, M::kSingleAirport, "", "", false},
        ParseCase{"StarAlone", "*", P::kTooShort, M::kSingleAirport, "", "", true},
        ParseCase{"Empty", "", P::kEmpty, M::kSingleAirport, "", "", false},
        ParseCase{"UnknownOption", "-X", P::kOption, M::kSingleAirport, "", "", false},
        ParseCase{"SlashInId", "A/B  \\1", P::kIllegalIdentifier, M::kSingleAirport, "", "", false},
        ParseCase{"BackslashInId", "A\\B  \\1", P::kIllegalIdentifier, M::kSingleAirport, "", "",
                  0},
        ParseCase{"ControlInId",
                  "A\x01"
                  "B  ",
                  P::kIllegalIdentifier, M::kSingleAirport, "", "", false},
        ParseCase{"DelInId", "AB\x7f  ", P::kIllegalIdentifier, M::kSingleAirport, "", "", false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

Slots List(const std::string& bytes) {
  std::istringstream in(bytes);
  return ReadAirportList(in);
}

TEST(AirportList, EightLinesKeepFiveAndTheLast) {
  const Slots s = List("L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\n");
  EXPECT_EQ(s[1], "L1");
  EXPECT_EQ(s[5], "L5");
  EXPECT_EQ(s[6], "L8");
}

TEST(AirportList, LinesTakenUnchanged) {
  const Slots s = List("dfwx\n  ord\n   \nAB\n");
  EXPECT_EQ(s[1], "dfw");
  EXPECT_EQ(s[2], "  o");
  EXPECT_EQ(s[3], "   ");  // blanks only is not empty
  EXPECT_EQ(s[4], "AB");
  EXPECT_EQ(s[5], "");
}

TEST(AirportList, LineEndsOfEveryKind) {
  for (const std::string& bytes : {std::string("DFW\r\n\r\nORD\r\n"), std::string("DFW\n\nORD\n"),
                                   std::string("DFW\r\n\nORD"), std::string("\n\nDFW\nORD\r\n")}) {
    const Slots s = List(bytes);
    EXPECT_EQ(s[1], "DFW") << testing::PrintToString(bytes);
    EXPECT_EQ(s[2], "ORD") << testing::PrintToString(bytes);
    EXPECT_EQ(s[3], "") << testing::PrintToString(bytes);
  }
}

TEST(AirportList, EmptyOrOnlyEmptyLines) {
  EXPECT_EQ(List(""), Slots{});
  EXPECT_EQ(List("\n\r\n\n"), Slots{});
}

TEST(AirportList, LoneCrStaysInTheLine) { EXPECT_EQ(List("A\rB\n")[1], "A\rB"); }

// A Ctrl-Z ends the list as it ended DOS text input; it never becomes part of an identifier.
TEST(AirportList, CtrlZEndsTheFile) {
  const struct {
    const char* name;
    std::string bytes;
    Slots slots;
  } cases[] = {
      {"after the last line", "DFW\r\nORD\r\n\x1a", {"", "DFW", "ORD"}},
      {"with lines after it", "DFW\r\n\x1aORD\r\nMKC\r\n", {"", "DFW"}},
      {"right after an identifier", "DFW\r\nORD\x1a", {"", "DFW", "ORD"}},
      {"inside a line", "DFW\r\nO\x1aRD\r\n", {"", "DFW", "O"}},
      {"after a lone CR", "DFW\r\nAB\r\x1a", {"", "DFW", "AB\r"}},
      {"alone", "\x1a", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(List(c.bytes), c.slots);
  }
}

}  // namespace
}  // namespace nimbath
