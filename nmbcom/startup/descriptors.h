// The standard descriptors at start-up. A program started with stdin, stdout or stderr closed
// (`nimbath ... >&-`, as some cron set-ups and daemons start programs) would get the next file
// it opens, the serial port among them, as that descriptor, and its status lines and error
// boxes would go down the phone line. So before anything else is opened, each of descriptors
// 0, 1 and 2 that is closed is opened on /dev/null (read-only for 0, write-only for 1 and 2),
// without close-on-exec, as standard descriptors are.
#ifndef NIMBATH_NMBCOM_STARTUP_DESCRIPTORS_H_
#define NIMBATH_NMBCOM_STARTUP_DESCRIPTORS_H_

namespace nimbath {

// Opens /dev/null on each closed descriptor among 0, 1 and 2; descriptors that are open are
// left as they are. False when one stays closed (no /dev/null): the program must not go on.
bool OpenStandardDescriptors();

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_DESCRIPTORS_H_
