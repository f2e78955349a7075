// The serial library over a pseudo-terminal at full speed, the cost of a long wait, and the
// floor of a call's waits (Wake, PageExchange, below).
//
// ReceiveLine: a writer thread keeps the pty's master side full of 64-byte lines; each
// iteration reads one line. IdleWait: one ReceiveByte with a wait time of 60 s on a line that
// stays silent; the counter cpu_s is the process CPU time it used (getrusage), which must be near
// zero because the wait sleeps in poll().
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "comm/comm_drv.h"
#include "comm/termios_device.h"

namespace nimbath::comm {
namespace {

class BenchPty {
 public:
  BenchPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    char name[128] = {};
    ptsname_r(master_, name, sizeof name);
    serial_.devices[0] = name;
  }
  ~BenchPty() { close(master_); }
  int master() const { return master_; }
  // Port 1 on the pty's slave side.
  const SerialSettings& serial() const { return serial_; }

 private:
  int master_;
  SerialSettings serial_;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int OpenPort(CommDriver& driver, int wait_ticks) {
  int r = driver.InitializePort(1, 0, 0x3F8, 4, 0, 0, 4096, 2048, 0);
  if (r == kOk) r = driver.SetPortCharacteristics(1, 5, 0, 3, 0, 4);
  if (r == kOk) r = driver.SetPortWaitTime(1, wait_ticks);
  return r;
}

void BM_ReceiveLine(benchmark::State& state) {
  BenchPty pty;
  SystemClock clock;
  TermiosOpener opener(pty.serial());
  CommDriver driver(opener, clock, pty.serial());
  if (OpenPort(driver, 36) != kOk) {
    state.SkipWithError(driver.PortErrorText(1).c_str());
    return;
  }
  const std::string line = std::string(62, 'W') + "\r\n";
  std::string block;
  for (int i = 0; i < 64; ++i) block += line;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      pollfd p{pty.master(), POLLOUT, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      if (write(pty.master(), block.data(), block.size()) < 0) continue;
    }
  });
  char buffer[80];
  for (auto _ : state) {
    const int n = driver.ReceiveLine(1, 80, buffer);
    if (n != 62) {
      state.SkipWithError("short line");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  stop = true;
  writer.join();
  state.SetItemsProcessed(state.iterations());  // lines
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(line.size()));
  driver.UnInitializePort(1);
}
BENCHMARK(BM_ReceiveLine)->UseRealTime()->MinTime(2.0);

void BM_IdleWait60s(benchmark::State& state) {
  BenchPty pty;
  SystemClock clock;
  TermiosOpener opener(pty.serial());
  CommDriver driver(opener, clock, pty.serial());
  if (OpenPort(driver, 1092) != kOk) {  // 1092 ticks = 60.0 s
    state.SkipWithError(driver.PortErrorText(1).c_str());
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    const int b = driver.ReceiveByte(1);
    cpu = CpuSeconds() - before;
    if (b != -1) state.SkipWithError("a byte came");
  }
  state.counters["cpu_s"] = cpu;
  driver.UnInitializePort(1);
}
BENCHMARK(BM_IdleWait60s)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The floor under any serial program's CPU time on this machine, with no work of its own.
//
// Wake: one poll() sleep of state.range(0) ms, as the paced Hayes commands and the pauses of a
// call make; cpu_us is the CPU time of a wake-up, which the program pays for every wait.
double ThreadCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void BM_Wake(benchmark::State& state) {
  const int ms = static_cast<int>(state.range(0));
  const double before = ThreadCpuMicroseconds();
  for (auto _ : state) poll(nullptr, 0, ms);
  state.counters["cpu_us"] =
      (ThreadCpuMicroseconds() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Wake)->Arg(1)->Arg(20)->Arg(220)->Iterations(40)->UseRealTime();

// PageExchange: the page loop of a report reception over a pty, with raw system calls only: the
// program's side writes "C" CR and polls, the far end (a thread on the master side) answers
// each with a page of 20 lines of 64 bytes, which the program's side reads. cpu_us is the
// program side's CPU time (its thread's) per page: poll, read, write and the wake-up.
void BM_PageExchange(benchmark::State& state) {
  BenchPty pty;
  char name[128] = {};
  ptsname_r(pty.master(), name, sizeof name);
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const std::string page(20 * 64, 'P');
  std::atomic<bool> stop{false};
  std::thread far_end([&] {
    char answer[16];
    while (!stop) {
      pollfd p{pty.master(), POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      if (read(pty.master(), answer, sizeof answer) <= 0) continue;
      if (write(pty.master(), page.data(), page.size()) < 0) continue;
    }
  });
  char buffer[4096];
  const double before = ThreadCpuMicroseconds();
  for (auto _ : state) {
    if (write(slave, "C\r", 2) != 2) state.SkipWithError("write");
    std::size_t got = 0;
    while (got < page.size()) {
      pollfd p{slave, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) {
        state.SkipWithError("no page");
        break;
      }
      const ssize_t n = read(slave, buffer, sizeof buffer);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
  }
  state.counters["cpu_us"] =
      (ThreadCpuMicroseconds() - before) / static_cast<double>(state.iterations());
  stop = true;
  far_end.join();
  close(slave);
}
BENCHMARK(BM_PageExchange)->Iterations(1500)->UseRealTime();

}  // namespace
}  // namespace nimbath::comm

BENCHMARK_MAIN();
