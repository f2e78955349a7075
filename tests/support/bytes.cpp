/*
 * Files pass through binary streams, so CR LF and NUL bytes come back as they were written.
 */
#include "tests/support/bytes.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nimbath::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path MakeTempDir() {
  std::string name = (std::filesystem::temp_directory_path() / "nimbath-test-XXXXXX").string();
  // mkdtemp fills in the six X characters inside name itself, so after success name holds the path
  // of the new directory.
  if (mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
  }
  return name;
}

ScratchDir::ScratchDir() : path_(MakeTempDir()) {}

ScratchDir::~ScratchDir() {
  // Both calls below report through an error code, so the destructor does not throw when a test
  // has already removed the directory.
  std::error_code ignored;
  // Tests may make the directory read-only; give it back before removing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string Received(const std::string& text) {
  if (text.size() >= 74) return text.substr(0, 74);
  // "ABC" becomes 3 characters, a NUL and 70 spaces; a text of 73 gets the NUL and no spaces.
  std::string line = text + '\0';
  line.resize(74, ' ');
  return line;
}

}  // namespace nimbath::testing
