#pragma once
// Scripted duplication for tests: a desktop picture in memory, outputs on it, and changes the test
// marks. A wait without a change sleeps its whole time-out on the given clock, so a fake clock runs
// quiet-screen loops at once.
#include <mutex>

#include "platform/capture/desktop_duplication.h"

namespace platform {

class FakeDesktopDuplication final : public IDesktopDuplication {
 public:
  FakeDesktopDuplication(std::vector<DuplicationOutput> outputs, base::Clock* clock);

  // The desktop picture (desktop coordinates start at `origin_x`, `origin_y`).
  void SetDesktop(BgraFrame desktop, int origin_x = 0, int origin_y = 0);
  // Marks `rect` (desktop coordinates) changed on every output it touches.
  void Damage(const CaptureRect& rect);
  void LoseAccess(int index);
  void SetOutputs(std::vector<DuplicationOutput> outputs);  // takes effect at the next ResetOutput
  void FailNextAcquire();
  void SetUnreadable(bool unreadable);  // GetOutputs fails as for a desktop that cannot be read
  int acquires() const;
  int reads() const;

  bool GetOutputs(std::vector<DuplicationOutput>& outputs) override;
  AcquireStatus AcquireNextFrame(int index, int timeout_ms, std::vector<CaptureRect>& dirty) override;
  bool ResetOutput(int index) override;
  CaptureResult Read(const CaptureRect& rect, uint8_t* dst, int dst_stride) override;

 private:
  struct Output {
    DuplicationOutput desc;
    std::vector<CaptureRect> pending;
    bool lost = false;
  };
  mutable std::mutex mu_;
  base::Clock* clock_;
  std::vector<Output> outputs_;
  std::vector<DuplicationOutput> next_outputs_;
  bool unreadable_ = false;
  BgraFrame desktop_;
  int origin_x_ = 0, origin_y_ = 0;
  bool fail_next_ = false;
  int acquires_ = 0;
  int reads_ = 0;
};

}  // namespace platform
