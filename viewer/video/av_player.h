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

#include "common/audio/clock_match.h"
#include "common/audio/standing_backlog.h"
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
  // The same, then the oldest packets are dropped until at most `max_count` remain; how many went.
  int PutBounded(PlayerPacket packet, int max_count);
  // Drops up to `n` of the oldest packets; how many went.
  int DropOldest(int n);
  // 1 with a packet, 0 when empty (or still filling to its start level) and not blocking, -1 once
  // `quit` is set.
  int Get(PlayerPacket& out, bool block, const std::atomic<bool>& quit);
  // Empties the queue; it fills to its start level again before Get hands out a packet.
  void Flush();
  // Keeps what is queued, but Get waits for the start level again.
  void Refill();
  // Get would hand out a packet now.
  bool ready() const;
  // A real-time reader that starts on the first packet has nothing in hand: every late arrival after
  // that is an underrun, and each underrun leaves the sound later by its length for good. With a start
  // level, Get waits (at first and after each Flush) until that many packets are queued, so the reader
  // starts with the margin it would otherwise build through underruns. 0 (the default): no wait.
  void SetStartLevel(int level);
  // Wakes every blocked Get so that it sees its quit flag.
  void WakeAll();
  int count() const;
  int64_t bytes() const;
  // Readers blocked in Get.
  int waiting() const;
  // Times it was flushed or set to fill again.
  int64_t refills() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<PlayerPacket> packets_;
  int64_t bytes_ = 0;
  int start_level_ = 0;
  bool filling_ = true;  // until the start level is reached
  int waiting_ = 0;
  int64_t refills_ = 0;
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

// The refresh turn's decisions about the picture against the audio clock (older hosts' stream). Both
// times are in seconds; the no-sync window is compared in milliseconds, the unit of the hosts' time
// stamps.
class RefreshPacer {
 public:
  static constexpr double kNoSyncWindowMs = 300.0;
  static constexpr int kFlushAboveQueued = 30;
  static constexpr int kEagerThreshold = 10;
  static constexpr double kMinTurnS = 0.01;

  struct Inputs {
    double picture_time = 0;  // seconds
    double audio_clock = 0;   // seconds
    int audio_queued = 0;
    int av_threshold = 60;
    bool eager_flush = false;
    bool all_monitors = false;           // monitor type 100
    bool monitor_switch_pending = false;
  };
  struct Turn {
    double delay = 0;            // seconds added to the frame timer
    bool flush_audio = false;    // empty the audio queue
    bool log_flush = false;      // "packet_queue_flush %d"
    bool flush_pending = false;  // pictures are skipped until the video queue is short
    bool counters_reset = false; // "Audio Video Difference temp %d"
  };
  Turn Next(const Inputs& in);
  int ahead() const { return ahead_; }
  int behind() const { return behind_; }
  void Restart() {
    last_pts_ = 0;
    last_delay_ = 0.04;
  }
  void RestartDelay() { last_delay_ = 0.04; }

 private:
  double last_pts_ = 0;
  double last_delay_ = 0.04;
  int ahead_ = 0, behind_ = 0;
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
  // The refresh turns show each picture through this (on the event loop's thread); `recording` says a
  // recording runs and wants the picture too.
  using PictureSink = std::function<void(const AVFrame& picture, bool recording)>;
  static constexpr size_t kAudioBufferBytes = 288000;
  static constexpr int kSilenceBytes = 1024;
  static constexpr int kSdlSamples = 1024;
  static constexpr int kDeviceFrameBytes = 4;  // the device is opened 16-bit stereo
  // The device's clock is logged this often once known.
  static constexpr double kMatchLogMs = 60'000;

