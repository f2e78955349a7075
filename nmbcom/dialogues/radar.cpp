/*
 * Takes a radar call from the check of its files to the stored image and the end of the program.
 * RadarDialogue runs the menus, picks the image name and has Capture put the received lines into
 * the capture file, which it closes before Successful or Unsuccessful takes over. Both of those
 * throw ProgramEnd. The capture file is the link between the two halves: the first fills it, and
 * Successful converts it and then deletes it.
 */
#include "nmbcom/dialogues/radar.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "nmbcom/dialogues/call.h"
#include "nmbcom/dialogues/data_file.h"
#include "nmbcom/dialogues/radar_file.h"
#include "nmbcom/records/program_end.h"
#include "nmbcom/records/utilities.h"
#include "nmbcom/terminal/terminal.h"
#include "ui/speaker.h"

namespace nimbath {

namespace {

constexpr int kLastNumberedImage = 9;
// Counts 1 to 9 have a name of their own; from 10 on the name is kRollingSlot.
constexpr int kFixedNameCount = 10;
constexpr char kRollingSlot[] = "RADAR.010";

// The menus from the main menu to the current radar image packet; ESCLabel is hidden at their
// end.
std::vector<ScriptStep> RadarMenu(const Call& c) {
  const ServiceTexts& t = c.texts;
  return {
      {.shown = {"    Processing"}, .prompt = t.width_prompt, .answer = PromptAnswer::BareCr()},
      {.shown = {"    Processing"}, .prompt = t.lines_prompt, .answer = PromptAnswer::BareCr()},
      {.clear_first = true,
       .shown = {"RADAR SELECTED", "    Waiting for DUATS...", ""},
       .prompt = t.menu_prompt,
       .answer = PromptAnswer::Text(t.weather_briefing_choice)},
      {.shown = {"SELECTING CURRENT RADAR IMAGE PACKET", "    Waiting for DUATS...", ""},
       .prompt = t.aircraft_id_prompt,
       .options = {.answer_on_match = AircraftIdAnswer(c)}},
      {.shown = {"    Processing Menu Selection"},
       .prompt = t.menu_prompt,
       .answer = PromptAnswer::Text(t.radar_choice)},
      {.shown = {"    Processing"},
       .prompt = t.menu_prompt,
       .answer = PromptAnswer::Text(t.radar_option)},
      {.label = LabelChange::kHide},
  };
}

void DeleteFile(const std::filesystem::path& path) {
  std::error_code ec;
  // remove returns false without an error code when nothing was there to delete, hence the fixed
  // text for that case.
  if (!std::filesystem::remove(path, ec) || ec) {
    throw FileError(NoteName(path) + ": " + (ec ? ec.message() : "cannot delete"));
  }
}

// Any directory entry of that name counts, whatever it is: the naming never picks a name that
// is taken by something it would then have to replace or refuse.
bool NameTaken(const std::filesystem::path& path) {
  struct stat st {};
  // An error other than a missing entry also counts as taken, so a name that cannot be looked at
  // is not picked.
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

void Announce(Call& c, const std::string& name) {
  ClearTerminal(c.io.ui);
  ShowStatus(c.io.ui, "RADAR IMAGE PACKET " + name);
  ShowStatus(c.io.ui, "");
  if (name == kRollingSlot) ShowStatus(c.io.ui, "Use RADAR <RESET> to start over at IMAGE #1.");
  for (const char* text : {"", "", "Downloading Packet..."}) ShowStatus(c.io.ui, text);
}

// Why a capture that ended so failed; empty when it did not.
std::string CaptureFailure(ReceiveEnd end) {
  switch (end) {
    case ReceiveEnd::kDone:
      return "";
    case ReceiveEnd::kLost:
      return "the line was lost during the download";
    case ReceiveEnd::kTimeUp:
      break;
  }
  // Reached from kTimeUp; with kCaptureLimit at 38 the text ends in "within 38 s".
  return "the packet did not end within " + std::to_string(kCaptureLimit.count()) + " s";
}

// Captures the packet into RADAR.TMP. Empty when its end came within the limit, else why not.
std::string Capture(Call& c, CaptureFile& capture) {
  const Clock& clock = c.io.clock;
  const auto start = clock.Monotonic();
  Receiver receiver;
  std::string display;  // one string for every line of the capture
  receiver.on_line = [&](const ReceiveArea& area) {
    area.CopyDisplayLine(display);
    if (c.settings.full_display) ShowLine(c.io.ui, display);
    // Either end text finishes the capture. Its line may be shown on the screen, but it returns
    // before WriteRecord and so is not recorded.
    const std::string_view received = area.Received();
    if (received.find(c.texts.radar_end) != std::string_view::npos ||
        received.find(c.texts.radar_page_end) != std::string_view::npos) {
      return true;
    }
    capture.WriteRecord(display);
    return false;
  };
  receiver.on_silence = [&capture] { capture.Flush(); };
  // Elapsed time on the monotonic clock, so a capture across midnight still ends in time.
  receiver.time_up = [&] { return clock.Monotonic() - start >= kCaptureLimit; };
  return CaptureFailure(ReceiveLines(c, receiver));
}

// The capture file is left in place, unlike after a success, and the note tells the user so.
[[noreturn]] void Unsuccessful(Call& c, const std::string& why) {
  c.notes.Add("radar download unsuccessful: " + why + "; " + std::string(kCaptureFileName) +
              " keeps what came");
  for (const char* text : {"UNSUCCESSFUL DOWNLOAD", "", "LOGGING OFF", "", "Please wait..."}) {
    ShowStatus(c.io.ui, text);
  }
  ui::SoundAlarm(c.io.clock);
  c.Pause(50);
  c.Close();
  throw ProgramEnd{kExitFailed};
}

[[noreturn]] void Successful(Call& c, const std::string& name) {
  ClearTerminal(c.io.ui);
  for (const std::string& text :
       {std::string("SESSION COMPLETED"), std::string(), std::string("   Successful Download"),
        std::string(), std::string("LOGGING OFF"), std::string(), std::string("   Please wait..."),
        std::string(), "STORING RADAR IMAGE " + name}) {
    ShowStatus(c.io.ui, text);
  }
  c.Pause(50);
  // The line is given up before the conversion starts. If it was not released properly the image
  // is still stored, but the program ends with kExitFailed.
  const bool released = c.Close();
  const auto capture_path = c.io.dir / kCaptureFileName;
  ConvertRadarCapture(capture_path, c.io.dir / name);
  // Deleted only after the conversion has returned; if that throws, the capture is still there.
  DeleteFile(capture_path);
  c.Pause(10);
  ClearTerminal(c.io.ui);
  throw ProgramEnd{released ? kExitDone : kExitFailed};
}

}  // namespace

int ImageCount(const std::filesystem::path& dir) {
  int count = 0;
  for (int n = 1; n <= kLastNumberedImage; ++n) {
    // Gaps do not matter to the count: RADAR.001 and RADAR.003 alone give 3.
    if (FileExists(dir / ("RADAR.00" + std::to_string(n)))) ++count;
  }
  return count + 1;
}

std::string ImageFileName(int image_count) {
  if (image_count < kFixedNameCount) return "RADAR.00" + std::to_string(image_count);
  return kRollingSlot;
}

std::string NextImageName(const std::filesystem::path& dir) {
  std::string by_count = ImageFileName(ImageCount(dir));
  // kRollingSlot is returned even when the file exists, since it is the one to be replaced.
  if (by_count == kRollingSlot || !NameTaken(dir / by_count)) return by_count;
  int highest = 0;
  for (int n = 1; n <= kLastNumberedImage; ++n) {
    // The loop runs upwards without stopping, so the last hit is the highest. With RADAR.001 and
    // RADAR.003 the count's name, RADAR.003, is taken, highest becomes 3 and the result is
    // RADAR.004. With highest at 9 the result is RADAR.010.
    if (NameTaken(dir / ImageFileName(n))) highest = n;
  }
  return ImageFileName(highest + 1);
}

void RadarDialogue(Call& c) {
  CheckFilesBeforeCall(c.io.dir, {kCaptureFileName}, {NextImageName(c.io.dir)});
  if (!OpenCall(c, DialogueKind::kRadar)) return;
  RunScript(c, RadarMenu(c));
  // Worked out again after the menus, so that a file that appeared since the check is taken into
  // account.
  const std::string name = NextImageName(c.io.dir);
  Announce(c, name);
  CaptureFile capture(c.io.dir / kCaptureFileName, c.io.clock.Now());
  const std::string failure = Capture(c, capture);
  // Buffered records must be in the file before Successful opens it again by name or Unsuccessful
  // says that it keeps what came.
  capture.Close();
  if (!failure.empty()) Unsuccessful(c, failure);
  Successful(c, name);
}

}  // namespace nimbath
