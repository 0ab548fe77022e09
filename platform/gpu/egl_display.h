#pragma once

#include <EGL/egl.h>

namespace gpu {

// EGL gives every caller in a process the same surfaceless display, and one caller's eglTerminate
// ends it for all of them, even mid-set-up on another thread. So it is initialised on the first hold
// and terminated when the last holder lets it go. EGL_NO_DISPLAY (nothing held) when there is none.
EGLDisplay HoldSurfacelessDisplay();
void LetGoSurfacelessDisplay();

}  // namespace gpu
