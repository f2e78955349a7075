/*
 * Forks duatsim with its files in a test directory and talks to a serial device through a
 * non-blocking descriptor. The server's constructor returns once the link exists, so a client can
 * open it right after, and Stop() ends and reaps the child. On the client side Fill() alone reads
 * the descriptor; it appends to buffer_, from which ReadUntil() and ReadFor() take their results.
 */
#include "tests/e2e/sim_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace nimbath::e2e {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

SimServer::SimServer(const TempDir& dir, const std::string& scenario_text)
    : link_(dir / "modem"), stderr_(dir / "duatsim.err"), transcript_(dir / "transcript.txt") {
  const auto scenario = dir / "scenario.txt";
  WriteFile(scenario, scenario_text);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int err = open(stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    const std::string bin = DuatsimBin();
    execl(bin.c_str(), bin.c_str(), "--scenario", scenario.c_str(), "--link", link_.c_str(),
          "--transcript", transcript_.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit ends the child without running the exit handlers it
    // copied from the test process.
    _exit(127);
  }
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::is_symlink(link_)) {
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, so an
    // early exit stops the wait before the 10 seconds are up.
    if (steady_clock::now() > deadline || waitpid(pid_, &status_, WNOHANG) == pid_) {
      throw std::runtime_error("duatsim did not start: " + Stderr());
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
}

SimServer::~SimServer() { Stop(); }

int SimServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // Makes a second Stop(), such as the destructor's, skip the kill and return the stored status.
    pid_ = -1;
  }
  return status_;
}

SimClient::SimClient(const std::string& device) : device_(device) { Open(); }

SimClient::~SimClient() { Close(); }

void SimClient::Open() {
  fd_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open " + device_);
  buffer_.clear();
}

void SimClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  buffer_.clear();  // what was read past a match came over the line that is now gone
}

void SimClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR && errno != EAGAIN) throw std::runtime_error("write failed");
    // A write may take only part of the bytes; the rest goes out on the next pass.
    if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void SimClient::SendSlowly(std::string_view text, milliseconds gap) {
  for (const char c : text) {
    Send(std::string_view(&c, 1));
    std::this_thread::sleep_for(gap);
  }
}

bool SimClient::Fill(milliseconds limit) {
  pollfd fd{fd_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buf[4096];
  const ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string SimClient::ReadUntil(std::string_view text, milliseconds limit) {
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    // Searching before the time check finds text already buffered even with a limit of 0. For "OK"
    // in "abOKcd", at is 2, "abOK" is returned and "cd" stays.
    const std::size_t at = buffer_.find(text);
    if (at != std::string::npos) {
      std::string got = buffer_.substr(0, at + text.size());
      buffer_.erase(0, at + text.size());
      return got;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    // A failed Fill() before the deadline only leads to another try.
    if (left.count() <= 0 || (!Fill(left) && steady_clock::now() >= deadline)) {
      std::string got;
      got.swap(buffer_);
      return got;
    }
  }
}

std::string SimClient::ReadFor(milliseconds time) {
  const auto deadline = steady_clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) break;
    Fill(left);
  }
  std::string got;
  got.swap(buffer_);
  return got;
}

}  // namespace nimbath::e2e
