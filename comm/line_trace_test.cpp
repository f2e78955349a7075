/*
 * Checks the trace by comparing the text of real files with the records expected. The fixture
 * supplies a scratch file, a fake clock and an opener of fake devices; a TracingOpener around that
 * opener is used through CommDriver or directly. Trace and fakes share the one clock, so even the
 * stamps can be compared exactly. Other tests call LineTrace alone, for file modes, refused kinds
 * of file and failing writes.
 */
#include "comm/line_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/comm_drv.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sim_far_end.h"

namespace nimbath::comm {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

// The trace keeps a reference to clock_, so it must not outlive the fixture; the tests hold it in
// local variables.
class LineTraceTest : public ::testing::Test {
 protected:
  std::unique_ptr<LineTrace> OpenTrace() {
    std::string reason;
    auto trace = LineTrace::Open(file_.string(), clock_, &reason);
    // An ASSERT cannot be used here, as it returns without a value and this function has to return
    // the trace.
    EXPECT_NE(trace, nullptr) << reason;
    return trace;
  }

  ScratchDir dir_;
  // Built from dir_, as fakes_ is from clock_, so the order of these members matters.
  std::filesystem::path file_ = dir_.path() / "line.trace";
  FakeClock clock_;
  FakeOpener fakes_{clock_};
};

// The driver's own sequences through a traced device: every byte both ways, line by line, the
// line settings and the close - with the times of the fake clock.
TEST_F(LineTraceTest, RecordsAConversationThroughTheDriver) {
  auto trace = OpenTrace();
  TracingOpener opener(fakes_, *trace);
  FakeDevice& device = fakes_.Device(1);
  {
    CommDriver driver(opener, clock_);
    ASSERT_EQ(driver.InitializePort(1, 0, 0x3F8, 4, 0, 0, 4096, 4096, 0), kOk);
    ASSERT_EQ(driver.SetPortCharacteristics(1, 5, 0, 3, 0, 4), kOk);
    // Gives the sent record the stamp 0.250; the reply, due 100 ms later, then gets 0.350.
    clock_.Advance(std::chrono::milliseconds(250));
    // The backslash, the control byte and the CR each need a different escape: \\, \x01 and \r.
    ASSERT_EQ(driver.SendString(1, "AT\\Z\x01\r"), -1);
    // The bytes hold two LFs and must become three records, the last without a line end.
    // ReceiveLine is called once, yet the trace shows all that was read from the device.
    device.FeedAfter(std::chrono::milliseconds(100), "OK\r\n\xB0RING\r\nNO");
    char line[80];
    ASSERT_EQ(driver.ReceiveLine(1, sizeof line, line), 2);
    ASSERT_EQ(driver.UnInitializePort(1), kOk);
  }
  const std::string device_path = "/dev/ttyS0";  // the default of port 1
  EXPECT_EQ(ReadFile(file_), "# nimbath trace 2026-12-20 12:00:00 port 1 " + device_path +
                                 "\n"
                                 "[     0.000] -- open " +
                                 device_path +
                                 "\n"
                                 "[     0.000] -- 2400 bit/s 8N1, flow control none\n"
                                 "[     0.250] > AT\\\\Z\\x01\\r\n"
                                 "[     0.350] < OK\\r\\n\n"
                                 "[     0.350] < \\xB0RING\\r\\n\n"
                                 "[     0.350] < NO\n"
                                 "[     0.350] -- close\n");
  EXPECT_TRUE(trace->error().empty());
}

// The "-- " records of the trace, without their times.
std::vector<std::string> EventRecords(const std::string& text) {
  std::vector<std::string> events;
  std::size_t at = 0;
  // The marker is five characters long, so the text starts at at + 5. In "[     0.000] -- close"
  // the marker is at 11, the text at 16 and the LF at 21, which leaves 21 - 11 - 5 = 5 characters.
  // Records of data have no such marker after their stamp and are passed over.
  while ((at = text.find("] -- ", at)) != std::string::npos) {
    const std::size_t end = text.find('\n', at);
    events.push_back(text.substr(at + 5, end - at - 5));
    at = end;
  }
  return events;
}

// The settings of the port as configured, and the set-up commands of a dial (the driver's
// notice, handed to the trace as the program does) ahead of the dial's first byte.
TEST_F(LineTraceTest, RecordsThePortSettingsAndTheSetUpCommandsOfADial) {
  auto trace = OpenTrace();
  SerialSettings settings;
  settings.devices[0] = "/dev/ttyUSB0";
  settings.hardware_flow = true;
  settings.set_up_commands = {"AT&F&C1&D2", "ATS7=60"};
  TracingOpener opener(fakes_, *trace, settings);
  testing::SimFarEnd far_end(fakes_.Device(1), sim::Scenario{});
  {
    CommDriver driver(opener, clock_, settings);
    // The sink holds trace by reference, which works because trace is declared outside this block
    // and outlives the driver.
    driver.SetNoticeSink([&trace](const std::string& text) { trace->Event(text); });
    ASSERT_EQ(driver.InitializePort(1, 0, 0x3F8, 4, 0, 0, 4096, 4096, 0), kOk);
    ASSERT_EQ(driver.SetPortCharacteristics(1, 7, 0, 3, 0, 4), kOk);
    ASSERT_EQ(driver.DialNumber(1, 1, "5551234"), kOk);
    // From here the fake refuses a speed. The attempt must still be recorded, marked as refused,
    // while the driver reports kBadSpeed.
    fakes_.Device(1).SetConfigureResult(false);
    EXPECT_EQ(driver.SetPortCharacteristics(1, 5, 0, 3, 0, 4), kBadSpeed);
  }
  const std::string text = ReadFile(file_);
  const std::vector<std::string> events = EventRecords(text);
  // No UnInitializePort was called, so the last record comes from the driver's end at the close of
  // the block above.
  const std::vector<std::string> expected = {
      "open /dev/ttyUSB0",
      "9600 bit/s 8N1, flow control rtscts",
      "set-up commands: AT&F&C1&D2, ATS7=60",
      "received bytes discarded",  // the attention, the first thing a dial does
      "2400 bit/s 8N1, flow control rtscts: refused",
      "close"};
  EXPECT_EQ(events, expected) << text;
  // Each set-up record comes before the bytes of its dial.
  EXPECT_LT(text.find("set-up commands: AT&F"), text.find("> A"));
}

TEST_F(LineTraceTest, RecordsDtrFlushesFailedOpensAndAGoneDevice) {
  auto trace = OpenTrace();
  TracingOpener opener(fakes_, *trace);
  // The port whose opening fails is another than the one used below, so both outcomes land in one
  // trace.
  fakes_.FailOpen(2, kPortBusy, "/dev/ttyS1: in use by another program");
  int error = 0;
  std::string reason;
  EXPECT_EQ(opener.Open(2, &error, &reason), nullptr);
  EXPECT_EQ(error, kPortBusy);

  auto device = opener.Open(1, &error, &reason);
  ASSERT_NE(device, nullptr);
  fakes_.Device(1).SetCarrier(true);
  device->SetDtr(false);
  device->Flush();
  EXPECT_EQ(device->CarrierDetect(), LineState::kOn);
  // The state has to change between the two queries, since an unchanged one leaves no record.
  fakes_.Device(1).SetCarrier(false);
  EXPECT_EQ(device->CarrierDetect(), LineState::kOff);
  fakes_.Device(1).MakeGone();
  std::uint8_t byte = 0;
  EXPECT_TRUE(device->Read(&byte, 1, std::chrono::seconds(1)).gone);
  // The second read reports the dead device again, but the expected text has the event once.
  EXPECT_TRUE(device->Read(&byte, 1, std::chrono::seconds(1)).gone);
  // Close was never called, so the final record shows that the destructor closes the device.
  device.reset();  // closes

  const std::string text = ReadFile(file_);
  const std::string expected_tail =
      "[     0.000] -- DTR off\n"
      "[     0.000] -- received bytes discarded\n"
      "[     0.000] -- carrier on\n"
      "[     0.000] -- carrier off\n"
      "[     0.000] -- device gone (hang-up, EOF or I/O error)\n"
      "[     0.000] -- close\n";
  EXPECT_NE(text.find("port 2 /dev/ttyS1"
                      "\n[     0.000] -- open failed, code 41: /dev/ttyS1: in use by another "
                      "program\n"),
            std::string::npos)
      << text;
  // Without this check a shorter text would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(text.size(), expected_tail.size());
  EXPECT_EQ(text.substr(text.size() - expected_tail.size()), expected_tail) << text;
}

TEST_F(LineTraceTest, FileIsPrivateAndAppendedTo) {
  testing::WriteFile(file_, "earlier run\n");
  chmod(file_.c_str(), 0644);
  {
    auto trace = OpenTrace();
    trace->Event("x");
    // An existing file keeps its mode; the user is told once that others can read it.
    EXPECT_EQ(trace->note(), "readable by others (mode 0644)");
  }
  EXPECT_EQ(ReadFile(file_), "earlier run\n[     0.000] -- x\n");
  chmod(file_.c_str(), 0640);
  EXPECT_EQ(OpenTrace()->note(), "readable by others (mode 0640)");
  // Group may write but not read, so there is nothing to tell the user.
  chmod(file_.c_str(), 0620);
  EXPECT_EQ(OpenTrace()->note(), "");

  // A file that Open creates gets mode 0600 and therefore no note.
  const std::filesystem::path fresh = dir_.path() / "fresh.trace";
  std::string reason;
  auto trace = LineTrace::Open(fresh.string(), clock_, &reason);
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->note(), "");
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Only a regular file is written: never through a link (dangling or not), never into a FIFO
// (which would block the open) or a device.
TEST_F(LineTraceTest, RefusesWhatIsNotARegularFile) {
  // The link's target lies in a directory of its own, where the checks at the end can tell whether
  // anything was written through a link.
  testing::ScratchDir outside;
  testing::WriteFile(outside / "victim", "victim");
  struct Case {
    const char* name;
    // Puts the case's obstacle at the path that Open is then given.
    std::function<void(const std::filesystem::path&)> make;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"link", [&](const auto& p) { std::filesystem::create_symlink(outside / "victim", p); },
       ": is a symbolic link; not written through"},
      {"dangling link",
       [&](const auto& p) { std::filesystem::create_symlink(outside / "none", p); },
       ": is a symbolic link; not written through"},
      {"FIFO", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       ": is a FIFO; not written"},
      {"directory", [](const auto& p) { std::filesystem::create_directory(p); },
       ": is a directory; not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own path, so none meets what an earlier one left there.
    const std::filesystem::path path = dir_.path() / (std::string(c.name) + ".trace");
    c.make(path);
    std::string reason;
    EXPECT_EQ(LineTrace::Open(path.string(), clock_, &reason), nullptr);
    EXPECT_EQ(reason, path.string() + c.refusal);
  }
  std::string reason;
  EXPECT_EQ(LineTrace::Open("/dev/null", clock_, &reason), nullptr);
  EXPECT_EQ(reason, "/dev/null: is a device; not written");
  EXPECT_EQ(ReadFile(outside / "victim"), "victim");
  // Opening through the dangling link with creation allowed would have made this file.
  EXPECT_FALSE(std::filesystem::exists(outside / "none"));
}

TEST_F(LineTraceTest, OpenAndWriteFailuresAreReported) {
  std::string reason;
  // The directory "no" does not exist, and Open creates the file but not its parents.
  const std::string missing = (dir_.path() / "no" / "such.trace").string();
  EXPECT_EQ(LineTrace::Open(missing, clock_, &reason), nullptr);
  EXPECT_EQ(reason, missing + ": No such file or directory");

  // A real full disk: the size limit stops the second record.
  auto full = LineTrace::Open(file_.string(), clock_, &reason);
  ASSERT_NE(full, nullptr);
  // One record is 18 bytes: 13 of stamp, "< ", "OK" and the LF. The first fits within 30; the
  // second would end at 36, so Write gets 12 bytes in and its next write() fails.
  const testing::FileSizeLimit limit(30);
  const std::uint8_t bytes[] = {'O', 'K'};
  full->Data('<', bytes, sizeof bytes);
  EXPECT_EQ(full->error(), "");
  full->Data('<', bytes, sizeof bytes);
  EXPECT_EQ(full->error(), file_.string() + ": File too large");
}

}  // namespace
}  // namespace nimbath::comm
