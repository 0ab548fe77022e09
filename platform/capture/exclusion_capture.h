#pragma once
// A picture of the whole desktop with some windows left out, as the host needs while the people at
// the host see privacy windows and the viewer must still see the desktop. One object belongs to one
// thread.
#include <memory>
#include <string>

#include "platform/capture/capture.h"

namespace platform {

class IExclusionCapture {
 public:
  virtual ~IExclusionCapture() = default;
  // The virtual screen (every monitor); false when the display cannot be read.
  virtual bool GetVirtualScreen(CaptureRect& rect) = 0;
  // The whole desktop into `frame`, every top-level window of class `window_class` left out and what
  // lies under it shown instead. `excluded` gets the number of windows left out.
  virtual bool Capture(const std::string& window_class, BgraFrame& frame, int* excluded) = 0;
};

// XComposite: top-level windows are redirected (automatically, so the screen still shows them) while
// the object lives, and the areas of left-out windows are rebuilt from the other windows' own
// pixmaps over the root background (_XROOTPMAP_ID when a desktop set one, else black). Null when the
// display has no XComposite.
std::unique_ptr<IExclusionCapture> CreateX11ExclusionCapture(const std::string& display_name);

}  // namespace platform
