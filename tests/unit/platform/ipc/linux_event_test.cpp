// Events and mutexes between real processes: the test is one process, ipc_test_peer the others.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/ipc/linux_ipc.h"
#include "platform/process/linux_process.h"
#include "tests/support/private_runtime.h"

namespace {

using namespace platform::ipc;
using platform::process::ExitStatus;
using platform::process::LinuxProcessControl;

class LinuxEventTest : public ::testing::Test {
 protected:
  int StartPeer(std::vector<std::string> args) {
    auto r = processes_.Start(IPC_TEST_PEER, args, {});
    EXPECT_TRUE(r.started);
    return r.pid;
  }
  ExitStatus Finish(int pid) { return processes_.WaitForExit(pid, 20000); }
  // Waits (bounded) until `n` threads of any process are inside Wait on `event`.
  static bool WaitForWaiters(NamedEvent& event, int n) {
    for (int i = 0; i < 2000; ++i) {
      if (LinuxEventWaiters(event) == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  zvtest::PrivateRuntime runtime_;
  LinuxIpc ipc_;
  LinuxProcessControl processes_;
};

TEST_F(LinuxEventTest, ManualResetWakesEveryWaitingProcess) {
  auto event = ipc_.CreateEvent("Global\\TBChatCloseEvent", ResetKind::kManual, false, nullptr);
  ASSERT_TRUE(event);
  std::vector<int> pids;
  for (int i = 0; i < 3; ++i) pids.push_back(StartPeer({"wait-event", "Global\\TBChatCloseEvent", "20000"}));
  ASSERT_TRUE(WaitForWaiters(*event, 3));
  event->Set();
  for (int pid : pids) EXPECT_EQ(Finish(pid).code, 0);
  EXPECT_EQ(event->Wait(0), WaitResult::kSignaled);  // and it stays set
}

TEST_F(LinuxEventTest, AutoResetWakesExactlyOneWaitingProcess) {
  auto event = ipc_.CreateEvent("Global\\ZAV_GOT_DROP_PATH_EVENT", ResetKind::kAuto, false, nullptr);
  ASSERT_TRUE(event);
  std::vector<int> pids;
  for (int i = 0; i < 3; ++i) pids.push_back(StartPeer({"wait-event", "Global\\ZAV_GOT_DROP_PATH_EVENT", "1500"}));
  ASSERT_TRUE(WaitForWaiters(*event, 3));
  event->Set();
  int released = 0, timed_out = 0;
  for (int pid : pids) {
    int code = Finish(pid).code;
    released += code == 0;
    timed_out += code == 1;
  }
  EXPECT_EQ(released, 1);
  EXPECT_EQ(timed_out, 2);
  EXPECT_EQ(event->Wait(0), WaitResult::kTimeout);  // the release consumed the set
}

TEST_F(LinuxEventTest, ASetBeforeTheWaiterStartsIsSeen) {
  for (ResetKind kind : {ResetKind::kManual, ResetKind::kAuto}) {
    std::string name = kind == ResetKind::kManual ? "Global\\Manual" : "Global\\Auto";
    auto event = ipc_.CreateEvent(name, kind, false, nullptr);
    ASSERT_TRUE(event);
    event->Set();
    EXPECT_EQ(Finish(StartPeer({"wait-event", name, "20000"})).code, 0) << name;
    EXPECT_EQ(event->Wait(0), kind == ResetKind::kManual ? WaitResult::kSignaled : WaitResult::kTimeout) << name;
  }
}

TEST_F(LinuxEventTest, TimedWaitsTimeOut) {
  auto event = ipc_.CreateEvent("Global\\Never", ResetKind::kManual, false, nullptr);
  ASSERT_TRUE(event);
  EXPECT_EQ(Finish(StartPeer({"wait-event", "Global\\Never", "100"})).code, 1);
  EXPECT_EQ(event->Wait(30), WaitResult::kTimeout);
  event->Set();
  event->Reset();
  EXPECT_EQ(event->Wait(30), WaitResult::kTimeout);
}

// The engine's own end must not reach another program's wait on the same event, nor set it.
TEST_F(LinuxEventTest, AStopEndsOnlyTheWaitsGivenIt) {
  auto event = ipc_.CreateEvent("Global\\WaitStopShared", ResetKind::kManual, false, nullptr);
  ASSERT_TRUE(event);
  const int peer = StartPeer({"wait-event", "Global\\WaitStopShared", "60000"});
  WaitStop stop;
  auto stopped = std::async(std::launch::async, [&] { return event->Wait(-1, &stop); });
  auto other = std::async(std::launch::async, [&] { return event->Wait(60000); });
  ASSERT_TRUE(WaitForWaiters(*event, 3));
  stop.Request();
  const bool ended = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!ended) event->Set();  // lets the test end
  ASSERT_TRUE(ended) << "the stop did not end the wait";
  EXPECT_EQ(stopped.get(), WaitResult::kTimeout);
  // The others woke and looked, found the event unset and wait on.
  EXPECT_TRUE(WaitForWaiters(*event, 2));
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(event->Wait(0), WaitResult::kTimeout);
  event->Set();
  EXPECT_EQ(other.get(), WaitResult::kSignaled);
  EXPECT_EQ(Finish(peer).code, 0);
  // A stop already asked for ends a wait at once; a set event still releases it first.
  EXPECT_EQ(event->Wait(-1, &stop), WaitResult::kSignaled);
  event->Reset();
  EXPECT_EQ(event->Wait(-1, &stop), WaitResult::kTimeout);
  stop.Clear();
  EXPECT_EQ(event->Wait(30, &stop), WaitResult::kTimeout);
}

TEST_F(LinuxEventTest, CreateOpensTheExistingEventWithItsState) {
  bool existed = true;
  auto first = ipc_.CreateEvent("Global\\Shared", ResetKind::kManual, true, &existed);
  ASSERT_TRUE(first);
  EXPECT_FALSE(existed);
  auto second = ipc_.CreateEvent("Global\\Shared", ResetKind::kAuto, false, &existed);
  ASSERT_TRUE(second);
  EXPECT_TRUE(existed);
  EXPECT_EQ(second->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(second->Wait(0), WaitResult::kSignaled);  // still the manual-reset event that was made first
}

TEST_F(LinuxEventTest, AProcessOfAnotherUserCannotReachTheObjects) {
  const std::string name = "Global\\Private";
  auto event = ipc_.CreateEvent(name, ResetKind::kManual, false, nullptr);
  auto mutex = ipc_.CreateMutex(name, nullptr);
  auto server = ipc_.CreatePipeServer(name);
  auto slot = ipc_.CreateMailslot(name);
  ASSERT_TRUE(event && mutex && server && slot);

  EXPECT_EQ(Finish(StartPeer({"probe-access", name})).code, 1 | 2 | 4 | 8 | 16);  // the same user reaches all
  EXPECT_EQ(Finish(StartPeer({"--as-nobody", "probe-access", name})).code, 0);
}

TEST_F(LinuxEventTest, StateLeftByACrashedProcessDoesNotReachTheNextRun) {
  auto ready = ipc_.CreateEvent("Global\\Ready", ResetKind::kManual, false, nullptr);
  ASSERT_TRUE(ready);
  ExitStatus s = Finish(StartPeer({"lock-and-crash", "Global\\Left", "Global\\Ready"}));
  ASSERT_EQ(s.signal, SIGKILL);
  ASSERT_EQ(ready->Wait(0), WaitResult::kSignaled);  // it got as far as holding both

  // Nobody holds the event it set any more: it is gone, and a new one starts clear.
  EXPECT_FALSE(ipc_.OpenEvent("Global\\Left"));
  bool existed = true;
  auto event = ipc_.CreateEvent("Global\\Left", ResetKind::kManual, false, &existed);
  ASSERT_TRUE(event);
  EXPECT_FALSE(existed);
  EXPECT_EQ(event->Wait(0), WaitResult::kTimeout);
  // Nor is the mutex it held: a single-instance check passes and the mutex is free.
  auto mutex = ipc_.CreateMutex("Global\\Left", &existed);
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(existed);
  EXPECT_EQ(mutex->Lock(0), WaitResult::kSignaled);
}

TEST_F(LinuxEventTest, AMutexWhoseOwnerDiedIsReportedAbandonedToTheNextOwner) {
  auto mutex = ipc_.CreateMutex("Global\\Held", nullptr);  // keeps the mutex alive across the crash
  auto ready = ipc_.CreateEvent("Global\\Ready", ResetKind::kManual, false, nullptr);
  ASSERT_TRUE(mutex && ready);
  ASSERT_EQ(Finish(StartPeer({"lock-and-crash", "Global\\Held", "Global\\Ready"})).signal, SIGKILL);
  EXPECT_EQ(mutex->Lock(5000), WaitResult::kAbandoned);
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_EQ(mutex->Lock(0), WaitResult::kSignaled);
  EXPECT_TRUE(mutex->Unlock());
}

TEST_F(LinuxEventTest, SingleInstanceMutexExistsWhileItsHolderRuns) {
  const std::string name = "Global\\ZovizuvoViewer_topicMAC";
  auto ready = ipc_.CreateEvent("Global\\Ready", ResetKind::kManual, false, nullptr);
  ASSERT_TRUE(ready);
  int pid = StartPeer({"hold-mutex", name, "Global\\Ready"});
  ASSERT_EQ(ready->Wait(20000), WaitResult::kSignaled);
  bool existed = false;
  EXPECT_TRUE(ipc_.CreateMutex(name, &existed));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(ipc_.CreateMutex(name + "other", &existed) == nullptr);
  EXPECT_FALSE(existed);
  ASSERT_TRUE(processes_.EndProcess(pid, 2000));
  EXPECT_TRUE(ipc_.CreateMutex(name, &existed));
  EXPECT_FALSE(existed);
}

TEST_F(LinuxEventTest, ClosingAMutexItsOwnerHoldsLetsItGoAndLaterLocksStillWork) {
  auto keep = ipc_.CreateMutex("Global\\Closed", nullptr);  // keeps the object alive past the close
  auto held = ipc_.CreateMutex("Global\\Closed", nullptr);
  ASSERT_TRUE(keep && held);
  ASSERT_EQ(held->Lock(-1), WaitResult::kSignaled);
  ASSERT_EQ(held->Lock(-1), WaitResult::kSignaled);  // twice: it is recursive
  held.reset();
  // Another thread can take it at once, and this thread's next robust lock does not crash.
  WaitResult seen = WaitResult::kFailed;
  std::thread t([&] {
    seen = keep->Lock(0);
    if (seen == WaitResult::kSignaled) keep->Unlock();
  });
  t.join();
  EXPECT_EQ(seen, WaitResult::kSignaled);
  auto other = ipc_.CreateMutex("Global\\Other", nullptr);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Lock(0), WaitResult::kSignaled);
  EXPECT_TRUE(other->Unlock());
}

TEST_F(LinuxEventTest, MutexTimesOutWhileAnotherThreadOwnsIt) {
  auto mutex = ipc_.CreateMutex("ZAVProductInitialise", nullptr);
  auto other = ipc_.CreateMutex("ZAVProductInitialise", nullptr);
  ASSERT_TRUE(mutex && other);
  ASSERT_EQ(mutex->Lock(-1), WaitResult::kSignaled);
  WaitResult seen = WaitResult::kFailed;
  std::thread t([&] { seen = other->Lock(50); });
  t.join();
  EXPECT_EQ(seen, WaitResult::kTimeout);
  EXPECT_TRUE(mutex->Unlock());
}

}  // namespace
