#include "viewer/session/gl_render_service.h"

#include <mutex>

#include "base/logger.h"
#include "platform/ui/ui.h"

namespace viewer {

gpu::DXGIHardwareInfo* GlRenderService::Detection() {
  std::call_once(detection_once_, [this] {
    hardware_ = detection_ ? detection_() : nullptr;
    if (hardware_) hardware_->SetDeviceCreator([this](const gpu::DeviceRequest& r) { return MakeDevice(r); });
  });
  return hardware_;
}

bool GlRenderService::GlAvailable() {
  std::call_once(once_, [this] {
    available_ = gl_available_ && gl_available_();
    base::WriteLog(1, "DXGI : GL renderer %s.", available_ ? "available" : "not available");
  });
  return available_;
}

void GlRenderService::SetHostOSType(int32_t host_os) {
  if (gpu::DXGIHardwareInfo* hw = Detection()) hw->SetHostOSType(host_os);
}

bool GlRenderService::IsDirectX11Supported() {
  const bool gl = GlAvailable();
  gpu::DXGIHardwareInfo* hw = Detection();
  // The detection keeps its own answer and line; the GL check refuses a software rasteriser unasked.
  return hw ? hw->IsDirectX11Supported() && gl : gl;
}

bool GlRenderService::HasIntelAdapter() {
  gpu::DXGIHardwareInfo* hw = Detection();
  return hw && hw->GetHardwareFlags().intel;
}

bool GlRenderService::HasNvidiaAdapter() {
  gpu::DXGIHardwareInfo* hw = Detection();
  return hw && hw->GetHardwareFlags().nvidia;
}

bool GlRenderService::CreateIntelVideoSession() {
  intel_impl_ = create_intel_session_ ? create_intel_session_() : -1;
  return intel_impl_ >= 0;
}

bool GlRenderService::AssignD3DHardwareToIntel(IOnScreenUpdate&) {
  // The decoder keeps its own VA display; the GL renderer takes its pictures from the CPU copy, so
  // nothing of the device is handed over, but both must stand.
  if (intel_impl_ < 0 || !intel_device_) {
    base::WriteLog(1, "INTEL : No media session and device for the Intel decoder.");
    return false;
  }
  base::WriteLog(1, "INTEL : Decoded pictures reach the GL renderer through a CPU copy.");
  return true;
}

long GlRenderService::MakeDevice(const gpu::DeviceRequest& request) {
  if (!available_) return gpu::kEFail;
  // WARP and the reference rasteriser have no GL counterpart apart from the hardware context.
  if (request.path == gpu::DevicePath::kDefaultAdapter && request.driver_type != gpu::kDriverTypeHardware)
    return gpu::kEFail;
  // The EGL surface needs the window's X id; the renderer makes it on its own GL thread.
  if (request.path != gpu::DevicePath::kIntelHeadless && native_window_ == 0) {
    base::WriteLog(1, "DXGI : No native display window for the GL surface.");
    return gpu::kEFail;
  }
  return 0;
}

int GlRenderService::CreateD3DDeviceAndSwapChain(ui::HWND__* window, bool with_decoder_session) {
  intel_device_ = false;
  if (!GlAvailable()) return -1;
  native_window_ = window ? ui::GetNativeWindow(window) : 0;
  gpu::DXGIHardwareInfo* hw = Detection();
  if (!hw) return MakeDevice({}) < 0 ? -1 : 0;
  int width = -1, height = -1;
  ui::RECT client{};
  if (window && ui::GetClientRect(window, &client)) {
    width = client.right - client.left;
    height = client.bottom - client.top;
  }
  const bool made = hw->CreateD3DDeviceAndSwapChain(width, height, with_decoder_session ? intel_impl_ : -1) >= 0;
  intel_device_ = made && with_decoder_session && hw->GetHardwareFlags().intel;
  return made ? 0 : -1;
}

}  // namespace viewer
