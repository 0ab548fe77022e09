#pragma once
// Desktop duplication as the host's capture uses it: the outputs of the desktop, a wait for the next
// change of one output within a time-out, and reads of changed rectangles. One object belongs to the
// capture thread; it is not locked.
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/capture/capture.h"

namespace platform {

struct DuplicationOutput {
  std::string name;   // the output's device name
  CaptureRect rect;   // desktop coordinates
  int rotation = 0;   // 0 upright, 1 90°, 2 180°, 3 270° clockwise
};

enum class AcquireStatus { kFrame, kTimeout, kAccessLost, kFailed };

// A BGRA picture (rows of 4 x width bytes) that the display writes changed rectangles into directly,
// so that the caller needs no picture of its own beside the duplication's shared memory. Belongs to
// the duplication's thread and must go before the duplication.
class ISharedPicture {
 public:
  virtual ~ISharedPicture() = default;
  virtual uint8_t* data() = 0;
  virtual int stride() const = 0;
  // Copies `rect` (desktop coordinates) into the picture with its top-left corner at (dest_x, dest_y);
  // the pixels are in place when it returns.
  virtual CaptureResult Read(const CaptureRect& rect, int dest_x, int dest_y) = 0;
};

class IDesktopDuplication {
 public:
  virtual ~IDesktopDuplication() = default;
  // The outputs of the desktop, in enumeration order. False when the desktop cannot be read; a desktop
  // that can be read may have none.
  virtual bool GetOutputs(std::vector<DuplicationOutput>& outputs) = 0;
  // Waits up to `timeout_ms` for a change on output `index`. kFrame hands over the changed
  // rectangles in the output's own coordinates (each output keeps what changed since its own last
  // frame); kAccessLost when the output changed mode, moved or went away since it was duplicated.
  virtual AcquireStatus AcquireNextFrame(int index, int timeout_ms, std::vector<CaptureRect>& dirty) = 0;
  // Duplicates output `index` again after access was lost; its whole area counts as changed.
  virtual bool ResetOutput(int index) = 0;
  // Copies `rect` (desktop coordinates) into BGRA rows at `dst` (`dst_stride` bytes apart).
  virtual CaptureResult Read(const CaptureRect& rect, uint8_t* dst, int dst_stride) = 0;
  // A width x height shared picture (zero-filled); null where the display cannot write into one, and
  // the caller then reads with Read into memory of its own.
  virtual std::unique_ptr<ISharedPicture> CreateSharedPicture(int /*width*/, int /*height*/) { return nullptr; }
  // Starts making the memory of a width x height shared picture on a thread of its own, so that the
  // next CreateSharedPicture of that size finds it ready; another size makes its own.
  virtual void PrepareSharedPicture(int /*width*/, int /*height*/) {}
};

// XDamage on the root window of the one X screen; the outputs are its XRandR monitors, and an XRandR
// change of the screen loses access. Null when the display cannot be used.
std::unique_ptr<IDesktopDuplication> CreateX11DesktopDuplication(const std::string& display_name);

}  // namespace platform
