#include "platform/capture/fake_desktop_duplication.h"

#include <algorithm>
#include <cstring>

namespace platform {

FakeDesktopDuplication::FakeDesktopDuplication(std::vector<DuplicationOutput> outputs, base::Clock* clock)
    : clock_(clock), next_outputs_(outputs) {
  for (auto& o : outputs) outputs_.push_back(Output{o, {{0, 0, o.rect.width, o.rect.height}}});
}

void FakeDesktopDuplication::SetDesktop(BgraFrame desktop, int origin_x, int origin_y) {
  std::lock_guard<std::mutex> g(mu_);
  desktop_ = std::move(desktop);
  origin_x_ = origin_x;
  origin_y_ = origin_y;
}

void FakeDesktopDuplication::Damage(const CaptureRect& r) {
  std::lock_guard<std::mutex> g(mu_);
  for (Output& o : outputs_) {
    const CaptureRect& a = o.desc.rect;
    const int x0 = std::max(a.x, r.x), y0 = std::max(a.y, r.y);
    const int x1 = std::min(a.x + a.width, r.x + r.width), y1 = std::min(a.y + a.height, r.y + r.height);
    if (x1 > x0 && y1 > y0) o.pending.push_back({x0 - a.x, y0 - a.y, x1 - x0, y1 - y0});
  }
}

void FakeDesktopDuplication::LoseAccess(int index) {
  std::lock_guard<std::mutex> g(mu_);
  outputs_.at(static_cast<size_t>(index)).lost = true;
}

void FakeDesktopDuplication::SetOutputs(std::vector<DuplicationOutput> outputs) {
  std::lock_guard<std::mutex> g(mu_);
  next_outputs_ = std::move(outputs);
}

void FakeDesktopDuplication::FailNextAcquire() {
  std::lock_guard<std::mutex> g(mu_);
  fail_next_ = true;
}

int FakeDesktopDuplication::acquires() const {
  std::lock_guard<std::mutex> g(mu_);
  return acquires_;
}

int FakeDesktopDuplication::reads() const {
  std::lock_guard<std::mutex> g(mu_);
  return reads_;
}

bool FakeDesktopDuplication::GetOutputs(std::vector<DuplicationOutput>& outputs) {
  std::lock_guard<std::mutex> g(mu_);
  outputs.clear();
  for (const Output& o : outputs_) outputs.push_back(o.desc);
  return !unreadable_;
}

void FakeDesktopDuplication::SetUnreadable(bool unreadable) {
  std::lock_guard<std::mutex> g(mu_);
  unreadable_ = unreadable;
}

AcquireStatus FakeDesktopDuplication::AcquireNextFrame(int index, int timeout_ms, std::vector<CaptureRect>& dirty) {
  dirty.clear();
  {
    std::lock_guard<std::mutex> g(mu_);
    ++acquires_;
    if (index < 0 || index >= static_cast<int>(outputs_.size())) return AcquireStatus::kFailed;
    if (fail_next_) {
      fail_next_ = false;
      return AcquireStatus::kFailed;
    }
    Output& o = outputs_[static_cast<size_t>(index)];
    if (o.lost) return AcquireStatus::kAccessLost;
    if (!o.pending.empty()) {
      dirty.swap(o.pending);
      return AcquireStatus::kFrame;
    }
  }
  clock_->SleepMs(timeout_ms);
  return AcquireStatus::kTimeout;
}

bool FakeDesktopDuplication::ResetOutput(int index) {
  std::lock_guard<std::mutex> g(mu_);
  if (index < 0 || index >= static_cast<int>(next_outputs_.size()) ||
      index >= static_cast<int>(outputs_.size()))
    return false;
  Output& o = outputs_[static_cast<size_t>(index)];
  o.desc = next_outputs_[static_cast<size_t>(index)];
  o.lost = false;
  o.pending = {{0, 0, o.desc.rect.width, o.desc.rect.height}};
  return true;
}

CaptureResult FakeDesktopDuplication::Read(const CaptureRect& rect, uint8_t* dst, int dst_stride) {
  std::lock_guard<std::mutex> g(mu_);
  ++reads_;
  const int x = rect.x - origin_x_, y = rect.y - origin_y_;
  if (x < 0 || y < 0 || x + rect.width > desktop_.width || y + rect.height > desktop_.height)
    return CaptureResult::kInvalidHandle;
  for (int r = 0; r < rect.height; ++r)
    std::memcpy(dst + static_cast<size_t>(dst_stride) * r,
                desktop_.pixels.data() + static_cast<size_t>(desktop_.stride) * (y + r) + static_cast<size_t>(x) * 4,
                static_cast<size_t>(rect.width) * 4);
  return CaptureResult::kOk;
}

}  // namespace platform
