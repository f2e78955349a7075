#include "ui/backend_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbath::ui {
namespace {

struct ChoiceCase {
  const char* name;
  BackendFacts facts;
  bool terminfo_usable;
  Backend want;
  friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class ChooseBackendTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseBackendTest, FollowsTheEnvironmentThenTheTerminal) {
  const ChoiceCase& c = GetParam();
  const bool usable = c.terminfo_usable;
  EXPECT_EQ(ChooseBackendFor(c.facts, [usable](const char*) { return usable; }), c.want);
}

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
        ChoiceCase{"UnknownTerm", {nullptr, true, true, "no-such"}, false, Backend::kPlain}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace nimbath::ui
