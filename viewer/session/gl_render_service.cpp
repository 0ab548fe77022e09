#include "viewer/session/gl_render_service.h"

#include <mutex>

#include "base/logger.h"
#include "platform/ui/ui.h"

namespace viewer {

bool GlRenderService::IsDirectX11Supported() {
  std::call_once(once_, [this] {
    available_ = gl_available_ && gl_available_();
    base::WriteLog(1, "DXGI : GL renderer %s.", available_ ? "available" : "not available");
  });
  return available_;
}

bool GlRenderService::HasIntelAdapter() {
  std::call_once(intel_once_, [this] { intel_ = intel_adapter_ && intel_adapter_(); });
  return intel_;
}

bool GlRenderService::CreateIntelVideoSession() { return create_intel_session_ && create_intel_session_(); }

bool GlRenderService::AssignD3DHardwareToIntel(IOnScreenUpdate&) {
  base::WriteLog(1, "INTEL : The GL renderer cannot import the decoder's VA surfaces.");
  return false;
}

int GlRenderService::CreateD3DDeviceAndSwapChain(ui::HWND__* window, bool) {
  if (!IsDirectX11Supported()) return -1;
  // The EGL surface needs the window's X id; the renderer makes it on its own GL thread.
  if (!window || ui::GetNativeWindow(window) == 0) {
    base::WriteLog(1, "DXGI : No native display window for the GL surface.");
    return -1;
  }
  return 0;
}

}  // namespace viewer
