#include "viewer/session/microphone_service.h"

#include "base/logger.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void MicrophoneService::SetMicCaptureEnabled(ZAVClientConnection& session, bool enabled) {
  std::lock_guard lock(mu_);
  if (stopped_) return;
  if (!module_ && enabled) {
    audio_ = open_audio_ ? open_audio_() : nullptr;
    if (!audio_) base::WriteLog(1, "MIC : no sound server: the microphone cannot be captured");
    ZAVClientConnection* s = &session;
    MicSoundWriter writer{[s](uint8_t type) {
                            auto h = s->GetHandler();
                            return h ? h->WriteExactWithSoundMsgOnly(type) : -1;
                          },
                          [s](std::span<const uint8_t> data) {
                            auto h = s->GetHandler();
                            return h ? h->WriteSoundData(data) : -1;
                          },
                          [s] {
                            auto h = s->GetHandler();
                            return h ? h->SoundUnsentBytes() : -1L;
                          }};
    module_ = std::make_unique<MicCaptureModule>(std::move(writer), audio_.get());
  }
  if (!module_) return;
  if (enabled && !module_->IsCaptureThreadStarted()) module_->StartCaptureThread();
  module_->SetCaptureEnabled(enabled);
}

bool MicrophoneService::HasMicCaptureModule() {
  std::lock_guard lock(mu_);
  return module_ != nullptr;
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

void MicrophoneService::SaveScreenshot() { base::WriteLog(1, "SCREENSHOT : not available"); }

}  // namespace viewer
