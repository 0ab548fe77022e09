#pragma once
// The textures the Intel decoder's surfaces live in, made by a surface backend in place of the
// Direct3D device: memory in tests, or GL textures of the viewer's video output.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace gpu {

// One texture of the backend: its pixels in the layout of its format, `pitch` bytes per row, in
// `bytes`; a texture on the GL device keeps its GL name in `gl_texture` and has no bytes.
struct SurfaceTexture {
  int width = 0, height = 0;
  uint32_t fourcc = 0;
  int pitch = 0;
  std::vector<uint8_t> bytes;
  uint32_t gl_texture = 0;
  // Gives the device texture back; set by the backend that made it.
  std::shared_ptr<void> device_owner;
};

class SurfaceBackend {
 public:
  virtual ~SurfaceBackend() = default;
  // Null when the texture cannot be made.
  virtual std::unique_ptr<SurfaceTexture> CreateTexture(int width, int height, uint32_t fourcc, bool staging) = 0;
  virtual void CopyTexture(const SurfaceTexture& from, SurfaceTexture* to) = 0;
  // The mapped bytes, or null while the texture is busy (the caller retries, bounded).
  virtual uint8_t* Map(SurfaceTexture* texture) = 0;
  virtual void Unmap(SurfaceTexture* texture) = 0;
  // Writes a whole picture in the texture's layout (rows of `pitch` bytes) as the device's decoder
  // would, without a CPU mapping where the device has its own path.
  virtual bool Write(SurfaceTexture* texture, const uint8_t* data, int pitch, int rows) {
    uint8_t* mapped = Map(texture);
    if (!mapped) return false;
    const size_t row_bytes = static_cast<size_t>(std::min(pitch, texture->pitch));
    const int fits = texture->pitch > 0 ? static_cast<int>(texture->bytes.size() / texture->pitch) : 0;
    for (int i = 0; i < std::min(rows, fits); ++i)
      std::memcpy(mapped + static_cast<size_t>(i) * texture->pitch, data + static_cast<size_t>(i) * pitch, row_bytes);
    Unmap(texture);
    return true;
  }
};

}  // namespace gpu
