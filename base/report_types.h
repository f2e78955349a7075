// The report types of the briefing service, in one table shared by nimbath and duatsim.
//
// A row per selector of the command line ("\1" to "\6"): its digit, the fragment the program
// sends for it in the report-type request, the text the usage shows for it, and the report types
// it covers, each with the live product duatsim's live source answers it with. The request is
// the fragments of the selected rows in table order ("FT SA FD" for \1\2); every count and range
// of selectors is taken from the table, so a selector is added here alone.
#ifndef NIMBATH_BASE_REPORT_TYPES_H_
#define NIMBATH_BASE_REPORT_TYPES_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbath {

// What the live source answers a report type with; kNone: the source has no such product, and
// the answer is "NO CURRENT TYPE FOR ID".
enum class LiveProduct {
  kNone,
  kTaf,
  kMetar,
  kWindsAloft,  // the FD row, with its NWS bulletin fallback and substitute station
  kCwa,
  kConvectiveSigmet,
  kPirep,
  kGairmet,
  kSigmet,  // the SIGMETs that are not convective
};

struct ReportType {
  std::string_view name;  // "" past the last type of a row
  LiveProduct live = LiveProduct::kNone;
};

inline constexpr std::size_t kMostTypesPerSelector = 3;

struct ReportSelector {
  char digit;                 // "\1" selects the row of '1'
  std::string_view fragment;  // its part of the report-type request
  std::string_view help;      // what the usage shows after "\1"
  std::array<ReportType, kMostTypesPerSelector> types;
};

inline constexpr auto kReportSelectors = std::to_array<ReportSelector>({
    {'1', "FT SA", "FT SA", {{{"FT", LiveProduct::kTaf}, {"SA", LiveProduct::kMetar}}}},
    {'2', " FD", "FD", {{{"FD", LiveProduct::kWindsAloft}}}},
    {'3', " ZFP", "ZFP", {{{"ZFP", LiveProduct::kNone}}}},
    {'4',
     " CWA SVR UA",
     "CWA SVR UA",
     {{{"CWA", LiveProduct::kCwa},
       {"SVR", LiveProduct::kConvectiveSigmet},
       {"UA", LiveProduct::kPirep}}}},
    {'5', " MAR", "MAR", {{{"MAR", LiveProduct::kNone}}}},
    {'6', " WA WS", "WA WS", {{{"WA", LiveProduct::kGairmet}, {"WS", LiveProduct::kSigmet}}}},
});

// How many selectors there are: "\1" to the digit of the last row.
inline constexpr int kReportSelectorCount = static_cast<int>(kReportSelectors.size());

// The row of a selector digit, nullptr for a digit that selects nothing.
const ReportSelector* SelectorOfDigit(char digit);

// The row of selector number slot (1 to kReportSelectorCount), nullptr outside that range.
const ReportSelector* SelectorOfSlot(int slot);

// The report type of that name ("FT"), nullptr for a name that is none.
const ReportType* FindReportType(std::string_view name);

// The live product of a report type ("FT"), kNone for a name that is none.
LiveProduct LiveProductOf(std::string_view type);

// Every report type in table order, separated by blanks: "FT SA FD ZFP CWA SVR UA MAR WA WS".
std::string AllReportTypes();

// The selectors as the usage lists them: "\1 FT SA, \2 FD, ..., \6 WA WS".
std::string SelectorList();

// The range of selectors, first and last joined by between: "\1..\6" for "..".
std::string SelectorRange(std::string_view between);

}  // namespace nimbath

#endif  // NIMBATH_BASE_REPORT_TYPES_H_
