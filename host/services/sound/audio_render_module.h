#pragma once
// The host's sound module: owns the writes to the sound socket (frames and the "<" keep-alive, one
// at a time under the sound mutex), and the sound thread that builds a sink and a capture object per
// pass, runs the capture, and builds them again after a failure (ten passes at most, by its policy). The viewer's
// requests reach the current capture object through Start and Stop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/protocol/channel.h"
#include "host/app/host_interfaces.h"
#include "platform/audio/audio.h"

namespace host {

class MySystemAudioSink;
class SystemSoundCapture;

// How the sound thread repeats its passes: the current host gives up after ten, 4 s apart; the older
// release goes on as long as the process runs, 1 s apart, with its own log texts.
struct SoundPassPolicy {
  int max_passes = 10;  // 0: no limit
  int64_t pause_ms = 4000;
  const char* start_log = "SOUND : Starting Audio render module..";
  const char* reinit_log = "ZAV : SOUND :Desktop : Re-Initializeing audio render client";
  bool logs_give_up = true;
  // The older release's capture loop: its log texts, and a failed read leaves the capture running
  // until the capture object goes at the end of the pass.
  bool older_capture_loop = false;
};
inline constexpr SoundPassPolicy kOlderSoundPasses{0, 1000, "Starting Audio render module..",
                                                   "ZAV : Desktop : Re-Initializeing audio render client", false,
                                                   true};

class AudioRenderModule final : public ISoundModule {
 public:
  static constexpr int kMaxPasses = 10;
  static constexpr int64_t kPassPauseMs = 4000;
  static constexpr int64_t kKeepAliveMs = 5000;
  // Sound written into a socket that does not drain waits there and is played that much later. Past
  // this many unsent bytes (about half a second at the encoder's 64 kbit/s, with the frame headers) a
  // frame is dropped instead of queued behind the rest: a gap, and the sound stays live.
  static constexpr long kMaxUnsentSoundBytes = 4096;

  // Starts the sound thread, then the keep-alive thread. `sound_socket` is not owned.
  AudioRenderModule(protocol::ByteStream* sound_socket, platform::audio::AudioSystem* audio,
                    SoundPassPolicy passes = {});
  ~AudioRenderModule() override;
  AudioRenderModule(const AudioRenderModule&) = delete;
  AudioRenderModule& operator=(const AudioRenderModule&) = delete;

  // ISoundModule: the current capture object's start event and stop flag; harmless between passes.
  void Start() override;
  void Stop() override;
  void KeepRunning() override {
    streaming_ = true;
    RequestReinit(true);
  }
  // Between the viewer's start request and its stop request.
  bool streaming() const { return streaming_; }
  // A set flag makes the next capture object start at once.
  void RequestReinit(bool reinit) { outside_reinit_ = reinit; }
  // Ends both threads (a capture in progress stops); called before the sound socket is closed.
  void Shutdown();

  bool has_sound_socket() const { return sound_socket_ != nullptr; }
  // One 'A' frame: the type byte, the record and the AAC bytes, under the sound mutex. False when the
  // socket has failed: after a failed or partial write nothing more is written (the viewer's reader
  // would be out of step).
  // A frame dropped because the socket is behind (see kMaxUnsentSoundBytes) counts as written.
  bool WriteSoundFrame(const std::vector<uint8_t>& aac, int64_t pts);
  // How many bytes written to the sound socket have not left yet (negative: unknown, nothing dropped).
  void SetUnsentProbe(std::function<long()> probe) {
    std::lock_guard lock(sound_mutex_);
    unsent_probe_ = std::move(probe);
  }
  int64_t frames_dropped_behind() const { return frames_dropped_behind_; }
  bool SendKeepAlive();
  int passes() const { return passes_; }
  // Whether a capture object is current (a start request then reaches it).
  bool HasCaptureObject() {
    std::lock_guard lock(current_mu_);
    return current_ != nullptr;
  }
  bool sound_thread_ended() const { return sound_thread_ended_; }

 private:
  void SoundThread();
  void KeepAliveThread();
  // Sleeps on the process clock; false when shutdown came first.
  bool Pause(int64_t ms);
  bool WriteLocked(protocol::ByteView piece);

  protocol::ByteStream* sound_socket_;
  platform::audio::AudioSystem* audio_;
  const SoundPassPolicy policy_;
  std::mutex sound_mutex_;
  bool socket_broken_ = false;  // under sound_mutex_
  std::function<long()> unsent_probe_;  // under sound_mutex_
  std::atomic<int64_t> frames_dropped_behind_{0};
  std::atomic<bool> keep_alive_{true};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> own_reinit_{false};
  std::atomic<bool> outside_reinit_{false};
  std::atomic<bool> shutdown_{false};
  std::atomic<int> passes_{0};
  std::atomic<bool> sound_thread_ended_{false};
  std::mutex current_mu_;  // guards current_ against its deletion on the sound thread
  SystemSoundCapture* current_ = nullptr;
  std::mutex pause_mu_;
  std::condition_variable pause_cv_;
  std::thread sound_thread_;
  std::thread keep_alive_thread_;
};

}  // namespace host
