// The platform objects a run acts through, made by the entry and handed down: the window, the
// serial driver, the clock, and the directory every file of the run lives in.
#ifndef NIMBATH_NMBCOM_TERMINAL_HANDLES_H_
#define NIMBATH_NMBCOM_TERMINAL_HANDLES_H_

#include <filesystem>

#include "base/clock.h"
#include "comm/comm_drv.h"
#include "ui/window_system.h"

namespace nimbath {

struct Handles {
  ui::WindowSystem& ui;
  comm::CommDriver& comm;
  Clock& clock;
  std::filesystem::path dir;  // where NMB.CNF, NMB.LST and every data file live
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_TERMINAL_HANDLES_H_
