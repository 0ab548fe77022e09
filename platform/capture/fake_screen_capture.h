#pragma once
// Scripted frames for tests: a queue of pictures and results handed out in order. When the script is
// used up the last picture repeats, so a pipeline can run for as long as a test wants.
#include <deque>
#include <mutex>

#include "platform/capture/capture.h"

namespace platform {

class FakeScreenCapture final : public IScreenCapture {
 public:
  FakeScreenCapture(int width, int height);

  // A solid picture, or one the caller filled.
  static BgraFrame SolidFrame(int width, int height, uint8_t b, uint8_t g, uint8_t r);
  void PushFrame(BgraFrame frame);
  void PushFailure(CaptureResult result);
  void SetCursor(CursorImage cursor);
  void SetChanged(bool changed);

  int grabs() const;
  CaptureRect last_rect() const;

  bool GetScreenSize(int& width, int& height) override;
  CaptureResult Grab(const CaptureRect& rect, BgraFrame& frame) override;
  bool ConsumeChanged() override;
  bool GetCursorImage(CursorImage& cursor) override;

 private:
  struct Step {
    CaptureResult result;
    BgraFrame frame;
  };
  mutable std::mutex mu_;
  int width_;
  int height_;
  std::deque<Step> script_;
  BgraFrame last_;
  CursorImage cursor_;
  bool has_cursor_ = false;
  bool changed_ = true;
  int grabs_ = 0;
  CaptureRect last_rect_;
};

}  // namespace platform
