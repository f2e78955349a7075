/*
 * Answers lookups and builds the usage texts by walking the one table of selectors in order.
 * Lookups hand back pointers into that constant table, valid for the whole run, or nullptr when
 * nothing matches; the list builders put a separator before every item but the first.
 */
#include "base/report_types.h"

namespace nimbath {

const ReportSelector* SelectorOfDigit(char digit) {
  for (const ReportSelector& row : kReportSelectors) {
    if (row.digit == digit) return &row;
  }
  return nullptr;
}

const ReportSelector* SelectorOfSlot(int slot) {
  // Checked before the cast below, where slot 0 would wrap to a huge index.
  if (slot < 1 || slot > kReportSelectorCount) return nullptr;
  return &kReportSelectors[static_cast<std::size_t>(slot - 1)];
}

const ReportType* FindReportType(std::string_view name) {
  for (const ReportSelector& row : kReportSelectors) {
    for (const ReportType& type : row.types) {
      // Unused places of a row have an empty name, so an empty query must not match them.
      if (!type.name.empty() && type.name == name) return &type;
    }
  }
  return nullptr;
}

LiveProduct LiveProductOf(std::string_view type) {
  const ReportType* found = FindReportType(type);
  return found != nullptr ? found->live : LiveProduct::kNone;
}

std::string AllReportTypes() {
  std::string all;
  for (const ReportSelector& row : kReportSelectors) {
    for (const ReportType& t : row.types) {
      if (!t.name.empty()) all += (all.empty() ? "" : " ") + std::string(t.name);
    }
  }
  return all;
}

std::string SelectorList() {
  std::string list;
  for (const ReportSelector& row : kReportSelectors) {
    list +=
        (list.empty() ? "\\" : ", \\") + std::string(1, row.digit) + " " + std::string(row.help);
  }
  return list;
}

std::string SelectorRange(std::string_view between) {
  return "\\" + std::string(1, kReportSelectors.front().digit) + std::string(between) + "\\" +
         std::string(1, kReportSelectors.back().digit);
}

}  // namespace nimbath
