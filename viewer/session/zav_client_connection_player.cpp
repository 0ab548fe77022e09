// The session's sound: the player of newer hosts' 'A' frames, set up on the first frame.
#include "base/ini.h"
#include "base/logger.h"
#include "viewer/session/zav_client_connection.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace viewer {

bool ZAVClientConnection::IsAudioVideoCodecInitialized() { return audio_session_ready_.load(); }

bool ZAVClientConnection::InitializeAudioCodecSession() {
  audio_driver_available_ = base::ReadIniString(facts_.settings_path, "General Settings", "AudioDevice", "", 32) == "1";
  std::lock_guard lock(audio_player_mu_);
  // A player left from an unfinished set-up stops (its callback released) before it is freed.
  audio_player_.reset();
  auto player = std::make_unique<AVPlayer>(AVPlayer::Hooks{
      [this] {
        auto h = GetHandler();
        return h ? h->last_video_pts() : int64_t{1};
      },
      [this] {
        auto h = GetHandler();
        return h && h->older_sound_form();
      }});
  if (!AVPlayer::StartSdl("ZAVClientConnection : ")) return false;
  if (!audio_driver_available_) {
    base::WriteLog(1, "ZAVClientConnection : audio driver unavailable");
    return false;
  }
  if (!player->InitializeAudioCodecSession()) return false;
  audio_player_ = std::move(player);
  audio_session_ready_ = true;
  return true;
}

void ZAVClientConnection::QueueAudioPacket(MediaPacket packet) {
  if (!audio_driver_available_ || !sound_resumed_) return;  // dropped: nothing plays, nothing is kept
  std::lock_guard lock(audio_player_mu_);
  if (!audio_player_) {
    base::WriteLog(1, "Could not Queue Audio Packet");
    return;
  }
  audio_player_->QueueAudioPacket(PlayerPacket{std::move(packet.data), packet.record.pts});
}

}  // namespace viewer
