// The serial library over a pseudo-terminal at full speed, and the cost of a long wait.
//
// ReceiveLine: a writer thread keeps the pty's master side full of 64-byte lines; each
// iteration reads one line. IdleWait: one ReceiveByte with a wait time of 60 s on a line that
// stays silent; the counter cpu_s is the process CPU time it used (getrusage), which must be near
// zero because the wait sleeps in poll().
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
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
    setenv("NIMBATH_COM1", name, 1);
  }
  ~BenchPty() { close(master_); }
  int master() const { return master_; }

 private:
  int master_;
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
  TermiosOpener opener;
  CommDriver driver(opener, clock);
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
  TermiosOpener opener;
  CommDriver driver(opener, clock);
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

}  // namespace
}  // namespace nimbath::comm

BENCHMARK_MAIN();
