#include "viewer/render/render_path.h"

#include <stdexcept>

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_constants.h"
#include "viewer/render/gdi_video_output.h"
#include "viewer/ports/viewer_stage_times.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {

namespace {

class UnavailableHardwareRenderer final : public HardwareRenderer {
 public:
  bool IsAvailable() override { return false; }
  long Initialize(int, int, bool) override { return kDxgiErrorUnsupported; }
  long ConvertYUVToRGBA(const AVFrame&, bool) override { return kDxgiErrorUnsupported; }
  long PresentFrame() override { return kDxgiErrorUnsupported; }
  long Reinitalize(int, int, bool) override { return kDxgiErrorUnsupported; }
  void FrameSize(int* width, int* height) override { *width = *height = 0; }
};

}  // namespace

std::unique_ptr<HardwareRenderer> MakeUnavailableHardwareRenderer() {
  return std::make_unique<UnavailableHardwareRenderer>();
}

RenderPath::RenderPath(RenderPathOptions options)
    : options_(std::move(options)),
      gpu_guard_(options_.clock),
      own_bitmap_lock_(options_.clock),
      video_bitmap_lock_(options_.gdi ? &options_.gdi->bitmap_lock() : &own_bitmap_lock_),
      render_lock_(options_.clock) {
  if (options_.viewer_hw.size() > 8) options_.viewer_hw.resize(8);
  if (options_.viewer_hw == "0" || options_.architecture == "ARM64") {
    render_type_ = kRenderStretchBlt;
    directx_usable_ = false;
    hardware_rendering_ = false;
    base::WriteLog(1, "DIRECTX%d : Hardware Type Disabled : at Constructor., SYSTEM_ARCH=%s", render_type_.load(),
                   options_.architecture.c_str());
  } else {
    base::WriteLog(1, "DIRECTX%d : Hardware Type Enabled : at Constructor", render_type_.load());
  }
}

RenderPath::~RenderPath() {
  StopRenderThread();
  if (pending_) av_frame_free(&pending_);
}

void RenderPath::SetContext(const RenderContext& c) {
  std::lock_guard lock(context_mu_);
  context_ = c;
}

void RenderPath::SetRenderType(int type) {
  render_type_ = type;
  if (type == kRenderDirectX9) base::WriteLog(1, "DIRECTX%d : Render Type is : DIRECTX9", type);
  else if (type == kRenderDirectX11) base::WriteLog(1, "DIRECTX%d : Render Type is : DIRECTX11", type);
  else base::WriteLog(1, "DIRECTX : Render Type is : STRETCHBLT");
  swap_chain_update_ = true;
}

void RenderPath::SetRenderHardwareType(int type) {
  SetRenderType(type);
  base::WriteLog(1, "DIRECTX%d : Draw frame using : %s", render_type_.load(),
                 type == kRenderDirectX11 ? "GPU" : "CPU");
}

bool RenderPath::HasRenderer() {
  std::lock_guard lock(renderer_mu_);
  return renderer_ != nullptr;
}

void RenderPath::CreateRenderer() {
  auto r = options_.factory ? options_.factory() : nullptr;
  std::lock_guard lock(renderer_mu_);
  renderer_ = std::move(r);
}

void RenderPath::DeleteRenderer() {
  std::lock_guard lock(renderer_mu_);
  renderer_.reset();
}

void RenderPath::FallBackToStretchBlt() {
  DeleteRenderer();
  SetRenderHardwareType(kRenderStretchBlt);
  hardware_rendering_ = false;
  directx_usable_ = false;
}

