// nimbath --check: what a call would use, read from NMB.CNF and NMB.LST in the run's
// directory by the same readers as a call, one "name: value" line each, in this order:
//   NMB.CNF: 1 record                 (or the note that a call would end with, with its remark
//                                     on a first line that looks like a comment)
//   port: 2                           (with item 5 as written when that differs)
//   device: /dev/ttyS1                (--device, $NIMBATH_COM2 or the default)
//   device exists: yes                (with the file a symlink leads to)
//   device is a terminal: yes
//   device access: read and write
//   device lock: free                 (or the first UUCP lock file a call would find in use)
//   lock names: LCK..modem, LCK..pts_4, LCK..4   (every name checked; stale ones say so)
//   lock files: /run/lock             (or why they cannot be made: the call goes on without)
//   flock: not checked (...)          (a holder by flock alone is seen only by an open)
//   speed: 2400 (speed code 5 = 2400 bit/s, supported by the serial layer)
//   set-up commands: AT&F&C1&D2, ATS7=60   (or "none"; what each dial sends after ATE1)
//   dialling: tone
//   number: 18005550100 (dialled as ATDT18005550100)
//   wait time: 36 ticks (2.0 seconds)
//   NMB.LST: 2 airports               (or "not found", which only MULTI minds)
//   NMB.LST note: line 6 (ORD) is ignored: ...  (more than six: what MULTI notes before dialling)
//   airport 1: DFW (report file DFW-MET.DAT)
//   departure time: 1637 (local time 10:37, zone code 2, hour adjustment code 2)
//   UTC + 1 hour: 1637                (with a remark when the two differ)
//   result: ...
// A value that will make a call fail ends in " [FAILS: reason]" and makes the status 1: NMB.CNF
// unreadable, a port outside 1 to 4, a device that is missing, refused (the console, the
// program's own terminal), not a terminal, not open to this user or locked by another process
// (a lock file without a process id or that cannot be read counts as locked, as in a call),
// a speed the serial layer does not support, an empty or undiallable number, an NMB.LST that
// exists but cannot be read or holds an illegal identifier. Whether the device itself accepts
// the speed cannot be known without opening it, and the check never opens the device (an open
// raises DTR on a real port): it uses stat, access and the lock files only, and sends nothing.
// Bytes outside printable ASCII in a value are shown as \xNN.
#ifndef NIMBATH_NMBCOM_STARTUP_SETTINGS_CHECK_H_
#define NIMBATH_NMBCOM_STARTUP_SETTINGS_CHECK_H_

#include <functional>
#include <ostream>
#include <string>

#include "base/clock.h"
#include "comm/device_probe.h"
#include "comm/serial_settings.h"
#include "nmbcom/records/session.h"
#include "nmbcom/terminal/handles.h"

namespace nimbath {

// What the check asks of the platform besides the handles: a look at the device of a port, and
// the UTC date and time now.
struct CheckPlatform {
  std::function<comm::DeviceStatus(const std::string& path, int port)> probe;
  std::function<LocalTime()> utc_now;
};

// comm::ProbeDevice with serial's lock directory and console list, and the system's clock in UTC.
CheckPlatform SystemCheckPlatform(const comm::SerialSettings& serial);

// Writes the lines above to out and returns the exit status: 0 when nothing will make a call
// fail, 1 otherwise. serial is what the call's serial objects are given (the devices, the set-up
// commands); the local time is the handles' clock. May throw ui::Unloaded (SIGTERM, SIGHUP while
// reading the files).
int CheckSettings(Handles& io, const comm::SerialSettings& serial, std::ostream& out,
                  const CheckPlatform& platform);
// The same with SystemCheckPlatform(serial).
int CheckSettings(Handles& io, const comm::SerialSettings& serial, std::ostream& out);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_SETTINGS_CHECK_H_
