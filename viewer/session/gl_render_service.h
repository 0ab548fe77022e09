#pragma once
// The session's render service on the GL stack: hardware rendering is offered when a GL context of
// OpenGL ES 3 or later can be made, and the display window's device is the renderer's own EGL
// surface, made when the first frame arrives. An Intel adapter gets its media session tried (and
// refused, logged, where the machine has no Intel media); the GL renderer cannot import the decoder's
// VA surfaces, so the Intel decoder is never bound to it and decoding stays on FFmpeg.
#include <functional>
#include <mutex>

#include "viewer/ports/session_services.h"

namespace viewer {

class GlRenderService final : public IRenderService {
 public:
  // `gl_available` is asked once, at the first question (it creates and drops a context).
  explicit GlRenderService(std::function<bool()> gl_available) : gl_available_(std::move(gl_available)) {}
  // `intel_adapter` is the GPU detection's answer (asked once); `create_intel_session` opens and closes
  // a hardware media session.
  GlRenderService(std::function<bool()> gl_available, std::function<bool()> intel_adapter,
                  std::function<bool()> create_intel_session)
      : gl_available_(std::move(gl_available)),
        intel_adapter_(std::move(intel_adapter)),
        create_intel_session_(std::move(create_intel_session)) {}

  void SetHostOSType(int32_t) override {}
  bool HasIntelAdapter() override;
  bool IsDirectX11Supported() override;
  bool CreateIntelVideoSession() override;
  int CreateD3DDeviceAndSwapChain(ui::HWND__* window, bool with_decoder_session) override;
  bool AssignD3DHardwareToIntel(IOnScreenUpdate&) override;
  void SetDirectXReconnectionState(uint8_t) override {}
  void FlushAudioPacketQueue() override {}
  void ReleaseDrawingSurface() override {}

 private:
  std::function<bool()> gl_available_;
  std::function<bool()> intel_adapter_, create_intel_session_;
  std::once_flag once_, intel_once_;
  bool available_ = false, intel_ = false;
};

}  // namespace viewer
