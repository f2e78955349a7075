/*
 * Prepares a scratch directory where an unprivileged user can run copies of two programs, then
 * builds the argument vector and the environment for a call made as that user. The constructor
 * does the preparation and stops at the first obstacle, leaving the reason in skip_reason_, so
 * that string must be empty before the other methods are of use. The scenario has to be written
 * before the command runs, because the command only names it by path.
 */
#include "tests/e2e/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace nimbath::e2e {

namespace {

constexpr char kSetpriv[] = "/usr/bin/setpriv";

// The closing "--" ends setpriv's own options, so callers can append a program and arguments that
// begin with dashes.
std::vector<std::string> AsUser() {
  const std::string id = std::to_string(kUnprivilegedId);
  return {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
}

}  // namespace

bool GiveToUnprivileged(const std::filesystem::path& path, mode_t mode) {
  // The mode changes only after the owner has, so a failed chown leaves the mode untouched.
  return chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) == 0 &&
         chmod(path.c_str(), mode) == 0;
}

UnprivilegedKit::UnprivilegedKit() {
  if (geteuid() != 0) {
    skip_reason_ = "needs root to run the call as an unprivileged user";
    return;
  }
  if (access(kSetpriv, X_OK) != 0) {
    skip_reason_ = "needs setpriv (util-linux) to run the call as an unprivileged user";
    return;
  }
  std::error_code ec;
  for (const auto& [from, to] : {std::pair{NimbathBin(), Nimbath()}, {DuatsimBin(), Duatsim()}}) {
    std::filesystem::copy_file(from, to, ec);
    if (ec || !GiveToUnprivileged(to, 0755)) {
      skip_reason_ = "cannot copy " + from + " for the unprivileged user: " + ec.message();
      return;
    }
  }
  // Mode 0755 gives write permission to the owner alone, and the call needs it here for its
  // transcript and lock files.
  if (!GiveToUnprivileged(dir_.path(), 0755)) {
    skip_reason_ = "cannot give " + dir_.path().string() + " to the unprivileged user";
    return;
  }
  // The copies must be reachable from where they are: every directory above the scratch
  // directory must let the user through.
  RunOptions check;
  check.timeout = std::chrono::milliseconds(10000);
  std::vector<std::string> probe = AsUser();
  probe.insert(probe.end(), {Nimbath(), "--version"});
  const RunResult r = Run(probe, check);
  if (r.status != 0) {
    skip_reason_ = "the unprivileged user cannot run programs in " + dir_.path().string() +
                   " (set TMPDIR to a directory it can reach): " + r.err;
  }
}

void UnprivilegedKit::WriteScenario(const std::string& text) const {
  WriteFile(Scenario(), text);
  GiveToUnprivileged(Scenario(), 0644);
}

std::vector<std::string> UnprivilegedKit::CallCommand(
    const std::vector<std::string>& nimbath_args) const {
  std::vector<std::string> argv = AsUser();
  argv.insert(argv.end(), {Duatsim(), "--scenario", Scenario().string(), "--transcript",
                           Transcript().string(), "--", Nimbath()});
  // The caller's arguments go last, behind the second "--" and the program's path, so they reach
  // nimbath and are not read as duatsim options.
  argv.insert(argv.end(), nimbath_args.begin(), nimbath_args.end());
  return argv;
}

std::map<std::string, std::string> UnprivilegedKit::CallEnvironment() const {
  return {{"NIMBATH_UI", "plain"},
          {"NIMBATH_DELAY_UNIT_MS", "0"},
          {"NIMBATH_LOCK_DIR", dir_.path().string()}};
}

}  // namespace nimbath::e2e
