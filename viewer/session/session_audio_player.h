#pragma once
// The session's player of newer hosts' 'A' frames: the AVPlayer, its picture road to the display
// (and the all-monitors frame), and the player's flags the message handler sets and reads.
//
// Threads: the handler's listener threads set the player up and queue its packets; SDL's audio
// callback and the player's refresh turn call the hooks, which ask the session for its handler, its
// recording and its window state. player_mu_ guards the player and sink_mu_ its picture road (its own
// lock, since the refresh turn holds the player's picture lock when it calls it); the flags are
// atomics. The session object owns the part and forwards its interfaces' player calls; its monitor
// commands ask for a fresh picture frame. Stop() runs before the session's members go.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <vector>

#include "common/ffmpeg/ffmpeg_handles.h"
#include "viewer/ports/on_screen_update.h"
#include "viewer/video/av_player.h"

struct AVFrame;

namespace viewer {

// Where the player's pictures go; the session gives its own steps.
struct PlayerPictureRoads {
  std::function<bool()> hardware;                       // the hardware renderer draws
  std::function<void(const AVFrame&)> record;           // a recording takes the picture
  std::function<void(const AVFrame&)> render_frame;     // the renderer takes the picture as it is
  std::function<void(const uint8_t*, size_t)> render_image;              // the renderer's BGRA step
  std::function<void(const uint8_t*, size_t, int line)> update_bitmap;   // the bitmap takes BGRA rows
};

// One of the player's pictures on its way to the screen.
class PlayerPictureSink {
 public:
  static constexpr size_t kScalerSlackBytes = 256;
  explicit PlayerPictureSink(PlayerPictureRoads roads) : roads_(std::move(roads)) {}
  void operator()(const AVFrame& frame, bool recording);

 private:
  PlayerPictureRoads roads_;
  zvff::SwsPtr sws_;
  std::vector<uint8_t> bgra_;
};

class ZAVClientConnection;
struct SessionContext;

class SessionAudioPlayer {
 public:
  // `ctx` and `session` outlive the part.
  SessionAudioPlayer(SessionContext& ctx, ZAVClientConnection& session);
  SessionAudioPlayer(const SessionAudioPlayer&) = delete;
  SessionAudioPlayer& operator=(const SessionAudioPlayer&) = delete;

  // [General Settings] AudioDevice "0" says the machine has no audio output; anything else, or
  // nothing, that it has one. The answer is kept as the flag the player and the sound menus read.
  bool ReadAudioDeviceSetting();
  bool IsAudioDriverAvailable() const { return audio_driver_available_.load(); }
  bool InitializeAudioCodecSession();
  void InitializeAudioVideoCodec(const StreamParameters& params);
  void ReinitializeAudioVideoCodec(const StreamParameters& params);
  void QueueVideoPacket(MediaPacket packet);
  void QueueAudioPacket(MediaPacket packet);
  // The player's callback reads the handler through the session: stopped before the session's members go.
  void Stop();

  bool IsAudioVideoCodecInitialized() const { return audio_session_ready_.load(); }
  bool IsPlayerInitialized() const { return player_initialized_.load(); }
  void SetPlayerTimestamp(int32_t value) { player_timestamp_.store(value); }
  bool GetPlayerState() const { return player_state_.load(); }
  void SetPlayerState(bool state) { player_state_.store(state); }
  // Out of sync, the queued sound is dropped at once rather than only once it is long.
  void SetEagerAudioFlush(bool eager) { eager_audio_flush_.store(eager); }
  bool IsEagerAudioFlush() const { return eager_audio_flush_.load(); }
  // Remote sound stopped: the sound already queued for the device is dropped, not played late.
  void FlushPacketQueue();
  // Sound packets waiting for the device (0 without a player).
  int QueuedAudioPackets();
  // A monitor switch: the player's next picture gets a fresh frame.
  void RequestPictureReallocation() { picture_reallocation_.store(true); }

 private:
  AVPlayer::Hooks PlayerHooks();
  PlayerPictureRoads PictureRoads();
  // Every remote monitor in a window of its own: the handler's last picture, as the monitor windows
  // crop it, stands for the player's.
  void ShowAllMonitorsFrame();

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  // Replaced only after the old one has stopped.
  std::mutex player_mu_;
  std::unique_ptr<AVPlayer> player_;
  std::mutex sink_mu_;
  std::function<void(const AVFrame&, bool)> sink_;
  std::atomic<bool> player_initialized_{false};
  std::atomic<bool> audio_session_ready_{false};
  std::atomic<bool> audio_driver_available_{false};
  std::atomic<bool> player_state_{false};
  // The A/V difference threshold of the player's refresh turns: 60 until the sound quality moves it.
  std::atomic<int32_t> player_timestamp_{60};
  std::atomic<bool> eager_audio_flush_{false};
  std::atomic<bool> picture_reallocation_{false};
  std::atomic<bool> player_frame_decoded_{false};
};

}  // namespace viewer
