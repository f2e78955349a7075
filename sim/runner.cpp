#include "sim/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "sim/modem.h"
#include "sim/pty_line.h"
#include "sim/service.h"

namespace nimbath::sim {

namespace {

constexpr int kNoClientSleepMs = 10;

// The write end of the self-pipe: the one thing a signal handler may touch.
int signal_pipe_write = -1;

// A signal as the loop gets it: its number, and whether the kernel sent it (the terminal's
// Ctrl-C or hang-up) rather than a process (kill(2), sigqueue(3)).
struct Arrival {
  int signal = 0;
  bool from_kernel = false;
};

// Two bytes a signal, in one write: the pipe keeps writes of up to PIPE_BUF bytes whole, so the
// loop reads them back in pairs.
void OnSignal(int signal_number, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  const unsigned char bytes[2] = {static_cast<unsigned char>(signal_number),
                                  static_cast<unsigned char>(info->si_code == SI_KERNEL)};
  (void)!write(signal_pipe_write, bytes, sizeof bytes);
  errno = saved;
}

// Routes the given signals into a pipe for the loop's poll; restores them when it goes.
class SignalPipe {
 public:
  explicit SignalPipe(std::vector<int> signals) : signals_(std::move(signals)) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_fd_ = fds[0];
    signal_pipe_write = fds[1];
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int s : signals_) sigaction(s, &action, nullptr);
  }
  ~SignalPipe() {
    for (const int s : signals_) signal(s, SIG_DFL);
    close(read_fd_);
    close(signal_pipe_write);
    signal_pipe_write = -1;
  }
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  int fd() const { return read_fd_; }
  std::vector<Arrival> Drain() const {
    std::vector<Arrival> got;
    unsigned char bytes[2] = {};
    while (read(read_fd_, bytes, sizeof bytes) == sizeof bytes) {
      got.push_back({bytes[0], bytes[1] != 0});
    }
    return got;
  }

 private:
  std::vector<int> signals_;
  int read_fd_ = -1;
};

Millis Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The pty with the modem and the service behind it.
class Loop {
 public:
  Loop(const Scenario& scenario, Transcript* transcript, live::LiveSource* live)
      : transcript_(transcript),
        checks_(transcript),
        service_(scenario, &checks_, transcript, live),
        modem_(scenario, &service_, transcript, Now()) {
    transcript_->SetStart(Now());
    transcript_->Note("pty " + line_.slave_path(), Now());
  }
  const std::string& slave_path() const { return line_.slave_path(); }
  const Checks& checks() const { return checks_; }

  // One round: runs what is due, writes the modem's output, then waits for the client, the
  // next deadline or a signal. Returns the signals that arrived.
  std::vector<Arrival> Step(const SignalPipe& signals);
  // Takes what the client wrote last, after it ended.
  void Finish() {
    if (client_) ReadClient(0);
  }

 private:
  void ReadClient(short revents);
  int Timeout(Millis now) const;

  Transcript* transcript_;
  PtyLine line_;
  Checks checks_;
  Service service_;
  Modem modem_;
  bool client_ = false;
  std::string pending_;
};

std::vector<Arrival> Loop::Step(const SignalPipe& signals) {
  Millis now = Now();
  if (!client_ && line_.ClientPresent()) {
    client_ = true;
    line_.DropStaleInput();
    modem_.OnClientOpened(now);
  }
  modem_.Tick(now);
  const std::string out = modem_.TakeOutput();
  if (client_) pending_ += out;  // nothing reaches a device that nobody holds open
  if (!pending_.empty()) {
    const std::size_t n = line_.Write(pending_);
    if (n > 0) transcript_->Sim(std::string_view(pending_).substr(0, n), now);
    pending_.erase(0, n);
  }
  const short want = static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT));
  pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {client_ ? line_.master_fd() : -1, want, 0}};
  if (poll(fds, 2, Timeout(now)) < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadClient(fds[1].revents);
  return (fds[0].revents & POLLIN) ? signals.Drain() : std::vector<Arrival>{};
}

int Loop::Timeout(Millis now) const {
  const Millis wake = modem_.NextWakeup(now);
  int timeout = wake == kNever ? -1 : static_cast<int>(std::clamp<Millis>(wake - now, 0, 60000));
  if (!client_) timeout = timeout < 0 ? kNoClientSleepMs : std::min(timeout, kNoClientSleepMs);
  return timeout;
}

void Loop::ReadClient(short revents) {
  std::string got;
  const bool alive = line_.Read(&got) && (revents & POLLHUP) == 0;
  const Millis now = Now();
  if (!got.empty()) {
    transcript_->Client(got, now);
    modem_.OnClientBytes(got, now);
  }
  if (!alive) {
    client_ = false;
    pending_.clear();
    // What was sent before the close but not read stays in the device for the next program
    // that opens it: throw it away now, and again when a client appears (it may come first).
    line_.DropStaleInput();
    modem_.OnClientClosed(now);
  }
}

