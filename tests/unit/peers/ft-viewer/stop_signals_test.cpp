// The file-transfer viewer's end signals: what one does at each stage of the program, and that the
// watcher is gone once stopped, so nothing it runs can meet what the program's exit destroys.
#include "peers/ft-viewer/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "tests/support/child_process.h"

namespace {

bool Pending(int sig) {
  sigset_t set;
  sigpending(&set);
  return sigismember(&set, sig) == 1;
}

// Every thread of this program blocks the end signals from here on, as the program's do, so a signal
// sent to the process waits for the watcher. Nothing else in this binary takes them.
class StopSignalsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ftviewer::StopSignals::Block(); }
  void SetUp() override { ASSERT_FALSE(Pending(SIGTERM)); }
};

TEST_F(StopSignalsTest, ASignalEndsAtOnceClosesTheWindowOrIsIgnoredByStage) {
  enum class Stage { kStarting, kShown, kClosing, kShownThenClosing };
  struct Case {
    const char* what;
    Stage stage;
    int sig;
    int closes, ends;
  };
  const Case cases[] = {
      {"before the window is up: nothing to close", Stage::kStarting, SIGTERM, 0, 1},
      {"the window is up: closed as the user would", Stage::kShown, SIGTERM, 1, 0},
      {"an interrupt from a terminal alike", Stage::kShown, SIGINT, 1, 0},
      {"closing before the window came up", Stage::kClosing, SIGTERM, 0, 0},
      {"closing after it was up: the window may be going", Stage::kShownThenClosing, SIGTERM, 0, 0},
  };
  for (const Case& c : cases) {
    std::atomic<int> closes{0}, ends{0};
    ftviewer::StopSignals signals({.close_window = [&] { ++closes; }, .end_now = [&] { ++ends; }});
    ASSERT_TRUE(signals.Start()) << c.what;
    if (c.stage == Stage::kShown || c.stage == Stage::kShownThenClosing) signals.WindowShown();
    if (c.stage == Stage::kClosing || c.stage == Stage::kShownThenClosing) signals.Closing();
    ASSERT_EQ(kill(getpid(), c.sig), 0);
    // Taken off the pending set by the watcher's read; its handling has ended once it is joined.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !Pending(c.sig); }, 30'000)) << c.what;
    signals.Stop();
    EXPECT_EQ(closes.load(), c.closes) << c.what;
    EXPECT_EQ(ends.load(), c.ends) << c.what;
  }
}

// A signal that comes once the watcher is joined finds no thread of ours: it stays pending (the program
// has returned from main by then, and the signal's default end comes from the kernel, not from a thread
// running beside the exit).
TEST_F(StopSignalsTest, NoThreadTakesASignalOnceStopped) {
  std::atomic<int> calls{0};
  {
    ftviewer::StopSignals signals({.close_window = [&] { ++calls; }, .end_now = [&] { ++calls; }});
    ASSERT_TRUE(signals.Start());
    signals.WindowShown();
  }
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_TRUE(Pending(SIGTERM));
  EXPECT_EQ(calls.load(), 0);
  // A fresh watcher takes what is pending, so the binary ends with nothing left over.
  ftviewer::StopSignals drain({.close_window = [] {}, .end_now = [] {}});
  ASSERT_TRUE(drain.Start());
  ASSERT_TRUE(zvtest::WaitUntil([] { return !Pending(SIGTERM); }, 30'000));
}

}  // namespace
