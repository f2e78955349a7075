// The PC speaker's alarm on Linux: the console's tone generator on a virtual console, else the
// terminal bell. Both go to the controlling terminal, never to stdout.
#ifndef NIMBATH_UI_SPEAKER_H_
#define NIMBATH_UI_SPEAKER_H_

#include "base/clock.h"

namespace nimbath::ui {

// Twelve tones of about 33 ms, 1600 and 1000 Hz in turn: through the console's tone generator
// when the controlling terminal is a Linux virtual console, else the terminal bell three times
// on the controlling terminal (never on stdout). Nothing when there is no terminal.
void SoundAlarm(Clock& clock);

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_SPEAKER_H_
