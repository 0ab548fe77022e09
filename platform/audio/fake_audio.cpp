#include "platform/audio/fake_audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/byte_order.h"
#include "base/clock.h"

namespace platform::audio {

std::vector<uint8_t> MakeTone(const ToneSpec& tone, int64_t first, int frames) {
  const int ch = tone.format.channels;
  std::vector<uint8_t> out(static_cast<size_t>(frames) * static_cast<size_t>(ch) * 2);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(first + i) / tone.format.sample_rate;
    const auto v = static_cast<int16_t>(std::lround(32767.0 * tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * t)));
    for (int c = 0; c < ch; ++c) base::WriteLE16(&out[(static_cast<size_t>(i) * ch + c) * 2], static_cast<uint16_t>(v));
  }
  return out;
}

class FakeCapture final : public CaptureStream {
 public:
  FakeCapture(FakeAudioSystem& owner, ToneSpec tone, int fail_after) : owner_(owner), tone_(tone), reads_left_(fail_after) {}
  StreamFormat format() const override { return tone_.format; }
  bool Start() override {
    ++owner_.starts_;
    running_ = true;
    return true;
  }
  bool Stop() override {
    ++owner_.stops_;
    running_ = false;
    return true;
  }
  long Read(std::span<uint8_t> buffer, int64_t timeout_ms) override {
    if (reads_left_ == 0) return -1;
    const int chunk_frames = tone_.format.sample_rate * tone_.chunk_ms / 1000;
    const int frames = std::min<int>(chunk_frames, static_cast<int>(buffer.size()) / tone_.format.frame_bytes());
    // A corked stream delivers nothing: the wait runs out.
    base::GetClock().SleepMs(running_ ? tone_.chunk_ms : std::max<int64_t>(timeout_ms, 1));
    if (!running_ || frames <= 0) return 0;
    if (reads_left_ > 0) --reads_left_;
    const auto tone = MakeTone(tone_, position_, frames);
    position_ += frames;
    std::copy(tone.begin(), tone.end(), buffer.begin());
    return static_cast<long>(tone.size());
  }

 private:
  FakeAudioSystem& owner_;
  ToneSpec tone_;
  int reads_left_;
  std::atomic<bool> running_{false};
  int64_t position_ = 0;
};

class FakePlayback final : public PlaybackStream {
 public:
  FakePlayback(FakeAudioSystem& owner, std::string sink, StreamFormat format)
      : owner_(owner), sink_(std::move(sink)), format_(format) {}
  StreamFormat format() const override { return format_; }
  bool Write(std::span<const uint8_t> data) override {
    std::lock_guard lock(owner_.mu_);
    auto& played = owner_.played_[sink_];
    played.insert(played.end(), data.begin(), data.end());
    return true;
  }
  bool Drain() override { return true; }

 private:
  FakeAudioSystem& owner_;
  std::string sink_;
  StreamFormat format_;
};

std::unique_ptr<CaptureStream> FakeAudioSystem::OpenCapture(const std::string&) {
  if (!capture_available_) return nullptr;
  ++captures_opened_;
  return std::make_unique<FakeCapture>(*this, tone_, fail_after_reads_);
}

std::unique_ptr<PlaybackStream> FakeAudioSystem::OpenPlayback(const std::string& sink, StreamFormat format) {
  return std::make_unique<FakePlayback>(*this, sink, format);
}

int FakeAudioSystem::LoadModule(const std::string& name, const std::string& arguments) {
  std::lock_guard lock(mu_);
  modules_[next_module_] = name + " " + arguments;
  return next_module_++;
}

bool FakeAudioSystem::UnloadModule(int index) {
  std::lock_guard lock(mu_);
  return modules_.erase(index) == 1;
}

bool FakeAudioSystem::HasSource(const std::string& name) {
  std::lock_guard lock(mu_);
  for (const auto& [index, text] : modules_)
    if (text.find("source_name=" + name) != std::string::npos) return true;
  return false;
}

bool FakeAudioSystem::SetSourceMute(const std::string& name, bool mute) {
  std::lock_guard lock(mu_);
  muted_[name] = mute;
  return true;
}

bool FakeAudioSystem::muted(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = muted_.find(name);
  return it != muted_.end() && it->second;
}

std::vector<uint8_t> FakeAudioSystem::Played(const std::string& sink) const {
  std::lock_guard lock(mu_);
  auto it = played_.find(sink);
  return it == played_.end() ? std::vector<uint8_t>{} : it->second;
}

std::map<int, std::string> FakeAudioSystem::loaded_modules() const {
  std::lock_guard lock(mu_);
  return modules_;
}

}  // namespace platform::audio
