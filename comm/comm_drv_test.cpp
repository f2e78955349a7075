/*
 * Checks CommDriver byte for byte and tick for tick against a fake clock and fake devices. A test
 * attaches a far end to the device (duatsim's modem through SimFarEnd, or a small hand-written
 * Peer) or feeds it bytes directly, calls the driver, then compares results, the device's log of
 * writes, DTR changes and closing, and the time on the clock. The far end has to be attached
 * before the driver call it is to answer. CommDriverTest starts with port 1 open at 2400 bit/s and
 * a wait time of 36 ticks; CommDriverStateTest starts with no port open, so that set-up and
 * refusals can be tested from the beginning.
 */
#include "comm/comm_drv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/modem.h"
#include "sim/scenario.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device.h"
#include "tests/support/sim_far_end.h"

namespace nimbath::comm {
namespace {

using Event = FakeDevice::Event;
using EventKind = FakeDevice::EventKind;
using testing::SimFarEnd;
using ModemState = sim::Modem::State;

// duatsim's modem and service as the scenario text says, with a dial that takes 3 s (the
// times below were measured against it).
sim::Scenario Far(const std::string& text = "") {
  return sim::ParseScenario("dial-delay-ms 3000\n" + text);
}

// Ticks between two clock times, rounded to the nearest tick.
long long TicksBetween(Clock::TimePoint from, Clock::TimePoint to) {
  // Half a tick is added before the whole-number division, so 35.9 ticks give 36 and not 35. This
  // rounds correctly only when to is not before from.
  return ((to - from) + kTick / 2) / kTick;
}

// Fixture with port 1 open on a fake device. Tests that need other buffer sizes, another wait time
// or a port without earlier state call Reopen; those that need set-up commands take a second
// driver from DriverWith.
class CommDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open(int wait_ticks = 36, int rx_size = 4096, int tx_size = 2048) {
    OpenOn(driver_, wait_ticks, rx_size, tx_size);
  }
  // Static and given its driver, so that the fixture's own driver and the ones DriverWith makes
  // are set up alike. An ASSERT that fails here leaves this function only; the test that called it
  // goes on.
  static void OpenOn(CommDriver& driver, int wait_ticks = 36, int rx_size = 4096,
                     int tx_size = 2048) {
    ASSERT_EQ(driver.InitializePort(1, 0, 0x3F8, 4, 0, 0, rx_size, tx_size, 0), kOk);
    // Code 5 is 2400 bit/s, 0 no parity, 3 stands for 8 data bits and the second 0 for 1 stop bit.
    ASSERT_EQ(driver.SetPortCharacteristics(1, 5, 0, 3, 0, 4), kOk);
    // Has to follow InitializePort, which puts the wait time back to 36 ticks.
    ASSERT_EQ(driver.SetPortWaitTime(1, wait_ticks), kOk);
  }
  // A driver over the same fake device with settings, in place of the fixture's own: its port
  // closes, and the new driver's opens as Open does.
  std::unique_ptr<CommDriver> DriverWith(std::vector<std::string> set_up_commands) {
    SerialSettings settings;
    settings.set_up_commands = std::move(set_up_commands);
    driver_.UnInitializePort(1);  // kNotInState when an earlier call closed it
    // The new driver shares opener_ and clock_, so device_ still logs what it writes and
    // TicksBetween still measures its waits.
    auto driver = std::make_unique<CommDriver>(opener_, clock_, std::move(settings));
    // The ASSERTs sit in OpenOn because they need a function returning void, which this one is
    // not.
    OpenOn(*driver);
    return driver;
  }
  // Gives the port a fresh state: empty receive buffer, no remembered loss or connection. The port
  // must be open when this is called, or the first ASSERT fails and nothing is reopened.
  void Reopen(int wait_ticks, int rx_size = 4096, int tx_size = 2048) {
    ASSERT_EQ(driver_.UnInitializePort(1), kOk);
    Open(wait_ticks, rx_size, tx_size);
  }
  long long TicksSince(Clock::TimePoint t) const { return TicksBetween(t, clock_.Monotonic()); }
  // Reads one line from port 1 and checks its terminator on the way. Needs a size of at least 1:
  // with 0 the driver writes no NUL and the check below would fail.
  std::string Line(int size = 80) {
    // Filled with 'x' so that a NUL found at the returned count can only have been written by the
    // driver.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 8, 'x');
    const int n = driver_.ReceiveLine(1, size, buffer.data());
    EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0');
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  }

