#include "host/services/sound/audio_render_module.h"

#include "base/clock.h"
#include "base/logger.h"
#include "common/audio/sound_frame.h"
#include "common/protocol/framing.h"
#include "host/services/sound/my_system_audio_sink.h"
#include "host/services/sound/system_sound_capture.h"

namespace host {

AudioRenderModule::AudioRenderModule(protocol::ByteStream* sound_socket, platform::audio::AudioSystem* audio,
                                     SoundPassPolicy passes)
    : sound_socket_(sound_socket), audio_(audio), policy_(passes) {
  sound_thread_ = std::thread([this] { SoundThread(); });
  keep_alive_thread_ = std::thread([this] { KeepAliveThread(); });
}

AudioRenderModule::~AudioRenderModule() { Shutdown(); }

void AudioRenderModule::Shutdown() {
  {
    std::lock_guard lock(pause_mu_);
    shutdown_ = true;
    keep_alive_ = false;
  }
  pause_cv_.notify_all();
  {
    std::lock_guard lock(current_mu_);
    if (current_) current_->Shutdown();
  }
  if (sound_thread_.joinable()) sound_thread_.join();
  if (keep_alive_thread_.joinable()) keep_alive_thread_.join();
}

void AudioRenderModule::Start() {
  streaming_ = true;
  std::lock_guard lock(current_mu_);
  if (current_) current_->SetStartEvent();
}

void AudioRenderModule::Stop() {
  streaming_ = false;
  std::lock_guard lock(current_mu_);
  if (current_) current_->SetStopFlag();
}

bool AudioRenderModule::Pause(int64_t ms) {
  std::unique_lock lock(pause_mu_);
  base::GetClock().WaitFor(pause_cv_, lock, ms, [&] { return shutdown_.load(); });
  return !shutdown_;
}

void AudioRenderModule::SoundThread() {
  const int max_passes = policy_.max_passes;
  for (int pass = 1; (max_passes == 0 || pass <= max_passes) && !shutdown_; ++pass) {
    passes_ = pass;
    WriteLog(0, "%s", policy_.start_log);
    auto sink = std::make_unique<MySystemAudioSink>(this);
    auto capture = std::make_unique<SystemSoundCapture>(sink.get(), audio_);
    capture->SetOlderCaptureLoop(policy_.older_capture_loop);
    {
      std::lock_guard lock(current_mu_);
      if (shutdown_) break;
      current_ = capture.get();
    }
    // A start the viewer asked for before this capture existed is not lost.
    if (streaming_) capture->SetStartEvent();
    if (own_reinit_ || outside_reinit_) {
      WriteLog(0, "%s", policy_.reinit_log);
      capture->SetStartEvent();
      own_reinit_ = false;
      outside_reinit_ = false;
    }
    const int result = capture->Run();
    {
      std::lock_guard lock(current_mu_);
      current_ = nullptr;
    }
    capture.reset();
    sink.reset();
    if (result == -2 || shutdown_) break;
    if (!Pause(policy_.pause_ms)) break;
    own_reinit_ = true;
    if (policy_.logs_give_up && pass == max_passes)
      WriteLog(0, "ZAV : SOUND : Audio codec init failed, retry count==%d", pass);
  }
  sound_thread_ended_ = true;
}

void AudioRenderModule::KeepAliveThread() {
  while (keep_alive_) {
    if (!SendKeepAlive()) {
      keep_alive_ = false;
      break;
    }
    if (!Pause(kKeepAliveMs)) break;
  }
}

bool AudioRenderModule::WriteLocked(protocol::ByteView piece) {
  if (socket_broken_ || !sound_socket_) return false;
  if (protocol::WriteExact(*sound_socket_, piece) != static_cast<long>(piece.size())) {
    socket_broken_ = true;
    WriteLog(0, "SOUND : the sound socket failed; nothing more is written on it");
    return false;
  }
  return true;
}

bool AudioRenderModule::SendKeepAlive() {
  std::lock_guard lock(sound_mutex_);
  const uint8_t byte = zvaudio::kSoundKeepAlive;
  return WriteLocked({&byte, 1});
}

bool AudioRenderModule::WriteSoundFrame(const std::vector<uint8_t>& aac, int64_t pts) {
  const auto header = zvaudio::SoundFrameHeader(static_cast<uint32_t>(aac.size()), pts);
  std::lock_guard lock(sound_mutex_);
  if (!socket_broken_ && unsent_probe_ && unsent_probe_() > kMaxUnsentSoundBytes) {
    // One line for the first dropped frame and then one per hundred.
    const int64_t n = ++frames_dropped_behind_;
    if (n == 1 || n % 100 == 0)
      WriteLog(0, "SOUND : the sound socket is behind, %lld frames dropped so far", static_cast<long long>(n));
    return true;
  }
  return WriteLocked({header.data(), 1}) && WriteLocked({header.data() + 1, header.size() - 1}) && WriteLocked(aac);
}

}  // namespace host
