#include "sim/live/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/safe_file.h"

namespace nimbath::sim::live {

namespace {

constexpr const char* kMagic = "duatsim-live-cache 1";
constexpr std::time_t kClockSlackSeconds = 60;

std::string Hex64(std::uint64_t value) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

// FNV-1a: a stable file name for any key; the key line inside the file settles collisions.
std::uint64_t Hash(const std::string& key) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

// Reads the whole file, which fstat said holds size bytes; false when it holds more.
bool ReadAll(int fd, std::size_t size, std::string* into) {
  into->resize(size + 1);
  std::size_t done = 0;
  while (done < into->size()) {
    const ssize_t n = read(fd, into->data() + done, into->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  into->resize(done);
  return done <= size;
}

// An entry file's text: a regular file of at most kMaxEntryBytes, not through a link.
std::optional<std::string> ReadEntryFile(const std::string& path) {
  const SafeFile file = SafeOpen(path);
  if (file.fd < 0) return std::nullopt;
  std::string text;
  const bool ok = file.size >= 0 && static_cast<std::size_t>(file.size) <= kMaxEntryBytes &&
                  ReadAll(file.fd, static_cast<std::size_t>(file.size), &text);
  close(file.fd);
  return ok ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// mkdir -p with mode 0700 for the directories it makes.
bool MakeDirs(const std::string& dir) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An entry file's text: "magic \n time \n key \n body". Its key goes to *key.
std::optional<Cache::Entry> ParseEntry(std::string text, std::string* key) {
  const std::size_t a = text.find('\n');
  const std::size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
  const std::size_t c = b == std::string::npos ? b : text.find('\n', b + 1);
  if (c == std::string::npos || text.compare(0, a, kMagic) != 0) return std::nullopt;
  const std::string time_text = text.substr(a + 1, b - a - 1);
  char* end = nullptr;
  const long long fetched = std::strtoll(time_text.c_str(), &end, 10);
  if (time_text.empty() || end == nullptr || *end != '\0') return std::nullopt;
  *key = text.substr(b + 1, c - b - 1);
  text.erase(0, c + 1);
  return Cache::Entry{static_cast<std::time_t>(fetched), std::move(text)};
}

// The entry in the file at path, its key to *key.
std::optional<Cache::Entry> ReadEntry(const std::string& path, std::string* key) {
  std::optional<std::string> text = ReadEntryFile(path);
  if (!text) return std::nullopt;
  return ParseEntry(std::move(*text), key);
}

}  // namespace

bool IsFresh(std::time_t fetched, std::time_t now, long max_age_seconds) {
  const std::time_t age = now - fetched;
  return age >= -kClockSlackSeconds && age < max_age_seconds;
}

std::string DefaultCacheDir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/nimbath/live";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.cache/nimbath/live";
  return "";
}

std::string Cache::PathOf(const std::string& key) const {
  return dir_ + "/" + Hex64(Hash(key)) + ".entry";
}

std::optional<Cache::Entry> Cache::Get(const std::string& key) const {
  if (dir_.empty()) return std::nullopt;
  std::string file_key;
  std::optional<Entry> entry = ReadEntry(PathOf(key), &file_key);
  return entry && file_key == key ? entry : std::nullopt;
}

void Cache::Each(const std::function<void(const std::string&, const Entry&)>& visit) const {
  if (dir_.empty()) return;
  DIR* listing = opendir(dir_.c_str());
  if (listing == nullptr) return;
  while (const dirent* file = readdir(listing)) {
    const std::string name = file->d_name;
    if (name.size() != 22 || !name.ends_with(".entry")) continue;
    std::string key;
    const std::optional<Entry> entry = ReadEntry(dir_ + "/" + name, &key);
    if (entry) visit(key, *entry);
  }
  closedir(listing);
}

std::vector<std::string> Cache::Keys() const {
  std::vector<std::string> keys;
  Each([&keys](const std::string& key, const Entry& /*entry*/) { keys.push_back(key); });
  return keys;
}

std::string CheckCacheDir(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || (stat(dir.c_str(), &st) != 0 && errno == ENOENT)) return "";
  if (!S_ISDIR(st.st_mode)) return dir + ": not a directory";
  if (st.st_uid != geteuid()) return dir + ": belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return dir + ": writable by group or others";
  return "";
}

std::string Cache::Put(const std::string& key, const std::string& body, std::time_t fetched) const {
  if (dir_.empty()) return "";
  if (key.find('\n') != std::string::npos) return "a key holds a line end";
  if (!MakeDirs(dir_)) return dir_ + ": " + std::strerror(errno);
  const std::string path = PathOf(key);
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return temp + ": " + std::strerror(errno);
  const std::string head = std::string(kMagic) + "\n" +
                           std::to_string(static_cast<long long>(fetched)) + "\n" + key + "\n";
  const bool written = WriteAll(fd, head) && WriteAll(fd, body);
  const int saved = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
    std::string reason = path + ": " + std::strerror(written ? errno : saved);
    unlink(temp.c_str());
    return reason;
  }
  return "";
}

}  // namespace nimbath::sim::live
