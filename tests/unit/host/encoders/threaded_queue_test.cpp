#include "host/encoders/threaded_queue.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/event.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

class GatedQueue final : public ThreadedQueue<int> {
 public:
  GatedQueue() : ThreadedQueue<int>("Test Queue") {}
  ~GatedQueue() override {
    gate.Set();
    Stop();
  }
  base::Event gate{base::ResetKind::kManual};
  base::Event entered{base::ResetKind::kAuto};
  std::atomic<int> handled{0};

 protected:
  int ThreadAction(std::shared_ptr<int>) override {
    entered.Set();
    gate.Wait();
    ++handled;
    return 1;
  }
};

class NiceProbeQueue final : public ThreadedQueue<int> {
 public:
  NiceProbeQueue() : ThreadedQueue<int>("Nice Probe") {}
  ~NiceProbeQueue() override { Stop(); }
  base::Event handled{base::ResetKind::kManual};
  std::atomic<int> nice{99};

 protected:
  int ThreadAction(std::shared_ptr<int>) override {
    errno = 0;
    nice = getpriority(PRIO_PROCESS, 0);  // this thread's own
    handled.Set();
    return 1;
  }
};

// Whether this process may raise a thread's priority at all (root or CAP_SYS_NICE).
bool MayRaisePriority() {
  bool ok = false;
  std::thread([&] { ok = setpriority(PRIO_PROCESS, 0, -10) == 0; }).join();
  return ok;
}

// The priority is set on the worker that runs the frames, right after it is started.
TEST(ThreadedQueueTest, TheHighestPriorityReachesTheWorkerStartedJustBefore) {
  if (!MayRaisePriority()) GTEST_SKIP() << "this process may not raise a thread's priority";
  for (int round = 0; round < 20; ++round) {
    NiceProbeQueue q;
    q.Start();
    q.SetHighestPriority();
    ASSERT_TRUE(q.Push(std::make_shared<int>(0)));
    ASSERT_TRUE(q.handled.Wait(10000));
    ASSERT_EQ(q.nice.load(), -10) << "round " << round;
  }
}

// Without the right to raise it the worker keeps its priority, and the log does not claim otherwise.
// Run in a child that gives up that right (as root: no nice allowance, then another user).
TEST(ThreadedQueueTest, APriorityThatCannotBeRaisedIsNotLoggedAsRaised) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0) {
      const rlimit none{0, 0};
      if (setrlimit(RLIMIT_NICE, &none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    }
    if (MayRaisePriority()) _exit(4);
    int code = 0;
    try {
      zvtest::LogCapture log;  // in a folder of the other user's
      NiceProbeQueue q;
      q.Start();
      q.SetHighestPriority();
      if (!log.Contains("Thread priority of Nice Probe stays normal (not permitted)")) code |= 1;
      if (log.Contains("Setting thread priority to highest: ")) code |= 2;
    } catch (...) {
      _exit(3);
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) GTEST_SKIP() << "the child could not give up the right";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no 'stays normal' line, 2: the raised line was logged";
}

TEST(ThreadedQueueTest, AFourthPushWhileThreeAreQueuedIsDropped) {
  GatedQueue q;
  q.Start();
  ASSERT_TRUE(q.Push(std::make_shared<int>(0)));
  ASSERT_TRUE(q.entered.Wait(10000));  // the worker holds the first one
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(q.Push(std::make_shared<int>(i)));
  EXPECT_EQ(q.queued_count(), 3);
  EXPECT_FALSE(q.Push(std::make_shared<int>(4)));
  EXPECT_EQ(q.dropped_count(), 1);
  q.gate.Set();
  for (int i = 0; i < 10000 && q.handled.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(q.handled.load(), 4);
  EXPECT_EQ(q.queued_count(), 0);
}

TEST(ThreadedQueueTest, StoppingAWaitingWorkerEndsItWithTheThreeLines) {
  zvtest::TempDir dir;
  base::DestroyLoggerForTesting();
  base::LoggerConfig config;
  config.echo_stdout = false;
  base::CreateLoggerAt(dir.File("log.txt"), config);
  {
    GatedQueue q;
    q.Start();
    q.Stop();  // the worker waits on the empty queue
    EXPECT_EQ(q.handled.load(), 0);
  }
  base::DestroyLoggerForTesting();
  const std::string log = dir.Read("log.txt");
  const size_t a = log.find("Stopping thread: Test Queue");
  const size_t b = log.find("Waiting to join thread: Test Queue");
  const size_t c = log.find("Thread joined and exited: Test Queue");
  ASSERT_NE(a, std::string::npos) << log;
  ASSERT_NE(b, std::string::npos) << log;
  ASSERT_NE(c, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST(ThreadedQueueTest, NullElementsAreSkipped) {
  GatedQueue q;
  q.gate.Set();
  q.Start();
  EXPECT_TRUE(q.Push(nullptr));
  EXPECT_TRUE(q.Push(std::make_shared<int>(1)));
  for (int i = 0; i < 10000 && q.handled.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(q.handled.load(), 1);
}

}  // namespace
}  // namespace host
