#pragma once
// The session's microphone: one capture module for the session, made at the first redirection, whose
// packets go to the message handler of the current connection (none between connections: the packet
// is lost and logged).
#include <functional>
#include <memory>
#include <mutex>

#include "platform/audio/audio.h"
#include "viewer/ports/session_services.h"
#include "viewer/transfer/mic_capture_module.h"

namespace viewer {

class MicrophoneService final : public IMediaServices {
 public:
  using AudioOpener = std::function<std::unique_ptr<platform::audio::AudioSystem>()>;
  explicit MicrophoneService(AudioOpener open_audio) : open_audio_(std::move(open_audio)) {}
  ~MicrophoneService() override { StopMicrophone(); }

  void SetMicCaptureEnabled(ZAVClientConnection& session, bool enabled) override;
  void StopMicrophone() override;
  bool HasMicCaptureModule() override;
  void SaveScreenshot() override;

 private:
  AudioOpener open_audio_;
  std::mutex mu_;
  bool stopped_ = false;
  std::unique_ptr<platform::audio::AudioSystem> audio_;
  std::unique_ptr<MicCaptureModule> module_;
};

}  // namespace viewer
