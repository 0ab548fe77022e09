#pragma once
// Cuts rectangles out of a YUV 4:2:0 picture on a GPU context of its own (in place of a Direct3D 11
// device made for the crop alone): as BGRA, converted as the CPU crop converts (BT.601 from limited
// range, chroma placed as FFmpeg's scaler places it), or as YUV 4:2:0 planes, exact.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gpu {

class YuvCropDevice {
 public:
  virtual ~YuvCropDevice() = default;
  // Uploads the tightly packed planes of an in_w x in_h picture (chroma (in_w / 2) x (in_h / 2));
  // the textures are made again only when the size changes.
  virtual bool Upload(const uint8_t* y, const uint8_t* u, const uint8_t* v, int in_w, int in_h) = 0;
  // The rectangle as BGRA rows of w x 4 bytes, `pitch` apart. False when it does not lie inside the
  // uploaded picture.
  virtual bool CropToBgra(int x, int y, int w, int h, uint8_t* out, int pitch) = 0;
  // The rectangle as YUV 4:2:0: h rows of w luma bytes, h / 2 rows of w / 2 bytes per chroma plane,
  // the chroma from (x / 2, y / 2).
  virtual bool CropToYuv(int x, int y, int w, int h, uint8_t* const planes[3], const int pitches[3]) = 0;
  // How many times the input and output textures were made (the cache's test).
  virtual int input_builds() const = 0;
  virtual int output_builds() const = 0;
};

// Where making a device stopped, and why.
enum class CropDeviceStep { kDevice, kVertexShader, kPixelShader, kProgram, kPipeline };
struct CropDeviceError {
  CropDeviceStep step = CropDeviceStep::kDevice;
  std::string text;
};

using YuvCropDeviceFactory = std::function<std::unique_ptr<YuvCropDevice>(CropDeviceError* error)>;
// The factory programs install in their main; none installed: no GPU crop.
void InstallYuvCropDeviceFactory(YuvCropDeviceFactory factory);
YuvCropDeviceFactory InstalledYuvCropDeviceFactory();

// On a surfaceless EGL display (no window system needed) with an OpenGL ES 3 context.
std::unique_ptr<YuvCropDevice> MakeEglYuvCropDevice(CropDeviceError* error);

}  // namespace gpu
