#pragma once
// The session's render service on the GL stack: hardware rendering is offered when a GL context of
// OpenGL ES 3 or later can be made, and the display window's device is the renderer's own EGL
// surface, made when the first frame arrives. The GPU detection decides the vendor path: it learns
// the host's OS code, answers whether the Direct3D-class renderer may run and narrows the vendor
// flags at each device creation. An Intel adapter gets its media session tried (and refused, logged,
// where the machine has no Intel media); with a session and a device made for it, the Intel decoder
// decodes and hands its pictures to the GL renderer through a CPU copy (the renderer cannot import
// the decoder's VA surfaces).
#include <functional>
#include <mutex>

#include "common/gpu/dxgi_hardware_info.h"
#include "viewer/ports/session_services.h"

namespace viewer {

class GlRenderService final : public IRenderService {
 public:
  // `gl_available` is asked once, at the first question (it creates and drops a context).
  explicit GlRenderService(std::function<bool()> gl_available) : gl_available_(std::move(gl_available)) {}
  // `detection` gives the GPU detection (asked once; it outlives the service); `create_intel_session`
  // opens and closes a hardware media session and answers its implementation, negative on failure.
  GlRenderService(std::function<bool()> gl_available, std::function<gpu::DXGIHardwareInfo*()> detection,
                  std::function<int()> create_intel_session)
      : gl_available_(std::move(gl_available)),
        detection_(std::move(detection)),
        create_intel_session_(std::move(create_intel_session)) {}

  void SetHostOSType(int32_t host_os) override;
  bool HasIntelAdapter() override;
  bool HasNvidiaAdapter() override;
  bool IsDirectX11Supported() override;
  bool CreateIntelVideoSession() override;
  int CreateD3DDeviceAndSwapChain(ui::HWND__* window, bool with_decoder_session) override;
  bool AssignD3DHardwareToIntel(IOnScreenUpdate&) override;
  void SetDirectXReconnectionState(uint8_t) override {}

 private:
  gpu::DXGIHardwareInfo* Detection();
  bool GlAvailable();
  // The device the detection asks for: the GL context draws on any adapter, into a native window.
  long MakeDevice(const gpu::DeviceRequest& request);

  std::function<bool()> gl_available_;
  std::function<gpu::DXGIHardwareInfo*()> detection_;
  std::function<int()> create_intel_session_;
  std::once_flag once_, detection_once_;
  bool available_ = false;
  gpu::DXGIHardwareInfo* hardware_ = nullptr;
  int intel_impl_ = -1;           // of the last media session made
  bool intel_device_ = false;     // the last device was made for that session on the Intel adapter
  uint64_t native_window_ = 0;    // of the creation under way
};

}  // namespace viewer
