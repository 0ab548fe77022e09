#include "viewer/transfer/mic_capture_module.h"

#include <memory>

#include "base/logger.h"
#include "viewer/transfer/my_audio_sink.h"

namespace viewer {

MicCaptureModule::MicCaptureModule(MicSoundWriter writer, platform::audio::AudioSystem* audio, std::string source,
                                   base::Clock* clock)
    : writer_(std::move(writer)), audio_(audio), source_(std::move(source)), stop_event_(base::ResetKind::kManual, false, clock) {}

MicCaptureModule::~MicCaptureModule() { Stop(); }

void MicCaptureModule::StartCaptureThread() {
  if (thread_started_.exchange(true) || stopping_) return;
  thread_ = std::thread([this] { CaptureThread(); });
}

void MicCaptureModule::SetCaptureEnabled(bool enabled) {
  capture_enabled_ = enabled;
  if (!enabled) return;
  std::lock_guard lock(capture_mu_);
  if (capture_) {
    base::WriteLog(1, "event set");
    capture_->SetEnableEvent();
  }
}

bool MicCaptureModule::capturing() {
  std::lock_guard lock(capture_mu_);
  return capture_ && capture_->capturing();
}

void MicCaptureModule::Stop() {
  stopping_ = true;
  stop_event_.Set();
  {
    std::lock_guard lock(capture_mu_);
    if (capture_) capture_->Shutdown();
  }
  if (thread_.joinable()) thread_.join();
}

void MicCaptureModule::CaptureThread() {
  int attempt = 0;
  while (attempt < kAttempts && !stopping_) {
    ++attempt;
    attempts_ = attempt;
    base::WriteLog(1, "Starting Audio capture module..");
    auto sink = std::make_unique<MyAudioSink>(this);
    auto capture = std::make_unique<VistaSoundCapture>(sink.get(), audio_, source_);
    {
      std::lock_guard lock(capture_mu_);
      if (stopping_) break;
      capture_ = capture.get();
    }
    if (capture_enabled_) {
      base::WriteLog(1, "ZAV : Desktop : Re-Initializeing audio capture client");
      capture->SetEnableEvent();
    }
    const int result = capture->Run();
    {
      std::lock_guard lock(capture_mu_);
      capture_ = nullptr;
    }
    capture.reset();
    sink.reset();
    if (result == -2 || stop_event_.Wait(kRetryPauseMs)) return;
  }
  if (!stopping_) base::WriteLog(1, "ZAV : Audio codec init failed, retry count==%d", attempt);
}

}  // namespace viewer