  // Sound waiting in the queue is played late: past about 190 ms (eight packets of 1,024 samples at
  // 44,100 Hz) the oldest packets are dropped, a short gap instead of a delay that only grows. Playing
  // starts (and starts again after a flush) with two packets in hand. Once playing, the device's own
  // stream buffer (about 35 ms) is the margin against late packets and the queue runs nearly empty:
  // a queue that held more than one packet after every put for a second (about 43 packets) holds
  // sound that only waits, and is cut back to one. A looser cut let a steady surplus of a few hundred
  // ppm (each underrun leaves the sound that much later) gather one packet a minute unseen.
  //
  // Whole packets are cut only when every packet waited a whole device turn: the device takes sound a
  // turn at a time, and a packet is due at the start of the turn that plays it, so the time a packet
  // waits for its turn is also the margin it had against arriving late. After a stall the device's
  // turns fall anywhere against the arrivals, and that margin (up to a turn) stays. When for
  // kSpareWindowPackets takes the device never had to wait for a packet, the next silent chunk is
  // left out and the queue fills to its start level again, as at the start: the device's stream runs
  // dry in the silence and starts again with the start's margin, nothing heard lost.
  static constexpr int kMaxQueuedAudioPackets = 8;
  static constexpr int kAudioStartPackets = 2;
  static constexpr int kStandingAudioPackets = 1;
  static constexpr int kStandingWindowPackets = 43;
  static constexpr int kSpareWindowPackets = 86;
  // Samples no louder than this (of 32,767) count as silence.
  static constexpr int kSilentSample = 32;
  // Pictures are shown again after a drift flush once fewer video packets than this wait.
  static constexpr int kShortVideoQueue = 10;
  static constexpr int kAllMonitorsType = 100;

  struct Hooks {
    // The last picture time stamp (message 64), the drift reference.
    std::function<int64_t()> last_video_pts;
    // Whether the sound channel carries the older form (then no drift correction).
    std::function<bool()> older_sound_form;
    // The session's A/V difference threshold (60 at start) and eager-flush flag.
    std::function<int()> av_threshold;
    std::function<bool()> eager_flush;
    // The viewer window is minimised: pictures are decoded but neither stored nor shown.
    std::function<bool()> minimised;
    // The handler's monitor type (100: every remote monitor in a window of its own).
    std::function<int()> monitor_type;
    // A monitor switch was asked for and the host has not confirmed it yet.
    std::function<bool()> monitor_switch_pending;
    // Monitor type 100: the handler has the monitors' places, and the refresh turn shows the
    // handler's own frame for them.
    std::function<bool()> coordinates_for_cropping;
    std::function<void()> show_all_monitors_frame;
    // The session's picture-reallocation flag (set by a monitor switch); cleared once reallocated.
    std::function<bool()> reallocation_requested;
    std::function<void()> reallocation_done;
    // The session's first-decoded-frame flag.
    std::function<void()> frame_decoded;
    // A recording runs: pictures are also handed to it as BGRA.
    std::function<bool()> recording;
    // Milliseconds of the steady clock the sound device is matched against; the process's steady
    // clock when unset.
    std::function<double()> now_ms;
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
  void FlushPacketQueue() { audio_queue_.Flush(); }
  int audio_queue_count() const { return audio_queue_.count(); }
  // The device would be handed the next packet now (not empty, not filling to the start level).
  bool audio_queue_ready() const { return audio_queue_.ready(); }
  // The device's thread is waiting in the player for a packet.
  bool audio_device_waiting() const { return audio_queue_.waiting() > 0; }
  // Decoded bytes not yet handed to the device.
  uint32_t buffered_audio_bytes() const { return buffered_; }
  // Times the device was started again in a silence (see kSpareWindowPackets).
  int64_t audio_restarts() const { return audio_restarts_; }
  // Frames played twice so far so that a device faster than nominal takes the stream's rate.
  int64_t audio_frames_added() const { return frames_added_; }
  // The audio clock in seconds, as the pictures' times are: the stream's audio time base from
  // message 62, else the hosts' millisecond stamps.
  double GetAudioClock() const;
  // The same clock in the host's stamp units, as the device's turns see it.
  double audio_clock_in_stamps() const;
  void Stop();

