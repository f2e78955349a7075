#include "nmbcom/dialogues/radar.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "nmbcom/dialogues/call.h"
#include "nmbcom/dialogues/data_file.h"
#include "nmbcom/dialogues/radar_file.h"
#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/utilities.h"
#include "nmbcom/terminal/terminal.h"
#include "ui/speaker.h"

namespace nimbath {

namespace {

constexpr int kLastNumberedImage = 9;
constexpr int kFixedNameCount = 10;
constexpr char kRollingSlot[] = "RADAR.010";

// One row of the menu conversation: status lines to show (after an optional clear), or a
// prompt step.
struct RadarStep {
  bool clear_first;
  std::vector<const char*> shown;
  const char* prompt;  // null: a show step
  PromptAnswer answer;
  bool aircraft_id;
};

const std::vector<RadarStep>& RadarMenu() {
  static const std::vector<RadarStep> steps = {
      {false, {"    Processing"}, nullptr, {}, false},
      {false, {}, "[80]", PromptAnswer::BareCr(), false},
      {false, {"    Processing"}, nullptr, {}, false},
      {false, {}, "[24]", PromptAnswer::BareCr(), false},
      {true, {"RADAR SELECTED", "    Waiting for DUATS...", ""}, nullptr, {}, false},
      {false, {}, "?", PromptAnswer::Text("1"), false},
      {false,
       {"SELECTING CURRENT RADAR IMAGE PACKET", "    Waiting for DUATS...", ""},
       nullptr,
       {},
       false},
      {false, {}, "Aircraft ID...........?", PromptAnswer::BareCr(), true},
      {false, {"    Processing Menu Selection"}, nullptr, {}, false},
      {false, {}, "?", PromptAnswer::Text("C"), false},
      {false, {"    Processing"}, nullptr, {}, false},
      {false, {}, "?", PromptAnswer::Text("2"), false},
  };
  return steps;
}

void RunRadarStep(Session& s, const RadarStep& step) {
  if (step.clear_first) ClearTerminal(s);
  for (const char* text : step.shown) ShowStatus(s, text);
  if (step.prompt == nullptr) return;
  PromptStepOptions options;
  if (step.aircraft_id) {
    options.answer_on_match = [&s] { return PromptAnswer::Text(MakeAircraftId(s.clock)); };
  }
  PromptStep(s, step.prompt, step.answer, options);
}

void DeleteFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::remove(path, ec) || ec) {
    throw FileError(NoteName(path) + ": " + (ec ? ec.message() : "cannot delete"));
  }
}

// Any directory entry of that name counts, whatever it is: the naming never picks a name that
// is taken by something it would then have to replace or refuse.
bool NameTaken(const std::filesystem::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

void Announce(Session& s, const std::string& name) {
  ClearTerminal(s);
  ShowStatus(s, "RADAR IMAGE PACKET " + name);
  ShowStatus(s, "");
  if (name == kRollingSlot) ShowStatus(s, "Use RADAR <RESET> to start over at IMAGE #1.");
  for (const char* text : {"", "", "Downloading Packet..."}) ShowStatus(s, text);
}

// Captures the packet into RADAR.TMP. Empty when its end came within the limit, else why not.
std::string Capture(Session& s, CaptureFile& capture) {
  const auto start = s.clock.Monotonic();
  const int port = s.config.port_number;
  ReceiveArea area;
  for (;;) {
    const int n = area.Read(s);
    s.ui.CheckUnload();
    // A lost line brings nothing after the lines already received: those still count (the end
    // may be among them), the modem's "NO CARRIER" and an empty read end the capture.
    if (s.comm.LineLost(port) &&
        (n == 0 || std::string_view(area.data(), static_cast<std::size_t>(n)) == "NO CARRIER")) {
      return "the line was lost during the download";
    }
    if (n != 0) {
      const std::string display = area.DisplayLine();
      if (s.full_display) ShowLine(s, display);
      const std::string received = area.ReceivedLine();
      if (received.find("COMPOSITE") != std::string::npos ||
          received.find("R to return") != std::string::npos) {
        return "";
      }
      capture.WriteRecord(display);
    } else {
      capture.Flush();  // a silent line: what came so far goes to the file now
    }
    // Elapsed time on the monotonic clock, so a capture across midnight still ends in time.
    if (s.clock.Monotonic() - start >= kCaptureLimit) {
      return "the packet did not end within " + std::to_string(kCaptureLimit.count()) + " s";
    }
  }
}

[[noreturn]] void Unsuccessful(Session& s, const std::string& why) {
  NoteOnStderr(s, "radar download unsuccessful: " + why + "; " + std::string(kCaptureFileName) +
                      " keeps what came");
  for (const char* text : {"UNSUCCESSFUL DOWNLOAD", "", "LOGGING OFF", "", "Please wait..."}) {
    ShowStatus(s, text);
  }
  ui::SoundAlarm(s.clock);
  BusyDelay(s, 50);
  CloseCall(s);
  throw ProgramEnd{kExitFailed};
}

[[noreturn]] void Successful(Session& s, const std::string& name) {
  ClearTerminal(s);
  for (const std::string& text :
       {std::string("SESSION COMPLETED"), std::string(), std::string("   Successful Download"),
        std::string(), std::string("LOGGING OFF"), std::string(), std::string("   Please wait..."),
        std::string(), "STORING RADAR IMAGE " + name}) {
    ShowStatus(s, text);
  }
  BusyDelay(s, 50);
  const bool released = CloseCall(s);
  const auto capture_path = s.dir / kCaptureFileName;
  ConvertRadarCapture(capture_path, s.dir / name);
  DeleteFile(capture_path);
  BusyDelay(s, 10);
  ClearTerminal(s);
  throw ProgramEnd{released ? kExitDone : kExitFailed};
}

}  // namespace

int ImageCount(const std::filesystem::path& dir) {
  int count = 0;
  for (int n = 1; n <= kLastNumberedImage; ++n) {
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
  if (by_count == kRollingSlot || !NameTaken(dir / by_count)) return by_count;
  int highest = 0;
  for (int n = 1; n <= kLastNumberedImage; ++n) {
    if (NameTaken(dir / ImageFileName(n))) highest = n;
  }
  return ImageFileName(highest + 1);
}

void RadarDialogue(Session& s) {
  CheckFilesBeforeCall(s.dir, {kCaptureFileName}, {NextImageName(s.dir)});
  if (!OpenCall(s, DialogueKind::kRadar)) return;
  for (const RadarStep& step : RadarMenu()) RunRadarStep(s, step);
  s.ui.SetLabelVisible(false);
  const std::string name = NextImageName(s.dir);
  Announce(s, name);
  CaptureFile capture(s.dir / kCaptureFileName, s.clock.Now());
  const std::string failure = Capture(s, capture);
  capture.Close();
  if (!failure.empty()) Unsuccessful(s, failure);
  Successful(s, name);
}

}  // namespace nimbath
