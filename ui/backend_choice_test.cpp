/*
 * Runs ChooseBackendFor over a table of made-up environments and checks both the backend it
 * returns and the note it writes. Each row carries the facts, a canned answer to the terminfo
 * question and the expected results, so no real terminal, environment variable or terminfo entry
 * is consulted. One parameterised test body serves the whole table, and a new case needs only a
 * new row.
 */
#include "ui/backend_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbath::ui {
namespace {

struct ChoiceCase {
  const char* name;
  // Rows that give only four values leave width and height at 0, the unknown size, so the size
  // rule cannot affect them.
  BackendFacts facts;
  bool terminfo_usable;
  Backend want;
  const char* note = "";  // what the choice says on the way
  // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure.
  friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class ChooseBackendTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseBackendTest, FollowsTheEnvironmentThenTheTerminal) {
  const ChoiceCase& c = GetParam();
  const bool usable = c.terminfo_usable;
  // Ignores the TERM it is given and returns the row's answer. ForcedCursesWithoutTerminal answers
  // false and still wants curses, so a forced choice must not depend on terminfo.
  const auto terminfo = [usable](const char*) { return usable; };
  // Starts non-empty so that a call which leaves the note untouched fails; rows without a note
  // need it cleared.
  std::string note = "left from before";
  EXPECT_EQ(ChooseBackendFor(c.facts, terminfo, &note), c.want);
  EXPECT_EQ(note, c.note);
}

// The last argument turns each row's name into part of the test's name, so names must be unique
// and made of letters, digits or underscores. The size rows pin the limit from both sides: 80x25
// fits exactly, while 79x40 fails on width alone and 132x24 on height alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseBackendTest,
    ::testing::Values(
        ChoiceCase{"ForcedCursesWithoutTerminal",
                   {"curses", false, false, nullptr},
                   false,
                   Backend::kCurses},
        ChoiceCase{"ForcedPlainOnTerminal", {"plain", true, true, "xterm"}, true, Backend::kPlain},
        ChoiceCase{"OtherValueIsPlain", {"fancy", true, true, "xterm"}, true, Backend::kPlain},
        ChoiceCase{"EmptyValueIsPlain", {"", true, true, "xterm"}, true, Backend::kPlain},
        ChoiceCase{"BothTerminals", {nullptr, true, true, "xterm"}, true, Backend::kCurses},
        ChoiceCase{"StdoutPiped", {nullptr, true, false, "xterm"}, true, Backend::kPlain},
        ChoiceCase{"StdinPiped", {nullptr, false, true, "xterm"}, true, Backend::kPlain},
        ChoiceCase{"NoTerm", {nullptr, true, true, nullptr}, true, Backend::kPlain},
        ChoiceCase{"EmptyTerm", {nullptr, true, true, ""}, true, Backend::kPlain},
        ChoiceCase{"DumbTerm", {nullptr, true, true, "dumb"}, true, Backend::kPlain},
        ChoiceCase{"UnknownTerm", {nullptr, true, true, "no-such"}, false, Backend::kPlain},
        // A terminal smaller than the window runs plain, and says so; an unknown size is no
        // reason to.
        ChoiceCase{
            "WholeWindowFits", {nullptr, true, true, "xterm", 80, 25}, true, Backend::kCurses},
        ChoiceCase{"UnknownSize", {nullptr, true, true, "xterm", 0, 0}, true, Backend::kCurses},
        ChoiceCase{"SmallTerminal",
                   {nullptr, true, true, "xterm", 70, 20},
                   true,
                   Backend::kPlain,
                   "the terminal is 70x20, smaller than the 80x25 window; running in plain mode"},
        ChoiceCase{"OneColumnShort",
                   {nullptr, true, true, "xterm", 79, 40},
                   true,
                   Backend::kPlain,
                   "the terminal is 79x40, smaller than the 80x25 window; running in plain mode"},
        ChoiceCase{"OneRowShort",
                   {nullptr, true, true, "xterm", 132, 24},
                   true,
                   Backend::kPlain,
                   "the terminal is 132x24, smaller than the 80x25 window; running in plain mode"},
        ChoiceCase{"ForcedCursesOnASmallTerminal",
                   {"curses", true, true, "xterm", 70, 20},
                   true,
                   Backend::kPlain,
                   "the terminal is 70x20, smaller than the 80x25 window; running in plain mode"},
        // Plain for another reason: nothing to say about the size.
        ChoiceCase{"SmallAndPiped", {nullptr, true, false, "xterm", 70, 20}, true, Backend::kPlain},
        ChoiceCase{
            "SmallAndForcedPlain", {"plain", true, true, "xterm", 70, 20}, true, Backend::kPlain}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace nimbath::ui