void RenderPath::InitializeDirectX(int type, bool reinitialize) {
  if (type != kRenderDirectX11) {
    base::WriteLog(1, "DIRECTX%d : Wrong initialize type : %d", render_type_.load(), type);
    return;
  }
  std::shared_ptr<HardwareRenderer> renderer;
  {
    std::lock_guard lock(renderer_mu_);
    renderer = renderer_;
  }
  if (!renderer) {
    base::WriteLog(1, "DIRECTX%d : DirectX11 class object is NULL", render_type_.load());
    return;
  }
  try {
    if (!renderer->IsAvailable()) {
      base::WriteLog(1, "DIRECTX%d : Machine won't support DirectX11, switching to STRETCHBLT render.",
                     render_type_.load());
      FallBackToStretchBlt();
      return;
    }
    RenderContext c;
    {
      std::lock_guard lock(context_mu_);
      c = context_;
    }
    const int width = c.gpu_crop ? c.content_width : c.remote_width;
    const int height = c.gpu_crop ? c.content_height : c.remote_height;
    const long hr = renderer->Initialize(width, height, c.gpu_crop);
    if (hr < 0) {
      if (hr == kDxgiErrorUnsupported) base::WriteLog(1, "DIRECTX%d : UNSUPPORTED DirectX Driver.", render_type_.load());
      base::WriteLog(1, "DIRECTX%d : Failed to initialize DirectX11.", render_type_.load());
      FallBackToStretchBlt();
      return;
    }
    base::WriteLog(1, "DIRECTX%d : Initialize DirectX11 Successfully, Reinitialize state : %d", render_type_.load(),
                   reinitialize ? 1 : 0);
    if (reinitialize) {
      swap_chain_update_ = true;
    } else {
      SetRenderHardwareType(kRenderDirectX11);
      renderer_created_ = true;
      directx_usable_ = true;
      std::lock_guard lock(pending_mu_);
      if (!pending_) pending_ = av_frame_alloc();
    }
    reconnecting_ = false;
    StopRenderThread();
    StartRenderThread();
    const int monitor_type = options_.current_monitor_type ? options_.current_monitor_type() : 1;
    if ((c.view_state == kViewMaximized && !reinitialize && !c.gpu_crop) || monitor_type == 100 ||
        monitor_type == 0) {
      base::WriteLog(1, "DIRECTX : Moving from Directx to Stretchblt due to window maximized or Reinitialize state : "
                        "%d or multiple monitor state.", reinitialize ? 1 : 0);
      SetRenderHardwareType(kRenderStretchBlt);
    }
  } catch (const std::exception& e) {
    base::WriteLog(1, "InitializeDirectX: Exception occurred: %s", e.what());
    CleanUpFailedInitialization();
  } catch (...) {
    base::WriteLog(1, "InitializeDirectX: Unknown exception occurred.");
    CleanUpFailedInitialization();
  }
}

void RenderPath::CleanUpFailedInitialization() {
  DeleteRenderer();
  SetRenderHardwareType(kRenderStretchBlt);
  hardware_rendering_ = false;
  base::WriteLog(1, "InitializeDirectX: Cleaned up after failure.");
}

void RenderPath::RenderFrame(const AVFrame& frame) {
  if (recording_copy_) recording_copy_(frame);
  if (!gpu_guard_.TryLockFor(kGuardTimeoutMs)) {
    // Never go on as if the guard were held: the frame is dropped.
    base::WriteLog(1, "DIRECTX%d : Exception occurred: %s", render_type_.load(), "Failed to acquire GPU guard mutex");
    SetRenderHardwareType(kRenderStretchBlt);
    return;
  }
  std::lock_guard guard(gpu_guard_, std::adopt_lock);
  // A fault of the renderer (its creation, a reconnection's new device) must not end the decoding
  // thread: the frame goes the GDI road instead.
  try {
    RenderFrameGuarded(frame);
  } catch (const std::exception& e) {
    base::WriteLog(1, "DIRECTX%d : Exception occurred: %s", render_type_.load(), e.what());
    SetRenderHardwareType(kRenderStretchBlt);
  } catch (...) {
    base::WriteLog(1, "DIRECTX%d : Unknown exception occurred.", render_type_.load());
    SetRenderHardwareType(kRenderStretchBlt);
  }
}

void RenderPath::RenderFrameGuarded(const AVFrame& frame) {
  if (!HasRenderer() && render_type_.load() == kRenderDirectX11) {
    base::WriteLog(1, "DIRECTX%d: Create DirectX11 : Step - 1", render_type_.load());
    CreateRenderer();
    InitializeDirectX(render_type_.load(), false);
  }
  if (reconnecting_.load()) {
    base::WriteLog(1, "DIRECTX%d : RECONNECTION : Reconnection initiated - 2", render_type_.load());
    std::shared_ptr<HardwareRenderer> renderer;
    {
      std::lock_guard lock(renderer_mu_);
      renderer = renderer_;
    }
    if (renderer && renderer->IsAvailable()) {
      base::WriteLog(1, "DIRECTX%d : Delete DirectX11 : Step - 14", render_type_.load());
      renderer.reset();
      DeleteRenderer();
      CreateRenderer();
      InitializeDirectX(kRenderDirectX11, true);
    }
  }
  if (render_type_.load() != kRenderStretchBlt) RenderOnDevice(frame);
  const int monitor_type = options_.current_monitor_type ? options_.current_monitor_type() : 1;
  if (monitor_type == 100 && monitor_layout_known_.load() && options_.update_monitor_windows)
    options_.update_monitor_windows();
}

