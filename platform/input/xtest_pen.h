#pragma once
// The pen as the core pointer through XTest: moves follow the pen, button 1 is held while it touches.
// Pressure, tilt, the eraser and the barrel button have no core-pointer form; that is logged once.
#include <memory>
#include <string>

#include "platform/input/pen_input.h"

typedef struct _XDisplay Display;

namespace platform::input {

class XTestPen final : public SyntheticPen {
 public:
  // Null, with a log line, when the display or its XTEST extension is missing.
  static std::unique_ptr<XTestPen> Open(const std::string& display_name);
  ~XTestPen() override;
  XTestPen(const XTestPen&) = delete;
  XTestPen& operator=(const XTestPen&) = delete;

  bool Inject(const PenPointerInput& input) override;

 private:
  explicit XTestPen(Display* dpy) : dpy_(dpy) {}
  Display* dpy_;
  bool button_down_ = false;
  bool loss_logged_ = false;
};

}  // namespace platform::input
