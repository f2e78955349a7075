// HTTP GETs that run side by side without blocking the simulator's loop (libcurl's multi
// interface), each with a connect timeout and a time limit of its own.
//
// Start adds a transfer; Poll runs every transfer as far as it can go without waiting and hands
// back the ones that ended. The caller polls again a little later while Busy(). A transfer ends
// ok only with a 2xx status; anything else (an HTTP error status, a refused connection, a
// timeout, a body cut off, an answer over its size limit) ends with a reason in words, and the
// status when one came. The body is kept, up to the limit, or handed to a sink as it arrives
// (the radar mosaic is decoded while it comes). HTTPS checks the server against the system's
// CA certificates. Sockets are opened close-on-exec.
#ifndef NIMBATH_SIM_LIVE_HTTP_H_
#define NIMBATH_SIM_LIVE_HTTP_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbath::sim::live {

// The largest answer kept of a report product; text products are far smaller.
inline constexpr std::size_t kMaxBody = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxTextBody = 2 * 1024 * 1024;

struct Fetched {
  std::string url;
  bool ok = false;
  long status = 0;  // the HTTP status, 0 when none came
  std::string body;
  std::string error;       // why it failed, when !ok
  bool timed_out = false;  // it failed because its time limit ran out
};

class Fetcher {
 public:
  // user_agent names the program and its version. Throws when libcurl cannot start.
  explicit Fetcher(std::string user_agent);
  ~Fetcher();
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // Takes the body's bytes as they arrive; returns "" to go on, else why the body is refused
  // (which ends the transfer with that reason).
  using Sink = std::function<std::string(std::string_view bytes)>;

  // Starts GET url: connecting may take connect_limit, the whole transfer limit; a body over
  // max_body bytes ends it. With a sink the body goes there instead of into Fetched::body.
  void Start(const std::string& url, std::chrono::milliseconds connect_limit,
             std::chrono::milliseconds limit, std::size_t max_body = kMaxBody, Sink sink = nullptr);
  // Runs the transfers without waiting; returns those that ended since the last call.
  std::vector<Fetched> Poll();
  bool Busy() const;
  // Abandons every transfer under way.
  void CancelAll();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nimbath::sim::live

#endif  // NIMBATH_SIM_LIVE_HTTP_H_
