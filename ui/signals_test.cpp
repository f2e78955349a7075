/*
 * Raises real signals in the test process and checks the flags, the single ESC and the single
 * throw that follow. The fixture clears the state before installing the handlers, and restores
 * them before clearing it again, so each test starts with no signal seen.
 */
#include "ui/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "ui/window_system.h"

namespace nimbath::ui {
namespace {

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSignalState();
    InstallSignalHandlers();
  }
  void TearDown() override {
    RestoreSignalHandlers();
    ResetSignalState();
  }
};

TEST_F(SignalsTest, NothingPendingAtFirst) {
  EXPECT_FALSE(TakePendingInterrupt());
  EXPECT_FALSE(UnloadRequested());
  EXPECT_NO_THROW(CheckSignalUnload());
}

TEST_F(SignalsTest, FirstSigintIsOneEscapeSecondRequestsUnload) {
  raise(SIGINT);
  EXPECT_FALSE(UnloadRequested());
  EXPECT_TRUE(TakePendingInterrupt());
  EXPECT_FALSE(TakePendingInterrupt());
  EXPECT_NO_THROW(CheckSignalUnload());
  // The first SIGINT was already taken as ESC, yet this one still counts as the second: it
  // requests the unload and leaves no new ESC.
  raise(SIGINT);
  EXPECT_TRUE(UnloadRequested());
  EXPECT_FALSE(TakePendingInterrupt());
  EXPECT_FALSE(TerminalGone());
  EXPECT_THROW(CheckSignalUnload(), Unloaded);
  EXPECT_NO_THROW(CheckSignalUnload());
}

TEST_F(SignalsTest, SecondSigintBeforeTheFirstWasDeliveredRequestsUnload) {
  raise(SIGINT);
  raise(SIGINT);
  EXPECT_TRUE(UnloadRequested());
  EXPECT_THROW(CheckSignalUnload(), Unloaded);
}

TEST_F(SignalsTest, SigtermThrowsTheUnloadOnce) {
  raise(SIGTERM);
  EXPECT_FALSE(UnloadThrown());
  EXPECT_THROW(CheckSignalUnload(), Unloaded);
  EXPECT_TRUE(UnloadThrown());
  // A further request after the throw must not throw again.
  raise(SIGTERM);
  EXPECT_NO_THROW(CheckSignalUnload());
  EXPECT_FALSE(TerminalGone());
  EXPECT_FALSE(TakePendingInterrupt());
}

TEST_F(SignalsTest, SighupAlsoMeansTheTerminalIsGone) {
  raise(SIGHUP);
  EXPECT_TRUE(TerminalGone());
  EXPECT_THROW(CheckSignalUnload(), Unloaded);
}

TEST_F(SignalsTest, SignalEndsABlockedPollWithEintr) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pthread_t waiter = pthread_self();
  std::thread sender([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Aimed at the polling thread, because a signal handled in another thread would not interrupt
    // this poll. The 20 ms give it time to block first.
    pthread_kill(waiter, SIGTERM);
  });
  pollfd input{fds[0], POLLIN, 0};
  const int rc = poll(&input, 1, 5000);
  // Saved at once, since the join and the closes may overwrite errno.
  const int error = errno;
  sender.join();
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_TRUE(UnloadRequested());
}

}  // namespace
}  // namespace nimbath::ui