void RenderPath::RenderOnDevice(const AVFrame& frame) {
  if (options_.frame_reached_screen) options_.frame_reached_screen();
  if (!video_bitmap_lock_->TryLockFor(kGuardTimeoutMs)) {
    base::WriteLog(1, "DIRECTX%d : Exception occurred during rendering: %s", render_type_.load(),
                   "Failed to acquire video bitmap mutex guard");
    SetRenderHardwareType(kRenderStretchBlt);
    return;
  }
  std::lock_guard bitmap(*video_bitmap_lock_, std::adopt_lock);
  if (render_type_.load() == kRenderDirectX11 && !HandOver(frame)) return;
  consecutive_failures_ = 0;
}

bool RenderPath::HandOver(const AVFrame& frame) {
  if (GetLastRenderResult() < 0) {
    base::WriteLog(1, "DIRECTX%d : Exception occurred during rendering: %s", render_type_.load(),
                   "DirectX rendering failed");
    SetRenderHardwareType(kRenderStretchBlt);
    return false;
  }
  std::unique_lock lock(pending_mu_);
  if (!pending_) pending_ = av_frame_alloc();
  if (pending_) av_frame_unref(pending_);
  if (!pending_ || av_frame_ref(pending_, &frame) < 0) {
    base::WriteLog(1, "DIRECTX%d : Exception occurred during rendering: %s", render_type_.load(),
                   "Unable to assign AVFrame from src to dest");
    SetRenderHardwareType(kRenderStretchBlt);
    return false;
  }
  frame_taken_ = false;
  process_frame_.Set();
  taken_cv_.wait(lock, [&] { return frame_taken_ || stop_.load(); });
  frame_taken_ = false;
  return true;
}

bool RenderPath::OnMonitorChanged(int width, int height, int video_width, int video_height, int all_monitor_mode) {
  std::shared_ptr<HardwareRenderer> renderer;
  {
    std::lock_guard lock(renderer_mu_);
    renderer = renderer_;
  }
  if (!renderer || render_type_.load() != kRenderDirectX11) return false;
  RenderContext c;
  {
    std::lock_guard lock(context_mu_);
    c = context_;
  }
  int frame_width = 0, frame_height = 0;
  renderer->FrameSize(&frame_width, &frame_height);
  if (all_monitor_mode != 100 && all_monitor_mode != 0 && width == video_width && height == video_height &&
      width == frame_width && height == frame_height && !c.gpu_crop) {
    base::WriteLog(1, "DIRECTX : Reinitialize not required here.");
    return true;
  }
  base::WriteLog(1, "DIRECTX11 : Reinitialize DirectX resources");
  long hr = static_cast<int32_t>(0x80004005u);  // E_FAIL: the render mutex was not had
  // The render thread draws with these resources under the render mutex.
  if (render_lock_.TryLockFor(kGuardTimeoutMs)) {
    std::lock_guard lock(render_lock_, std::adopt_lock);
    hr = c.gpu_crop ? renderer->Reinitalize(c.content_width, c.content_height, true)
                    : renderer->Reinitalize(width, height, false);
  }
  if (hr < 0) {
    base::WriteLog(1, "DIRECTX11 : SetRenderHardwareType at OnMonitorChanged.");
    SetRenderHardwareType(kRenderStretchBlt);
  } else {
    base::WriteLog(1, "DIRECTX11 : Reinitialize directx resource successfully");
    if (GetLastRenderResult() < 0) last_render_result_ = hr;
  }
  return true;
}

void RenderPath::RenderIntelFrame() {
  if (!HasRenderer() && render_type_.load() == kRenderDirectX11) {
    base::WriteLog(1, "DIRECTX%d: Create DirectX11 : Step - 5", render_type_.load());
    CreateRenderer();
    InitializeDirectX(render_type_.load(), false);
  }
  if (render_type_.load() != kRenderStretchBlt) process_frame_.Set();
  else base::WriteLog(1, "DIRECTX : Render type not set.");
}

