#include "tests/e2e/live_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace nimbath::e2e {

namespace {

std::filesystem::path FixturePath(const std::string& name) {
  return SourceDir() / "tests/fixtures/live" / name;
}

}  // namespace

std::string LiveFixture(const std::string& name) { return ReadFile(FixturePath(name)); }

std::string LiveRoute(const std::string& endpoint, const std::string& params,
                      const std::string& action, const std::string& fixture) {
  std::string line = "/api/data/" + endpoint + " " + (params.empty() ? "-" : params) + " " + action;
  if (!fixture.empty()) line += " " + FixturePath(fixture).string();
  return line + "\n";
}

std::string FileRoute(const std::string& path, const std::string& action,
                      const std::filesystem::path& file) {
  return path + " - " + action + (file.empty() ? "" : " " + file.string()) + "\n";
}

std::string NwsRoute(const std::string& path, const std::string& action,
                     const std::string& fixture) {
  return FileRoute("/nws/" + path, action,
                   fixture.empty() ? std::filesystem::path() : FixturePath(fixture));
}

LiveServer::LiveServer(const std::filesystem::path& dir, const std::string& routes)
    : log_(dir / "requests.log"), routes_(dir / "routes.txt") {
  WriteFile(routes_, routes);
  WriteFile(log_, "");
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], 1);
    execl(LIVE_SERVER_BIN, LIVE_SERVER_BIN, routes_.c_str(), log_.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string port;
  pollfd fd{out[0], POLLIN, 0};
  while (port.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0) {
    char buf[64];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    port.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (port.find('\n') == std::string::npos) {
    Stop();
    throw std::runtime_error("the live server did not start");
  }
  const std::string base = "http://127.0.0.1:" + port.substr(0, port.find('\n'));
  api_ = base + "/api/data";
  nws_ = base + "/nws";
  radar_ = base + "/radar";
}

LiveServer::~LiveServer() { Stop(); }

void LiveServer::SetRoutes(const std::string& routes) {
  // Written aside and renamed, so a request never reads half a table.
  WriteFile(routes_.string() + ".new", routes);
  std::filesystem::rename(routes_.string() + ".new", routes_);
}

void LiveServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<std::string> LiveServer::Requests() const { return Lines(ReadFile(log_)); }

int LiveServer::Count(const std::string& endpoint) const {
  int n = 0;
  for (const std::string& request : Requests()) {
    n += request.rfind("GET /api/data/" + endpoint + "?", 0) == 0 ? 1 : 0;
  }
  return n;
}

std::vector<std::string> LiveCallAt(const CallDir& dir, const std::vector<std::string>& args,
                                    const std::string& at, const LiveServer& server,
                                    const std::filesystem::path& cache,
                                    const std::vector<std::string>& extra) {
  CallOptions options;
  options.args = args;
  std::vector<std::string> argv = FakeTimePrefix(at);
  argv.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  const std::vector<std::string> call = dir.Command(options);
  std::vector<std::string> live = {
      "--live",       "--api",   server.api(),   "--nws-api", server.nws(), "--radar-api",
      server.radar(), "--cache", cache.string(), "--timeout", "2"};
  live.insert(live.end(), extra.begin(), extra.end());
  argv.push_back(call.front());
  argv.insert(argv.end(), live.begin(), live.end());
  argv.insert(argv.end(), call.begin() + 1, call.end());
  return argv;
}

}  // namespace nimbath::e2e
