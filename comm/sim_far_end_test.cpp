// The far end of the driver's tests (tests/support/sim_far_end.h), tested here beside them:
// tests/support itself holds no tests, as the fuzz targets link every file in it.
#include "tests/support/sim_far_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/fake_clock.h"

namespace nimbath::testing {
namespace {

class SimFarEndTest : public ::testing::Test {
 protected:
  void Write(const std::string& bytes) {
    ASSERT_EQ(device_
                  .Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                         std::chrono::seconds(1))
                  .count,
              bytes.size());
  }
  // What the device has for the program within timeout.
  std::string Read(Clock::Duration timeout) {
    std::uint8_t buffer[256];
    const comm::IoResult r = device_.Read(buffer, sizeof buffer, timeout);
    return std::string(reinterpret_cast<const char*>(buffer), r.count);
  }

  FakeClock clock_;
  comm::FakeDevice device_{clock_};
};

// A dial result comes exactly the dial delay after the dial line, though the line went out
// between two milliseconds; carrier detect follows the call; the transcript has both sides.
TEST_F(SimFarEndTest, RunsTheModemOnTheDevicesClock) {
  SimFarEnd far_end(device_, sim::ParseScenario("dial-delay-ms 700\nenq no\n"));
  clock_.Advance(Ticks(3));  // 164.835165 ms
  Write("ATDT5551234\r");
  const Clock::TimePoint dialled = clock_.Monotonic();
  EXPECT_EQ(Read(std::chrono::seconds(5)), "ATDT5551234\r");
  EXPECT_EQ(clock_.Monotonic(), dialled);
  EXPECT_FALSE(device_.carrier());
  EXPECT_EQ(Read(std::chrono::seconds(5)), "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(clock_.Monotonic() - dialled, std::chrono::milliseconds(700));
  EXPECT_TRUE(device_.carrier());
  EXPECT_EQ(far_end.modem().state(), sim::Modem::State::kOnline);

  device_.SetDtr(false);
  EXPECT_FALSE(device_.carrier());
  EXPECT_EQ(far_end.modem().hangups(), 1);
  Write("AT\r");  // no client while DTR is off: unheard
  device_.SetDtr(true);
  EXPECT_EQ(Read(std::chrono::seconds(5)), "");
  EXPECT_EQ(far_end.modem().commands(), std::vector<std::string>{"ATDT5551234"});
  EXPECT_EQ(far_end.transcript(),
            "[     0.164] C>   \"ATDT5551234\\r\"\n"
            "[     0.164] --   modem: command \"ATDT5551234\"\n"
            "[     0.164] --   modem: dialling \"T5551234\"\n"
            "[     0.164] S<   \"ATDT5551234\\r\"\n"
            "[     0.864] --   service: call answered\n"
            "[     0.864] S<   \"\\r\\nCONNECT 2400\\r\\n\"\n"
            "[     0.864] --   modem: device closed (DTR off)\n"
            "[     0.864] --   modem: hang up (DTR dropped)\n"
            "[     0.864] --   modem: device opened (DTR on)\n");
}

}  // namespace
}  // namespace nimbath::testing
