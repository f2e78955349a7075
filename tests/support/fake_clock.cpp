/*
 * Derives both the calendar time and the monotonic time from one elapsed duration, so the two
 * can't drift apart. Sleep and Advance only ever add to that duration, so time never runs back.
 */
#include "tests/support/fake_clock.h"

#include <chrono>

namespace nimbath {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr long long kSecondsPerDay = 86400;

}  // namespace

FakeClock::FakeClock(LocalTime start)
    : start_days_(
          sys_days(year_month_day(year(start.year), month(static_cast<unsigned>(start.month)),
                                  day(static_cast<unsigned>(start.day))))
              .time_since_epoch()
              .count()),
      start_seconds_(start.hour * 3600LL + start.minute * 60LL + start.second) {}

LocalTime FakeClock::Now() const {
  const long long total =
      start_seconds_ + std::chrono::floor<std::chrono::seconds>(elapsed_).count();
  // Whole days in the total carry the date: noon plus 12 hours gives 43200 + 43200 = 86400, which
  // is one day and second 0, the next midnight. The floor drops part seconds, so 1.9 s elapsed
  // counts as 1.
  const long long days = start_days_ + total / kSecondsPerDay;
  const long long second_of_day = total % kSecondsPerDay;
  const year_month_day date{sys_days(std::chrono::days(days))};
  return LocalTime{static_cast<int>(date.year()),
                   static_cast<int>(unsigned(date.month())),
                   static_cast<int>(unsigned(date.day())),
                   static_cast<int>(second_of_day / 3600),
                   static_cast<int>(second_of_day / 60 % 60),
                   static_cast<int>(second_of_day % 60)};
}

Clock::TimePoint FakeClock::Monotonic() const { return kOrigin + elapsed_; }

void FakeClock::Sleep(Duration d) {
  if (d <= Duration(0)) return;
  slept_ += d;
  elapsed_ += d;
}

void FakeClock::Advance(Duration d) {
  if (d > Duration(0)) elapsed_ += d;
}

// A t in the past gives a negative difference, which Advance ignores.
void FakeClock::AdvanceTo(TimePoint t) { Advance(t - Monotonic()); }

}  // namespace nimbath
