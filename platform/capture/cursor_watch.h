#pragma once
// The host's view of the mouse cursor's shape: a wait for shape changes (the change notice the cursor
// threads run on) and a read of the current shape with its name. The serial stands for the cursor
// handle: it changes whenever the shape does.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/capture/capture.h"

namespace platform {

struct CursorPicture {
  CursorImage image;   // premultiplied ARGB, hotspot, position, serial
  std::string name;    // the X cursor name ("left_ptr", "xterm", ...); empty for a cursor without one
};

class ICursorWatch {
 public:
  virtual ~ICursorWatch() = default;
  // Waits up to `timeout_ms` for a change of shape; true with the new shape's serial when one came.
  // Wake releases a waiting call (false).
  virtual bool WaitForChange(int timeout_ms, uint32_t& serial) = 0;
  virtual void Wake() = 0;
  // The current shape. May run on another thread than WaitForChange.
  virtual bool GetShape(CursorPicture& shape) = 0;
  // The side of the system's cursors (the Xcursor default size, at least 32).
  virtual int SystemCursorSize() = 0;
};

// XFixes: cursor-notify events on the root window, and the cursor image with its name. Null when the
// display cannot be opened or has no XFixes.
std::unique_ptr<ICursorWatch> CreateX11CursorWatch(const std::string& display_name);

}  // namespace platform