void RenderPath::RenderImageUsingDirectX_2(const uint8_t* image, size_t byte_count) {
  base::WriteLog(1, "DIRECTX%d : Going with RenderImageUsingDirectX_2", render_type_.load());
  if (!gpu_guard_.TryLockFor(kGuardTimeoutMs)) {
    base::WriteLog(1, "RenderImageUsingDirectX_2: Exception occurred: %s", "Failed to acquire GPU guard mutex");
    return;
  }
  std::lock_guard guard(gpu_guard_, std::adopt_lock);
  if (!HasRenderer() && render_type_.load() == kRenderDirectX11) {
    base::WriteLog(1, "DIRECTX%d : Create DirectX11 : Step - 2", render_type_.load());
    CreateRenderer();
    InitializeDirectX(render_type_.load(), false);
  }
  if (render_type_.load() == kRenderStretchBlt) return;
  if (options_.frame_reached_screen) options_.frame_reached_screen();
  if (!video_bitmap_lock_->TryLockFor(kGuardTimeoutMs)) {
    base::WriteLog(1, "DIRECTX%d : Exception occurred in rendering logic: %s", render_type_.load(),
                   "Failed to acquire video bitmap mutex guard");
    return;
  }
  std::lock_guard bitmap(*video_bitmap_lock_, std::adopt_lock);
  const int failures = consecutive_failures_.fetch_add(1) + 1;
  if (failures > kFailureLimit) {
    consecutive_failures_ = 0;
    if (HasRenderer() && render_type_.load() == kRenderDirectX11) {
      base::WriteLog(1, "DIRECTX%d : Delete DirectX11 : Step - 4", render_type_.load());
      DeleteRenderer();
    }
    renderer_created_ = false;
    hardware_rendering_ = false;
    base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at RenderImageUsingDirectX_2.", render_type_.load());
    SetRenderHardwareType(kRenderStretchBlt);
  } else if (failures > kFailuresBeforeRecreate) {
    if (HasRenderer() && render_type_.load() == kRenderDirectX11) {
      base::WriteLog(1, "DIRECTX%d : Delete DirectX11 : Step - 5", render_type_.load());
      DeleteRenderer();
      renderer_created_ = false;
    }
    if (!HasRenderer() && render_type_.load() == kRenderDirectX11) {
      base::WriteLog(1, "DIRECTX%d : Create DirectX11 : Step - 4", render_type_.load());
      CreateRenderer();
      InitializeDirectX(render_type_.load(), false);
    }
  }
  if (options_.gdi && image) options_.gdi->UpdateVideoBitmap(image, byte_count, 0, false, nullptr);
}

void RenderPath::UpdateSwapChainWindow(unsigned message, uintptr_t wparam) {
  const ui::HWND frame = frame_window_.load();
  if (message == ui::WM_SIZE) {
    base::WriteLog(1, "DIRECTX%d:  Do SendMessage to update swapchain.", render_type_.load());
    if (frame) ui::SendMessage(frame, ui::WM_SIZE, wparam, 0);
    swap_chain_update_ = false;
  } else if (message == ui::WM_CLOSE) {
    if (frame) ui::SendMessage(frame, ui::WM_CLOSE, wparam, 0);
  }
}

void RenderPath::GetRenderSourceSize(int* width, int* height) {
  {
    std::lock_guard lock(context_mu_);
    *width = context_.gpu_crop ? context_.content_width : context_.remote_width;
    *height = context_.gpu_crop ? context_.content_height : context_.remote_height;
  }
  swap_chain_update_ = true;
}

void RenderPath::GetMinimizedClientSize(int* width, int* height) {
  std::lock_guard lock(context_mu_);
  if (context_.view_state != kViewMinimized) return;
  *width = client_width_;
  *height = client_height_;
}

void RenderPath::SetRemoteScreenSize(int width, int height) {
  {
    std::lock_guard lock(context_mu_);
    context_.remote_width = width;
    context_.remote_height = height;
  }
  base::WriteLog(1, "DIRECTX%d : Main Class : Remote Machine  Width : %d, Height : %d", render_type_.load(), width,
                 height);
}

void RenderPath::SetSessionView(int remote_width, int remote_height, int view_state) {
  std::lock_guard lock(context_mu_);
  context_.remote_width = remote_width;
  context_.remote_height = remote_height;
  context_.view_state = view_state;
}

void RenderPath::SetCropArea(bool gpu_crop, int content_width, int content_height) {
  std::lock_guard lock(context_mu_);
  context_.gpu_crop = gpu_crop;
  context_.content_width = content_width;
  context_.content_height = content_height;
}

void RenderPath::SetClientWindowSize(int width, int height) {
  {
    std::lock_guard lock(context_mu_);
    client_width_ = width;
    client_height_ = height;
  }
  base::WriteLog(1, "MONITOR : CLIENT WINDIW : Window width : %d, Height : %d", width, height);
}

