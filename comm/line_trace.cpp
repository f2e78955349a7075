/*
 * Writes a time-stamped text log of what passes over a serial line, while the line's user works
 * with the device as before. TracingOpener writes a header, lets the inner opener open the port
 * and wraps the result in a TracingDevice. That wrapper forwards each call first and then hands
 * the outcome to the shared LineTrace, whose Event and Data build records that all end in Write.
 * The first failed write stops the log for good, but calls to the device go on.
 */
#include "comm/line_trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "base/escape.h"
#include "base/safe_file.h"
#include "comm/comm_drv.h"

namespace nimbath::comm {

namespace {

std::string ErrnoText(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// Only the read bits of group and others count: 0644 gives "readable by others (mode 0644)", 0620
// gives an empty note. The mask 07777 drops the file type bits from the number shown.
std::string ReadableNote(mode_t mode) {
  if ((mode & (S_IRGRP | S_IROTH)) == 0) return {};
  char text[48];
  std::snprintf(text, sizeof text, "readable by others (mode %04o)",
                static_cast<unsigned>(mode & 07777));
  return text;
}

const char* LineStateText(LineState state) {
  switch (state) {
    case LineState::kOff:
      return "off";
    case LineState::kOn:
      return "on";
    case LineState::kUnavailable:
      return "unavailable";
  }
  return "?";
}

class TracingDevice final : public SerialDevice {
 public:
  TracingDevice(std::unique_ptr<SerialDevice> inner, LineTrace& trace, bool rtscts)
      : inner_(std::move(inner)), trace_(trace), rtscts_(rtscts) {}
  // Covers a holder that drops the device without closing it, so the trace still gets its close
  // record. After an explicit Close this does nothing.
  ~TracingDevice() override { TracingDevice::Close(); }
  TracingDevice(const TracingDevice&) = delete;
  TracingDevice& operator=(const TracingDevice&) = delete;

  bool Configure(long bits_per_second) override {
    const bool ok = inner_->Configure(bits_per_second);
    // Configure always sets 8N1; the flow control is the opener's.
    trace_.Event(std::to_string(bits_per_second) + " bit/s 8N1, flow control " +
                 (rtscts_ ? "rtscts" : "none") + (ok ? "" : ": refused"));
    return ok;
  }

  IoResult Read(std::uint8_t* data, std::size_t max, Clock::Duration timeout) override {
    const IoResult result = inner_->Read(data, max, timeout);
    // A read that timed out has count 0, for which Data writes no record, so polling a quiet line
    // does not fill the trace.
    trace_.Data('<', data, result.count);
    NoteGone(result);
    return result;
  }

  IoResult Write(const std::uint8_t* data, std::size_t size, Clock::Duration timeout) override {
    const IoResult result = inner_->Write(data, size, timeout);
    trace_.Data('>', data, result.count);
    // A short write on a dead device is left to NoteGone. Otherwise 10 bytes with 4 taken are
    // recorded as 6 not sent.
    if (result.count < size && !result.gone) {
      trace_.Event("write timed out, " + std::to_string(size - result.count) + " bytes not sent");
    }
    NoteGone(result);
    return result;
  }

  void Flush() override {
    inner_->Flush();
    trace_.Event("received bytes discarded");
  }

  LineState SetDtr(bool on) override {
    const LineState state = inner_->SetDtr(on);
    trace_.Event(std::string("DTR ") + (state == LineState::kUnavailable ? "unavailable"
                                        : on                             ? "on"
                                                                         : "off"));
    return state;
  }

  // Only changes are recorded: the driver may ask after every quiet read.
  LineState CarrierDetect() override {
    const LineState state = inner_->CarrierDetect();
    // carrier_ starts without a value, which differs from every state, so the first answer is
    // recorded too.
    if (state != carrier_) trace_.Event(std::string("carrier ") + LineStateText(state));
    carrier_ = state;
    return state;
  }

  void Close() override {
    if (closed_) return;
    // Set before the inner close, so a repeated call or the destructor adds no second record.
    closed_ = true;
    inner_->Close();
    trace_.Event("close");
  }

 private:
  // gone_ stays set once raised, so repeated calls on a dead device leave a single record.
  void NoteGone(const IoResult& result) {
    if (result.gone && !gone_) trace_.Event("device gone (hang-up, EOF or I/O error)");
    gone_ = gone_ || result.gone;
  }

  std::unique_ptr<SerialDevice> inner_;
  LineTrace& trace_;
  bool rtscts_;
  std::optional<LineState> carrier_;
  bool gone_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<LineTrace> LineTrace::Open(const std::string& path, const Clock& clock,
                                           std::string* reason) {
  const SafeFile file = SafeOpen(path, {.use = OpenFor::kAppend, .create_mode = 0600});
  if (file.fd < 0) {
    *reason = file.refused != FileKind::kRegular ? RefusalText(path, file.refused, Refusing::kWrite)
                                                 : ErrnoText(path, file.error);
    return nullptr;
  }
  auto trace = std::make_unique<LineTrace>(file.fd, path, clock);
  trace->note_ = ReadableNote(file.mode);
  return trace;
}

LineTrace::LineTrace(int fd, std::string path, const Clock& clock)
    : fd_(fd), path_(std::move(path)), clock_(clock), start_(clock.Monotonic()) {}

LineTrace::~LineTrace() { ::close(fd_); }

// The header has wall-clock time and no stamp. It does not reset start_, so records after a second
// header keep counting from the trace's construction.
void LineTrace::Begin(int port, std::string_view device) {
  const LocalTime t = clock_.Now();
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  Write("# nimbath trace " + std::string(when) + " port " + std::to_string(port) + " " +
        EscapeBytes(device) + "\n");
}

// The text goes in unescaped. A caller must escape whatever may hold a line end, as TracingOpener
// does with paths and reasons, or one record would become two lines.
void LineTrace::Event(std::string_view text) { Write(Stamp() + "-- " + std::string(text) + "\n"); }

void LineTrace::Data(char direction, const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t begin = 0;
  // For "OK\r\nNO" the first LF is at 3, so bytes 0 to 3 form one record; the next search finds
  // none and "NO" runs to the end.
  while (begin < bytes.size()) {
    const std::size_t lf = bytes.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    Write(Stamp() + direction + " " + EscapeBytes(bytes.substr(begin, end - begin)) + "\n");
    begin = end;
  }
}

// Milliseconds are split by 1000: 83456 gives "[    83.456] ".
std::string LineTrace::Stamp() const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Monotonic() - start_).count();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "[%6lld.%03lld] ", static_cast<long long>(elapsed / 1000),
                static_cast<long long>(elapsed % 1000));
  return stamp;
}

// One write() per record, so that records from a run cut short are whole.
void LineTrace::Write(const std::string& record) {
  // Keeps error_ at the first cause and lets no later record follow a gap.
  if (!error_.empty()) return;
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = ::write(fd_, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The loop resumes after a partial write. A result of 0 sets no errno, so ENOSPC is reported
    // for it.
    if (n <= 0) {
      error_ = ErrnoText(path_, n < 0 ? errno : ENOSPC);
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

std::unique_ptr<SerialDevice> TracingOpener::Open(int port, int* error, std::string* reason) {
  const std::string path = settings_.Device(port);
  // The header comes before the attempt, so that a failure record also stands under its port.
  trace_.Begin(port, path);
  std::unique_ptr<SerialDevice> device = inner_.Open(port, error, reason);
  if (!device) {
    // Both pointers are read here on failure, so callers must pass valid ones.
    trace_.Event("open failed, code " + std::to_string(*error) + ": " + EscapeBytes(*reason));
    return nullptr;
  }
  trace_.Event("open " + EscapeBytes(path));
  return std::make_unique<TracingDevice>(std::move(device), trace_, settings_.hardware_flow);
}

}  // namespace nimbath::comm
