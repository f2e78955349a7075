/*
 * Creates a pseudo-terminal pair, keeps just the non-blocking master and moves bytes through it.
 * Whether a client is there is asked of the kernel each time, not stored. Reads and writes loop
 * until the kernel has nothing more to give or take.
 */
#include "sim/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace nimbath::sim {

PtyLine::PtyLine() {
  int slave = -1;
  char name[256] = {};
  if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  slave_path_ = name;
  termios tio{};
  // cfmakeraw() returns void, so the comma supplies the true that lets the chain go on to
  // tcsetattr().
  const bool raw_ok = tcgetattr(slave, &tio) == 0 && (cfmakeraw(&tio), true) &&
                      tcsetattr(slave, TCSANOW, &tio) == 0;
  close(slave);
  // Non-blocking so that a full pty never stalls the simulator; close-on-exec keeps the master
  // out of the client's hands.
  const int flags = fcntl(master_, F_GETFL);
  if (!raw_ok || flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0 ||
      fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) {
    // The destructor does not run when the constructor throws, so the master is closed here.
    close(master_);
    throw std::runtime_error("cannot set up the pseudo-terminal " + slave_path_);
  }
}

PtyLine::~PtyLine() {
  if (master_ >= 0) close(master_);
}

bool PtyLine::ClientPresent() const {
  pollfd fd{master_, POLLIN, 0};
  // poll() reports POLLHUP unasked, and timeout 0 makes this a pure query.
  return poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
}

void PtyLine::DropStaleInput() const {
  const int slave = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return;
  // On the slave side, TCIFLUSH discards bytes written by the master; the client's own output
  // stays readable.
  tcflush(slave, TCIFLUSH);
  close(slave);
}

bool PtyLine::Read(std::string* into) const {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      into->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means drained with the client still there; bytes appended before a false return
    // remain valid.
    return n < 0 && errno == EAGAIN;
  }
}

std::size_t PtyLine::Write(std::string_view bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

}  // namespace nimbath::sim
