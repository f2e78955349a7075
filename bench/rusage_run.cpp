// rusage_run: runs one command as its own direct child and appends that child's figures to a
// file, so that a benchmark measures the program itself and not the simulator around it.
//
//   rusage_run OUT [--stdio-env VAR] -- COMMAND ARGS...
//
// OUT gets one line "status wall_s user_s sys_s maxrss_kb name": the exit status (128 + signal
// when killed), the wall time from fork to reaping, the child's user and system CPU time and its
// peak resident set from wait4, and the command's base name. --stdio-env VAR opens the device
// named by the environment variable VAR (read-write, no controlling terminal) as the child's
// stdin and stdout, as ppp's chat expects its line. rusage_run exits with the child's status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

int Usage() {
  std::fputs("usage: rusage_run OUT [--stdio-env VAR] -- COMMAND ARGS...\n", stderr);
  return 2;
}

// In the child: the line as stdin and stdout when asked, then the command.
[[noreturn]] void StartChild(const char* stdio_env, char** argv) {
  if (stdio_env != nullptr) {
    const char* device = std::getenv(stdio_env);
    const int fd = device == nullptr ? -1 : open(device, O_RDWR | O_NOCTTY);
    if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0) {
      std::perror("rusage_run: line");
      _exit(127);
    }
    if (fd > 1) close(fd);
  }
  execv(argv[0], argv);
  std::perror("rusage_run: exec");
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const char* out_path = argv[1];
  const char* stdio_env = nullptr;
  int i = 2;
  if (std::strcmp(argv[i], "--stdio-env") == 0) {
    if (argc < 6) return Usage();
    stdio_env = argv[i + 1];
    i += 2;
  }
  if (std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) return Usage();
  char** command = argv + i + 1;

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("rusage_run: fork");
    return 127;
  }
  if (pid == 0) StartChild(stdio_env, command);
  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("rusage_run: wait4");
      return 127;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);

  std::string name = command[0];
  name = name.substr(name.find_last_of('/') + 1);
  std::FILE* out = std::fopen(out_path, "a");
  if (out == nullptr) {
    std::perror("rusage_run: OUT");
    return 127;
  }
  std::fprintf(out, "%d %.4f %.4f %.4f %ld %s\n", status, wall, Seconds(usage.ru_utime),
               Seconds(usage.ru_stime), usage.ru_maxrss, name.c_str());
  std::fclose(out);
  return status;
}
