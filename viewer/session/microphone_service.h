#pragma once
// The session's microphone: one capture module per connection, made at the connection's first
// redirection with that connection's message handler as its writer, and stopped when the connection
// goes, so each connection has its own capture thread and its own attempts.
#include <functional>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "platform/audio/audio.h"
#include "viewer/ports/session_services.h"
#include "viewer/transfer/mic_capture_module.h"

namespace viewer {

class MicrophoneService final : public IMediaServices {
 public:
  using AudioOpener = std::function<std::unique_ptr<platform::audio::AudioSystem>()>;
  explicit MicrophoneService(AudioOpener open_audio, base::Clock* clock = nullptr)
      : open_audio_(std::move(open_audio)), clock_(clock) {}
  ~MicrophoneService() override { StopMicrophone(); }

  void SetMicCaptureEnabled(ZAVClientConnection& session, bool enabled) override;
  void EndMicCaptureModule() override;
  void StopMicrophone() override;
  bool HasMicCaptureModule() override;

 private:
  AudioOpener open_audio_;
  base::Clock* clock_;
  std::mutex mu_;
  bool stopped_ = false;
  bool audio_opened_ = false;
  std::unique_ptr<platform::audio::AudioSystem> audio_;
  std::unique_ptr<MicCaptureModule> module_;
};

}  // namespace viewer
