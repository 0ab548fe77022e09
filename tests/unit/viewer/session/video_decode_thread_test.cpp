#include "viewer/session/video_decode_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace viewer {
namespace {

// The decode step of the thread under test: records (frame number, present) and can hold frame 0 in
// the decoder until released, so that frames pile up behind it as behind a slow decode.
class Recorder {
 public:
  VideoDecodeThread::Decode Step() {
    return [this](const std::vector<uint8_t>& frame, bool present) {
      std::unique_lock lock(mu_);
      started_ = true;
      cv_.notify_all();
      if (frame[0] == 0) cv_.wait(lock, [&] { return released_; });
      done_.emplace_back(frame[0], present);
    };
  }
  void WaitForFirstDecodeToStart() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<std::pair<int, bool>> Done() {
    std::lock_guard lock(mu_);
    return done_;
  }
  size_t DoneCount() {
    std::lock_guard lock(mu_);
    return done_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, released_ = false;
  std::vector<std::pair<int, bool>> done_;
};

std::vector<uint8_t> Frame(int n) { return {static_cast<uint8_t>(n)}; }

// Frame 0 is held in the decoder while frames 1..n are queued; then all run.
std::vector<std::pair<int, bool>> RunBacklog(int n, bool skip, size_t capacity) {
  Recorder r;
  VideoDecodeThread thread(r.Step(), skip, capacity);
  EXPECT_TRUE(thread.Push(Frame(0)));
  r.WaitForFirstDecodeToStart();
  for (int i = 1; i <= n; ++i) EXPECT_TRUE(thread.Push(Frame(i)));
  r.Release();
  EXPECT_TRUE(thread.WaitIdle(60'000));
  return r.Done();
}

TEST(VideoDecodeThreadTest, EveryFrameIsDecodedInOrderAndOnlyPicturesWithTwoNewerWaitingGoUndrawn) {
  struct Case {
    const char* name;
    int backlog;
    bool skip;
    std::vector<std::pair<int, bool>> done;
  } cases[] = {
      {"one behind a slow decode: the usual rhythm, all drawn", 2, true, {{0, true}, {1, true}, {2, true}}},
      {"three behind: the first of them is not drawn", 3, true, {{0, true}, {1, false}, {2, true}, {3, true}}},
      {"a long backlog: at most two undrawn in a row", 6, true,
       {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}, {5, true}, {6, true}}},
      {"skipping off: every picture drawn", 3, false, {{0, true}, {1, true}, {2, true}, {3, true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunBacklog(c.backlog, c.skip, 8), c.done) << c.name;
}

TEST(VideoDecodeThreadTest, AFullQueueHoldsTheReaderUntilTheDecoderTakesAFrame) {
  Recorder r;
  VideoDecodeThread thread(r.Step(), true, 1);
  ASSERT_TRUE(thread.Push(Frame(0)));
  r.WaitForFirstDecodeToStart();
  ASSERT_TRUE(thread.Push(Frame(1)));  // the queue is full now
  std::atomic<size_t> done_when_pushed{99};
  std::thread reader([&] {
    EXPECT_TRUE(thread.Push(Frame(2)));
    done_when_pushed = r.DoneCount();
  });
  r.Release();
  reader.join();
  // Room came only once frame 0 was decoded and frame 1 taken from the queue.
  EXPECT_GE(done_when_pushed.load(), 1u);
  EXPECT_LE(done_when_pushed.load(), 3u);
  ASSERT_TRUE(thread.WaitIdle(60'000));
  EXPECT_EQ(r.Done().size(), 3u);
}

TEST(VideoDecodeThreadTest, DroppedAndStoppedFramesAreNeverDecoded) {
  Recorder r;
  VideoDecodeThread thread(r.Step(), true, 4);
  ASSERT_TRUE(thread.Push(Frame(0)));
  r.WaitForFirstDecodeToStart();
  ASSERT_TRUE(thread.Push(Frame(1)));
  ASSERT_TRUE(thread.Push(Frame(2)));
  thread.DropQueued();
  r.Release();
  ASSERT_TRUE(thread.WaitIdle(60'000));
  EXPECT_EQ(r.Done(), (std::vector<std::pair<int, bool>>{{0, true}}));
  thread.Stop();
  EXPECT_FALSE(thread.Push(Frame(3)));
  EXPECT_TRUE(thread.WaitIdle(0));
  EXPECT_EQ(r.Done().size(), 1u);
}

}  // namespace
}  // namespace viewer
