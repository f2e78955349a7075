#include "base/report_types.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace nimbath {
namespace {

// The request of every selector, in order, is the one the service documents; each fragment is
// its help text, behind a blank for all but the first, so that the request reads as words.
TEST(ReportTypesTest, FragmentsJoinedGiveTheDocumentedRequest) {
  std::string request;
  for (const ReportSelector& row : kReportSelectors) {
    SCOPED_TRACE(row.digit);
    const std::string blank = &row == &kReportSelectors.front() ? "" : " ";
    EXPECT_EQ(row.fragment, blank + std::string(row.help));
    std::string types;
    for (const ReportType& t : row.types) {
      if (!t.name.empty()) types += (types.empty() ? "" : " ") + std::string(t.name);
    }
    EXPECT_EQ(row.help, types);
    request += row.fragment;
  }
  EXPECT_EQ(request, "FT SA FD ZFP CWA SVR UA MAR WA WS");
  EXPECT_EQ(AllReportTypes(), request);
  // MULTI's request is that of \1\2.
  EXPECT_EQ(std::string(kReportSelectors[0].fragment) + std::string(kReportSelectors[1].fragment),
            "FT SA FD");
}

// Digits run from 1 on, one per row, so slot n is the row of digit n; nothing else selects.
TEST(ReportTypesTest, DigitsAndSlotsFindTheirRows) {
  for (int slot = 1; slot <= kReportSelectorCount; ++slot) {
    const ReportSelector* row = SelectorOfSlot(slot);
    ASSERT_NE(row, nullptr) << slot;
    EXPECT_EQ(row->digit, '0' + slot);
    EXPECT_EQ(SelectorOfDigit(row->digit), row);
  }
  for (const int slot : {0, -1, kReportSelectorCount + 1}) EXPECT_EQ(SelectorOfSlot(slot), nullptr);
  for (const char digit : {'0', static_cast<char>('1' + kReportSelectorCount), 'x', '\\'}) {
    EXPECT_EQ(SelectorOfDigit(digit), nullptr) << digit;
  }
}

// Every type has one row and its live product; the unused places of a row come last.
TEST(ReportTypesTest, EveryTypeHasOneRowAndItsLiveProduct) {
  const std::map<std::string, LiveProduct> expected = {
      {"FT", LiveProduct::kTaf},        {"SA", LiveProduct::kMetar},
      {"FD", LiveProduct::kWindsAloft}, {"ZFP", LiveProduct::kNone},
      {"CWA", LiveProduct::kCwa},       {"SVR", LiveProduct::kConvectiveSigmet},
      {"UA", LiveProduct::kPirep},      {"MAR", LiveProduct::kNone},
      {"WA", LiveProduct::kGairmet},    {"WS", LiveProduct::kSigmet}};
  std::map<std::string, int> rows;
  for (const ReportSelector& row : kReportSelectors) {
    bool ended = false;
    for (const ReportType& t : row.types) {
      EXPECT_FALSE(ended && !t.name.empty()) << row.digit;
      ended = ended || t.name.empty();
      if (!t.name.empty()) ++rows[std::string(t.name)];
    }
    EXPECT_FALSE(row.types[0].name.empty()) << row.digit;
  }
  EXPECT_EQ(rows.size(), expected.size());
  for (const auto& [type, product] : expected) {
    EXPECT_EQ(rows[type], 1) << type;
    EXPECT_EQ(LiveProductOf(type), product) << type;
  }
  EXPECT_EQ(LiveProductOf(""), LiveProduct::kNone);
  EXPECT_EQ(FindReportType(""), nullptr);
  EXPECT_EQ(FindReportType("ft"), nullptr);
  ASSERT_NE(FindReportType("UA"), nullptr);
  EXPECT_EQ(FindReportType("UA")->name, "UA");
  EXPECT_EQ(LiveProductOf("ft"), LiveProduct::kNone);
}

TEST(ReportTypesTest, UsageTexts) {
  EXPECT_EQ(SelectorList(), "\\1 FT SA, \\2 FD, \\3 ZFP, \\4 CWA SVR UA, \\5 MAR, \\6 WA WS");
  EXPECT_EQ(SelectorRange(".."), "\\1..\\6");
  EXPECT_EQ(SelectorRange(" to "), "\\1 to \\6");
}

}  // namespace
}  // namespace nimbath
