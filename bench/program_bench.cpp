// The program's own hot paths, outside a call.
//
// ShowLine: one 76-byte display line appended to the call log, which trims itself past 4096
// characters, so every iteration after the first few dozen also cuts the log. Curses: the
// full-screen window drawn on a pseudo-terminal (openpty, 80x25, TERM=xterm) that stands in for
// stdin and stdout while the benchmark runs; a thread drains the terminal's output. Plain: the
// line mode with stdout sent to /dev/null. Reported as lines/s.
// ConvertRadarCapture: a 50 MB RADAR.TMP (rows of 66 radar digits as the capture stores them)
// converted into the image file; reported as capture bytes/s.
// ReadSettings: NMB.CNF with one record read and parsed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "comm/comm_drv.h"
#include "comm/termios_device.h"
#include "nmbcom/dialogues/radar_file.h"
#include "nmbcom/records/session.h"
#include "nmbcom/records/settings.h"
#include "nmbcom/startup/settings_file.h"
#include "nmbcom/terminal/handles.h"
#include "nmbcom/terminal/terminal.h"
#include "ui/window_system.h"

namespace nimbath {
namespace {

// A scratch directory for the benchmark's files, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbath-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The platform objects of a run and the handles made of them; the serial port is never opened.
struct SessionParts {
  explicit SessionParts(ui::Backend backend, const std::filesystem::path& dir = ".")
      : window(ui::MakeWindowSystem(backend)),
        driver(opener, clock),
        io{*window, driver, clock, dir} {}
  SystemClock clock;
  comm::TermiosOpener opener;
  std::unique_ptr<ui::WindowSystem> window;
  comm::CommDriver driver;
  Handles io;
};

std::string ReportDisplayLine(int i) {
  std::string line =
      "ABC " + std::to_string(100000 + i) + " C25 BKN 50 OVC 3515G25 OCNL C12 OVC 3TRW-.";
  line.resize(74, ' ');
  return line + "\r\n";
}

void RunShowLine(benchmark::State& state, ui::Backend backend) {
  SessionParts parts(backend);
  parts.window->ShowWindow();
  std::string lines[64];
  for (int i = 0; i < 64; ++i) lines[i] = ReportDisplayLine(i);
  std::size_t i = 0;
  for (auto _ : state) {
    ShowLine(*parts.window, lines[i++ % 64]);
  }
  benchmark::DoNotOptimize(parts.window->Box().text().size());
  state.SetItemsProcessed(state.iterations());
  parts.window->Close();
}

// Points fd at target for its lifetime, then puts the original back.
class FdSwap {
 public:
  FdSwap(int fd, int target) : fd_(fd), saved_(dup(fd)) { dup2(target, fd); }
  ~FdSwap() {
    dup2(saved_, fd_);
    close(saved_);
  }
  FdSwap(const FdSwap&) = delete;
  FdSwap& operator=(const FdSwap&) = delete;

 private:
  int fd_;
  int saved_;
};

void BM_ShowLinePlain(benchmark::State& state) {
  std::fflush(stdout);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    FdSwap out(1, null_fd);
    RunShowLine(state, ui::Backend::kPlain);
    std::fflush(stdout);
  }
  close(null_fd);
}
BENCHMARK(BM_ShowLinePlain);

void BM_ShowLineCurses(benchmark::State& state) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  std::atomic<bool> stop{false};
  std::atomic<long long> drained{0};
  std::thread drain([&] {
    char buffer[65536];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) drained += n;
    }
  });
  const char* term = std::getenv("TERM");
  const std::string saved_term = term == nullptr ? "" : term;
  setenv("TERM", "xterm", 1);
  std::fflush(stdout);
  {
    FdSwap in(0, slave);
    FdSwap out(1, slave);
    RunShowLine(state, ui::Backend::kCurses);
    std::fflush(stdout);
  }
  if (saved_term.empty()) {
    unsetenv("TERM");
  } else {
    setenv("TERM", saved_term.c_str(), 1);
  }
  stop = true;
  drain.join();
  close(slave);
  close(master);
  state.counters["tty_bytes_per_line"] =
      static_cast<double>(drained.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShowLineCurses);

// A capture of about 50 MB: the header, then records of 66 radar digits as the capture
// stores them (the 74-character received line, CR LF, then CR LF).
std::uintmax_t WriteCapture(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << CaptureHeader(LocalTime{2026, 12, 20, 21, 50, 0});
  constexpr std::size_t kTarget = 50u * 1000 * 1000;
  std::size_t written = 0;
  for (int row = 0; written < kTarget; ++row) {
    std::string line = "|";
    for (int c = 0; c < 66; ++c) line += static_cast<char>('0' + (row * 7 + c * 3) % 7);
    line += '\0';
    line.resize(74, ' ');
    line += "\r\n\r\n";
    out << line;
    written += line.size();
  }
  out.close();
  return std::filesystem::file_size(path);
}

void BM_ConvertRadarCapture(benchmark::State& state) {
  ScratchDir dir;
  const std::filesystem::path capture = dir.path() / kCaptureFileName;
  const std::filesystem::path image = dir.path() / "RADAR.001";
  const std::uintmax_t size = WriteCapture(capture);
  for (auto _ : state) {
    ConvertRadarCapture(capture, image);
  }
  state.counters["image_bytes"] = static_cast<double>(std::filesystem::file_size(image));
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(size));
}
BENCHMARK(BM_ConvertRadarCapture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadSettings(benchmark::State& state) {
  ScratchDir dir;
  {
    std::ofstream out(dir.path() / "NMB.CNF", std::ios::binary);
    out << "NIMBATH,1,0,0,2,2400,TONE,1-800-555-0100,0,2,2,0,36,0\r\n";
  }
  SessionParts parts(ui::Backend::kPlain, dir.path());
  for (auto _ : state) {
    const SessionConfig config = ReadSettings(parts.io.dir, *parts.window);
    benchmark::DoNotOptimize(config.speed_code);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadSettings);

}  // namespace
}  // namespace nimbath

BENCHMARK_MAIN();
