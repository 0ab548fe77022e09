#include "platform/ipc/fake_ipc.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/held_lock.h"

namespace {

using namespace platform::ipc;

TEST(FakeIpc, ObjectsLiveWhileAHandleDoes) {
  FakeIpc ipc;
  bool existed = true;
  auto event = ipc.CreateEvent("Global\\A", ResetKind::kManual, false, &existed);
  EXPECT_FALSE(existed);
  event->Set();
  auto again = ipc.OpenEvent("Global\\A");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Wait(0), WaitResult::kSignaled);
  event.reset();
  again.reset();
  EXPECT_FALSE(ipc.EventExists("Global\\A"));
  EXPECT_FALSE(ipc.OpenEvent("Global\\A"));
  auto fresh = ipc.CreateEvent("Global\\A", ResetKind::kManual, false, &existed);
  EXPECT_FALSE(existed);
  EXPECT_EQ(fresh->Wait(0), WaitResult::kTimeout);

  auto m1 = ipc.CreateMutex("Global\\M", &existed);
  EXPECT_FALSE(existed);
  auto m2 = ipc.CreateMutex("Global\\M", &existed);
  EXPECT_TRUE(existed);
}

TEST(FakeIpc, TimedWaitsRunOnTheGivenClock) {
  base::FakeClock clock;
  FakeIpc ipc(&clock);
  auto event = ipc.CreateEvent("Global\\T", ResetKind::kAuto, false, nullptr);
  WaitResult result = WaitResult::kFailed;
  std::thread waiter([&] { result = event->Wait(60'000); });
  zvtest::WaitForClockWaiter(clock);
  clock.Advance(60'000);
  waiter.join();
  EXPECT_EQ(result, WaitResult::kTimeout);
}

TEST(FakeIpc, PipesAndMailslotsNeedTheirServer) {
  FakeIpc ipc;
  EXPECT_FALSE(ipc.ConnectPipe("\\\\.\\pipe\\ZAVx"));
  EXPECT_FALSE(ipc.WriteMailslot("\\\\.\\mailslot\\S", "r"));
  auto server = ipc.CreatePipeServer("\\\\.\\pipe\\ZAVx");
  auto client = ipc.ConnectPipe("\\\\.\\pipe\\ZAVx");
  ASSERT_TRUE(server && client);
  auto peer = server->Accept(0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(client->Write("2031|desc"), 9);
  std::string got;
  ASSERT_EQ(peer->Read(got, 1000), 1);
  EXPECT_EQ(got, "2031|desc");

  auto slot = ipc.CreateMailslot("\\\\.\\mailslot\\S");
  EXPECT_TRUE(ipc.WriteMailslot("\\\\.\\mailslot\\S", "one"));
  EXPECT_TRUE(ipc.WriteMailslot("\\\\.\\mailslot\\S", "two"));
  ASSERT_EQ(slot->Read(got, 0), 1);
  EXPECT_EQ(got, "one");
  ASSERT_EQ(slot->Read(got, 0), 1);
  EXPECT_EQ(got, "two");
  slot.reset();
  EXPECT_FALSE(ipc.WriteMailslot("\\\\.\\mailslot\\S", "three"));
}

}  // namespace
