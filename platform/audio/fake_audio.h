#pragma once
// In-process sound devices for tests: a capture that plays a sine tone, paced by the process clock,
// and sinks that record what is played. Counters show what the code under test asked for.
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"

namespace platform::audio {

struct ToneSpec {
  StreamFormat format{44100, 2};
  double frequency = 1000.0;
  double amplitude = 0.5;  // of full scale
  int chunk_ms = 10;       // one Read delivers at most this much, after waiting for it on the clock
};

class FakeAudioSystem final : public AudioSystem {
 public:
  explicit FakeAudioSystem(ToneSpec tone = {}) : tone_(tone) {}

  std::unique_ptr<CaptureStream> OpenCapture(const std::string& source) override;
  std::unique_ptr<PlaybackStream> OpenPlayback(const std::string& sink, StreamFormat format) override;
  int LoadModule(const std::string& name, const std::string& arguments) override;
  bool UnloadModule(int index) override;
  // The sources are those a loaded module names with "source_name=".
  bool HasSource(const std::string& name) override;
  bool SetSourceMute(const std::string& name, bool mute) override;
  // Whether `name` was last muted (false when never set).
  bool muted(const std::string& name) const;

  // Opening a capture fails while set (no device).
  void SetCaptureAvailable(bool available) { capture_available_ = available; }
  // Every capture opened from now on fails its reads after this many successful ones (-1: never).
  void SetFailAfterReads(int reads) { fail_after_reads_ = reads; }
  int captures_opened() const { return captures_opened_; }
  int starts() const { return starts_; }
  int stops() const { return stops_; }
  // Everything written to `sink` so far.
  std::vector<uint8_t> Played(const std::string& sink) const;
  std::map<int, std::string> loaded_modules() const;

 private:
  friend class FakeCapture;
  friend class FakePlayback;
  ToneSpec tone_;
  std::atomic<bool> capture_available_{true};
  std::atomic<int> fail_after_reads_{-1};
  std::atomic<int> captures_opened_{0};
  std::atomic<int> starts_{0};
  std::atomic<int> stops_{0};
  mutable std::mutex mu_;
  std::map<std::string, std::vector<uint8_t>> played_;
  std::map<int, std::string> modules_;
  std::map<std::string, bool> muted_;
  int next_module_ = 1;
};

// `frames` sample frames of the tone starting at frame `first`, 16-bit interleaved, every channel alike.
std::vector<uint8_t> MakeTone(const ToneSpec& tone, int64_t first, int frames);

}  // namespace platform::audio
