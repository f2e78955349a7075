/*
 * Holds the expected bytes, transcripts and logs of a call's opening and closing, and plays the
 * program's end around a piece of dialogue code. The expected closing texts are all built from the
 * same two lists, so a changed line needs one edit. The public constructors all lead to the
 * private one, which sets the standard settings and the unload guards. Run then puts the far end
 * on the port's device, installs the key handler and turns the way the body ends into a status.
 */
#include "tests/support/call_fixture.h"

#include <stdexcept>
#include <utility>

#include "nmbcom/records/program_end.h"
#include "nmbcom/terminal/terminal.h"
#include "tests/support/bytes.h"

namespace nimbath::testing {
namespace {

const std::vector<std::string> kClosingFirst = {"ENDING DUATS SESSION", "",
                                                "   Processing DISCONNECT", "   Please wait..."};
const std::vector<std::string> kClosingLast = {"", "OFFLINE", "", "   Restoring COMM Port"};

std::string Joined(const std::vector<std::string>& texts) {
  std::string log;
  for (const std::string& text : texts) log += text + "\r\n";
  return log;
}

}  // namespace

SessionConfig StandardConfig() {
  SessionConfig c;
  c.telephone_number = kStandardNumber;
  c.port_text = "1";
  c.speed_text = "2400";
  c.dial_method = "TONE";
  c.time_zone_code = "EST";
  c.hour_adjust_code = "0";
  c.pace_ticks = 36;
  c.port_number = 1;
  c.base_address = 0x3F8;
  c.irq = 4;
  c.speed_code = 5;
  return c;
}

sim::Scenario StandardScenario() {
  sim::Scenario scenario;
  scenario.dial_delay_ms = 3000;
  return scenario;
}

ScriptBuilder AddOpening(ScriptBuilder script) {
  script.Send(kEnqText).Expect("").Send(std::string(kAccessCodePrompt) + "\r\n").Expect("");
  return script;
}

// The first of the three CRs ends the dial line; the other two are the empty answers that
// AddOpening expects.
std::string OpeningBytes(const std::string& dial_line) {
  return "ATQ0V1\rATE1\r" + dial_line + "\r\r\r";
}

// The escape has no CR of its own, so SentLines gives "+++ATH" as one line.
std::string HangUpBytes() { return "ATQ0V1\r+++ATH\r"; }

std::string ShowTranscript(const std::string& before, const std::vector<std::string>& texts) {
  std::string out;
  // Counts the raw characters, CR LF as two, and not their escaped form. With an empty log,
  // "ENDING DUATS SESSION" (20 characters) is inserted at 0 and the next text at 22.
  std::size_t size = before.size();
  for (const std::string& text : texts) {
    const std::string line = text + "\r\n";
    out += "select " + std::to_string(size) + ",0\n";
    out += "insert " + EscapeBytes(line) + "\n";
    size += line.size();
    out += "select " + std::to_string(size) + ",0\n";
  }
  return out;
}

// The second block starts from the joined first one so that its offsets go on from there: the
// first four lines take 22 + 2 + 26 + 19 = 69 characters, so it begins with "select 69,0".
std::string CloseCallTranscript(const std::string& boxes) {
  return "label off\n"
         "label-caption Hanging up - Restoring COMM Port\n"
         "label on\n"
         "colour 1\n"
         "select 0,0\n"
         "insert \n"
         "settext \n" +
         ShowTranscript("", kClosingFirst) + boxes +
         ShowTranscript(Joined(kClosingFirst), kClosingLast);
}

std::string ClosingLog() { return Joined(kClosingFirst) + Joined(kClosingLast); }

std::vector<std::string> WindowLog(const RecordingWindow& window) {
  std::vector<std::string> log;
  for (const std::string& entry : window.transcript()) {
    if (entry.starts_with("insert ")) {
      std::string text = entry.substr(7);
      // An insert of nothing shows nothing and is left out, while a shown blank line arrives as an
      // escaped CR LF and stays as "".
      if (text.empty()) continue;
      // The escaped CR LF is four characters in the transcript: two backslashes, an r and an n.
      if (text.ends_with("\\r\\n")) text.resize(text.size() - 4);
      log.push_back(text);
    } else if (entry == "settext ") {
      log.push_back("<clear>");
    } else if (!entry.starts_with("select ") && entry != "yield") {
      log.push_back("<" + entry + ">");
    }
  }
  return log;
}

std::vector<std::string> OpeningLog(DialogueKind kind, bool full_display) {
  std::vector<std::string> log = {"<show>",
                                  "<clear>",
                                  "<label off>",
                                  "<colour 1>",
                                  "",
                                  kind == DialogueKind::kWeather
                                      ? "Calling DUATS to request terminal weather reports..."
                                      : "Calling DUATS to request radar packet...",
                                  "",
                                  "",
                                  "INITIALIZING MODEM",
                                  std::string("DIALING ") + kStandardNumber,
                                  ""};
  if (full_display) {
    log.push_back("FULL DISPLAY ON");
    log.push_back("Modem PACE Rate = 2");  // 36 ticks
  }
  log.push_back("Please be patient...");
  log.push_back("<clear>");
  log.push_back("SUCCESSFULLY CONNECTED");
  if (kind == DialogueKind::kWeather) log.push_back("");
  log.push_back("LOGGING ON - Please wait...");
  log.push_back("<label on>");
  return log;
}

std::vector<std::string> CloseCallLog() {
  // The empty insert of CloseCallTranscript has no entry here, since WindowLog drops it.
  std::vector<std::string> log = {"<label off>", "<label-caption Hanging up - Restoring COMM Port>",
                                  "<label on>", "<colour 1>", "<clear>"};
  log.insert(log.end(), kClosingFirst.begin(), kClosingFirst.end());
  log.insert(log.end(), kClosingLast.begin(), kClosingLast.end());
  return log;
}

// owns_dir_ is set only where the fixture made the directory itself; with a caller's directory it
// stays false and the destructor removes nothing.
CallFixture::CallFixture() : CallFixture(MakeTempDir()) { owns_dir_ = true; }

CallFixture::CallFixture(comm::SerialSettings serial)
    : CallFixture(MakeTempDir(), std::move(serial)) {
  owns_dir_ = true;
}

CallFixture::CallFixture(std::filesystem::path dir) : CallFixture(std::move(dir), {}) {}

CallFixture::CallFixture(std::filesystem::path dir, comm::SerialSettings serial)
    : driver(opener, clock, std::move(serial)), io{window, driver, clock, std::move(dir)} {
  settings.config = StandardConfig();
  settings.delay_unit_ms = 0;
  // A test may set other guards after construction, as the weather fuzz target does.
  window.UnloadAtYield(kYieldGuard);
  window.UnloadAtCheck(kCheckGuard);
}

CallFixture::~CallFixture() {
  if (!owns_dir_) return;
  std::error_code ignored;
  std::filesystem::remove_all(io.dir, ignored);
}

std::map<std::string, std::string> CallFixture::files() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(io.dir)) {
    files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return files;
}

