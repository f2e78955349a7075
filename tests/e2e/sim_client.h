// Helpers for tests of duatsim: the simulator serving its pty behind a link, and a small
// client that talks to the simulated modem through that link.
//
// SimServer starts "duatsim --scenario S --link L --transcript T" in the background (stderr to
// a file) and waits for the link; Stop() sends SIGTERM and gives duatsim's exit status.
// SimClient opens the device raw as any serial program would, writes bytes and reads until an
// expected text or a time limit; what it reads past a match stays for the next read.
#ifndef NIMBATH_TESTS_E2E_SIM_CLIENT_H_
#define NIMBATH_TESTS_E2E_SIM_CLIENT_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/e2e/harness.h"

namespace nimbath::e2e {

class SimServer {
 public:
  // Writes the scenario text into dir and starts duatsim on it. Throws when no link appears.
  SimServer(const TempDir& dir, const std::string& scenario_text);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  std::string link() const { return link_.string(); }
  // Ends duatsim with SIGTERM and returns its exit status (-1 when it did not exit).
  int Stop();
  std::string Stderr() const { return ReadFile(stderr_); }
  std::string Transcript() const { return ReadFile(transcript_); }

 private:
  std::filesystem::path link_, stderr_, transcript_;
  pid_t pid_ = -1;
  int status_ = -1;
};

class SimClient {
 public:
  // Opens device; throws when it cannot.
  explicit SimClient(const std::string& device);
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  void Send(std::string_view bytes);
  // Sends text one byte at a time with a pause after each, as a slow serial program does.
  void SendSlowly(std::string_view text, std::chrono::milliseconds gap);
  // Reads until text has arrived or the limit has passed; returns what was read up to and with
  // text (everything read, when it did not come).
  std::string ReadUntil(std::string_view text,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Everything that arrives within the given time.
  std::string ReadFor(std::chrono::milliseconds time);
  // Closes the device (DTR drops) and opens it again.
  void Close();
  void Open();

 private:
  bool Fill(std::chrono::milliseconds limit);
  std::string device_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace nimbath::e2e

#endif  // NIMBATH_TESTS_E2E_SIM_CLIENT_H_
