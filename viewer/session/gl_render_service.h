#pragma once
// The session's render service on the GL stack: hardware rendering is offered when a GL context of
// OpenGL ES 3 or later can be made, and the display window's device is the renderer's own EGL
// surface, made when the first frame arrives. No Intel media runtime is bound here, so the Intel
// path reports that it cannot start and decoding stays on FFmpeg.
#include <functional>
#include <mutex>

#include "viewer/session/session_services.h"

namespace viewer {

class GlRenderService final : public IRenderService {
 public:
  // `gl_available` is asked once, at the first question (it creates and drops a context).
  explicit GlRenderService(std::function<bool()> gl_available) : gl_available_(std::move(gl_available)) {}

  void SetHostOSType(int32_t) override {}
  bool HasIntelAdapter() override { return false; }
  bool IsDirectX11Supported() override;
  bool CreateIntelVideoSession() override { return false; }
  int CreateD3DDeviceAndSwapChain(ui::HWND__* window, bool with_decoder_session) override;
  bool AssignD3DHardwareToIntel(IOnScreenUpdate&) override { return false; }
  void SetDirectXReconnectionState(uint8_t) override {}
  void FlushAudioPacketQueue() override {}
  void ReleaseDrawingSurface() override {}

 private:
  std::function<bool()> gl_available_;
  std::once_flag once_;
  bool available_ = false;
};

}  // namespace viewer
