#pragma once
// Writes silence or a tone into a playback stream until stopped; the stream's room paces it.
// Each SetTone is a turn the writer must take: a quick off-then-on while the writer sits inside one
// Write still starts a fresh tone after queued silence, and a writer whose stream failed ends every
// wait at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/fake_audio.h"

namespace zvtest {

class TonePlayer {
 public:
  using Clock = std::chrono::steady_clock;

  TonePlayer(platform::audio::PlaybackStream& out, const platform::audio::ToneSpec& tone) : out_(out), tone_(tone) {
    thread_ = std::thread([this] { Run(); });
  }
  ~TonePlayer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    thread_.join();
  }
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // Waits until the first piece of this turn (tone or silence) is queued: on, the moment that tone
  // piece was handed to the stream; off, the moment silence was. Nothing when the stream failed or the
  // writer did not get to it in `timeout_ms`.
  std::optional<Clock::time_point> SetTone(bool on, int timeout_ms = 30'000) {
    std::unique_lock lock(mu_);
    on_ = on;
    const uint64_t turn = ++asked_turn_;
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return failed_ || done_turn_ >= turn; });
    if (done_turn_ < turn) return std::nullopt;
    return turn_at_;
  }

  bool failed() {
    std::lock_guard lock(mu_);
    return failed_;
  }

 private:
  void Run() {
    const int frames = tone_.format.sample_rate / 100;
    const std::vector<uint8_t> silence(static_cast<size_t>(frames) * tone_.format.frame_bytes(), 0);
    for (int64_t at = 0;; at += frames) {
      bool on = false;
      uint64_t turn = 0;
      {
        std::lock_guard lock(mu_);
        if (stop_) return;
        on = on_;
        turn = asked_turn_;
      }
      const auto queued_at = Clock::now();
      const bool ok = out_.Write(on ? platform::audio::MakeTone(tone_, at, frames) : silence);
      std::lock_guard lock(mu_);
      if (!ok) {
        failed_ = true;
        cv_.notify_all();
        return;
      }
      if (turn > done_turn_) {
        done_turn_ = turn;
        turn_at_ = queued_at;
        cv_.notify_all();
      }
    }
  }

  platform::audio::PlaybackStream& out_;
  platform::audio::ToneSpec tone_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false, on_ = false, failed_ = false;
  uint64_t asked_turn_ = 0, done_turn_ = 0;
  Clock::time_point turn_at_{};
  std::thread thread_;
};

}  // namespace zvtest