  FakeClock clock_;
  FakeOpener opener_{clock_};
  FakeDevice& device_ = opener_.Device(1);
  // Declared last and so destroyed first: its destructor closes the port while the opener, the
  // device and the clock still exist.
  CommDriver driver_{opener_, clock_};
};

// ---- Hayes sequences ----

TEST_F(CommDriverTest, AttentionAtFirstTryPacesCommandsAtFourTicks) {
  SimFarEnd far_end(device_, Far());
  const sim::Modem& modem = far_end.modem();
  const Clock::TimePoint t0 = clock_.Monotonic();
  EXPECT_EQ(driver_.HangUpModem(1), kOk);
  EXPECT_EQ(device_.written(), "ATQ0V1\rATH\r");
  EXPECT_EQ(modem.commands(), (std::vector<std::string>{"ATQ0V1", "ATH"}));
  const std::vector<Event> writes = device_.writes();
  // One write per character: seven for ATQ0V1 and CR, four for ATH and CR.
  ASSERT_EQ(writes.size(), 11u);
  // The characters leave at ticks 0, 4, 8 and so on, the CR at 24. The pace also holds after the
  // CR, which makes the command 28 ticks long.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(TicksBetween(t0, writes[i].time), 4 * i) << i;
  // ATQ0V1 CR takes 7 x 4 ticks; the OK is there at once; then the pause of 36 ticks.
  EXPECT_EQ(TicksBetween(t0, writes[7].time), 28 + 36);
  // The first try was answered, so the fallback that lowers DTR must not have been reached.
  EXPECT_TRUE(device_.dtr_changes().empty());
}

TEST_F(CommDriverTest, AttentionRetriesTheEscapeUpToThreeTimes) {
  for (int escapes = 1; escapes <= 3; ++escapes) {
    SCOPED_TRACE(escapes);
    Reopen(36);
    // Taken after Reopen, so that whatever the log holds from earlier rounds is left out of the
    // comparison below.
    const std::size_t before = device_.written().size();
    SimFarEnd far_end(device_, Far("answer-after-escapes " + std::to_string(escapes)));
    const sim::Modem& modem = far_end.modem();
    EXPECT_EQ(driver_.HangUpModem(1), kOk);
    std::string expected = "ATQ0V1\r";
    for (int i = 0; i < escapes; ++i) expected += "+++";
    // The OK that answers an escape is the attention itself: ATH follows directly, without another
    // ATQ0V1. With two escapes the text is "ATQ0V1" CR, "++++++", "ATH" CR.
    EXPECT_EQ(device_.written().substr(before), expected + "ATH\r");
    EXPECT_EQ(modem.escapes(), escapes);
  }
}

TEST_F(CommDriverTest, EscapeGoesOutAtTwoTicksAfterAPause) {
  // On line to a silent far end: ATQ0V1 reaches it as data; "+++" gets the modem back.
  SimFarEnd far_end(device_, Far("modem stuck-online"));
  const sim::Modem& modem = far_end.modem();
  const Clock::TimePoint t0 = clock_.Monotonic();
  EXPECT_EQ(driver_.HangUpModem(1), kOk);
  EXPECT_EQ(device_.written(), "ATQ0V1\r+++ATH\r");
  EXPECT_EQ(modem.online_lines(), std::vector<std::string>{"ATQ0V1"});
  // Writes 0 to 6 are ATQ0V1 and its CR, 7 to 9 the three plus signs.
  const std::vector<Event> w = device_.writes();
  // 28 ticks of command, 36 waiting for OK, 36 of pause.
  EXPECT_EQ(TicksBetween(t0, w[7].time), 28 + 36 + 36);
  EXPECT_EQ(TicksBetween(w[7].time, w[8].time), 2);
  EXPECT_EQ(TicksBetween(w[8].time, w[9].time), 2);
  // ATH was obeyed as a command, so the escape really did bring the modem back from the line.
  EXPECT_EQ(modem.state(), ModemState::kCommand);
}

TEST_F(CommDriverTest, AttentionFallsBackToDroppingDtr) {
  SimFarEnd far_end(device_, Far("modem until-reopen"));
  const std::size_t dtr_before = device_.dtr_changes().size();
  EXPECT_EQ(driver_.HangUpModem(1), kOk);
  EXPECT_EQ(device_.written(), "ATQ0V1\r+++++++++ATQ0V1\rATH\r");
  const std::vector<Event> dtr = device_.dtr_changes();
  // One drop and one raise, no more: DTR is tried once, after the third escape went unanswered.
  ASSERT_EQ(dtr.size(), dtr_before + 2);
  EXPECT_FALSE(dtr[dtr_before].on);
  EXPECT_TRUE(dtr[dtr_before + 1].on);
  EXPECT_EQ(TicksBetween(dtr[dtr_before].time, dtr[dtr_before + 1].time), 36);
  // After DTR comes back: a pause of 36 ticks, then ATQ0V1.
  const std::vector<Event> w = device_.writes();
  // Write 16 is the A of the second ATQ0V1: seven writes for the first command and nine plus signs
  // come before it.
  EXPECT_EQ(TicksBetween(dtr[dtr_before + 1].time, w[16].time), 36);
}

TEST_F(CommDriverTest, AttentionFailsWhenTheModemNeverAnswers) {
  // The second round takes the modem lines away. Lowering DTR then does nothing, yet the sequence
  // must send the same bytes and take the same time.
  for (bool lines : {true, false}) {
    SCOPED_TRACE(lines);
    Reopen(36);
    device_.SetLinesAvailable(lines);
    const std::size_t before = device_.written().size();
    SimFarEnd far_end(device_, Far("modem mute"));
    const Clock::TimePoint t0 = clock_.Monotonic();
    EXPECT_EQ(driver_.HangUpModem(1), kFailed);
    EXPECT_EQ(device_.written().substr(before), "ATQ0V1\r+++++++++ATQ0V1\r");
    // 2 x (28 + 36) for the two ATQ0V1, 3 x (36 + 6 + 36) for the escapes, 36 + 36 for DTR.
    EXPECT_EQ(TicksSince(t0), 2 * 64 + 3 * 78 + 72);
  }
}

TEST_F(CommDriverTest, DialsToneAndPulseWithEveryEchoAwaited) {
  for (int tone : {1, 0}) {
    SCOPED_TRACE(tone);
    Reopen(36);
    const std::size_t before = device_.written().size();
    SimFarEnd far_end(device_, Far());
    const sim::Modem& modem = far_end.modem();
    EXPECT_EQ(driver_.DialNumber(1, tone, "18005551234"), kOk);
    // The dial line comes right after ATE1 because this driver has no set-up commands. ATE1 has to
    // come first: it turns on the echo that each dialled character waits for.
    EXPECT_EQ(device_.written().substr(before),
              std::string("ATQ0V1\rATE1\rATD") + (tone ? "T" : "P") + "18005551234\r");
    EXPECT_EQ(modem.dialed(), "18005551234");
    EXPECT_EQ(modem.dial_method(), tone ? 'T' : 'P');
    // DialNumber returns once the last echo is in, with the modem still dialling; the outcome of
    // the call is left to WaitForConnect.
    EXPECT_EQ(modem.state(), ModemState::kDialing);
  }
}

TEST_F(CommDriverTest, DialStopsAtTheFirstLostEcho) {
  // Twelve characters, so the loop loses the echo of the first letter (0), of the second digit (5)
  // and of the closing CR (11).
  const std::string line = "ATDT5551234\r";
  for (int lost : {0, 5, static_cast<int>(line.size()) - 1}) {
    SCOPED_TRACE(lost);
    Reopen(36);
    const std::size_t before = device_.written().size();
    // The byte lost places after "ATQ0V1\rATE1\r" loses its echo.
    SimFarEnd far_end(device_, Far("lose-echo " + std::to_string(12 + lost)));
    EXPECT_EQ(driver_.DialNumber(1, 1, "5551234"), kFailed);
    const std::string sent = device_.written().substr(before);
    // The character whose echo is lost has already gone out, hence the + 1: for 5 the device got
    // "ATDT55" and nothing after it.
    EXPECT_EQ(sent, "ATQ0V1\rATE1\r" + line.substr(0, static_cast<std::size_t>(lost) + 1));
    // The lost echo was awaited 36 ticks after the byte went out.
    EXPECT_EQ(TicksBetween(device_.writes().back().time, clock_.Monotonic()), 36);
  }
}

TEST_F(CommDriverTest, SetUpCommandsGoAfterAte1AndMustBeAnsweredOk) {
  // One dial with a given list of set-up commands. The reason stops before the device name, which
  // the check at the end of the loop adds.
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    int result;
    std::string sent;    // after "ATQ0V1\rATE1\r"
    std::string reason;  // PortErrorText after a failure
    std::string notice;  // what the dial says before its first byte
  };
  const Case cases[] = {
      {"answered OK",
       {"AT&F", "AT&C1&D2"},
       kOk,
       "AT&F\rAT&C1&D2\rATDT5551234\r",
       "",
       "set-up commands: AT&F, AT&C1&D2"},
      {"none", {}, kOk, "ATDT5551234\r", "", "set-up commands: none"},
      // ERROR ends the wait at once: no 36 ticks for an OK that will not come.
      {"answered ERROR",
       {"AT&F", "ATY9"},
       kFailed,
       "AT&F\rATY9\r",
       "the modem answered \"ERROR\" to ATY9 on ",
       "set-up commands: AT&F, ATY9"},
      // Not a command line for a Hayes modem: no answer at all.
      {"not answered",
       {"XYZ"},
       kFailed,
       "XYZ\r",
       "the modem did not answer XYZ on ",
       "set-up commands: XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case; at the end of the round its destructor closes port 1, so that the
    // next round can open it.
    const std::unique_ptr<CommDriver> driver = DriverWith(c.commands);
    std::vector<std::string> notices;
    // The sink keeps a reference to notices, which therefore has to live as long as the driver may
    // dial.
    driver->SetNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
    const std::size_t before = device_.written().size();
    SimFarEnd far_end(device_, Far());
    EXPECT_EQ(driver->DialNumber(1, 1, "5551234"), c.result);
    // One notice per dial, also when the list is empty and when the dial later fails.
    EXPECT_EQ(notices, std::vector<std::string>{c.notice});
    // In the failing cases sent holds no ATDT: a set-up command that is refused or not answered
    // ends the dial before the number goes out.
    EXPECT_EQ(device_.written().substr(before), "ATQ0V1\rATE1\r" + c.sent);
    if (c.result != kOk) {
      EXPECT_EQ(driver->PortErrorText(1), c.reason + "/dev/ttyS0");
    }
  }
}

// The call's deadline ends a dial between its steps and a wait for CONNECT at once; the
// hang-up that closes the call is not bound by it.
TEST_F(CommDriverTest, TheCallDeadlineEndsDialAndConnectButNotTheHangUp) {
  const std::string reached = "the call's time limit was reached ";
  const std::unique_ptr<CommDriver> driver = DriverWith({"AT&F"});
  SimFarEnd far_end(device_, Far());
  const Clock::TimePoint t0 = clock_.Monotonic();
  // The attention and ATE1 take 28 + 36 + 20 ticks, 4.6 s; the pause after ATE1 meets it.
  driver->SetCallDeadline(t0 + std::chrono::seconds(5));
  // The pause after ATE1 starts at tick 84 and would run to tick 120, about 6.6 s. It is cut at 5
  // s, before AT&F is sent.
  EXPECT_EQ(driver->DialNumber(1, 1, "5551234"), kFailed);
  EXPECT_EQ(clock_.Monotonic(), t0 + std::chrono::seconds(5));
  EXPECT_EQ(device_.written(), "ATQ0V1\rATE1\r");
  EXPECT_EQ(driver->PortErrorText(1), reached + "while dialling on /dev/ttyS0");

  EXPECT_EQ(driver->WaitForConnect(1), kFailed);
  // The deadline has already passed, so the wait of 540 ticks does not start and the clock stands
  // still.
  EXPECT_EQ(clock_.Monotonic(), t0 + std::chrono::seconds(5));
  EXPECT_EQ(driver->PortErrorText(1), reached + "while waiting for CONNECT on /dev/ttyS0");

  // Runs its full sequence with the deadline still set and behind it; otherwise a call that ran
  // out of time could not be closed.
  EXPECT_EQ(driver->HangUpModem(1), kOk);
  EXPECT_EQ(device_.written(), "ATQ0V1\rATE1\rATQ0V1\rATH\r");

  // Has to be lifted before the next dial: the clock is past the old deadline, which would end
  // that dial as well.
  driver->SetCallDeadline(Clock::TimePoint::max());
  EXPECT_EQ(driver->DialNumber(1, 1, "5551234"), kOk);
}

TEST_F(CommDriverTest, FailuresSayWhatTheModemAnswered) {
  {
    // Each far end lives in its own block, so that it is gone before the next one is attached to
    // the same device.
    SimFarEnd far_end(device_, Far("modem mute"));
    EXPECT_EQ(driver_.DialNumber(1, 1, "5551234"), kFailed);
    EXPECT_EQ(driver_.PortErrorText(1), "the modem did not answer ATQ0V1 on /dev/ttyS0");
  }
  Reopen(36);
  {
    SimFarEnd far_end(device_, Far("dial no-dialtone"));
    // Succeeds although there is no dial tone: the modem reports that after the dial line is
    // complete, and WaitForConnect reads it.
    ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
    EXPECT_EQ(driver_.WaitForConnect(1), kFailed);
    EXPECT_EQ(driver_.PortErrorText(1), "the modem answered \"NO DIALTONE\"");
  }
  Reopen(36);
  {
    SimFarEnd far_end(device_, Far("dial silent"));
    ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
    // Without modem lines the carrier step fails at once, so the 540 ticks for CONNECT are the
    // whole wait. They are 29.67 s, which the text gives as 29.
    device_.SetLinesAvailable(false);
    EXPECT_EQ(driver_.WaitForConnect(1), kFailed);
    EXPECT_EQ(driver_.PortErrorText(1), "no CONNECT from the modem on /dev/ttyS0 within 29 s");
  }
  Reopen(36);
  // Needed although the number is refused: its length is looked at after the attention and ATE1,
  // and without a modem the text would be about ATQ0V1.
  SimFarEnd far_end(device_, Far());
  EXPECT_EQ(driver_.DialNumber(1, 1, std::string(45, '5').c_str()), kFailed);
  EXPECT_EQ(driver_.PortErrorText(1),
            "the telephone number has more than 44 characters; nothing was dialled");
}

TEST_F(CommDriverTest, NumberLengthLimitIsFortyFourCharacters) {
  SimFarEnd far_end(device_, Far());
  EXPECT_EQ(driver_.DialNumber(1, 1, std::string(45, '5').c_str()), kFailed);
  // The length limit is applied after ATE1, unlike the test for control characters, which comes
  // before the first byte.
  EXPECT_EQ(device_.written(), "ATQ0V1\rATE1\r");
  Reopen(36);
  SimFarEnd far_end2(device_, Far());
  EXPECT_EQ(driver_.DialNumber(1, 1, std::string(44, '5').c_str()), kOk);
  // All 44 digits arrived, so the longest number allowed is not cut short.
  EXPECT_EQ(far_end2.modem().dialed(), std::string(44, '5'));
}

TEST_F(CommDriverTest, NumberWithAControlCharacterSendsNothing) {
  SimFarEnd far_end(device_, Far());
  // A CR inside the number, an LF at its end, an escape sequence, DEL (127) and a tab. A CR let
  // through would end the dial command early and hand the modem the rest as another line.
  for (const char* number : {"555\r1234", "555\n", "\x1b[2J", "555\x7f", "5\t5"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(driver_.DialNumber(1, 1, number), kFailed);
  }
  // A null number is refused in the same way, before it is read.
  EXPECT_EQ(driver_.DialNumber(1, 1, nullptr), kFailed);
  EXPECT_EQ(device_.written(), "");
  // No time has passed either: the refusal comes before the attention with its paced characters
  // and waits.
  EXPECT_EQ(clock_.elapsed(), Clock::Duration(0));
}

TEST_F(CommDriverTest, HangUpAcceptsOkOrNoCarrier) {
  for (const char* reply : {"ok", "no-carrier"}) {
    SCOPED_TRACE(reply);
    Reopen(36);
    SimFarEnd far_end(device_, Far(std::string("ath-offline ") + reply));
    EXPECT_EQ(driver_.HangUpModem(1), kOk);
    // The modem has really hung up, once, whichever of the two replies it gave.
    EXPECT_EQ(far_end.modem().hangups(), 1);
  }
}

TEST_F(CommDriverTest, HangUpFailsWithoutAnAnswerToAth) {
  // A device peer that answers OK to everything but ATH.
  struct OnlyAttention : FakeDevice::Peer {
    explicit OnlyAttention(FakeDevice& d) : device(d) {}
    void OnWrite(std::string_view bytes) override {
      // The driver writes a command one character at a time, so the peer gathers them until the CR
      // before it decides on an answer.
      line += bytes;
      if (line.ends_with("\r")) {
        if (line != "ATH\r") device.Feed("\r\nOK\r\n");
        line.clear();
      }
    }
    FakeDevice& device;
    std::string line;
  } peer(device_);
  device_.SetPeer(&peer);
  // The attention succeeds here, so the failure can only come from the wait for the answer to ATH.
  EXPECT_EQ(driver_.HangUpModem(1), kFailed);
  EXPECT_EQ(device_.written(), "ATQ0V1\rATH\r");
  // device_ belongs to the fixture and outlives the local peer; without this it would keep a
  // pointer to a destroyed object while the driver closes the port.
  device_.SetPeer(nullptr);
}

TEST_F(CommDriverTest, OkIsMatchedAnywhereInTheIncomingBytes) {
  struct Mumbler : FakeDevice::Peer {
    explicit Mumbler(FakeDevice& d) : device(d) {}
    void OnWrite(std::string_view bytes) override {
      // The length of 18 is given because the text contains a NUL. The unbroken OK is inside
      // BOOKED, after another O: a matcher that started afresh at the second O, without counting
      // it as a new beginning, would miss it.
      if (bytes == "\r") device.Feed(std::string_view("garbage O\0K BOOKED", 18));
    }
    FakeDevice& device;
  } peer(device_);
  device_.SetPeer(&peer);
  EXPECT_EQ(driver_.HangUpModem(1), kOk);
  EXPECT_EQ(device_.written(), "ATQ0V1\rATH\r");
  device_.SetPeer(nullptr);
}

// ---- WaitForConnect ----

TEST_F(CommDriverTest, ConnectsOnConnectText) {
  SimFarEnd far_end(device_, Far());
  ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
  // The modem answers 3 s after the dial, about 55 ticks, well within the 540 that WaitForConnect
  // allows.
  EXPECT_EQ(driver_.WaitForConnect(1), kOk);
  EXPECT_EQ(far_end.modem().state(), ModemState::kOnline);
  EXPECT_EQ(driver_.LineLost(1), 0);
}

TEST_F(CommDriverTest, WaitForConnectStopsAtOnceOnAFailureWord) {
  for (const char* result : {"busy", "no-dialtone", "no-answer", "no-carrier", "error"}) {
    SCOPED_TRACE(result);
    Reopen(36);
    SimFarEnd far_end(device_, Far(std::string("dial-delay-ms 5000\ndial ") + result));
    ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
    device_.SetCarrier(true);  // would make the carrier step succeed, if it were reached
    const Clock::TimePoint t0 = clock_.Monotonic();
    EXPECT_EQ(driver_.WaitForConnect(1), kFailed);
    // The 5 s of dialling began before t0, so the word arrives no later than 5 s after it. A
    // driver that ignored the word would wait about 29.7 s for CONNECT and then succeed through
    // the carrier.
    EXPECT_LE(clock_.Monotonic() - t0, std::chrono::seconds(5));
  }
}

TEST_F(CommDriverTest, WaitForConnectWaitsAtLeast540Ticks) {
  // With a wait time of 36 ticks, CONNECT at tick 500 still counts.
  device_.FeedAfter(Ticks(500), "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(driver_.WaitForConnect(1), kOk);
  // With a longer wait time, that time counts.
  Reopen(1000);
  const Clock::TimePoint t0 = clock_.Monotonic();
  // No line end follows, and the call still returns at tick 900: the word is enough, and what
  // comes after it stays in the receive buffer for the next read.
  device_.FeedAfter(Ticks(900), "CONNECT");
  EXPECT_EQ(driver_.WaitForConnect(1), kOk);
  EXPECT_EQ(TicksSince(t0), 900);
}

TEST_F(CommDriverTest, WaitForConnectFallsBackToCarrierDetect) {
  // What the carrier step finds, and how long the whole call then takes.
  struct Case {
    bool lines;
    bool carrier;
    int expected;
    long long ticks;
  };
  // Even a carrier that is on from the start counts only after the 540 ticks for CONNECT. If it
  // stays off, one wait time of 100 is added; without modem lines that second wait is left out.
  for (const Case& c : {Case{true, true, kOk, 540}, Case{true, false, kFailed, 540 + 100},
                        Case{false, true, kFailed, 540}}) {
    SCOPED_TRACE(c.ticks);
    // 100 is below 540, so it leaves the wait for CONNECT as it is and shows up in the carrier
    // step alone.
    Reopen(100);
    device_.SetLinesAvailable(c.lines);
    device_.SetCarrier(c.carrier);
    const Clock::TimePoint t0 = clock_.Monotonic();
    EXPECT_EQ(driver_.WaitForConnect(1), c.expected);
    EXPECT_EQ(TicksSince(t0), c.ticks);
  }
}

TEST_F(CommDriverTest, CarrierComingOnDuringTheCarrierStepConnects) {
  // A peer that ignores what is written and raises carrier detect at a set time, tick 560 here: 20
  // ticks into the carrier step, which runs from 540 to 576.
  struct CarrierAt : FakeDevice::Peer {
    CarrierAt(FakeDevice& d, Clock::TimePoint t) : device(d), when(t) {}
    void OnWrite(std::string_view) override {}
    // Announces the time of the change, so that a wait can end there; once it is done there is
    // nothing left to announce.
    std::optional<Clock::TimePoint> NextEvent() const override {
      return done ? std::nullopt : std::optional(when);
    }
    void RunUntil(Clock::TimePoint now) override {
      // The assignment inside the call sets done and passes true in one step, so the carrier is
      // raised once even if RunUntil is called again.
      if (!done && now >= when) device.SetCarrier(done = true);
    }
    FakeDevice& device;
    Clock::TimePoint when;
    bool done = false;
  } peer(device_, clock_.Monotonic() + Ticks(560));
  device_.SetPeer(&peer);
  const Clock::TimePoint t0 = clock_.Monotonic();
  EXPECT_EQ(driver_.WaitForConnect(1), kOk);
  // The step ends when the carrier comes on, not at the end of its wait time at tick 576.
  EXPECT_EQ(TicksSince(t0), 560);
  device_.SetPeer(nullptr);
}

// ---- ReceiveLine and ReceiveByte ----

TEST_F(CommDriverTest, ReceiveLineDropsLeadingLineEndsAndStopsAtTheNext) {
  // The length of 27 is needed because the text contains NULs. Five line-end bytes come before
  // HELLO, and AB and CD are parted by a NUL alone, which ends a line as CR and LF do.
  device_.Feed(std::string("\r\n\0\r\nHELLO WORLD\r\nAB\0CD\nEF\r", 27));
  EXPECT_EQ(Line(), "HELLO WORLD");
  EXPECT_EQ(Line(), "AB");
  EXPECT_EQ(Line(), "CD");
  EXPECT_EQ(Line(), "EF");
  // Everything was there from the start, so no call may wait, not even to see whether an LF
  // follows a CR.
  EXPECT_EQ(clock_.elapsed(), Clock::Duration(0));
}

TEST_F(CommDriverTest, ReceiveLineStoresAtMostSizeLessOne) {
  device_.Feed("ABCDEFG\r\n");
  // Room for three bytes and the NUL. The rest of the line stays in the driver and the next calls
  // continue with it.
  EXPECT_EQ(Line(4), "ABC");
  EXPECT_EQ(Line(4), "DEF");
  EXPECT_EQ(Line(4), "G");
  // A size of 1 leaves room for the NUL only; 0 stores nothing at all.
  device_.Feed("XY\r");
  // Nothing is stored, and X and Y must not be taken from the buffer either; the last check of
  // this test reads them.
  EXPECT_EQ(Line(1), "");
  char untouched = 'x';
  // Called directly because Line expects a NUL, and with a size of 0 there is no room even for
  // that.
  EXPECT_EQ(driver_.ReceiveLine(1, 0, &untouched), 0);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(Line(), "XY");
}

// Line ends at every place within and across the eight-byte steps of the scan and the chunks of
// a small receive buffer, among bytes near their values.
TEST_F(CommDriverTest, ReceiveLineFindsEveryLineEndWhereverItFalls) {
  // None of these may end a line: the neighbours of LF (09, 0b), of CR (0c, 0e) and of NUL (01),
  // and the three line ends with the top bit set (8a, 8d, 80). A scan that tests eight bytes at
  // once can easily take one of them for a line end.
  const std::string near_line_ends = "\x0c\x0e\x8d\x8a\x80\xff\x01 AZ\x09\x0b";
  // Repeats the twelve bytes above up to the length asked for, so a longer body also shifts them
  // against the eight-byte steps.
  const auto body = [&](std::size_t length) {
    std::string b;
    for (std::size_t i = 0; i < length; ++i) b.push_back(near_line_ends[i % near_line_ends.size()]);
    return b;
  };
  // With 5 the line is read in chunks shorter than one step of the scan; with 4096 it can be
  // scanned in one piece.
  for (int rx_size : {5, 4096}) {
    Reopen(36, rx_size);
    for (char end : {'\r', '\n', '\0'}) {
      // 1 to 20 puts the line end at each of the eight places within a step, and behind none, one
      // or two whole steps.
      for (std::size_t length = 1; length <= 20; ++length) {
        device_.Feed(body(length) + std::string(1, end) + "NEXT\r");
        EXPECT_EQ(Line(), body(length))
            << "rx " << rx_size << ", end " << int{end} << ", length " << length;
        // Shows that the line before took its own end and nothing beyond it.
        EXPECT_EQ(Line(), "NEXT");
      }
    }
    // A line longer than the room comes in pieces of size - 1.
    for (int size : {2, 8, 9, 10, 17}) {
      const std::string line = body(30);
      device_.Feed(line + "\r");
      // The rooms are 1, 7, 8, 9 and 16 bytes: just below, at and above one step of eight, and two
      // whole steps.
      const auto piece = static_cast<std::size_t>(size - 1);
      // A line of 30 bytes with a size of 9 comes as pieces of 8, 8, 8 and 6.
      for (std::size_t at = 0; at < line.size(); at += piece) {
        EXPECT_EQ(Line(size), line.substr(at, piece)) << "rx " << rx_size << ", size " << size;
      }
      device_.Feed("NEXT\r");
      // With a size of 2 the last piece fills its room before the CR is reached. The CR is then
      // still waiting and has to be dropped here as a leading line end.
      EXPECT_EQ(Line(), "NEXT");
    }
  }
  EXPECT_EQ(clock_.elapsed(), Clock::Duration(0));
}

TEST_F(CommDriverTest, ReceiveLineWritesTheNulRightBehindTheText) {
  char buffer[81];
  std::memset(buffer, ' ', 80);
  buffer[80] = '\0';
  device_.Feed("ENQ?\r");
  EXPECT_EQ(driver_.ReceiveLine(1, 80, buffer), 4);
  // The sixth byte is still the blank from the memset: the driver writes the text and one NUL and
  // leaves the rest of the caller's buffer alone.
  EXPECT_EQ(std::string(buffer, 6), std::string("ENQ?\0 ", 6));
  EXPECT_EQ(buffer[79], ' ');
}

TEST_F(CommDriverTest, ReceiveLineHasOneWaitTimeForTheWholeLine) {
  device_.Feed("A");
  device_.FeedAfter(Ticks(20), "B");
  // C comes 20 ticks after B but 40 after the start. If each byte began the wait anew, the first
  // line would be "ABC".
  device_.FeedAfter(Ticks(40), "C\r");
  const Clock::TimePoint t0 = clock_.Monotonic();
  EXPECT_EQ(Line(), "AB");
  EXPECT_EQ(TicksSince(t0), 36);
  // A line cut by the wait time is not lost: its remainder is handed out as the next line.
  EXPECT_EQ(Line(), "C");
  // Nothing at all, or line ends only: 0 after one wait time.
  device_.Feed("\r\n\r\n");
  const Clock::TimePoint t1 = clock_.Monotonic();
  EXPECT_EQ(Line(), "");
  // Dropping line ends does not prolong the wait.
  EXPECT_EQ(TicksSince(t1), 36);
}

TEST_F(CommDriverTest, ReceiveBufferSmallerThanTheTrafficLosesNothing) {
  // Three bytes hold less than one line, so each line takes several reads from the device.
  Reopen(36, 3);
  std::string traffic;
  for (int i = 0; i < 50; ++i) traffic += "LINE " + std::to_string(i) + "\r\n";
  // All 50 lines are there at once; what does not fit the buffer has to stay in the device until
  // there is room.
  device_.Feed(traffic);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Line(), "LINE " + std::to_string(i));
  // What is left is the LF of the last line, which is dropped, so this call waits its time and
  // stores nothing.
  EXPECT_EQ(Line(), "");
}

TEST_F(CommDriverTest, ReceiveByteGivesEveryByteValueOrMinusOneAfterTheWaitTime) {
  device_.Feed(std::string("\0\x05\xff", 3));
  EXPECT_EQ(driver_.ReceiveByte(1), 0);
  EXPECT_EQ(driver_.ReceiveByte(1), 5);
  // The byte ff must come out as 255. Taken as a signed char it would be -1, which means that
  // nothing arrived.
  EXPECT_EQ(driver_.ReceiveByte(1), 255);
  const Clock::TimePoint t0 = clock_.Monotonic();
  EXPECT_EQ(driver_.ReceiveByte(1), -1);
  EXPECT_EQ(TicksSince(t0), 36);
  ASSERT_EQ(driver_.SetPortWaitTime(1, 180), kOk);
  EXPECT_EQ(driver_.GetPortWaitTime(1), 180);
  // One tick before the new wait time of 180 runs out; with the old 36 the byte would be missed.
  device_.FeedAfter(Ticks(179), "Z");
  EXPECT_EQ(driver_.ReceiveByte(1), 'Z');
}

// ---- Sending ----

TEST_F(CommDriverTest, SendResults) {
  EXPECT_EQ(driver_.SendByte(1, 13), -1);
  // Out of range, so it is refused and not cut down to its low eight bits: the text written shows
  // no NUL between the CR and N12345.
  EXPECT_EQ(driver_.SendByte(1, 256), 0);
  EXPECT_EQ(driver_.SendString(1, "N12345\r"), -1);
  // Nothing to send counts as all of it sent.
  EXPECT_EQ(driver_.SendString(1, ""), -1);
  EXPECT_EQ(device_.written(), "\rN12345\r");
  device_.SetWriteRoom(3);
  const Clock::TimePoint t0 = clock_.Monotonic();
  // Three bytes fit, then one wait time passes without room for more. The count tells the caller
  // where to go on, here at D.
  EXPECT_EQ(driver_.SendString(1, "ABCDEF"), 3);
  EXPECT_EQ(TicksSince(t0), 36);
  // The room is still used up, so even a single byte cannot be sent.
  EXPECT_EQ(driver_.SendByte(1, 'X'), 0);
}

TEST_F(CommDriverTest, SendStringGoesThroughASmallTransmitBuffer) {
  Reopen(36, 4096, 2);
  EXPECT_EQ(driver_.SendString(1, "ABCDE"), -1);
  EXPECT_EQ(device_.written(), "ABCDE");
  // The text goes out as AB, CD and E, one write for each filling of the two-byte buffer.
  EXPECT_EQ(device_.writes().size(), 3u);
}

// ---- Lost lines ----

TEST_F(CommDriverTest, GoneDeviceFailsAtOnce) {
  SimFarEnd far_end(device_, Far());
  ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
  ASSERT_EQ(driver_.WaitForConnect(1), kOk);
  device_.MakeGone();
  const Clock::TimePoint t0 = clock_.Monotonic();
  // What was received before is still handed out; the loss shows once it is taken.
  EXPECT_EQ(driver_.LineLost(1), 0);
  // WaitForConnect stopped behind the word CONNECT, so the speed from the modem's line is still in
  // the receive buffer.
  EXPECT_EQ(Line(), " 2400");
  // The line above ended at the CR and left the LF, the last byte received; after it nothing hides
  // the loss.
  EXPECT_EQ(driver_.ReceiveByte(1), '\n');
  EXPECT_EQ(driver_.LineLost(1), -1);
  EXPECT_EQ(driver_.ReceiveByte(1), -1);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(driver_.SendByte(1, 13), 0);
  // On a device that is there the attention alone can take 434 ticks; here the failing writes and
  // reads end it at once.
  EXPECT_EQ(driver_.HangUpModem(1), kFailed);
  EXPECT_EQ(driver_.DialNumber(1, 1, "5551234"), kFailed);
  EXPECT_EQ(driver_.WaitForConnect(1), kFailed);
  // Six failing calls and two looks at the line have taken no time at all.
  EXPECT_EQ(clock_.Monotonic(), t0);
  EXPECT_EQ(driver_.LineLost(1), -1);
}

TEST_F(CommDriverTest, BytesBeforeTheDeviceWentAwayAreStillRead) {
  device_.Feed("LAST\r");
  device_.GoneAt(clock_.Monotonic());
  EXPECT_EQ(Line(), "LAST");
  // Once LAST and its CR are taken the buffer is empty, and the driver looks at the device and
  // finds it gone.
  EXPECT_EQ(driver_.LineLost(1), -1);
}

TEST_F(CommDriverTest, CarrierLossAfterItWasOn) {
  SimFarEnd far_end(device_, Far());
  ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
  ASSERT_EQ(driver_.WaitForConnect(1), kOk);
  EXPECT_EQ(driver_.LineLost(1), 0);
  device_.SetCarrier(false);
  EXPECT_EQ(driver_.LineLost(1), -1);
  device_.SetCarrier(true);
  EXPECT_EQ(driver_.LineLost(1), -1);  // stays lost until the next connection
}

TEST_F(CommDriverTest, CarrierThatNeverCameOnIsNotALoss) {
  device_.FeedAfter(Ticks(10), "CONNECT\r\n");
  ASSERT_EQ(driver_.WaitForConnect(1), kOk);
  // The carrier has not been on since the connection, so its being off says nothing about the
  // line.
  EXPECT_EQ(driver_.LineLost(1), 0);
  device_.SetLinesAvailable(false);
  // Modem lines that can no longer be read are not a loss either; a pseudo-terminal is in this
  // state all the time.
  EXPECT_EQ(driver_.LineLost(1), 0);
}

TEST_F(CommDriverTest, NoCarrierLineCountsOnlyAfterTheConnection) {
  struct Case {
    bool connected;
    const char* line;
    int lost;
  };
  // Before a connection the words are an ordinary modem reply. After it they must be the whole
  // line: one more word behind them or a blank in front makes it text from the service.
  for (const Case& c : {Case{false, "NO CARRIER", 0}, Case{true, "NO CARRIER", -1},
                        Case{true, "NO CARRIER 2", 0}, Case{true, " NO CARRIER", 0}}) {
    SCOPED_TRACE(std::string(c.line) + (c.connected ? " connected" : ""));
    // Also clears the loss that the second case leaves behind, which would otherwise last into the
    // third.
    Reopen(36);
    if (c.connected) {
      device_.Feed("CONNECT\r\n");
      ASSERT_EQ(driver_.WaitForConnect(1), kOk);
    }
    device_.Feed(std::string("\r\n") + c.line + "\r\n");
    // The driver notes the loss and still hands the line to the caller.
    EXPECT_EQ(Line(), c.line);
    EXPECT_EQ(driver_.LineLost(1), c.lost);
  }
}

TEST_F(CommDriverTest, AfterNoCarrierHangUpTalksToTheModem) {
  SimFarEnd far_end(device_, Far("script send \\x05\n"
                                 "script expect\n"
                                 "script send HELLO\\x0d\\x0a\n"
                                 "script pause 1000\n"
                                 "script drop\n"));
  ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
  ASSERT_EQ(driver_.WaitForConnect(1), kOk);
  int b = 0;
  while ((b = driver_.ReceiveByte(1)) != 5) ASSERT_NE(b, -1);
  // The CR completes the line that the script's expect step is waiting for; HELLO is sent after
  // that.
  ASSERT_EQ(driver_.SendByte(1, 13), -1);
  EXPECT_EQ(Line(), "HELLO");
  EXPECT_EQ(driver_.LineLost(1), 0);
  // The script's pause of 1 s is about 18 ticks, so the modem's message comes within the 36 ticks
  // of this one read.
  EXPECT_EQ(Line(), "NO CARRIER");
  EXPECT_EQ(driver_.LineLost(1), -1);
  const std::size_t before = device_.written().size();
  EXPECT_EQ(driver_.HangUpModem(1), kOk);
  // No escape is needed: the modem has left the line by itself and answers the first ATQ0V1. The
  // remembered loss must not keep the driver from writing.
  EXPECT_EQ(device_.written().substr(before), "ATQ0V1\rATH\r");
  EXPECT_NE(far_end.transcript().find("script played to its end"), std::string::npos);
  EXPECT_TRUE(far_end.checks().failures().empty());
}

TEST_F(CommDriverTest, HangingUpEndsTheConnectionWithoutALoss) {
  SimFarEnd far_end(device_, Far());
  const sim::Modem& modem = far_end.modem();
  ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
  ASSERT_EQ(driver_.WaitForConnect(1), kOk);
  ASSERT_EQ(driver_.HangUpModem(1), kOk);
  EXPECT_FALSE(device_.carrier());
  // The carrier was on and is now off, which would be a loss if the successful hang-up had not
  // ended the connection first.
  EXPECT_EQ(driver_.LineLost(1), 0);
  // The modem saw ATQ0V1 as data, then came back with the escape and hung up.
  EXPECT_EQ(modem.online_lines(), std::vector<std::string>{"ATQ0V1"});
  EXPECT_EQ(modem.escapes(), 1);
}

// ---- Port set-up ----

TEST(CommDriverSetupTest, SpeedCodes) {
  const std::pair<int, long> table[] = {
      {0, 110},   {1, 150},     {2, 300},       {3, 600},         {4, 1200},
      {5, 2400},  {6, 4800},    {7, 9600},      {8, 19200},       {9, 38400},
      {300, 300}, {1200, 1200}, {57600, 57600}, {115200, 115200}, {230400, 230400},
      {10, 0},    {-1, 0},      {12345, 0},     {2401, 0}};
  // 0 to 9 are looked up as codes, so 9 is 38400. Larger values are bit rates and must be standard
  // ones: 10, just behind the table, gives 0, and so does 2401.
  for (const auto& [code, bps] : table) EXPECT_EQ(SpeedCodeBitsPerSecond(code), bps) << code;
}

TEST(CommDriverSetupTest, EachPortIsTheDeviceItsSettingsName) {
  SerialSettings settings;
  EXPECT_EQ(settings.Device(1), "/dev/ttyS0");
  EXPECT_EQ(settings.Device(4), "/dev/ttyS3");
  EXPECT_EQ(settings.Device(0), "");
  EXPECT_EQ(settings.Device(5), "");
  // The driver's texts name the device of the settings it was given.
  settings.devices[2] = "/dev/ttyUSB7";
  FakeClock clock;
  FakeOpener opener(clock);
  CommDriver driver(opener, clock, settings);
  ASSERT_EQ(driver.InitializePort(3, 0, 0x3E8, 4, 0, 0, 4096, 2048, 0), kOk);
  // Refused because port 3 is open; the device name in the text below comes from the settings,
  // where port n is entry n - 1.
  EXPECT_EQ(driver.InitializePort(3, 0, 0x3E8, 4, 0, 0, 4096, 2048, 0), kNotInState);
  EXPECT_EQ(driver.PortErrorText(3), "/dev/ttyUSB7: port already initialized");
}

// Fixture without an open port: its tests choose the port, the buffer sizes and the failures of
// the opener themselves.
class CommDriverStateTest : public ::testing::Test {
 protected:
  int Init(int port, int rx = 4096, int tx = 2048) {
    return driver_.InitializePort(port, 0, 0x3F8, 4, 0, 0, rx, tx, 0);
  }
  FakeClock clock_;
  FakeOpener opener_{clock_};
  CommDriver driver_{opener_, clock_};
};

TEST_F(CommDriverStateTest, PortNumbersOutsideOneToFour) {
  // The two numbers next to the allowed range, and a negative one, which must not be used as an
  // array index.
  for (int port : {0, 5, -1}) {
    EXPECT_EQ(Init(port), kBadPort);
    EXPECT_EQ(driver_.SetPortCharacteristics(port, 5, 0, 3, 0, 4), kBadPort);
    EXPECT_EQ(driver_.SetPortWaitTime(port, 36), kBadPort);
    EXPECT_EQ(driver_.DialNumber(port, 1, "1"), kBadPort);
    EXPECT_EQ(driver_.UnInitializePort(port), kBadPort);
    // Operations that return data or a truth value have no room for an error code, so a bad port
    // looks like no byte and like no loss.
    EXPECT_EQ(driver_.ReceiveByte(port), -1);
    EXPECT_EQ(driver_.LineLost(port), 0);
  }
  EXPECT_EQ(driver_.PortErrorText(5), "COM5: no such port");
}

TEST_F(CommDriverStateTest, OperationsNeedAnInitializedPort) {
  EXPECT_EQ(driver_.SetPortCharacteristics(2, 5, 0, 3, 0, 4), kNotInState);
  EXPECT_EQ(driver_.SetPortWaitTime(2, 36), kNotInState);
  EXPECT_EQ(driver_.GetPortWaitTime(2), 0);
  EXPECT_EQ(driver_.DialNumber(2, 1, "1"), kNotInState);
  EXPECT_EQ(driver_.WaitForConnect(2), kNotInState);
  EXPECT_EQ(driver_.HangUpModem(2), kNotInState);
  EXPECT_EQ(driver_.UnInitializePort(2), kNotInState);
  EXPECT_EQ(driver_.SendByte(2, 13), 0);
  EXPECT_EQ(driver_.SendString(2, "X"), 0);
  char buffer[4] = "abc";
  EXPECT_EQ(driver_.ReceiveLine(2, 4, buffer), 0);
  // Even without a port the driver ends the caller's buffer with a NUL, so that old text is not
  // taken for a received line.
  EXPECT_EQ(buffer[0], '\0');
  ASSERT_EQ(Init(2), kOk);
  EXPECT_EQ(driver_.GetPortWaitTime(2), 36);
  EXPECT_EQ(Init(2), kNotInState);
  EXPECT_EQ(driver_.UnInitializePort(2), kOk);
  EXPECT_EQ(driver_.UnInitializePort(2), kNotInState);
  // The second Init was refused before the opener was asked, so the open device was not disturbed.
  EXPECT_EQ(opener_.opens(2), 1);
}

TEST_F(CommDriverStateTest, BufferSizesOutOfReason) {
  for (const auto& [rx, tx] :
       {std::pair{0, 2048}, std::pair{4096, -1}, std::pair{kMaxBufferSize + 1, 2048}}) {
    EXPECT_EQ(Init(1, rx, tx), kNoMemory) << rx << " " << tx;
  }
  // The sizes are checked before the device is opened, so a refusal leaves nothing to close.
  EXPECT_EQ(opener_.opens(1), 0);
  // One byte each is the smallest size allowed, and the refusals before it do not stand in its
  // way.
  EXPECT_EQ(Init(1, 1, 1), kOk);
}

TEST_F(CommDriverStateTest, OpenErrorsPassThroughWithTheirText) {
  opener_.FailOpen(1, kPortBusy, "/dev/ttyS0: in use by another program");
  EXPECT_EQ(Init(1), kPortBusy);
  EXPECT_EQ(driver_.PortErrorText(1), "/dev/ttyS0: in use by another program");
  opener_.FailOpen(1, kCannotOpen, "/dev/ttyS0: Permission denied");
  EXPECT_EQ(Init(1), kCannotOpen);
  EXPECT_EQ(driver_.PortErrorText(1), "/dev/ttyS0: Permission denied");
  // Error texts are kept per port: the failures of port 1 leave port 2 empty.
  EXPECT_EQ(driver_.PortErrorText(2), "");
}

TEST_F(CommDriverStateTest, LineSettingsOtherThan8N1AndUnknownSpeedsAreRefused) {
  ASSERT_EQ(Init(1), kOk);
  // One line setting and the answer to it. In data, 3 is the code for 8 bits, not a number of
  // bits; in stop, 0 is 1 stop bit.
  struct Case {
    int speed, parity, data, stop, expected;
    const char* text;
  };
  for (const Case& c :
       {Case{12345, 0, 3, 0, kBadSpeed, "/dev/ttyS0: speed code 12345 not supported"},
        Case{5, 1, 3, 0, kBadSpeed,
             "/dev/ttyS0: only no parity, 8 data bits and 1 stop bit are supported"},
        Case{5, 0, 2, 0, kBadSpeed,
             "/dev/ttyS0: only no parity, 8 data bits and 1 stop bit are supported"},
        Case{5, 0, 3, 1, kBadSpeed,
             "/dev/ttyS0: only no parity, 8 data bits and 1 stop bit are supported"},
        Case{5, 0, 3, 0, kOk, ""}, Case{300, 0, 3, 0, kOk, ""}}) {
    EXPECT_EQ(driver_.SetPortCharacteristics(1, c.speed, c.parity, c.data, c.stop, 4), c.expected);
    if (c.expected != kOk) {
      EXPECT_EQ(driver_.PortErrorText(1), c.text);
    }
  }
  // 300 is above the codes 0 to 9 and was taken as the bit rate itself.
  EXPECT_EQ(opener_.Device(1).bps(), 300);
  opener_.Device(1).SetConfigureResult(false);
  EXPECT_EQ(driver_.SetPortCharacteristics(1, 7, 0, 3, 0, 4), kBadSpeed);
  // The text names the rate that code 7 stands for, which tells the user more than the code.
  EXPECT_EQ(driver_.PortErrorText(1), "/dev/ttyS0: the device refused 9600 bit/s");
}

TEST_F(CommDriverStateTest, ClosingDropsDtrAndEveryPortClosesWithTheDriver) {
  FakeDevice& one = opener_.Device(1);
  FakeDevice& four = opener_.Device(4);
  {
    // A driver of its own, so that the end of the block runs its destructor while the fake devices
    // can still be looked at.
    CommDriver driver(opener_, clock_);
    ASSERT_EQ(driver.InitializePort(1, 0, 0, 0, 0, 0, 4096, 2048, 0), kOk);
    ASSERT_EQ(driver.InitializePort(4, 0, 0, 0, 0, 0, 4096, 2048, 0), kOk);
    ASSERT_EQ(driver.UnInitializePort(1), kOk);
    EXPECT_FALSE(one.is_open());
    EXPECT_FALSE(one.dtr());
    // Closing port 1 leaves port 4 open, so what happens to it below is the destructor's work.
    EXPECT_TRUE(four.is_open());
  }
  EXPECT_FALSE(four.is_open());
  EXPECT_EQ(four.events().back().kind, EventKind::kClose);
  // With the close as the last event, DTR went down before it; that is what makes a modem hang up.
  EXPECT_FALSE(four.dtr_changes().back().on);
}

TEST_F(CommDriverStateTest, AnInterruptLeavesThePortUsable) {
  ASSERT_EQ(Init(1), kOk);
  FakeDevice& device = opener_.Device(1);
  device.FeedAfter(Ticks(10), "HEL");
  device.FeedAfter(Ticks(20), "LO\r");
  int checks = 0;
  clock_.SetInterruptCheck([&checks] {
    // Throws at the first check, which follows the wait that ends at tick 10 with HEL. Later
    // checks pass.
    if (++checks == 1) throw std::runtime_error("ESC");
  });
  char buffer[80];
  EXPECT_THROW(driver_.ReceiveLine(1, 80, buffer), std::runtime_error);
  // Takes the check away before the second read, which waits for LO at tick 20.
  clock_.SetInterruptCheck({});
  // The bytes read before the interrupt are still in the buffer.
  EXPECT_EQ(driver_.ReceiveLine(1, 80, buffer), 5);
  EXPECT_STREQ(buffer, "HELLO");
}

}  // namespace
}  // namespace nimbath::comm
