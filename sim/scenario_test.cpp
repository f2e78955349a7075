// The scenario parser: every key into its setting, and bad lines refused with their number.
#include "sim/scenario.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbath::sim {
namespace {

// An empty text gives getline no line, so the Scenario comes back with the initializers of
// scenario.h untouched; a default changed there must be changed here as well.
TEST(ScenarioTest, DefaultsAreTheDocumentedOnes) {
  const Scenario s = ParseScenario("");
  EXPECT_EQ(s.line_speed, 0);
  EXPECT_EQ(s.connect_rate, 2400);
  EXPECT_EQ(s.dial, DialOutcome::kConnect);
  EXPECT_EQ(s.dial_delay_ms, 300);
  EXPECT_EQ(s.comma_ms, 2000);
  EXPECT_EQ(s.guard_ms, 1000);
  EXPECT_TRUE(s.ath_online_no_carrier);
  EXPECT_FALSE(s.ath_offline_no_carrier);
  EXPECT_EQ(s.answer_after_escapes, 0);
  // Not 0, since bytes are counted from 0 and that would name the first one.
  EXPECT_EQ(s.lose_echo_of_byte, -1);
  EXPECT_EQ(s.modem_fault, ModemFault::kNone);
  EXPECT_TRUE(s.enq);
  EXPECT_EQ(s.enq_delay_ms, 200);
  EXPECT_EQ(s.noise_before_enq, 0);
  EXPECT_FALSE(s.prompt_eol);
  EXPECT_EQ(s.page_lines, 20);
  EXPECT_TRUE(s.logoff_hangup);
  EXPECT_FALSE(s.radar_endless);
  EXPECT_EQ(s.radar_generated, 0);
  EXPECT_TRUE(s.airports.empty());
  EXPECT_EQ(s.seed, 1u);
}

// Parses every row into a fresh Scenario and asks its predicate about the field the key should
// have reached. A predicate yields only true or false, so the trace with the row's text is what
// tells which row failed.
TEST(ScenarioTest, EachKeySetsItsSetting) {
  struct Case {
    std::string text;
    std::function<bool(const Scenario&)> holds;
  };
  // The rows expect values other than the defaults, or a row would pass even if its setter did
  // nothing: "connect 1200" and not 2400, "ath-online ok" and not "no-carrier". Keep to this when
  // adding a key. The prompt-column rows read with at(), which throws on a missing kind and so
  // fails the test.
  const Case cases[] = {
      {"speed 2400", [](const Scenario& s) { return s.line_speed == 2400; }},
      {"connect 1200", [](const Scenario& s) { return s.connect_rate == 1200; }},
      {"dial busy", [](const Scenario& s) { return s.dial == DialOutcome::kBusy; }},
      {"dial no-dialtone", [](const Scenario& s) { return s.dial == DialOutcome::kNoDialtone; }},
      {"dial no-answer", [](const Scenario& s) { return s.dial == DialOutcome::kNoAnswer; }},
      {"dial no-carrier", [](const Scenario& s) { return s.dial == DialOutcome::kNoCarrier; }},
      {"dial silent", [](const Scenario& s) { return s.dial == DialOutcome::kSilent; }},
      {"dial error", [](const Scenario& s) { return s.dial == DialOutcome::kError; }},
      {"dial-delay-ms 20", [](const Scenario& s) { return s.dial_delay_ms == 20; }},
      {"comma-ms 10", [](const Scenario& s) { return s.comma_ms == 10; }},
      {"guard-ms 200", [](const Scenario& s) { return s.guard_ms == 200; }},
      {"ath-online ok", [](const Scenario& s) { return !s.ath_online_no_carrier; }},
      {"ath-offline no-carrier", [](const Scenario& s) { return s.ath_offline_no_carrier; }},
      {"answer-after-escapes 2", [](const Scenario& s) { return s.answer_after_escapes == 2; }},
      {"lose-echo 12", [](const Scenario& s) { return s.lose_echo_of_byte == 12; }},
      {"modem mute", [](const Scenario& s) { return s.modem_fault == ModemFault::kMute; }},
      {"modem stuck-online",
       [](const Scenario& s) { return s.modem_fault == ModemFault::kStuckOnline; }},
      {"modem until-reopen",
       [](const Scenario& s) { return s.modem_fault == ModemFault::kUntilReopen; }},
      {"enq no", [](const Scenario& s) { return !s.enq; }},
      {"enq-delay-ms 1500", [](const Scenario& s) { return s.enq_delay_ms == 1500; }},
      {"noise-before-enq 6", [](const Scenario& s) { return s.noise_before_enq == 6; }},
      {"prompt-eol yes", [](const Scenario& s) { return s.prompt_eol; }},
      {"page-lines 5", [](const Scenario& s) { return s.page_lines == 5; }},
      {"page-lines 0", [](const Scenario& s) { return s.page_lines == 1; }},  // at least one
      {"logoff-hangup no", [](const Scenario& s) { return !s.logoff_hangup; }},
      {"radar-endless yes", [](const Scenario& s) { return s.radar_endless; }},
      {"radar-generate 24", [](const Scenario& s) { return s.radar_generated == 24; }},
      {"seed 7", [](const Scenario& s) { return s.seed == 7u; }},
      {"prompt-column width 75",
       [](const Scenario& s) { return s.prompt_column.at("width") == 75; }},
      {"prompt-column radar-end 1",
       [](const Scenario& s) { return s.prompt_column.at("radar-end") == 1; }},
      {"fault radar 3 pause 500",
       [](const Scenario& s) {
         // The size test comes first because && then keeps faults[0] from being read in an empty
         // vector; the fault rows below rely on the same order.
         return s.faults.size() == 1 && s.faults[0].radar && s.faults[0].after_lines == 3 &&
                s.faults[0].action == FaultAction::kPause && s.faults[0].amount == 500;
       }},
      {"fault report 2 drop",
       [](const Scenario& s) {
         return s.faults.size() == 1 && !s.faults[0].radar && s.faults[0].after_lines == 2 &&
                s.faults[0].action == FaultAction::kDrop;
       }},
      {"fault report 1 noise 9",
       [](const Scenario& s) {
         return s.faults.size() == 1 && s.faults[0].action == FaultAction::kNoise &&
                s.faults[0].amount == 9;
       }},
      {"fault report 4 stall",
       [](const Scenario& s) {
         return s.faults.size() == 1 && s.faults[0].action == FaultAction::kStall;
       }},
      // The text of a radar line starts after exactly one blank: more blanks are its own.
      {"radar   |0123|",
       [](const Scenario& s) { return s.radar_lines == std::vector<std::string>{"  |0123|"}; }},
      {"radar A\\x41\\tB\\\\",
       [](const Scenario& s) { return s.radar_lines == std::vector<std::string>{"AA\tB\\"}; }},
      {"fault aircraft 2 pause 7000",
       [](const Scenario& s) {
         // For a prompt fault after_lines is the number of the asking: 2 means before the second
         // aircraft prompt.
         return s.faults.size() == 1 && s.faults[0].prompt == "aircraft" &&
                s.faults[0].after_lines == 2 && s.faults[0].action == FaultAction::kPause &&
                s.faults[0].amount == 7000;
       }},
      {"fault main 1 stall",
       [](const Scenario& s) {
         return s.faults.size() == 1 && s.faults[0].prompt == "main" &&
                s.faults[0].action == FaultAction::kStall;
       }},
      // Comments, blank lines, indentation and CR LF line ends.
      {"# a comment\n\n   speed 1200\r\n\t# another\r\n",
       [](const Scenario& s) { return s.line_speed == 1200; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A row that ParseScenario refuses throws out of the loop, so googletest fails the test there
    // and the rows after it are not run.
    EXPECT_TRUE(c.holds(ParseScenario(c.text)));
  }
}

// FT stands before and after SA so that grouping by type would be caught. "generate UA 5" goes
// into its own map and adds no line, and the second airport line ends the first block, so the FD
// line belongs to MKC.
TEST(ScenarioTest, AirportBlocksHoldTheirLinesInFileOrder) {
  const Scenario s = ParseScenario(
      "airport ICT nofd MKC\n"
      "FT ICT 251010 C25 BKN 50\n"
      "SA ICT SP1432 3 SCT\n"
      "FT ICT 251616 C50 BKN 100\n"
      "ZFP $$\n"
      "generate UA 5\n"
      "airport MKC\n"
      "FD MKC 2426 2726-09\n");
  // ASSERT, not EXPECT, as the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(s.airports.size(), 2u);
  const Airport& ict = s.airports[0];
  EXPECT_EQ(ict.id, "ICT");
  EXPECT_EQ(ict.fd_substitute, "MKC");
  const std::vector<std::pair<std::string, std::string>> lines = {{"FT", "ICT 251010 C25 BKN 50"},
                                                                  {"SA", "ICT SP1432 3 SCT"},
                                                                  {"FT", "ICT 251616 C50 BKN 100"},
                                                                  {"ZFP", "$$"}};
  EXPECT_EQ(ict.lines, lines);
  // The outer parentheses keep the preprocessor from splitting the map at its commas.
  EXPECT_EQ(ict.generated, (std::map<std::string, int>{{"UA", 5}}));
  EXPECT_EQ(s.airports[1].fd_substitute, "");
  // Compares addresses: FindAirport must point into the scenario and not at a copy.
  EXPECT_EQ(s.FindAirport("MKC"), &s.airports[1]);
  EXPECT_EQ(s.FindAirport("mkc"), nullptr);
  EXPECT_EQ(s.FindAirport("XYZ"), nullptr);
}

// The steps in file order; the text of send and expect starts after exactly one blank.
TEST(ScenarioTest, ScriptLinesAreStepsInFileOrder) {
  using Kind = ScriptStep::Kind;
  // The doubled backslashes leave an escape such as \x05 for the parser to turn into a byte. In
  // "script send  MENU?" the first blank after "send" ends the word and the second belongs to the
  // text, so " MENU?" is expected below.
  const Scenario s = ParseScenario(
      "script send \\x05\n"
      "script expect\n"
      "script send  MENU?\\x0d\\x0a\n"
      "script expect 1\n"
      "script expect-any\n"
      "script pause 1500\n"
      "script drop\n"
      "script stall\n");
  ASSERT_EQ(s.script.size(), 8u);
  // Pause, drop and stall leave text empty; the 1500 of the pause goes into ms, which is checked
  // by its index after the loop.
  const std::vector<std::pair<Kind, std::string>> steps = {
      {Kind::kSend, "\x05"}, {Kind::kExpect, ""},    {Kind::kSend, " MENU?\r\n"},
      {Kind::kExpect, "1"},  {Kind::kExpectAny, ""}, {Kind::kPause, ""},
      {Kind::kDrop, ""},     {Kind::kStall, ""}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.script[i].kind, steps[i].first);
    EXPECT_EQ(s.script[i].text, steps[i].second);
  }
  EXPECT_EQ(s.script[5].ms, 1500);
  // An empty script is what makes Service::Connect run its own dialogue, so a plain setting must
  // not add a step.
  EXPECT_TRUE(ParseScenario("speed 300").script.empty());
}

// The whole message is compared, number included, so rewording an error or adding a name to a
// table in scenario.cpp can mean changing rows here.
TEST(ScenarioTest, BadLinesAreRefusedWithTheirNumber) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"speed fast", "1: not a number: fast"},
      {"speed -1", "1: not a number: -1"},
      {"speed 1234567890", "1: not a number: 1234567890"},
      {"\n# comment\nspeed", "3: expected 1 argument(s)"},
      {"speed 1 2", "1: expected 1 argument(s)"},
      {"colour blue", "1: unknown key: colour"},
      {"ft ABC", "1: unknown key: ft"},  // report types are upper case
      {"FT ABC 251010", "1: report line outside an airport block"},
      {"generate FT 3", "1: report line outside an airport block"},
      {"airport ABC\ngenerate TAF 3", "2: unknown report type: TAF"},
      {"dial maybe",
       "1: expected one of connect busy no-dialtone no-answer no-carrier error silent: maybe"},
      {"ath-online hangup", "1: expected one of ok no-carrier: hangup"},
      {"modem broken", "1: expected one of normal mute stuck-online until-reopen: broken"},
      {"enq maybe", "1: expected yes or no: maybe"},
      {"airport ABCD", "1: identifiers have at most three characters"},
      {"airport ABC nofd WXYZ", "1: identifiers have at most three characters"},
      {"airport A B", "1: expected: airport ID [nofd SUBSTITUTE]"},
      {"airport", "1: expected: airport ID [nofd SUBSTITUTE]"},
      {"prompt-column menu 3", "1: unknown prompt kind: menu"},
      {"prompt-column width 0", "1: column out of range"},
      {"prompt-column width 201", "1: column out of range"},
      {"fault report 1 pause", "1: expected 4 argument(s)"},
      {"fault report 1 drop 5", "1: expected 3 argument(s)"},
      {"fault modem 1 drop", "1: expected one of report radar: modem"},
      {"fault report 1 explode", "1: expected one of pause drop stall noise: explode"},
      {"fault report", "1: expected: fault report|radar|PROMPT N pause MS|drop|stall|noise BYTES"},
      {"fault location x stall", "1: not a number: x"},
      {"script", "1: expected one of send expect expect-any pause drop stall: "},
      {"script wait 5", "1: expected one of send expect expect-any pause drop stall: wait"},
      {"script pause", "1: not a number: "},
      {"script drop now", "1: script drop takes no text"},
      {"script send \\q", "1: bad escape in: \\q"},
      {"radar \\q", "1: bad escape in: \\q"},
      {"radar \\x4", "1: bad escape in: \\x4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseScenario(c.text);
      // Reached only when the line was accepted; without it such a row would pass unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ScenarioTest, UnescapeMakesTheBytes) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // The row that starts with a NUL gives std::string its length of 4, or the expected text would
  // end before its first byte. In the row with two escaped backslashes the pair makes one
  // backslash, and the x41 after it is plain text.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"\\x00\\x1b\\xB1\\xff", std::string("\x00\x1b\xb1\xff", 4)},
      {"a\\tb", "a\tb"},
      {"\\\\x41", "\\x41"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Unescape(c.text), c.bytes);
  }
  // Each word is wrong in its own way: nothing after the backslash, an unknown letter, a digit
  // that is not hexadecimal, one digit short, and a lone backslash after good text.
  for (const std::string bad : {"\\", "\\n", "\\xG0", "\\x1", "end\\"}) {
    SCOPED_TRACE(bad);
    // ParseError is local to scenario.cpp, so only its base can be named here. Called directly,
    // Unescape gives no line number.
    EXPECT_THROW(Unescape(bad), std::runtime_error);
  }
}

}  // namespace
}  // namespace nimbath::sim