  // SDL's audio callback body; public for tests that drive it without a device.
  void FillAudioDevice(uint8_t* stream, int length);
  // The failure lines and pauses of the two sound set-ups: the newer hosts' sound alone, or the
  // older hosts' stream.
  struct AudioOpenTexts {
    const char* unsupported;
    const char* device_failed;  // SDL's error text follows
    const char* codec_failed;
    int device_failed_pause_ms = 0, codec_failed_pause_ms = 0;
  };
  static const AudioOpenTexts kSessionSoundTexts, kStreamSoundTexts;
  // The device (opened paused), then the decoder; playback starts once both hold.
  bool OpenAudio(int sample_rate, double drift_threshold, const AudioOpenTexts& texts);
  // The decoder and the state the callback reads, without a device (tests drive FillAudioDevice).
  bool OpenAudioDecoder(int sample_rate, double drift_threshold, const AudioOpenTexts& texts = kSessionSoundTexts);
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
  // Audio packets dropped because the queue was full (late sound).
  int64_t audio_packets_dropped() const { return audio_dropped_; }
  bool flush_pending() const { return flush_pending_; }
  const RefreshPacer& pacer() const { return pacer_; }
  // How many SDL event loops this process has started (one at most).
  static int event_loops_started();
  // Called by the event loop for this player's events.
  void OnRefreshEvent();
  // One decoded picture from the video thread: stored, skipped or (type 100) replaced by the handler's
  // frame. -1 when the player quits.
  int OnDecodedPicture(const AVFrame& frame, double pts);

 private:
  bool OpenVideoDecoder(const VideoSetup& setup);
  void ScheduleRefresh(int ms);
  void VideoDecodeThread();
  int StorePicture(const AVFrame& frame, double pts);
  void Unregister();
  double now_seconds() const;
  int ResampleAudioFrame(AVFrame* frame, std::span<uint8_t> out);
  // The one picture frame, made anew for `source`'s size and layout; null when it cannot be had.
  void AllocatePictureFrame(const AVFrame& source);
  double now_ms() const;
  double AudioClockIn(double seconds_per_stamp) const;
  // A decoded chunk of `size` bytes with frames added for the device's clock: its new size.
  int MatchDeviceClock(int size, double turn_ms);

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
  RefreshPacer pacer_;
  std::atomic<bool> flush_pending_{false};
  std::atomic<int64_t> audio_dropped_{0};
  zvaudio::StandingBacklog audio_backlog_{kStandingAudioPackets, kStandingWindowPackets};  // the putting thread's
  zvaudio::StandingBacklog device_spare_{0, kSpareWindowPackets};  // SDL's audio thread's
  bool restart_due_ = false;                                        // SDL's audio thread's
  // The device's clock against the steady clock, seen at the start of each of its turns.
  zvaudio::RateMatch rate_match_{zvaudio::RateMatch::Side::kTurnPlayback, 0};  // SDL's audio thread's
  int64_t device_frames_ = 0;                                               // SDL's audio thread's
  // Set after the device is opened, read by its thread once it runs.
  std::atomic<int> device_turn_frames_{kSdlSamples};
  int64_t match_refills_ = 0;                                               // SDL's audio thread's
  double match_logged_ms_ = 0;                                              // SDL's audio thread's
  std::atomic<int64_t> frames_added_{0};
  std::atomic<int64_t> audio_restarts_{0};
  bool all_monitors_frame_ = false;  // the stored picture stands for the handler's frame
  std::atomic<bool> all_monitors_logged_{false};
  double video_clock_ = 0;
  double video_time_base_ = 0;
  std::atomic<double> audio_time_base_{0.001};
  std::atomic<int> pending_timers_{0};
  std::atomic<int> pictures_shown_{0};
  std::mutex timer_mu_;
  std::atomic<uintptr_t> id_{0};  // in the event loop's registry; 0 until the video is set up
};

}  // namespace viewer
