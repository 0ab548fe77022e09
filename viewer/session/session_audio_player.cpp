// The session's sound: the player of newer hosts' 'A' frames, set up on the first frame.
#include "viewer/session/session_audio_player.h"

#include "base/ini.h"
#include "base/logger.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/session_decoders.h"
#include "viewer/session/zav_client_connection.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include "common/ffmpeg/ffmpeg_handles.h"

namespace viewer {

namespace {

// The player's argument order: sample rate, frame rate, audio and video stream, audio and video time base.
VideoSetup ToSetup(const StreamParameters& params, int decode_profile) {
  VideoSetup s;
  s.width = params.width;
  s.height = params.height;
  s.sample_rate = params.p[0];
  s.frame_rate = params.p[1];
  s.audio_stream = params.p[2];
  s.video_stream = params.p[3];
  s.audio_tb_num = params.p[4];
  s.audio_tb_den = params.p[5];
  s.video_tb_num = params.p[6];
  s.video_tb_den = params.p[7];
  s.decode_profile = decode_profile;
  return s;
}

}  // namespace

SessionAudioPlayer::SessionAudioPlayer(SessionContext& ctx, ZAVClientConnection& session)
    : ctx_(ctx), session_(session) {}

AVPlayer::Hooks SessionAudioPlayer::PlayerHooks() {
  AVPlayer::Hooks hooks;
  hooks.last_video_pts = [this] {
    auto h = session_.GetHandler();
    return h ? h->last_video_pts() : int64_t{1};
  };
  hooks.older_sound_form = [this] {
    auto h = session_.GetHandler();
    return h && h->older_sound_form();
  };
  hooks.av_threshold = [this] { return player_timestamp_.load(); };
  hooks.eager_flush = [this] { return IsEagerAudioFlush(); };
  hooks.minimised = [this] { return session_.parts().view_commands.IsMinimizeRequested(); };
  hooks.monitor_type = [] { return viewer::GetCurrentMonitorType(); };
  // From the monitor request until the host's display change answers it.
  hooks.monitor_switch_pending = [this] {
    auto h = session_.GetHandler();
    return h && h->monitors().MonitorRequestUnanswered();
  };
  hooks.coordinates_for_cropping = [this] {
    auto h = session_.GetHandler();
    return h && h->monitors().coordinates_received.load();
  };
  hooks.show_all_monitors_frame = [this] { ShowAllMonitorsFrame(); };
  hooks.reallocation_requested = [this] { return picture_reallocation_.load(); };
  hooks.reallocation_done = [this] { picture_reallocation_.store(false); };
  hooks.frame_decoded = [this] { player_frame_decoded_.store(true); };
  hooks.recording = [this] { return session_.GetRecordingState(); };
  return hooks;
}

void SessionAudioPlayer::ShowAllMonitorsFrame() {
  auto h = session_.GetHandler();
  if (!h) return;
  const AVFrame* frame = h->video().decoder().decoded_frame();
  if (!frame || !frame->data[0]) return;
  std::lock_guard lock(sink_mu_);
  if (sink_) sink_(*frame, false);
}

bool SessionAudioPlayer::ReadAudioDeviceSetting() {
  const bool present = base::ReadIniString(ctx_.facts.settings_path, "General Settings", "AudioDevice", "", 32) != "0";
  if (!present) base::WriteLog(1, "There is no Audio Driver Present in System");
  audio_driver_available_ = present;
  return present;
}

bool SessionAudioPlayer::InitializeAudioCodecSession() {
  std::lock_guard lock(player_mu_);
  // A player left from an unfinished set-up stops (its callback released) before it is freed.
  player_.reset();
  auto player = std::make_unique<AVPlayer>(PlayerHooks());
  if (!AVPlayer::StartSdl("ZAVClientConnection : ")) return false;
  if (!IsAudioDriverAvailable()) {
    base::WriteLog(1, "ZAVClientConnection : audio driver unavailable");
    return false;
  }
  if (!player->InitializeAudioCodecSession()) return false;
  player_ = std::move(player);
  audio_session_ready_ = true;
  return true;
}

void PlayerPictureSink::operator()(const AVFrame& f, bool recording) {
  if (f.width <= 0 || f.height <= 0) return;
  // While a recording runs it takes the picture as the decoders' pictures reach it.
  if (recording && roads_.record) roads_.record(f);
  const bool hardware = roads_.hardware && roads_.hardware();
  if (hardware && !recording) {
    roads_.render_frame(f);
    return;
  }
  sws_.reset(sws_getCachedContext(sws_.release(), f.width, f.height, static_cast<AVPixelFormat>(f.format), f.width,
                                  f.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!sws_) return;
  const int line = f.width * 4;
  const size_t bytes = static_cast<size_t>(line) * f.height;
  // The scaler's vector code may write a little past the last row of a narrow picture.
  bgra_.resize(bytes + kScalerSlackBytes);
  uint8_t* dst[1] = {bgra_.data()};
  const int dst_line[1] = {line};
  sws_scale(sws_.get(), f.data, f.linesize, 0, f.height, dst, dst_line);
  if (hardware) roads_.render_image(bgra_.data(), bytes);
  else roads_.update_bitmap(bgra_.data(), bytes, line);
}

PlayerPictureRoads SessionAudioPlayer::PictureRoads() {
  PlayerPictureRoads roads;
  ZAVClientConnection& s = session_;
  roads.hardware = [&s] { return s.IsHardwareRendering(); };
  roads.record = [&s](const AVFrame& f) { s.CopyDataForRecording(f); };
  roads.render_frame = [&s](const AVFrame& f) {
    s.RenderFrame(const_cast<AVFrame*>(&f), static_cast<size_t>(f.width) * f.height * 4, false);
  };
  roads.render_image = [&s](const uint8_t* bgra, size_t bytes) { s.RenderImageUsingDirectX_2(bgra, bytes); };
  roads.update_bitmap = [&s](const uint8_t* bgra, size_t bytes, int line) { s.UpdateVideoBitmap(bgra, bytes, line, true); };
  return roads;
}

void SessionAudioPlayer::InitializeAudioVideoCodec(const StreamParameters& params) {
  player_initialized_ = true;  // set first: a failed set-up is followed by re-initialisations
  std::lock_guard lock(player_mu_);
  if (!player_) {
    player_ = std::make_unique<AVPlayer>(PlayerHooks());
  }
  auto sink = std::make_shared<PlayerPictureSink>(PictureRoads());
  {
    std::lock_guard sink_lock(sink_mu_);
    sink_ = [sink](const AVFrame& f, bool recording) { (*sink)(f, recording); };
  }
  if (player_->InitializeAudioVideoCodec(ToSetup(params, session_.parts().decoders.decode_profile()),
                                         IsAudioDriverAvailable(),
                                         [sink](const AVFrame& f, bool recording) { (*sink)(f, recording); }))
    audio_session_ready_ = true;
}

void SessionAudioPlayer::ReinitializeAudioVideoCodec(const StreamParameters& params) {
  std::unique_lock lock(player_mu_);
  if (!player_ || !player_->video_ready()) {
    lock.unlock();
    InitializeAudioVideoCodec(params);
    return;
  }
  player_->ReInitializeAudioVideoCodec(ToSetup(params, session_.parts().decoders.decode_profile()));
}

void SessionAudioPlayer::QueueVideoPacket(MediaPacket packet) {
  std::lock_guard lock(player_mu_);
  if (player_) player_->QueueVideoPacket(PlayerPacket{std::move(packet.data), packet.record.pts});
}

void SessionAudioPlayer::QueueAudioPacket(MediaPacket packet) {
  if (!IsAudioDriverAvailable() || !session_.IsSoundResumed()) return;  // dropped: nothing plays, nothing is kept
  std::lock_guard lock(player_mu_);
  if (!player_) {
    base::WriteLog(1, "Could not Queue Audio Packet");
    return;
  }
  player_->QueueAudioPacket(PlayerPacket{std::move(packet.data), packet.record.pts});
}

void SessionAudioPlayer::FlushPacketQueue() {
  std::lock_guard lock(player_mu_);
  if (player_ && player_->audio_queue_count() > 0) player_->FlushPacketQueue();
}

int SessionAudioPlayer::QueuedAudioPackets() {
  std::lock_guard lock(player_mu_);
  return player_ ? player_->audio_queue_count() : 0;
}

void SessionAudioPlayer::Stop() {
  std::lock_guard lock(player_mu_);
  player_.reset();
}

}  // namespace viewer
