// Attaching the shared memory of XShm images: where the segment goes, that it is shared, and that an
// address an earlier segment used starts fresh for ThreadSanitizer, which sees neither shmat nor shmdt.
#include "platform/memory/shared_segment.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using platform::memory::AttachSharedSegment;

constexpr size_t kBytes = 64 * 1024;

int NewSegment() { return shmget(IPC_PRIVATE, kBytes, IPC_CREAT | 0600); }

TEST(SharedSegment, AttachesWhereAskedSharedWithEveryAttachAndRefusesWhatItCannot) {
  const int id = NewSegment();
  ASSERT_GE(id, 0);
  auto* first = static_cast<unsigned char*>(AttachSharedSegment(id));
  ASSERT_NE(first, nullptr);
  auto* second = static_cast<unsigned char*>(AttachSharedSegment(id));
  ASSERT_NE(second, nullptr);
  shmctl(id, IPC_RMID, nullptr);
  EXPECT_NE(first, second);
  std::memset(first, 0x5A, kBytes);
  EXPECT_EQ(second[0], 0x5A);
  EXPECT_EQ(second[kBytes - 1], 0x5A);

  // An address that is taken is refused, not moved or mapped over.
  const int other = NewSegment();
  ASSERT_GE(other, 0);
  EXPECT_EQ(AttachSharedSegment(other, first), nullptr);
  EXPECT_EQ(first[0], 0x5A);
  // A free one is used as given.
  shmdt(second);
  EXPECT_EQ(AttachSharedSegment(other, second), second);
  shmctl(other, IPC_RMID, nullptr);
  EXPECT_EQ(second[0], 0);
  shmdt(second);
  shmdt(first);

  EXPECT_EQ(AttachSharedSegment(-1), nullptr);
}

// One thread paints a segment and lets it go; another, which never synchronised with the first (as a
// window's thread and the capture's do not), attaches a new segment at that address and paints it.
// Under the tsan preset, a plain shmat leaves the first thread's writes on record there and this case
// reports a race (the test program then exits with the tool's failure code).
TEST(SharedSegment, AnAddressAnEarlierSegmentUsedStartsFreshOnAnotherThread) {
  const int earlier = NewSegment(), later = NewSegment();
  ASSERT_GE(earlier, 0);
  ASSERT_GE(later, 0);
  std::atomic<void*> left{nullptr};
  std::thread painter([&] {
    void* at = AttachSharedSegment(earlier);
    if (!at) return;
    std::memset(at, 0x11, kBytes);
    shmdt(at);
    left.store(at, std::memory_order_relaxed);  // an order the tool does not see
  });
  void* at = nullptr;
  while (!(at = left.load(std::memory_order_relaxed))) std::this_thread::yield();
  void* again = AttachSharedSegment(later, at);
  shmctl(earlier, IPC_RMID, nullptr);
  shmctl(later, IPC_RMID, nullptr);
  ASSERT_EQ(again, at);
  std::memset(again, 0x22, kBytes);
  EXPECT_EQ(static_cast<unsigned char*>(again)[kBytes / 2], 0x22);
  shmdt(again);
  painter.join();
}

}  // namespace
