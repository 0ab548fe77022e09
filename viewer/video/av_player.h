#pragma once
// The session's sound player (SDL 1.2 and FFmpeg): packet queues filled by the message handler, an
// SDL audio callback that decodes on demand, the audio clock and the drift correction against the
// pictures' time stamps. SDL's audio driver is PulseAudio unless SDL_AUDIODRIVER names another (tests
// use "disk"); its video driver is the dummy one, since pictures go through the session's own render
// path.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/ffmpeg/ffmpeg_handles.h"

namespace viewer {

// One coded packet for the player: its bytes and presentation time (AV_NOPTS_VALUE when none).
struct PlayerPacket {
  std::vector<uint8_t> data;
  int64_t pts = 0;
};

class PacketQueue {
 public:
  // False for a packet without data (not queued).
  bool Put(PlayerPacket packet);
  // 1 with a packet, 0 when empty and not blocking, -1 once `quit` is set.
  int Get(PlayerPacket& out, bool block, const std::atomic<bool>& quit);
  void Flush();
  // Wakes every blocked Get so that it sees its quit flag.
  void WakeAll();
  int count() const;
  int64_t bytes() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<PlayerPacket> packets_;
  int64_t bytes_ = 0;
};

// Drift of the sound against the pictures, one decoded chunk at a time.
class AudioDriftCorrector {
 public:
  static constexpr double kNoSyncWindow = 300.0;
  static constexpr int kAveragedChunks = 20;
  static constexpr double kDisabledReference = 1.0;

  explicit AudioDriftCorrector(double threshold = kNoSyncWindow) : threshold_(threshold) {}
  struct Result {
    int size = 0;        // bytes of the chunk to play
    bool flush = false;  // the sound is so far behind that its queue is dropped
  };
  Result Correct(double audio_clock, double reference, int size, int sample_rate, int channels);
  int count() const { return count_; }
  double sum() const { return sum_; }

 private:
  double threshold_;
  double coef_ = 0.0;  // never set: the average is a plain sum
  double sum_ = 0.0;
  int count_ = 0;
};

class AVPlayer {
 public:
  static constexpr size_t kAudioBufferBytes = 288000;
  static constexpr int kSilenceBytes = 1024;
  static constexpr int kSdlSamples = 1024;

  struct Hooks {
    // The last picture time stamp (message 64), the drift reference.
    std::function<int64_t()> last_video_pts;
    // Whether the sound channel carries the older form (then no drift correction).
    std::function<bool()> older_sound_form;
  };

  explicit AVPlayer(Hooks hooks);
  // Stops first: audio paused and closed, the callback released from its wait.
  ~AVPlayer();
  AVPlayer(const AVPlayer&) = delete;
  AVPlayer& operator=(const AVPlayer&) = delete;

  // Sound of newer hosts: AAC, 44,100 Hz stereo. False (with the log line) on any failure.
  bool InitializeAudioCodecSession();
  bool audio_ready() const { return audio_ready_; }
  void QueueAudioPacket(PlayerPacket packet);
  void FlushAudio() { audio_queue_.Flush(); }
  int audio_queue_count() const { return audio_queue_.count(); }
  double GetAudioClock() const;
  void Stop();

  // SDL's audio callback body; public for tests that drive it without a device.
  void FillAudioDevice(uint8_t* stream, int length);
  // The next decoded chunk into `out`: its byte count, or -1.
  int DecodeNextAudioChunk(std::span<uint8_t> out);

  // Starts SDL once per process (timer and dummy video, then the audio driver); false with the log line.
  static bool StartSdl(const char* log_prefix);

 private:
  int ResampleAudioFrame(AVFrame* frame, std::span<uint8_t> out);

  Hooks hooks_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> audio_ready_{false};
  bool device_open_ = false;
  zvff::CodecContextPtr audio_decoder_;
  zvff::FramePtr audio_frame_;
  PacketQueue audio_queue_;
  std::vector<uint8_t> audio_buffer_;
  uint32_t audio_buffer_size_ = 0;
  uint32_t audio_buffer_pos_ = 0;
  PlayerPacket audio_packet_;
  int audio_packet_left_ = 0;
  std::atomic<double> audio_clock_{0.0};
  std::atomic<uint32_t> buffered_{0};  // bytes decoded but not yet handed to the device
  AudioDriftCorrector drift_;
};

}  // namespace viewer
