// Running programs as an unprivileged user (uid and gid 65534, no groups) in end-to-end tests.
//
// The user may not be able to reach the build tree: a checkout can live under a directory that
// only its owner may enter (`chmod 700`). So the programs the user runs (nimbath and duatsim),
// its scenario and its transcript live in a scratch directory of its own, reachable by the user
// and owned by it. When that cannot be had here (not root, no setpriv, a temporary directory
// the user cannot reach), skip_reason() says why and the test skips.
#ifndef NIMBATH_TESTS_E2E_UNPRIVILEGED_H_
#define NIMBATH_TESTS_E2E_UNPRIVILEGED_H_

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace nimbath::e2e {

inline constexpr uid_t kUnprivilegedId = 65534;

// Gives path to the unprivileged user with the mode; false when that fails.
bool GiveToUnprivileged(const std::filesystem::path& path, mode_t mode);

class UnprivilegedKit {
 public:
  // Copies nimbath and duatsim into a fresh directory the user owns and can reach.
  UnprivilegedKit();

  // Empty when the kit is ready; else why the test cannot run here.
  const std::string& skip_reason() const { return skip_reason_; }

  std::string Nimbath() const { return (dir_ / "nimbath").string(); }
  std::string Duatsim() const { return (dir_ / "duatsim").string(); }
  std::filesystem::path Scenario() const { return dir_ / "scenario.txt"; }
  std::filesystem::path Transcript() const { return dir_ / "transcript.txt"; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Writes the scenario, readable by the user.
  void WriteScenario(const std::string& text) const;
  // setpriv --reuid=65534 --regid=65534 --clear-groups -- duatsim --scenario S --transcript T
  // -- nimbath ARGS.
  std::vector<std::string> CallCommand(const std::vector<std::string>& nimbath_args) const;
  // The environment a call needs: plain mode, no pauses, lock files in the kit's directory.
  std::map<std::string, std::string> CallEnvironment() const;

 private:
  TempDir dir_;
  std::string skip_reason_;
};

}  // namespace nimbath::e2e

#endif  // NIMBATH_TESTS_E2E_UNPRIVILEGED_H_
