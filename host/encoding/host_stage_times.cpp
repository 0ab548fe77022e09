#include "host/encoding/host_stage_times.h"

namespace host {

std::unique_ptr<HostStageTimes> HostStageTimes::FromSettings(const std::string& settings_ini) {
  auto file = timing::StageTimesFile::OpenFromSettings(settings_ini, kColumns);
  return file ? std::make_unique<HostStageTimes>(std::move(file)) : nullptr;
}

void HostStageTimes::OnCaptured(int64_t start_us, int64_t duration_us) {
  std::lock_guard lock(mu_);
  latest_capture_.capture_start_us = start_us;
  latest_capture_.capture_us = duration_us;
}

void HostStageTimes::OnEncoded(int64_t pts, int64_t duration_us) {
  std::lock_guard lock(mu_);
  Frame& f = encoded_[static_cast<uint64_t>(pts) % kFramesInFlight];
  f = latest_capture_;
  f.pts = pts;
  f.encode_us = duration_us;
}

void HostStageTimes::OnSent(int64_t pts, int64_t duration_us, int64_t bytes, int64_t end_us) {
  Frame f;
  {
    std::lock_guard lock(mu_);
    const Frame& slot = encoded_[static_cast<uint64_t>(pts) % kFramesInFlight];
    if (slot.pts == pts) f = slot;
  }
  file_->Add({pts, f.capture_start_us, f.capture_us, f.encode_us, duration_us, bytes, end_us});
}

}  // namespace host
