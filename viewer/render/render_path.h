#pragma once
// How decoded video is drawn: the render type (11 hardware renderer, 9 logged only, 0 GDI), the
// hardware renderer's start with its falls back to GDI, and the one-frame hand-off from the decoding
// thread to the render thread.
#include "viewer/ports/render_types.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/event.h"
#include "platform/ui/ui_types.h"

extern "C" {
struct AVFrame;
}

namespace viewer {

class GdiVideoOutput;

inline constexpr int kViewMinimized = 6;
inline constexpr int kViewMaximized = 7;
inline constexpr long kDxgiErrorUnsupported = static_cast<int32_t>(0x887A0004u);

// The hardware renderer as the render path uses it. Results are HRESULT-like: negative fails.
class HardwareRenderer {
 public:
  virtual ~HardwareRenderer() = default;
  virtual bool IsAvailable() = 0;
  virtual long Initialize(int width, int height, bool intel_vpp) = 0;
  virtual long ConvertYUVToRGBA(const AVFrame& frame, bool gpu_crop) = 0;
  virtual long PresentFrame() = 0;
  // The size-bound resources made again for a new remote size.
  virtual long Reinitalize(int width, int height, bool intel_vpp) = 0;
  // The remote frame size the resources were made for.
  virtual void FrameSize(int* width, int* height) = 0;
};
using HardwareRendererFactory = std::function<std::unique_ptr<HardwareRenderer>()>;
// The renderer of this build: it reports that the machine cannot run it.
std::unique_ptr<HardwareRenderer> MakeUnavailableHardwareRenderer();

struct RenderPathOptions {
  std::string viewer_hw;     // [Advanced Settings] ViewerHW
  std::string architecture;  // the processor architecture, "ARM64" rules hardware rendering out
  HardwareRendererFactory factory = MakeUnavailableHardwareRenderer;
  base::Clock* clock = nullptr;  // the lock time-outs
  // The GDI video bitmap: its lock is the video-bitmap lock of both roads, and images the player
  // renders while recording are copied into it. Without one the path keeps a lock of its own.
  GdiVideoOutput* gdi = nullptr;
  // The session's current monitor type (0 or 100: all monitors in one or several windows), read when
  // an initialisation chooses the road: the monitor windows may come up while the renderer starts.
  std::function<int()> current_monitor_type;
  bool detailed_log = false;  // the session's debug logging: a line per presented frame
  // With all monitors in several windows, once the host's monitor layout has come, each frame lets
  // every monitor window show its part again.
  std::function<void()> update_monitor_windows;
  // A frame reached the hardware road: a monitor switch the user asked for is over.
  std::function<void()> frame_reached_screen;
};

// What InitializeDirectX reads of the session at the time of the call.
struct RenderContext {
  int remote_width = 0, remote_height = 0;
  int content_width = 0, content_height = 0;  // under GPU crop
  bool gpu_crop = false;
  int view_state = 3;
  int decoder_type = 0;  // 0 FFmpeg: the render thread converts; Intel filled the texture itself
};

class RenderPath {
 public:
  static constexpr int64_t kGuardTimeoutMs = 10000;
  static constexpr int64_t kRenderLockTimeoutMs = 1000;
  // RenderImageUsingDirectX_2 re-creates the renderer after this many calls without a RenderFrame,
  // and gives up on it after kFailureLimit.
  static constexpr int kFailuresBeforeRecreate = 5;
  static constexpr int kFailureLimit = 10;

  explicit RenderPath(RenderPathOptions options = {});
  ~RenderPath();
  RenderPath(const RenderPath&) = delete;
  RenderPath& operator=(const RenderPath&) = delete;

  void SetContext(const RenderContext& c);
  void SetRenderType(int type);
  void SetRenderHardwareType(int type);
  int GetRenderType() const { return render_type_.load(); }
  bool IsRenderUsingDirectX() const { return render_type_.load() != kRenderStretchBlt; }
  bool IsDirectXEnabled() const { return directx_usable_.load(); }
  bool hardware_rendering() const { return hardware_rendering_.load(); }
  bool renderer_created() const { return renderer_created_.load(); }
  long GetLastRenderResult() const { return last_render_result_.load(); }
  // A new remote size: the renderer's resources follow it unless nothing changed. False when no
  // Direct3D renderer is in use (nothing was looked at).
  bool OnMonitorChanged(int width, int height, int video_width, int video_height, int all_monitor_mode);
  bool HasRenderer();
  // Frames the render thread dropped because the render lock was not had in time.
  int skipped_frames() const { return skipped_frames_.load(); }