int Verdict(const Checks& checks, Transcript* transcript, int status) {
  const auto failed = checks.failures().size();
  transcript->Note("checks: " + std::to_string(checks.passed()) + " passed, " +
                       std::to_string(failed) + " failed",
                   Now());
  for (const std::string& failure : checks.failures()) {
    std::fprintf(stderr, "duatsim: check failed: %s\n", failure.c_str());
  }
  return failed > 0 ? kViolationStatus : status;
}

[[noreturn]] void ExecClient(const std::vector<std::string>& argv, const std::string& slave) {
  for (const char* name : {"NIMBATH_COM1", "NIMBATH_COM2", "NIMBATH_COM3", "NIMBATH_COM4"}) {
    setenv(name, slave.c_str(), 1);
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::fprintf(stderr, "duatsim: cannot run %s\n", args[0]);
  _exit(127);
}

// The target of the symbolic link path, or "" when path is no symbolic link.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX] = {};
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A link left by a duatsim that could not remove it (SIGKILL): a symbolic link to a pty device
// that no longer exists, or that is this run's own new pty (the number came round again).
bool IsStaleLink(const std::string& link, const std::string& own_slave) {
  const std::string target = LinkTarget(link);
  if (target.rfind("/dev/pts/", 0) != 0) return false;
  struct stat st {};
  return target == own_slave || (stat(target.c_str(), &st) != 0 && errno == ENOENT);
}

// Puts the link to slave at path. symlink() never replaces an existing file, so a wrong path
// cannot clobber anything; only a stale link is replaced, by a rename over it.
void MakeLink(const std::string& slave, const std::string& link) {
  if (symlink(slave.c_str(), link.c_str()) == 0) return;
  if (errno == EEXIST && IsStaleLink(link, slave)) {
    const std::string fresh = link + ".duatsim-" + std::to_string(getpid());
    if (symlink(slave.c_str(), fresh.c_str()) == 0) {
      if (rename(fresh.c_str(), link.c_str()) == 0) return;
      unlink(fresh.c_str());
    }
  }
  throw std::runtime_error("cannot create the link " + link + " (it may exist already)");
}

// True when the child has had this signal itself. The terminal sends Ctrl-C's SIGINT (and the
// SIGHUP when its controlling process ends) to the whole foreground process group, so a child in
// duatsim's own group got it too; passing it on would make it two (nimbath takes a second SIGINT
// for an unload, not an orderly hang-up). The SIGHUP of a hang-up goes to the session leader
// alone, so a duatsim that leads its session passes that one on.
bool ChildHasIt(const Arrival& arrival, pid_t child) {
  if (!arrival.from_kernel || getpgid(child) != getpgrp()) return false;
  return !(arrival.signal == SIGHUP && getsid(0) == getpid());
}

}  // namespace

int RunCommand(const Scenario& scenario, Transcript* transcript,
               const std::vector<std::string>& argv, live::LiveSource* live) {
  SignalPipe signals({SIGCHLD, SIGINT, SIGTERM, SIGHUP});
  Loop loop(scenario, transcript, live);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) ExecClient(argv, loop.slave_path());
  int wstatus = 0;
  for (;;) {
    for (const Arrival& arrival : loop.Step(signals)) {
      // The command decides how to end.
      if (arrival.signal != SIGCHLD && !ChildHasIt(arrival, child)) kill(child, arrival.signal);
    }
    const pid_t done = waitpid(child, &wstatus, WNOHANG);
    if (done == child) break;
  }
  loop.Finish();
  const int status = WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
  transcript->Note("command ended with status " + std::to_string(status), Now());
  return Verdict(loop.checks(), transcript, status);
}

int ServeLink(const Scenario& scenario, Transcript* transcript, const std::string& link,
              live::LiveSource* live) {
  SignalPipe signals({SIGINT, SIGTERM, SIGHUP});
  Loop loop(scenario, transcript, live);
  MakeLink(loop.slave_path(), link);
  std::fprintf(stderr, "duatsim: modem on %s (%s); Ctrl-C ends\n", link.c_str(),
               loop.slave_path().c_str());
  bool stop = false;
  while (!stop) {
    for (const Arrival& arrival : loop.Step(signals)) stop = stop || arrival.signal != SIGCHLD;
  }
  // Remove the link only while it is still ours.
  if (LinkTarget(link) == loop.slave_path()) unlink(link.c_str());
  return Verdict(loop.checks(), transcript, 0);
}

}  // namespace nimbath::sim
