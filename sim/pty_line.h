// The simulated line: a pseudo-terminal whose slave the client opens as its serial port.
//
// The slave is made raw once at creation (a new slave starts cooked with echo). A pty has no
// DTR, so the client closing its last handle on the slave stands for DTR dropped: the master
// then reads EIO and polls POLLHUP until a client opens the slave again. PtyLine keeps no slave
// handle of its own, so that the close is seen; while no client is there the caller must not
// poll the master for input (POLLHUP would return at once) and checks ClientPresent() on a short
// sleep instead.
#ifndef NIMBATH_SIM_PTY_LINE_H_
#define NIMBATH_SIM_PTY_LINE_H_

#include <string>
#include <string_view>

namespace nimbath::sim {

class PtyLine {
 public:
  // Opens the pty pair. Throws std::runtime_error on failure.
  PtyLine();
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  int master_fd() const { return master_; }
  // True when some process holds the slave open.
  bool ClientPresent() const;
  // Drops bytes the previous client left unread in the slave, for a client that just opened it.
  void DropStaleInput() const;
  // Appends what the client wrote. False when the client is gone (EIO or end of file).
  bool Read(std::string* into) const;
  // Writes as much of bytes as the pty takes now; returns the count written.
  std::size_t Write(std::string_view bytes) const;

 private:
  int master_ = -1;
  std::string slave_path_;
};

}  // namespace nimbath::sim

#endif  // NIMBATH_SIM_PTY_LINE_H_