  // Creates the renderer as the first frame would (the display window does this on a resize).
  void CreateRenderer();
  void InitializeDirectX(int type, bool reinitialize);
  // Hands the frame to the render thread and returns once the thread has taken it; the first frame
  // with render type 11 creates and starts the renderer.
  void RenderFrame(const AVFrame& frame);
  // The Intel decoder filled the renderer's texture: the render thread presents it.
  void RenderIntelFrame();
  // The player's BGRA image of the current video size while recording runs: copied into the GDI
  // bitmap; calls without a RenderFrame in between count as failures of the renderer.
  void RenderImageUsingDirectX_2(const uint8_t* image, size_t byte_count);
  int consecutive_failures() const { return consecutive_failures_.load(); }

  // The frame window resizes the swap chain on WM_SIZE and closes on WM_CLOSE.
  void SetFrameWindow(ui::HWND frame) { frame_window_ = frame; }
  void UpdateSwapChainWindow(unsigned message, uintptr_t wparam);
  bool IsSwapChainUpdatePending() const { return swap_chain_update_.load(); }
  // The size the renderer draws: the remote screen, or the content area under GPU crop.
  void GetRenderSourceSize(int* width, int* height);
  void GetMinimizedClientSize(int* width, int* height);
  void SetRemoteScreenSize(int width, int height);
  // The session's remote size and view state as each frame arrives (no log line: called per frame).
  void SetSessionView(int remote_width, int remote_height, int view_state);
  // Under GPU crop the renderer draws the viewer's content area instead of the remote screen.
  void SetCropArea(bool gpu_crop, int content_width, int content_height);
  // Whether the host's monitor coordinates have come, read by the next RenderFrame.
  void SetMonitorLayoutKnown(bool known) { monitor_layout_known_ = known; }
  void SetClientWindowSize(int width, int height);
  void SetViewState(int view_state);
  int view_state();
  // True marks the renderer for re-creation by the next frame.
  void SetDirectXReconnectionState(bool state);
  bool GetDirectXReconnectionState() const { return reconnection_state_.load(); }
  bool IsReconnecting() const { return reconnecting_.load(); }
  bool IsSessionIdRequested() const { return session_id_requested_.load(); }

  // Called with every frame RenderFrame is given while recording runs.
  void SetRecordingCopy(std::function<void(const AVFrame&)> f) { recording_copy_ = std::move(f); }
  // Called on the render thread after every frame (the connecting animation goes then).
  void SetFramePresented(std::function<void()> f) { frame_presented_ = std::move(f); }
  base::TimedRecursiveMutex& video_bitmap_lock() { return *video_bitmap_lock_; }
  base::TimedRecursiveMutex& render_lock() { return render_lock_; }
  base::TimedRecursiveMutex& gpu_guard() { return gpu_guard_; }
  void DeleteRenderer();

 private:
  void FallBackToStretchBlt();
  void CleanUpFailedInitialization();
  void StartRenderThread();
  void StopRenderThread();
  void RenderThread();
  void RenderOne(AVFrame* clone);
  bool HandOver(const AVFrame& frame);
  void RenderOnDevice(const AVFrame& frame);
  // Steps of RenderFrame under the GPU guard; may raise.
  void RenderFrameGuarded(const AVFrame& frame);

  RenderPathOptions options_;
  std::atomic<int> render_type_{kRenderDirectX11};
  std::atomic<bool> directx_usable_{true};
  std::atomic<bool> hardware_rendering_{true};
  std::atomic<bool> renderer_created_{false};
  std::atomic<bool> swap_chain_update_{true};
  std::atomic<bool> rendering_{false};
  std::atomic<long> last_render_result_{0};
  std::atomic<int> skipped_frames_{0};
  std::atomic<int> consecutive_failures_{0};
  std::atomic<bool> reconnection_state_{false};
  std::atomic<bool> reconnecting_{false};
  std::atomic<bool> session_id_requested_{false};
  std::atomic<ui::HWND> frame_window_{nullptr};

  std::mutex context_mu_;
  RenderContext context_;
  int client_width_ = 0, client_height_ = 0;

  std::mutex renderer_mu_;
  std::shared_ptr<HardwareRenderer> renderer_;

  base::TimedRecursiveMutex gpu_guard_;
  base::TimedRecursiveMutex own_bitmap_lock_;
  base::TimedRecursiveMutex* video_bitmap_lock_;
  base::TimedRecursiveMutex render_lock_;

  // The hand-off: one pending frame, taken by the render thread before the producer goes on.
  std::mutex pending_mu_;
  std::condition_variable taken_cv_;
  bool frame_taken_ = false;
  AVFrame* pending_ = nullptr;
  base::Event process_frame_{base::ResetKind::kAuto};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::function<void()> frame_presented_;
  std::function<void(const AVFrame&)> recording_copy_;
  std::atomic<bool> monitor_layout_known_{false};
};

}  // namespace viewer