void RenderPath::SetViewState(int view_state) {
  {
    std::lock_guard lock(context_mu_);
    context_.view_state = view_state;
  }
  static constexpr const char* kNames[] = {"FULLSCREEN", "NORMAL_SCREEN", "SCALE_TO_FIT", "ORIGINAL",
                                           "MINIMIZED",  "MAXIMIZED",     "RESTORED"};
  if (view_state >= 2 && view_state <= 8)
    base::WriteLog(1, "DIRECTX%d : View State : %s", render_type_.load(), kNames[view_state - 2]);
}

int RenderPath::view_state() {
  std::lock_guard lock(context_mu_);
  return context_.view_state;
}

void RenderPath::SetDirectXReconnectionState(bool state) {
  reconnection_state_ = state;
  base::WriteLog(1, "DIRECTX : RECONNECTION : state  : %d", state ? 1 : 0);
  if (state) {
    reconnecting_ = true;
    session_id_requested_ = true;
  }
}

void RenderPath::StartRenderThread() {
  stop_ = false;
  thread_ = std::thread([this] { RenderThread(); });
}

void RenderPath::StopRenderThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(pending_mu_);
    stop_ = true;
  }
  taken_cv_.notify_all();
  process_frame_.Set();
  thread_.join();
}

void RenderPath::RenderThread() {
  while (true) {
    process_frame_.Wait();
    AVFrame* clone = nullptr;
    {
      std::lock_guard lock(pending_mu_);
      if (stop_.load()) return;
      if (pending_) clone = av_frame_clone(pending_);
      frame_taken_ = true;
    }
    taken_cv_.notify_all();
    if (!render_lock_.TryLockFor(kRenderLockTimeoutMs)) {
      // The previous draw still holds the lock: this frame is skipped, never drawn unlocked.
      base::WriteLog(1, "DIRECTX11: Failed to acquire render mutex. Error: %d", 258);
      av_frame_free(&clone);
      skipped_frames_.fetch_add(1);
      continue;
    }
    {
      std::lock_guard lock(render_lock_, std::adopt_lock);
      rendering_ = true;
      ViewerStageTimes* const stage_times = clone ? ViewerStageTimes::Active() : nullptr;
      const int64_t start_us = stage_times ? ViewerStageTimes::NowUs() : 0;
      RenderOne(clone);
      // The hardware road's paint: upload, conversion, draw and swap of the frame just handed over.
      if (stage_times && last_render_result_.load() >= 0) {
        const int64_t end_us = ViewerStageTimes::NowUs();
        stage_times->OnPainted(end_us - start_us, end_us);
      }
      av_frame_free(&clone);
      rendering_ = false;
    }
    if (frame_presented_) frame_presented_();
  }
}

void RenderPath::RenderOne(AVFrame* clone) {
  last_render_result_ = 0;
  std::shared_ptr<HardwareRenderer> renderer;
  {
    std::lock_guard lock(renderer_mu_);
    renderer = renderer_;
  }
  if (render_type_.load() != kRenderDirectX11 || !renderer) {
    base::WriteLog(1, "DIRECTX11: DirectX11 Object is NULL or invalid render type: %d", render_type_.load());
    SetRenderHardwareType(kRenderStretchBlt);
    return;
  }
  RenderContext c;
  {
    std::lock_guard lock(context_mu_);
    c = context_;
  }
  // The upload raises on a frame it cannot take: that ends this frame's road, never the thread.
  try {
    if (c.decoder_type == 0 && clone) last_render_result_ = renderer->ConvertYUVToRGBA(*clone, c.gpu_crop);
    if (IsSwapChainUpdatePending()) UpdateSwapChainWindow(ui::WM_SIZE, 0);
    if (last_render_result_.load() < 0) {
      base::WriteLog(1, "DIRECTX11: Failed to draw a frame. HRESULT: 0x%X",
                     static_cast<unsigned>(last_render_result_.load()));
      SetRenderHardwareType(kRenderStretchBlt);
      return;
    }
    last_render_result_ = renderer->PresentFrame();
    if (options_.detailed_log) base::WriteLog(1, "DIRECTX11: Render Frame using Directx");
  } catch (const std::exception& e) {
    base::WriteLog(1, "DIRECTX11: Exception in render loop: %s", e.what());
    SetRenderHardwareType(kRenderStretchBlt);
  } catch (...) {
    base::WriteLog(1, "DIRECTX11: Unknown exception in render loop.");
    SetRenderHardwareType(kRenderStretchBlt);
  }
}

}  // namespace viewer
