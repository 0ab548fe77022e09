#include "platform/capture/x11_errors.h"

#include <mutex>
#include <set>

namespace platform {
namespace {

std::mutex g_error_mu;
std::set<Display*> g_our_displays;
XErrorHandler g_previous_handler = nullptr;
thread_local int t_last_error = 0;

int OnXError(Display* dpy, XErrorEvent* ev) {
  {
    std::lock_guard<std::mutex> g(g_error_mu);
    if (g_our_displays.count(dpy) == 0) return g_previous_handler ? g_previous_handler(dpy, ev) : 0;
  }
  t_last_error = ev->error_code;
  return 0;
}

}  // namespace

void RegisterCaptureDisplay(Display* dpy) {
  std::lock_guard<std::mutex> g(g_error_mu);
  if (g_our_displays.empty()) {
    XErrorHandler prev = XSetErrorHandler(OnXError);
    if (prev != OnXError) g_previous_handler = prev;
  }
  g_our_displays.insert(dpy);
}

void UnregisterCaptureDisplay(Display* dpy) {
  std::lock_guard<std::mutex> g(g_error_mu);
  g_our_displays.erase(dpy);
}

int LastXError() { return t_last_error; }
void ClearLastXError() { t_last_error = 0; }

CaptureResult ResultOfXError(int code) {
  switch (code) {
    case 0: return CaptureResult::kOk;
    case BadAccess: return CaptureResult::kAccessDenied;
    case BadAlloc: return CaptureResult::kOutOfMemory;
    case BadDrawable:
    case BadWindow:
    case BadMatch: return CaptureResult::kInvalidHandle;
    default: return CaptureResult::kOther;
  }
}

}  // namespace platform
