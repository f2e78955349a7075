#include "ui/speaker.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

namespace nimbath::ui {

namespace {

constexpr long kPitClock = 1193180;  // the PC timer's input frequency, as KDMKTONE expects
constexpr int kToneMs = 33;          // 0.6 ticks of 1/18.2 s
constexpr int kFrequencies[4] = {1600, 1000, 1600, 1000};

class ControllingTerminal {
 public:
  ControllingTerminal() : fd_(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}
  ~ControllingTerminal() {
    if (fd_ >= 0) close(fd_);
  }
  ControllingTerminal(const ControllingTerminal&) = delete;
  ControllingTerminal& operator=(const ControllingTerminal&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool IsVirtualConsole(int fd) {
  char type = 0;
  return ioctl(fd, KDGKBTYPE, &type) == 0;
}

}  // namespace

void SoundAlarm(Clock& clock) {
  ControllingTerminal tty;
  if (tty.fd() < 0) return;
  if (IsVirtualConsole(tty.fd())) {
    for (int round = 0; round < 3; ++round) {
      for (int frequency : kFrequencies) {
        const unsigned long arg = (static_cast<unsigned long>(kToneMs) << 16) |
                                  static_cast<unsigned long>(kPitClock / frequency);
        if (ioctl(tty.fd(), KDMKTONE, arg) != 0) break;
        clock.Sleep(std::chrono::milliseconds(kToneMs));
      }
    }
    return;
  }
  // A terminal emulator has one bell; ring it once for each round of four tones.
  for (int round = 0; round < 3; ++round) {
    (void)!write(tty.fd(), "\a", 1);
    clock.Sleep(std::chrono::milliseconds(4 * kToneMs));
  }
}

}  // namespace nimbath::ui
