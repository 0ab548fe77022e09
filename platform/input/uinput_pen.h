#pragma once
// The pen as a virtual tablet through the kernel's uinput: pen and eraser tools, touch, the stylus
// button, pressure 0..1024 and tilt -90..90 degrees, absolute axes spanning the desktop. The display
// server picks it up as a tablet, so pen-aware programs see pressure and tilt.
#include <memory>

#include "platform/input/pen_input.h"

namespace platform::input {

class UinputPen final : public SyntheticPen {
 public:
  static constexpr const char* kDevicePath = "/dev/uinput";
  static constexpr const char* kDeviceName = "Zovizuvo Remote Pen";

  // Null, with a log line, when `path` cannot be opened for writing or the device cannot be made.
  static std::unique_ptr<UinputPen> Open(int32_t desktop_width, int32_t desktop_height, const char* path = kDevicePath);
  ~UinputPen() override;
  UinputPen(const UinputPen&) = delete;
  UinputPen& operator=(const UinputPen&) = delete;

  bool Inject(const PenPointerInput& input) override;
  uint32_t LastError() const override { return last_error_; }

 private:
  explicit UinputPen(int fd) : fd_(fd) {}
  bool Emit(uint16_t type, uint16_t code, int32_t value);
  int fd_;
  bool in_range_ = false, eraser_ = false, touching_ = false, barrel_ = false;
  uint32_t last_error_ = 0;  // errno of the first failed write of the last Inject
};

}  // namespace platform::input
