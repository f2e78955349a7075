// floor_client: the cheapest program that walks a dialogue, as the floor of a call's cost on
// this machine. It follows a chat script (bench/peers/chat-script: lines of an expected text and
// a reply, quoted with '...'; TIMEOUT and ABORT lines are skipped) over stdin and stdout, which
// are the line (rusage_run --stdio-env): each read as large as the kernel gives, each reply one
// write, everything received appended to LOG in 64 KiB writes. No pacing, no display, no check
// of the text beyond the search for the next expected one.
//
//   floor_client SCRIPT LOG
//
// Escapes of a reply, as chat's: \c (no CR after it), \d (a pause of one second); "^E" is ENQ.
// Exits 0 when the script ran to its end, 1 when an expected text did not come within 20 s or
// the line closed.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Step {
  std::string expect;
  std::string reply;
};

// The tokens of a line: quoted '...' or bare words.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
    } else if (line[i] == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      tokens.push_back(line.substr(i + 1, end - i - 1));
      i = end == std::string::npos ? line.size() : end + 1;
    } else {
      const std::size_t end = line.find(' ', i);
      tokens.push_back(line.substr(i, end - i));
      i = end == std::string::npos ? line.size() : end;
    }
  }
  return tokens;
}

std::vector<Step> ReadScript(const char* path) {
  std::vector<Step> steps;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> t = Tokens(line);
    if (t.size() != 2 || t[0] == "TIMEOUT" || t[0] == "ABORT") continue;
    steps.push_back({t[0] == "^E" ? std::string("\x05") : t[0], t[1]});
  }
  return steps;
}

class Line {
 public:
  explicit Line(const char* log) : log_(std::fopen(log, "wb")) {
    std::setvbuf(log_, nullptr, _IOFBF, 1 << 16);
    termios raw{};
    if (tcgetattr(0, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(0, TCSANOW, &raw);
    }
  }
  ~Line() { std::fclose(log_); }

  // Reads until text has come (anywhere after the last match); false after 20 s or at the end.
  bool Await(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::size_t at = text.empty() ? 0 : seen_.find(text);
      if (at != std::string::npos) {
        seen_.erase(0, at + text.size());
        return true;
      }
      // Only the tail can still hold the start of the text.
      if (seen_.size() > text.size()) seen_.erase(0, seen_.size() - text.size());
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{0, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) return false;
      std::fwrite(buffer, 1, static_cast<std::size_t>(n), log_);
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void Reply(const std::string& reply) {
    std::string out;
    bool cr = true;
    for (std::size_t i = 0; i < reply.size(); ++i) {
      if (reply[i] == '\\' && i + 1 < reply.size() &&
          (reply[i + 1] == 'c' || reply[i + 1] == 'd')) {
        if (reply[++i] == 'c') {
          cr = false;
        } else {
          Write(std::exchange(out, ""));
          poll(nullptr, 0, 1000);
        }
        continue;
      }
      out += reply[i];
    }
    if (cr) out += '\r';
    Write(out);
  }

 private:
  static void Write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  std::FILE* log_;
  std::string seen_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: floor_client SCRIPT LOG\n", stderr);
    return 2;
  }
  Line line(argv[2]);
  for (const Step& step : ReadScript(argv[1])) {
    if (!line.Await(step.expect)) {
      std::fprintf(stderr, "floor_client: no \"%s\" within 20 s\n", step.expect.c_str());
      return 1;
    }
    line.Reply(step.reply);
  }
  return 0;
}
