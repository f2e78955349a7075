#include "tests/support/bytes.h"

#include <fstream>
#include <sstream>

namespace nimbath::testing {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void Spit(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string Received(const std::string& text) {
  if (text.size() >= 74) return text.substr(0, 74);
  std::string line = text + '\0';
  line.resize(74, ' ');
  return line;
}

}  // namespace nimbath::testing
