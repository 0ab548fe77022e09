#pragma once
// How decoded video is drawn: the render type (11 hardware renderer, 9 logged only, 0 GDI), the
// hardware renderer's start with its falls back to GDI, and the one-frame hand-off from the decoding
// thread to the render thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/event.h"

extern "C" {
struct AVFrame;
}

namespace viewer {

inline constexpr int kRenderDirectX11 = 11;
inline constexpr int kRenderDirectX9 = 9;
inline constexpr int kRenderStretchBlt = 0;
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
};
using HardwareRendererFactory = std::function<std::unique_ptr<HardwareRenderer>()>;
// The renderer of this build: it reports that the machine cannot run it.
std::unique_ptr<HardwareRenderer> MakeUnavailableHardwareRenderer();

struct RenderPathOptions {
  std::string viewer_hw;     // [Advanced Settings] ViewerHW
  std::string architecture;  // the processor architecture, "ARM64" rules hardware rendering out
  HardwareRendererFactory factory = MakeUnavailableHardwareRenderer;
  base::Clock* clock = nullptr;  // the lock time-outs
};

// What InitializeDirectX reads of the session at the time of the call.
struct RenderContext {
  int remote_width = 0, remote_height = 0;
  int content_width = 0, content_height = 0;  // under GPU crop
  bool gpu_crop = false;
  int view_state = 3;
  int monitor_type = 1;  // 0 or 100: all monitors in one or several windows
};

class RenderPath {
 public:
  static constexpr int64_t kGuardTimeoutMs = 10000;
  static constexpr int64_t kRenderLockTimeoutMs = 1000;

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
  bool HasRenderer();
  // Frames the render thread dropped because the render lock was not had in time.
  int skipped_frames() const { return skipped_frames_.load(); }

  // Creates the renderer as the first frame would (the display window does this on a resize).
  void CreateRenderer();
  void InitializeDirectX(int type, bool reinitialize);
  // Hands the frame to the render thread and returns once the thread has taken it; the first frame
  // with render type 11 creates and starts the renderer.
  void RenderFrame(const AVFrame& frame);
  // Called on the render thread after every frame (the connecting animation goes then).
  void SetFramePresented(std::function<void()> f) { frame_presented_ = std::move(f); }
  base::TimedRecursiveMutex& video_bitmap_lock() { return video_bitmap_lock_; }
  base::TimedRecursiveMutex& render_lock() { return render_lock_; }
  base::TimedRecursiveMutex& gpu_guard() { return gpu_guard_; }

 private:
  void DeleteRenderer();
  void FallBackToStretchBlt();
  void StartRenderThread();
  void StopRenderThread();
  void RenderThread();
  void RenderOne(AVFrame* clone);

  RenderPathOptions options_;
  std::atomic<int> render_type_{kRenderDirectX11};
  std::atomic<bool> directx_usable_{true};
  std::atomic<bool> hardware_rendering_{true};
  std::atomic<bool> renderer_created_{false};
  std::atomic<bool> swap_chain_update_{true};
  std::atomic<bool> rendering_{false};
  std::atomic<long> last_render_result_{0};
  std::atomic<int> skipped_frames_{0};

  std::mutex context_mu_;
  RenderContext context_;

  std::mutex renderer_mu_;
  std::shared_ptr<HardwareRenderer> renderer_;

  base::TimedRecursiveMutex gpu_guard_;
  base::TimedRecursiveMutex video_bitmap_lock_;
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
};

}  // namespace viewer
