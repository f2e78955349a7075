// Reading NMB.CNF and NMB.LST from the run's directory.
//
// NMB.CNF and NMB.LST are read whole by ReadSettingsFile: each may be a symlink but must lead to
// a regular file of at most 1 MB (a FIFO, a device or /dev/zero is refused at once, never read),
// and the window system's unload (SIGTERM, SIGHUP) is checked between reads. Every failure is a
// FileError whose text is the note for the user, the file named by its name alone:
//   NMB.CNF: No such file or directory          (and every other errno text of the open)
//   NMB.CNF: a directory
//   NMB.CNF: not a regular file
//   NMB.CNF: larger than 1 MB; not a settings file
//   NMB.CNF: line 2: the record has 9 items, 14 are needed
//   NMB.CNF: line 3: the record has 1 item, 14 are needed (a stray empty line after the last
//            record?)
#ifndef NIMBATH_NMBCOM_STARTUP_SETTINGS_FILE_H_
#define NIMBATH_NMBCOM_STARTUP_SETTINGS_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "nmbcom/records/session.h"
#include "ui/window_system.h"

namespace nimbath {

// The largest NMB.CNF or NMB.LST that is read.
inline constexpr std::int64_t kMaxSettingsFileBytes = 1 << 20;

// The bytes of the file name in dir, by the rules above; what says what an oversized file is
// not ("a settings file"). Runs ui.CheckUnload() before each read, so it may throw
// ui::Unloaded. Throws FileError "NAME: reason".
std::string ReadSettingsFile(const std::filesystem::path& dir, ui::WindowSystem& ui,
                             const std::string& name, std::string_view what);

// NMB.CNF from dir, parsed. Throws FileError when the file cannot be read, ui::Unloaded when
// the window system goes away meanwhile.
SessionConfig ReadSettings(const std::filesystem::path& dir, ui::WindowSystem& ui);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_SETTINGS_FILE_H_
