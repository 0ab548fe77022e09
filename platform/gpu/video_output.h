#pragma once
// The viewer's video output device, in place of a Direct3D 11 device with the display window's swap
// chain: an NV12 texture that receives decoded frames (chroma interleaved, as NV12 keeps it in
// memory), a BGRA destination texture the NV12 picture is converted into, and a back buffer the
// destination is drawn into with colour adjustment and then presented. The GL backend draws with
// OpenGL ES 3.2 over EGL into an X window; the memory backend runs the CPU reference kernels that
// tests compare the GL pictures with.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/surface_backend.h"

namespace gpu {

// A YUV 4:2:0 picture in three planes, as an FFmpeg frame holds it.
struct Yuv420View {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int y_pitch = 0, u_pitch = 0, v_pitch = 0;
  int width = 0, height = 0;
};

// An NV12 picture in memory: `height` luma rows, then (height + 1) / 2 rows of interleaved U, V pairs.
struct Nv12View {
  const uint8_t* data = nullptr;
  int pitch = 0;
  int width = 0, height = 0;
};

// The pixel shader's colour adjustment, applied contrast, brightness, saturation, gamma, tint.
struct VideoColour {
  float brightness = 1.0f, contrast = 1.0f, saturation = 1.0f, gamma = 1.0f;
  float tint_r = 1.0f, tint_g = 1.0f, tint_b = 1.0f;
};

enum class VideoFilter { kLinear, kAnisotropic, kPoint, kOther };

// How a filter samples: the Direct3D sampler rows the renderer chooses from.
struct SamplerSettings {
  bool nearest = false;      // point filtering; otherwise linear
  bool border = false;       // border addressing; otherwise `wrap` or clamp
  bool wrap = false;
  int max_anisotropy = 0;
  float border_colour[4] = {0, 0, 0, 0};
};
SamplerSettings SamplerFor(VideoFilter filter);

// Left, top, width, height in pixels of the back buffer, counted from its top-left corner.
struct VideoViewport {
  float left = 0, top = 0, width = 0, height = 0;
};

// What CreateTextures made: all of them, or where it stopped.
enum class TexturesMade { kAll, kNoSource, kNoDestination };

class VideoOutput {
 public:
  virtual ~VideoOutput() = default;
  virtual std::string renderer() const = 0;
  // The back buffer follows the window's client size.
  virtual bool ResizeBuffers(int width, int height) = 0;
  // The NV12 and destination textures at the remote frame size (both even or odd, any size above 0).
  // The NV12 side is made first, then the destination.
  virtual TexturesMade CreateTextures(int width, int height) = 0;
  virtual void ReleaseTextures() = 0;
  virtual void SetSampler(VideoFilter filter) = 0;
  // Writes the picture into the NV12 texture, chroma interleaved; what exceeds the texture is cut.
  virtual bool UploadNV12(const Yuv420View& picture) = 0;
  // Copies the (x, y, width, height) box of an NV12 picture to the NV12 texture's top-left corner
  // (the Intel surface copy); the box is cut to the source and to the texture.
  virtual bool CopyNV12Region(const Nv12View& source, int x, int y, int width, int height) = 0;
  // Textures of this device for decoder surfaces (NV12 as one-byte texels, luma rows then chroma
  // rows); null where the device has none. The backend must not outlive the output.
  virtual std::unique_ptr<SurfaceBackend> MakeSurfaceBackend() { return nullptr; }
  // The Intel surface copy from one of those textures, texture to texture on the device, with the
  // box rules of CopyNV12Region.
  virtual bool CopyNV12TextureRegion(const SurfaceTexture&, int, int, int, int) { return false; }
  // NV12 to the BGRA destination, BT.601 from limited range; full-range RGB out, or 16-235 RGB with
  // `limited_output`.
  virtual bool Convert(bool limited_output) = 0;
  // Clears the back buffer to black and draws the destination into `viewport` with `colour`.
  virtual bool Draw(const VideoViewport& viewport, const VideoColour& colour) = 0;
  virtual bool Present() = 0;

  // Read-backs, top row first: the NV12 texture (width x (height + (height + 1) / 2) bytes), the
  // destination and the back buffer (BGRA).
  virtual bool ReadNV12(std::vector<uint8_t>* out) = 0;
  virtual bool ReadDestination(std::vector<uint8_t>* bgra) = 0;
  virtual bool ReadBackBuffer(std::vector<uint8_t>* bgra) = 0;
};

// The CPU reference kernels, shared by the memory backend and the tests.
namespace reference {
// One pixel of BT.601 limited-range YUV to BGRA bytes in the GDI road's arithmetic (FFmpeg's
// converter), so both roads show one picture.
void Nv12PixelToBgra(uint8_t y, uint8_t u, uint8_t v, bool limited_output, uint8_t* bgra);
// The whole NV12 picture to BGRA rows of width x 4 bytes, each chroma sample for its 2x2 pixels as
// the GDI road's converter takes it.
std::vector<uint8_t> Nv12ToBgra(const std::vector<uint8_t>& nv12, int width, int height, bool limited_output);
// The colour adjustment of one BGRA pixel (alpha kept).
void AdjustColour(const uint8_t* in, const VideoColour& colour, uint8_t* out);
}  // namespace reference

std::unique_ptr<VideoOutput> MakeMemoryVideoOutput();

// The GL backend drawing into the X window `window` of display `display_name` (empty: DISPLAY). Its
// context lives on a thread of its own, so any thread may call it; calls are serialised. Null, with
// the reason in `error`, when no EGL window surface or GLES 3 context can be made.
std::unique_ptr<VideoOutput> MakeEglVideoOutput(const std::string& display_name, uint64_t window, std::string* error);

}  // namespace gpu