std::vector<CallFixture::SentLine> CallFixture::SentLines() {
  std::vector<SentLine> lines;
  // Kept across writes, so a line sent in pieces is joined: "ATE" and then "1" CR give "ATE1" with
  // the time of the second write. Bytes after the last CR are not returned.
  std::string text;
  for (const auto& write : device().writes()) {
    for (const char c : write.bytes) {
      if (c != '\r') {
        text += c;
        continue;
      }
      // A separate clock is moved to the write's time to get its local time, which leaves the
      // fixture's own clock alone.
      FakeClock then;
      then.AdvanceTo(write.time);
      lines.push_back({std::move(text), write.time, then.Now()});
      // A moved-from string has no specified content, so it is emptied before the next line.
      text.clear();
    }
  }
  return lines;
}

SimFarEnd& CallFixture::far_end() {
  // Made once, on the device of the port number set at that moment; a later change of port_number
  // does not move it.
  if (far_end_ == nullptr) far_end_ = std::make_unique<SimFarEnd>(device(), scenario);
  return *far_end_;
}

int CallFixture::Run(const std::function<void()>& body) {
  // A port the opener has no device for (a test of a bad port) gets no far end.
  const int port = settings.config.port_number;
  if (port >= 1 && port <= 4) far_end();
  AbortKey abort_key(settings, io, notes);
  window.SetKeyHandler(&abort_key);
  // Stays kReturned when body comes back without ending the program.
  int status = kReturned;
  try {
    body();
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const ui::Unloaded&) {
    // The key handler is still installed while the unload runs, as it was during body.
    status = UnloadMainForm(settings, io, notes);
  } catch (...) {
    // abort_key lives in this call's frame, so the window must let go of it before the exception
    // leaves Run.
    window.SetKeyHandler(nullptr);
    throw;
  }
  window.SetKeyHandler(nullptr);
  return status;
}

}  // namespace nimbath::testing
