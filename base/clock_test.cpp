/*
 * Checks the tick conversion in nanoseconds, and the fake clock by moving it forward and reading
 * its two times. The calendar cases advance a clock once from a given date; the last test mixes
 * pauses and advances and shows which of them count as slept.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/support/fake_clock.h"

namespace nimbath {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// 182 ticks come to 10,000,000,010 ns, 10 ns above ten seconds; the tolerance allows 1 ns a tick.
TEST(TicksTest, OneTickIsOneEighteenPointTwoOfASecond) {
  // 18.2 ticks a second: 182 ticks are 10 s, within the rounding of one tick to whole ns.
  EXPECT_NEAR(static_cast<double>(Ticks(182).count()), 1e10, 182.0);
  EXPECT_EQ(Ticks(36), kTick * 36);
  EXPECT_EQ(Ticks(540).count(), 540LL * 54945055);
  EXPECT_EQ(Ticks(0), nanoseconds(0));
  EXPECT_EQ(Ticks(-5), nanoseconds(0));
  // A wait time of a whole day does not overflow.
  EXPECT_GT(Ticks(18LL * 86400 * 2).count(), 0);
}

struct NowCase {
  LocalTime start;
  seconds advance;
  LocalTime expected;
};

class FakeClockNowTest : public ::testing::TestWithParam<NowCase> {};

TEST_P(FakeClockNowTest, CarriesAcrossMidnightMonthsAndYears) {
  const NowCase& c = GetParam();
  FakeClock clock(c.start);
  clock.Advance(c.advance);
  const LocalTime now = clock.Now();
  const LocalTime& e = c.expected;
  // LocalTime has no operator==, so its fields are compared as arrays.
  EXPECT_EQ((std::array<int, 6>{now.year, now.month, now.day, now.hour, now.minute, now.second}),
            (std::array<int, 6>{e.year, e.month, e.day, e.hour, e.minute, e.second}));
}

// February ends once with a leap day (2028) and once without (2027). In the last case 3 * 86400 +
// 3661 s is three days, one hour, one minute and one second, from 12:00:00 on the 20th to 13:01:01
// on the 23rd.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeClockNowTest,
    ::testing::Values(
        NowCase{FakeClock::kDefaultStart, seconds(0), {2026, 12, 20, 12, 0, 0}},
        NowCase{{2026, 12, 20, 23, 59, 59}, seconds(1), {2026, 12, 21, 0, 0, 0}},
        NowCase{{2026, 12, 31, 23, 59, 30}, seconds(45), {2027, 1, 1, 0, 0, 15}},
        NowCase{{2028, 2, 28, 12, 0, 0}, seconds(86400), {2028, 2, 29, 12, 0, 0}},
        NowCase{{2027, 2, 28, 12, 0, 0}, seconds(86400), {2027, 3, 1, 12, 0, 0}},
        NowCase{{2026, 12, 20, 12, 0, 0}, seconds(3 * 86400 + 3661), {2026, 12, 23, 13, 1, 1}}));

TEST(FakeClockTest, SleepAndAdvanceMoveBothClocks) {
  FakeClock clock;
  const Clock::TimePoint t0 = clock.Monotonic();
  clock.Sleep(Ticks(36));
  // A negative pause must add nothing, neither to the time nor to slept().
  clock.Sleep(nanoseconds(-1));
  clock.Advance(std::chrono::milliseconds(500));
  clock.AdvanceTo(t0);  // never back
  EXPECT_EQ(clock.Monotonic() - t0, Ticks(36) + std::chrono::milliseconds(500));
  EXPECT_EQ(clock.slept(), Ticks(36));
  EXPECT_EQ(clock.Now().second, 2);  // 1.978 s + 0.5 s, whole seconds
  // Fractions add up: two half seconds make one.
  FakeClock halves;
  halves.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(halves.Now().second, 0);
  halves.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(halves.Now().second, 1);
}

}  // namespace
}  // namespace nimbath
