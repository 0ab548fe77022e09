#pragma once
// The microphone's capture thread: up to ten attempts 1 s apart, each with a new sink and capture; the
// redirection switch enables and disables capture. The thread stops with the module (or Stop), and its
// waits include that stop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "base/event.h"
#include "platform/audio/audio.h"
#include "viewer/transfer/vista_sound_capture.h"

namespace viewer {

// The sound-channel writers of the session's message handler, and what its sound channel holds
// written but not yet sent (negative or absent: unknown).
struct MicSoundWriter {
  std::function<int(uint8_t type)> write_type;
  std::function<int(std::span<const uint8_t> data)> write_data;
  std::function<long()> unsent;
};

class MicCaptureModule {
 public:
  static constexpr int kAttempts = 10;
  static constexpr int64_t kRetryPauseMs = 1000;

  MicCaptureModule(MicSoundWriter writer, platform::audio::AudioSystem* audio,
                   std::string source = VistaSoundCapture::kDefaultSource, base::Clock* clock = nullptr);
  ~MicCaptureModule();
  MicCaptureModule(const MicCaptureModule&) = delete;
  MicCaptureModule& operator=(const MicCaptureModule&) = delete;

  void StartCaptureThread();
  bool IsCaptureThreadStarted() const { return thread_started_; }
  void SetCaptureEnabled(bool enabled);
  bool IsCaptureEnabled() const { return capture_enabled_; }
  // Ends the thread; capture stops and the device is closed. Idempotent.
  void Stop();

  // For the sink: its three writes of one packet go under this mutex.
  std::mutex& sound_mutex() { return sound_mutex_; }
  bool has_sound_writer() const { return writer_.write_type && writer_.write_data; }
  int WriteType(uint8_t type) { return writer_.write_type(type); }
  int WriteData(std::span<const uint8_t> data) { return writer_.write_data(data); }
  long UnsentSoundBytes() { return writer_.unsent ? writer_.unsent() : -1; }

  // The attempts started so far (tests).
  int attempts() const { return attempts_; }
  // The capture of the current attempt is running its device (tests).
  bool capturing();

 private:
  void CaptureThread();

  MicSoundWriter writer_;
  platform::audio::AudioSystem* audio_;
  std::string source_;
  std::mutex sound_mutex_;
  std::atomic<bool> capture_enabled_{false};
  std::atomic<bool> thread_started_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> attempts_{0};
  base::Event stop_event_;
  std::mutex capture_mu_;
  VistaSoundCapture* capture_ = nullptr;  // the current attempt's, under capture_mu_
  std::thread thread_;
};

}  // namespace viewer
