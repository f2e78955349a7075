/*
 * Checks the path from program arguments to a parsed choice, and the reading of an airport list,
 * against tables of input bytes and expected results. Arguments are joined into one line, the line
 * is parsed into a mode, slots and a flag, and the notes are worked out from that same line
 * together with its choice. The list tests feed text streams to the reader and compare the slots
 * and the note on ignored lines. Airports are expected from index 1 on, with index 0 left empty.
 * The tests share no mutable state, so they can run in any order.
 */
#include "nmbcom/startup/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace nimbath {
namespace {

// An identifier given as its own argument is padded so that the next argument starts at the sixth
// character: "abc" and "\1" give "ABC", two blanks and "\1". "ABCDEF" is already past that column,
// so "\3" follows it directly. Leading blanks go, blanks inside an argument stay, and the byte
// 0xE4 passes through because only ASCII letters are raised.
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
  // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as googletest demands.
  const char* name;
  std::string line;
  // For a value other than kNone the mode, airport and request of the row are not compared; they
  // are there only to fill the aggregate.
  CommandLineProblem problem;
  CommandMode mode;
  std::string airport;
  std::string request;  // the report-type slots joined
  bool full_display;
  // Googletest finds this by argument-dependent lookup and prints the case name in a failure;
  // without it the parameter would appear as raw bytes.
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

// The two slot tables are not interchangeable.
static_assert(!std::is_convertible_v<const AirportSlots&, const ReportTypeSlots&>);
static_assert(!std::is_convertible_v<const ReportTypeSlots&, const AirportSlots&>);

// Adds no separator of its own, so the blanks in the result belong to the slot texts: "\1" gives
// "FT SA", while "\2" alone gives " FD" with its leading blank.
std::string Joined(const ReportTypeSlots& slots) {
  std::string s;
  for (const std::string& fragment : slots) s += fragment;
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
    // A command line names one airport at most, so the slots after the first must stay empty in
    // every mode.
    for (int i = 2; i <= kMostAirports; ++i) {
      EXPECT_EQ(c.airport_slots[static_cast<std::size_t>(i)], "");
    }
  }
  // Stands outside the condition because the flag is set for refused lines too: "*" alone is too
  // short, yet it must still report full display.
  EXPECT_EQ(c.full_display, k.full_display);
}

using P = CommandLineProblem;
using M = CommandMode;
// Selectors count from the sixth character: in "ABC\1\2" the first backslash is character 4 and is
// missed, the second is character 6, so only " FD" is requested. The request follows slot order,
// not typing order, and repeating a selector adds nothing. The star counts only as the very last
// character. The literal in ControlInId is split because "B" is a hex digit and would otherwise be
// read as part of the \x01 escape.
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

