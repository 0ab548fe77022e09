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
#include <thread>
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
  // `queued` is only logged: the packets waiting in the audio queue.
  Result Correct(double audio_clock, double reference, int size, int sample_rate, int channels, int queued = 0);
  int count() const { return count_; }
  double sum() const { return sum_; }

 private:
  double threshold_;
  double coef_ = 0.0;  // never set: the average is a plain sum
  double sum_ = 0.0;
  int count_ = 0;
};

// What message 62 and the session give the player of older hosts.
struct VideoSetup {
  int width = 0, height = 0;
  int sample_rate = 0, frame_rate = 0;
  int audio_stream = 0, video_stream = 0;
  int audio_tb_num = 0, audio_tb_den = 0, video_tb_num = 0, video_tb_den = 0;
  int decode_profile = 0;  // 0 H.264, any other HEVC
};

class AVPlayer {
 public:
  static constexpr int kFirstTurnMs = 40;
  static constexpr int kNoVideoTurnMs = 100;
  static constexpr int kNoPictureTurnMs = 1;
  static constexpr int kRefreshEvent = 24;  // SDL's first user event
  static constexpr int kQuitEvent = 25;
  // The refresh turns show each picture through this (on the event loop's thread).
  using PictureSink = std::function<void(const AVFrame& picture)>;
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

  // ---- The audio-video stream of older hosts ----
  // Sets up the video decoder, the video thread and the refresh turns (and the sound when
  // `with_audio`). False when a part could not be set up (logged); the player keeps what it has.
  bool InitializeAudioVideoCodec(const VideoSetup& setup, bool with_audio, PictureSink sink);
  // A new decoder for the new parameters; queues flushed, the clock restarted, the timer chain
  // re-armed (never a second chain).
  bool ReInitializeAudioVideoCodec(const VideoSetup& setup);
  void QueueVideoPacket(PlayerPacket packet);
  bool video_ready() const { return video_ready_; }
  int video_queue_count() const { return video_queue_.count(); }
  // Refresh timers scheduled and not yet handled: 0 or 1 while the chain runs.
  int pending_refresh_timers() const { return pending_timers_; }
  int pictures_shown() const { return pictures_shown_; }
  // How many SDL event loops this process has started (one at most).
  static int event_loops_started();
  // Called by the event loop for this player's events.
  void OnRefreshEvent();

 private:
  bool OpenVideoDecoder(const VideoSetup& setup);
  void ScheduleRefresh(int ms);
  void VideoDecodeThread();
  int StorePicture(const AVFrame& frame, double pts);
  bool OpenAudio(int sample_rate, double drift_threshold);
  void Unregister();
  double now_seconds() const;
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

  // Video half.
  std::atomic<bool> video_ready_{false};
  std::mutex decode_mu_;  // the decoder is replaced under it while the video thread decodes
  zvff::CodecContextPtr video_decoder_;
  PacketQueue video_queue_;
  std::thread video_thread_;
  PictureSink picture_sink_;
  std::mutex picture_mu_;
  std::condition_variable picture_cv_;
  zvff::FramePtr picture_;  // the one-entry picture queue
  double picture_pts_ = 0;
  int picture_count_ = 0;
  double frame_timer_ = 0;
  double last_frame_pts_ = 0;
  double last_frame_delay_ = 0.04;
  double video_clock_ = 0;
  double video_time_base_ = 0;
  std::atomic<int> pending_timers_{0};
  std::atomic<int> pictures_shown_{0};
  std::mutex timer_mu_;
  std::atomic<uintptr_t> id_{0};  // in the event loop's registry; 0 until the video is set up
};

}  // namespace viewer
