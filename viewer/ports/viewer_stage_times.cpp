#include "viewer/ports/viewer_stage_times.h"

namespace viewer {

std::atomic<ViewerStageTimes*> ViewerStageTimes::active_{nullptr};

std::unique_ptr<ViewerStageTimes> ViewerStageTimes::InstallFromSettings(const std::string& settings_ini) {
  auto file = timing::StageTimesFile::OpenFromSettings(settings_ini, kColumns);
  if (!file) return nullptr;
  auto times = std::make_unique<ViewerStageTimes>(std::move(file));
  active_.store(times.get(), std::memory_order_release);
  return times;
}

ViewerStageTimes::~ViewerStageTimes() {
  ViewerStageTimes* self = this;
  active_.compare_exchange_strong(self, nullptr);
  std::lock_guard lock(mu_);
  if (building_.open) Write(building_, -1, -1);
  for (const Frame& f : received_) Write(f, -1, -1);
  if (awaiting_paint_.open) Write(awaiting_paint_, -1, awaiting_paint_.copied_us);
}

void ViewerStageTimes::OnReceived(int64_t start_us, int64_t duration_us, int64_t bytes) {
  std::lock_guard lock(mu_);
  if (received_.size() >= kMaxWaiting) {
    Write(received_.front(), -1, -1);
    received_.pop_front();
  }
  Frame f;
  f.open = true;
  f.recv_start_us = start_us;
  f.receive_us = duration_us;
  f.bytes = bytes;
  received_.push_back(f);
}

void ViewerStageTimes::OnDecodeStart() {
  std::lock_guard lock(mu_);
  if (building_.open) Write(building_, -1, -1);  // the previous frame never reached the bitmap
  building_ = Frame{};
  if (received_.empty()) return;
  building_ = received_.front();
  received_.pop_front();
}

void ViewerStageTimes::OnDecoded(int64_t duration_us) {
  std::lock_guard lock(mu_);
  if (building_.open) building_.decode_us = duration_us;
}

void ViewerStageTimes::OnCopied(int64_t duration_us, int64_t end_us) {
  std::lock_guard lock(mu_);
  if (!building_.open) return;
  if (awaiting_paint_.open) Write(awaiting_paint_, -1, awaiting_paint_.copied_us);  // replaced unseen
  building_.copy_us = duration_us;
  building_.copied_us = end_us;
  awaiting_paint_ = building_;
  building_ = Frame{};
}

void ViewerStageTimes::OnPainted(int64_t duration_us, int64_t end_us) {
  std::lock_guard lock(mu_);
  if (!awaiting_paint_.open) return;  // a repaint of a picture already shown
  Write(awaiting_paint_, duration_us, end_us);
  awaiting_paint_ = Frame{};
}

void ViewerStageTimes::Write(const Frame& f, int64_t paint_us, int64_t shown_us) {
  const int64_t present_us = f.copy_us >= 0 && paint_us >= 0 ? f.copy_us + paint_us : -1;
  file_->Add({f.recv_start_us, f.receive_us, f.bytes, f.decode_us, f.copy_us, paint_us, present_us, shown_us});
}

}  // namespace viewer
