// The tone player the live sound tests drive: every turn asked for is taken, however the writer's
// blocking Write interleaves with the asks, and no ask waits on a writer that has stopped.
#include "tests/support/tone_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace zvtest {
namespace {

namespace audio = platform::audio;

// A playback stream that keeps what it is given and, while held, keeps its writer inside Write.
class GatedStream final : public audio::PlaybackStream {
 public:
  explicit GatedStream(audio::StreamFormat format, bool writes_fail = false)
      : format_(format), writes_fail_(writes_fail) {}

  audio::StreamFormat format() const override { return format_; }
  bool Write(std::span<const uint8_t> data) override {
    std::unique_lock lock(mu_);
    loud_.push_back(std::any_of(data.begin(), data.end(), [](uint8_t b) { return b != 0; }));
    ++inside_;
    cv_.wait(lock, [&] { return !held_; });
    --inside_;
    return !writes_fail_;
  }
  bool Drain() override { return true; }

  void Hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(mu_);
    held_ = false;
    cv_.notify_all();
  }
  bool WriterHeld() {
    std::lock_guard lock(mu_);
    return held_ && inside_ > 0;
  }
  std::vector<bool> Pieces() {
    std::lock_guard lock(mu_);
    return loud_;
  }

 private:
  audio::StreamFormat format_;
  bool writes_fail_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int inside_ = 0;
  std::vector<bool> loud_;  // per piece: tone (true) or silence
};

const audio::ToneSpec kTone{{48000, 2}, 1000.0, 0.5, 10};

TEST(TonePlayer, OffThenOnWhileTheWriterIsInsideOneWriteStartsAFreshToneAfterSilence) {
  GatedStream stream(kTone.format);
  TonePlayer player(stream, kTone);
  ASSERT_TRUE(player.SetTone(true));

  stream.Hold();
  ASSERT_TRUE(WaitUntil([&] { return stream.WriterHeld(); }, 30'000));
  // Both asks come while the writer still sits in a tone Write: it never sees "off" between them.
  std::optional<TonePlayer::Clock::time_point> off, on;
  std::atomic<bool> asking{false};
  std::thread asker([&] {
    asking = true;
    off = player.SetTone(false);
    on = player.SetTone(true);
  });
  ASSERT_TRUE(WaitUntil([&] { return asking.load(); }, 30'000));
  stream.Release();
  asker.join();

  ASSERT_TRUE(off);
  ASSERT_TRUE(on);
  EXPECT_LE(*off, *on);
  // The pieces: tone, then at least one silent piece, then tone again.
  const std::vector<bool> pieces = stream.Pieces();
  const auto tone = std::find(pieces.begin(), pieces.end(), true);
  const auto silence = std::find(tone, pieces.end(), false);
  ASSERT_NE(silence, pieces.end());
  EXPECT_NE(std::find(silence, pieces.end(), true), pieces.end());
}

TEST(TonePlayer, AStreamThatFailsEndsEveryAskAtOnce) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "asking for the tone" : "asking for silence");
    GatedStream stream(kTone.format, /*writes_fail=*/true);
    TonePlayer player(stream, kTone);
    ASSERT_TRUE(WaitUntil([&] { return player.failed(); }, 30'000));
    EXPECT_FALSE(player.SetTone(on));
  }
}

TEST(TonePlayer, AnAskTheWriterCannotReachInTimeGetsNothing) {
  GatedStream stream(kTone.format);
  stream.Hold();
  TonePlayer player(stream, kTone);
  ASSERT_TRUE(WaitUntil([&] { return stream.WriterHeld(); }, 30'000));
  EXPECT_FALSE(player.SetTone(true, 50));
  EXPECT_FALSE(player.failed());
  stream.Release();
  EXPECT_TRUE(player.SetTone(true));
}

}  // namespace
}  // namespace zvtest
