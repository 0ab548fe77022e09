#include "viewer/session/microphone_service.h"

#include "base/logger.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void MicrophoneService::SetMicCaptureEnabled(ZAVClientConnection& session, bool enabled) {
  std::lock_guard lock(mu_);
  if (stopped_) return;
  if (!module_ && enabled) {
    // The sound server is opened once, for every connection's module.
    if (!audio_opened_) {
      audio_opened_ = true;
      audio_ = open_audio_ ? open_audio_() : nullptr;
      if (!audio_) base::WriteLog(1, "MIC : no sound server: the microphone cannot be captured");
    }
    std::weak_ptr<ZAVMsgHandler> handler = session.GetHandler();
    MicSoundWriter writer{[handler](uint8_t type) {
                            auto h = handler.lock();
                            return h ? h->WriteExactWithSoundMsgOnly(type) : -1;
                          },
                          [handler](std::span<const uint8_t> data) {
                            auto h = handler.lock();
                            return h ? h->WriteSoundData(data) : -1;
                          },
                          [handler] {
                            auto h = handler.lock();
                            return h ? h->SoundUnsentBytes() : -1L;
                          }};
    module_ = std::make_unique<MicCaptureModule>(std::move(writer), audio_.get(), VistaSoundCapture::kDefaultSource,
                                                 clock_);
  }
  if (!module_) return;
  if (enabled && !module_->IsCaptureThreadStarted()) module_->StartCaptureThread();
  module_->SetCaptureEnabled(enabled);
}

bool MicrophoneService::HasMicCaptureModule() {
  std::lock_guard lock(mu_);
  return module_ != nullptr;
}

void MicrophoneService::EndMicCaptureModule() {
  std::unique_ptr<MicCaptureModule> module;
  {
    std::lock_guard lock(mu_);
    module = std::move(module_);
  }
  // Outside the lock: the capture thread's last packet may still be on its way.
  if (module) module->Stop();
}

void MicrophoneService::StopMicrophone() {
  std::unique_ptr<MicCaptureModule> module;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    module = std::move(module_);
  }
  if (module) module->Stop();
}

}  // namespace viewer
