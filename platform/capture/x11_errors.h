#pragma once
// X reports errors through one process-wide handler. Ours records errors of the displays the capture
// backends opened (on the thread that made the call) and hands the rest to whoever was installed
// before.
#include <X11/Xlib.h>

#include "platform/capture/capture.h"

namespace platform {

void RegisterCaptureDisplay(Display* dpy);
void UnregisterCaptureDisplay(Display* dpy);
// The last error code seen on this thread for a registered display; ClearLastXError before a call.
int LastXError();
void ClearLastXError();
CaptureResult ResultOfXError(int code);

}  // namespace platform