// The notes before the call say what the line does with a pilot's common mistakes; the
// choice itself stays what the other table shows.
TEST(CommandLine, NotesOnCommonMistakes) {
  // Each suggested line is rebuilt from the three-letter identifier, two blanks and the usable
  // selectors, so "ICTX\3*" becomes 'ICT  \3*' with its star kept. In "KICT \1" the backslash is
  // already character 6, so only the identifier is remarked on. "KICTX" and "K-CT" get no such
  // remark: one has five letters, the other a character that is no letter. "ICT \8" has an early
  // backslash, but 8 is no selector, so the note on missing report types appears instead.
  const struct {
    const char* line;
    std::vector<std::string> notes;
  } cases[] = {
      {"ICT \\1\\2",
       {"the selectors begin at the sixth character and 'ICT \\1\\2' has one blank before them; "
        "write 'ICT  \\1\\2'"}},
      {"ICT\\1\\2",
       {"the selectors begin at the sixth character and 'ICT\\1\\2' has no blank before them; "
        "write 'ICT  \\1\\2'"}},
      // Nothing selected, but the early selector says what to write: no second note.
      {"ICT\\1",
       {"the selectors begin at the sixth character and 'ICT\\1' has no blank before them; write "
        "'ICT  \\1'"}},
      {"ICTX\\3*",
       {"the selectors begin at the sixth character and 'ICTX\\3*' has no blank before them; "
        "write 'ICT  \\3*'"}},
      {"ICT\\\\3",  // the backslash at character 4 is no selector, the one at 5 is
       {"the selectors begin at the sixth character and 'ICT\\\\3' has no blank before them; "
        "write 'ICT  \\3'"}},
      {"ICT \\\\3", {}},
      {"ABC  \\1", {}},
      {"ABC  \\1\\2*", {}},
      {"KICT \\1",
       {"KICT: the service takes three-letter identifiers; KIC will be asked (for KICT write "
        "ICT)"}},
      {"PHNL  \\1",
       {"PHNL: the service takes three-letter identifiers; PHN will be asked (for PHNL write "
        "HNL)"}},
      {"KICTX \\1", {}},
      {"K-CT \\1", {}},
      {"MULTI", {}},
      {"RADAR*", {}},
      {"KICT", {}},  // too short: the fatal box gives its own note
      {"ICT  \\7",
       {"no report type selected: the selectors are \\1 to \\6 from the sixth character on; "
        "write nimbath 'ICT  \\1'"}},
      {"ICT \\8",
       {"no report type selected: the selectors are \\1 to \\6 from the sixth character on; "
        "write nimbath 'ICT  \\1'"}},
      {"ICT  ",
       {"no report type selected; the shell eats unquoted backslashes: write nimbath 'ICT  "
        "\\1'"}},
      {"ICT  12",
       {"no report type selected; the shell eats unquoted backslashes: write nimbath 'ICT  "
        "\\1'"}},
      {"KICT  ",
       {"KICT: the service takes three-letter identifiers; KIC will be asked (for KICT write ICT)",
        "no report type selected; the shell eats unquoted backslashes: write nimbath 'KIC  "
        "\\1'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Whole vectors are compared, so a surplus note or a changed order fails as well; "KICT  "
    // must give the identifier note before the one on report types.
    EXPECT_EQ(CommandLineNotes(c.line, ParseCommandLine(c.line)), c.notes);
  }
}

// Reads without asking for line facts, which makes it the reference that the note test compares
// its own slots with.
AirportSlots List(const std::string& bytes) {
  std::istringstream in(bytes);
  return ReadAirportList(in);
}

TEST(AirportList, EightLinesKeepFiveAndTheLast) {
  const AirportSlots s = List("L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\n");
  EXPECT_EQ(s[1], "L1");
  EXPECT_EQ(s[5], "L5");
  EXPECT_EQ(s[6], "L8");
}

// Lines from the sixth non-empty one to the last but one are lost; the note names them by
// their line numbers, empty lines counted, and slot 6 by the last.
TEST(AirportList, NoteOnIgnoredLines) {
  std::string forty;  // forty airports, each followed by an empty line
  for (int k = 1; k <= 40; ++k)
    forty += "L" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "\n\n";
  const struct {
    const char* name;
    std::string bytes;
    std::string note;
  } cases[] = {
      {"six lines", "A1\nA2\nA3\nA4\nA5\nA6\n", ""},
      {"six lines and empty ones", "\nA1\nA2\n\nA3\nA4\nA5\nA6\n\n", ""},
      {"seven lines", "A1\nA2\nA3\nA4\nA5\nA6\nA7",
       "line 6 (A6) is ignored: at most six airports, and slot 6 takes the last line (7: A7)"},
      {"eight lines", "ABC\nDEF\nHIJ\nKLM\nNOP\nICT\nFFF\nGGG\n",
       "lines 6-7 (ICT FFF) are ignored: at most six airports, and slot 6 takes the last line (8: "
       "GGG)"},
      {"nine DOS lines, slot texts of three characters",
       "KABC\r\nKDEF\r\nKHIJ\r\nKKLM\r\nKNOP\r\nKICT\r\n  f\r\nab\r\nKGGG\r\n",
       "lines 6-8 (KIC   f ab) are ignored: at most six airports, and slot 6 takes the last line "
       "(9: KGG)"},
      {"empty lines between", "L1\nL2\nL3\nL4\nL5\nL6\n\nL8\nL9\r\n\r\n\nL12\n",
       "lines 6, 8-9 (L6 L8 L9) are ignored: at most six airports, and slot 6 takes the last line "
       "(12: L12)"},
      {"a lone CR inside a line", "A1\nA2\nA3\nA4\nA5\nA\rB\nA7\n",
       "line 6 (A\rB) is ignored: at most six airports, and slot 6 takes the last line (7: A7)"},
      {"nothing after a Ctrl-Z",
       "A1\nA2\nA3\nA4\nA5\nA6\nA7\n\x1a"
       "A8\n",
       "line 6 (A6) is ignored: at most six airports, and slot 6 takes the last line (7: A7)"},
      {"more than ten runs", forty,
       "lines 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, ... (L06 L07 L08 L09 L10 L11 L12 L13 L14 "
       "L15 ...) are ignored: at most six airports, and slot 6 takes the last line (79: L40)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.bytes);
    AirportListLines lines;
    const AirportSlots slots = ReadAirportList(in, &lines);
    EXPECT_EQ(slots, List(c.bytes));  // the slots are the same with or without the line facts
    EXPECT_EQ(IgnoredAirportsNote(slots, lines), c.note);
  }
}

// Unlike the command line, list lines are neither trimmed nor raised to capitals, only cut to
// three characters: "  ord" gives "  o" because its two blanks use up two places.
TEST(AirportList, LinesTakenUnchanged) {
  const AirportSlots s = List("dfwx\n  ord\n   \nAB\n");
  EXPECT_EQ(s[1], "dfw");
  EXPECT_EQ(s[2], "  o");
  EXPECT_EQ(s[3], "   ");  // blanks only is not empty
  EXPECT_EQ(s[4], "AB");
  EXPECT_EQ(s[5], "");
}

// A CR directly before the LF belongs to the line end, so "\r\n" alone is an empty line and takes
// no slot. The third input shows that a last line without a line end still counts.
TEST(AirportList, LineEndsOfEveryKind) {
  for (const std::string& bytes : {std::string("DFW\r\n\r\nORD\r\n"), std::string("DFW\n\nORD\n"),
                                   std::string("DFW\r\n\nORD"), std::string("\n\nDFW\nORD\r\n")}) {
    const AirportSlots s = List(bytes);
    EXPECT_EQ(s[1], "DFW") << testing::PrintToString(bytes);
    EXPECT_EQ(s[2], "ORD") << testing::PrintToString(bytes);
    EXPECT_EQ(s[3], "") << testing::PrintToString(bytes);
  }
}

TEST(AirportList, EmptyOrOnlyEmptyLines) {
  EXPECT_EQ(List(""), AirportSlots{});
  EXPECT_EQ(List("\n\r\n\n"), AirportSlots{});
}

// Only a CR followed by LF is dropped; this one is kept and counts as one of the three characters.
TEST(AirportList, LoneCrStaysInTheLine) { EXPECT_EQ(List("A\rB\n")[1], "A\rB"); }

// A Ctrl-Z ends the list as it ended DOS text input; it never becomes part of an identifier.
TEST(AirportList, CtrlZEndsTheFile) {
  // Text before the Ctrl-Z on the same line still makes an airport, as "O" does, while nothing
  // after it is read. In "AB\r" the CR stays, because a Ctrl-Z follows it and not an LF.
  const struct {
    const char* name;
    std::string bytes;
    AirportSlots slots;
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
