#include "platform/gpu/egl_display.h"

#include <EGL/eglext.h>

#include <mutex>

namespace gpu {
namespace {

std::mutex g_mu;
int g_holders = 0;  // guarded by g_mu
EGLDisplay g_display = EGL_NO_DISPLAY;

}  // namespace

EGLDisplay HoldSurfacelessDisplay() {
  std::lock_guard lock(g_mu);
  if (g_holders == 0) {
    auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return EGL_NO_DISPLAY;
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
    g_display = display;
  }
  ++g_holders;
  return g_display;
}

void LetGoSurfacelessDisplay() {
  std::lock_guard lock(g_mu);
  if (g_holders == 0) return;
  if (--g_holders == 0) {
    eglTerminate(g_display);
    g_display = EGL_NO_DISPLAY;
  }
}

}  // namespace gpu
