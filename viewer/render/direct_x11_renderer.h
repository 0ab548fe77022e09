#pragma once
// The hardware renderer: decoded frames go into an NV12 texture, are converted to BGRA on the GPU and
// drawn into the display window with the colour adjustment, at the viewport the view state asks
// for. It works on the video output device its environment makes for the display window (OpenGL ES
// over EGL here); the sizes, viewport, colour settings and locking are decided here.
#include <mfx/mfxvideo.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/event.h"
#include "platform/gpu/video_output.h"
#include "viewer/render/render_path.h"

extern "C" {
struct AVFrame;
}


namespace viewer {

inline constexpr long kSOk = 0;
inline constexpr long kEFail = static_cast<int32_t>(0x80004005u);
inline constexpr long kEPointer = static_cast<int32_t>(0x80004003u);
inline constexpr int kViewScaleToFit = 4;
inline constexpr int kViewOriginalSize = 5;

// Colour settings of the pixel shader: brightness 0.96; contrast, gamma and saturation by the GPU maker.
gpu::VideoColour ColourSettingsFor(bool nvidia);
// Both dimensions must exceed 1920 x 1080.
bool IsRemote4K(int width, int height);
// Linear filtering (red border) for a 4K remote screen, anisotropic otherwise.
gpu::VideoFilter SamplerFilterFor(int remote_width, int remote_height);
// The viewport of the remote frame in the client area; raises std::invalid_argument with the
// product's texts on sizes it cannot place.
gpu::VideoViewport ComputeTargetViewport(int client_width, int client_height, int remote_width, int remote_height,
                                         int view_state, float* min_factor = nullptr);
// A failure's text as the renderer raises it: what failed, then " HRESULT: 0x" and the code in hex.
std::string HresultText(const char* what, long code);

struct DirectX11RendererEnv {
  // The device with the display window's swap chain; null when none can be made.
  std::function<std::unique_ptr<gpu::VideoOutput>()> make_output;
  // Whether the machine can run the renderer at all (asked anew at every call).
  std::function<bool()> available;
  // The display window's client size; false when it has none.
  std::function<bool(int* width, int* height)> client_size;
  // The session: its remote screen size (the cropped monitor's under GPU crop), and the window size it
  // reports while minimised (false otherwise).
  std::function<void(int* width, int* height)> remote_size;
  std::function<bool(int* width, int* height)> minimized_size;
  // The session's view state (4 scale to fit, 5 original size).
  std::function<int()> view_state;
  // The size of the monitor the viewer shows on; unset reads as 0 x 0 (no 4K monitor).
  std::function<void(int* width, int* height)> screen_size;
  bool nvidia = false;  // machine-has-NVIDIA flag of the hardware flags
  bool verbose = false;
  bool shared_destination = false;
  base::Clock* clock = nullptr;
};

class DirectX11Renderer final : public HardwareRenderer {
 public:
  static constexpr int64_t kLockTimeoutMs = 10000;

  explicit DirectX11Renderer(DirectX11RendererEnv env);
  ~DirectX11Renderer() override;

  bool IsAvailable() override;
  long Initialize(int remote_width, int remote_height, bool intel_vpp) override;
  long ConvertYUVToRGBA(const AVFrame& frame, bool gpu_crop) override;
  long PresentFrame() override;

  long ResizeToClient();
  long Reinitalize(int width, int height, bool intel_vpp) override;
  void FrameSize(int* width, int* height) override {
    *width = remote_width_.load();
    *height = remote_height_.load();
  }
  // The Intel decoder's NV12 picture: the crop box (the whole remote frame with `full_frame`) to the
  // texture, converted; with `cpu_copy` the texture's picture is also copied into `frame`.
  long CopyNv12SurfaceToTexture(const gpu::Nv12View& surface, int crop_x, int crop_y, int crop_w, int crop_h,
                                bool full_frame, AVFrame* frame, bool cpu_copy);
  // The same for a decoded Media SDK surface: its texture comes from the allocator's GetHDL, its crop
  // box from the surface (a zero crop is set to the whole surface first).
  long CopyMfxSurfaceToNV12Texture(mfxFrameSurface1* surface, mfxFrameAllocator* allocator, bool full_frame,
                                   AVFrame* frame, bool cpu_copy);
  void SetRemoteSize(int width, int height);
  void SetClientSize(int width, int height);

  bool initialized() const { return initialized_.load(); }
  // The colour settings it draws with, known from construction.
  gpu::VideoColour colour() const { return colour_; }
  gpu::VideoViewport viewport();
  gpu::VideoFilter sampler_filter() const { return filter_; }
  int remote_width() const { return remote_width_.load(); }
  int remote_height() const { return remote_height_.load(); }
  int screen_width() const { return screen_width_; }
  int screen_height() const { return screen_height_; }
  bool client_4k() const { return client_4k_; }
  // Frames whose present was skipped because the render lock could not be had.
  int skipped_presents() const { return skipped_presents_.load(); }
  // The device, for read-backs in tests and screenshots; null before Initialize.
  gpu::VideoOutput* output() { return output_.get(); }
  base::TimedRecursiveMutex& render_lock() { return render_lock_; }

 private:
  void UpdateTargetViewePorts(int client_width, int client_height);
  void ReadScreenSize();
  // The box rules, conversion and CPU copy around one device copy of the box (x, y, width, height).
  long CopySurfaceBox(const std::function<bool(int, int, int, int)>& copy, int crop_x, int crop_y, int crop_w,
                      int crop_h, bool full_frame, AVFrame* frame, bool cpu_copy);
  long CopyMfxSurface(mfxFrameSurface1* surface, mfxFrameAllocator* allocator, bool full_frame, AVFrame* frame,
                      bool cpu_copy);
  long DrawVideoFrame();
  // `remade`: by Reinitalize, at a new remote size.
  long CreateSizedResources(bool remade);

  DirectX11RendererEnv env_;
  std::unique_ptr<gpu::VideoOutput> output_;
  base::TimedRecursiveMutex render_lock_;
  std::atomic<bool> initialized_{false};
  std::atomic<int> remote_width_{0}, remote_height_{0};
  std::atomic<int> skipped_presents_{0};
  std::atomic<bool> resize_pending_{false};  // a new remote size: the viewport follows at the next present
  int client_width_ = 0, client_height_ = 0;
  int screen_width_ = 0, screen_height_ = 0;
  bool remote_4k_ = false, client_4k_ = false;
  bool intel_vpp_ = false;
  gpu::VideoColour colour_;
  gpu::VideoFilter filter_ = gpu::VideoFilter::kAnisotropic;
  gpu::VideoViewport viewport_;
};

}  // namespace viewer
