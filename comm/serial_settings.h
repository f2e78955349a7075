// The serial library's settings for a run: the device of each port, flow control, the modem's
// set-up commands, where the lock files go and, for tests, the console list.
//
// The entry reads them once, from the options and the environment (ParseOptions), and hands a
// copy to the constructor of each object that needs them: TermiosOpener, TracingOpener,
// CommDriver and the settings check. Nothing in comm/ reads the environment, so a test builds
// the record it wants. The defaults are the program's own: /dev/ttyS0 to /dev/ttyS3, no flow
// control, no set-up commands, /run/lock and the kernel's console list.
#ifndef NIMBATH_COMM_SERIAL_SETTINGS_H_
#define NIMBATH_COMM_SERIAL_SETTINGS_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace nimbath::comm {

inline constexpr char kDefaultLockDirectory[] = "/run/lock";

struct SerialSettings {
  // The device of port n at [n - 1] ($NIMBATH_COM<n>, or --device for every port).
  std::array<std::string, 4> devices{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  bool hardware_flow = false;                // RTS/CTS flow control (--flow, NIMBATH_FLOW)
  std::vector<std::string> set_up_commands;  // sent by each dial after ATE1 (--init, NIMBATH_INIT)
  std::string lock_directory = kDefaultLockDirectory;  // the UUCP lock files (NIMBATH_LOCK_DIR)
  // A file of console names that stands for the kernel's list (NIMBATH_CONSOLE_LIST, for tests);
  // "" for the kernel's own.
  std::string console_list;

  // The device file of port 1-4; "" for any other port number.
  std::string Device(int port) const {
    if (port < 1 || port > 4) return "";
    return devices[static_cast<std::size_t>(port - 1)];
  }
};

}  // namespace nimbath::comm

#endif  // NIMBATH_COMM_SERIAL_SETTINGS_H_
