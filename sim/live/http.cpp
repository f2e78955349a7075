#include "sim/live/http.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <map>
#include <stdexcept>

namespace nimbath::sim::live {

namespace {

struct Transfer {
  std::string url;
  std::string body;
  std::size_t max_body = kMaxBody;
  std::size_t received = 0;
  Fetcher::Sink sink;
  CURL* easy = nullptr;
  std::string refused;  // why the body was refused, when it was
};

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMb = std::size_t{1024} * 1024;
  return bytes >= kMb ? std::to_string(bytes / kMb) + " MB" : std::to_string(bytes / 1024) + " KB";
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  transfer->received += n;
  if (transfer->received > transfer->max_body) {
    transfer->refused = "answer larger than " + SizeText(transfer->max_body);
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  if (transfer->sink) {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return n;  // an error page is not the body asked for
    transfer->refused = transfer->sink(std::string_view(data, n));
    return transfer->refused.empty() ? n : 0;
  }
  transfer->body.append(data, n);
  return n;
}

// Sockets close-on-exec, as every descriptor of duatsim.
curl_socket_t OpenSocket(void* /*user*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

struct Fetcher::Impl {
  std::string user_agent;
  CURLM* multi = nullptr;
  std::map<CURL*, Transfer> transfers;

  void Remove(CURL* easy) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    transfers.erase(easy);
  }
};

Fetcher::Fetcher(std::string user_agent) : impl_(std::make_unique<Impl>()) {
  impl_->user_agent = std::move(user_agent);
  impl_->multi = curl_multi_init();
  if (impl_->multi == nullptr) throw std::runtime_error("libcurl cannot start");
}

Fetcher::~Fetcher() {
  CancelAll();
  curl_multi_cleanup(impl_->multi);
}

void Fetcher::Start(const std::string& url, std::chrono::milliseconds connect_limit,
                    std::chrono::milliseconds limit, std::size_t max_body, Sink sink) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) throw std::runtime_error("libcurl cannot start a transfer");
  Transfer& transfer = impl_->transfers[easy];
  transfer.url = url;
  transfer.max_body = max_body;
  transfer.sink = std::move(sink);
  transfer.easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, impl_->user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
    curl_easy_cleanup(easy);
    impl_->transfers.erase(easy);
    throw std::runtime_error("libcurl cannot start a transfer");
  }
}

std::vector<Fetched> Fetcher::Poll() {
  std::vector<Fetched> done;
  int running = 0;
  curl_multi_perform(impl_->multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(impl_->multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    Transfer& transfer = impl_->transfers[easy];
    Fetched result;
    result.url = transfer.url;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    const CURLcode code = message->data.result;
    if (!transfer.refused.empty()) {
      result.error = transfer.refused;
    } else if (code != CURLE_OK) {
      result.error = curl_easy_strerror(code);
      result.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    } else if (result.status < 200 || result.status > 299) {
      result.error = "HTTP " + std::to_string(result.status);
    } else {
      result.ok = true;
      result.body = std::move(transfer.body);
    }
    done.push_back(std::move(result));
    impl_->Remove(easy);
  }
  return done;
}

bool Fetcher::Busy() const { return !impl_->transfers.empty(); }

void Fetcher::CancelAll() {
  while (!impl_->transfers.empty()) impl_->Remove(impl_->transfers.begin()->first);
}

}  // namespace nimbath::sim::live
