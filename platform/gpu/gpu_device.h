#pragma once
// The graphics device the capture and the encoders work on, in place of a Direct3D 11 device: GL
// (OpenGL ES 3.1 over EGL) on a hardware renderer, or plain memory with CPU kernels. Objects are
// handed out in shared pointers; their use count is the reference count the wrappers report. A GL
// device and its objects belong to the thread that created the device (its context is current there).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/yuv_converter.h"

namespace gpu {

enum class Usage { kDefault, kDynamic, kStaging };
enum BindFlags : uint32_t { kBindNone = 0, kBindConstantBuffer = 1, kBindUnorderedAccess = 2, kBindVertexBuffer = 4 };

struct BufferDesc {
  uint32_t byte_width = 0;
  Usage usage = Usage::kDefault;
  uint32_t bind_flags = kBindNone;
  bool cpu_write = false;
  bool cpu_read = false;
  uint32_t structure_stride = 0;
};

struct SamplerDesc {
  bool linear = true;  // linear min/mag/mip filtering; false: nearest
  bool clamp = true;   // clamp addressing on all axes; false: wrap
};

struct UavDesc {
  uint32_t first_element = 0;
  uint32_t num_elements = 0;
};

// One buffer: a GL buffer object, or bytes in memory.
struct DeviceBuffer {
  BufferDesc desc;
  uint32_t gl_name = 0;
  std::vector<uint8_t> memory;
};
struct DeviceSampler {
  SamplerDesc desc;
  uint32_t gl_name = 0;
};
// A compute program; on the memory device only its source is kept, and the caller runs the CPU
// kernel of the same number.
struct DeviceShader {
  std::string source;
  uint32_t gl_program = 0;
};
struct DeviceView {
  std::shared_ptr<DeviceBuffer> buffer;
  UavDesc desc;
};
// A BGRA picture a compute pass reads (its bytes read as RGBA); on the memory device only the size.
struct DeviceTexture {
  int width = 0, height = 0;
  uint32_t gl_name = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual bool is_gl() const = 0;
  virtual std::string renderer() const = 0;
  // Null on failure (a zero size, a GL error); `initial` may be null.
  virtual std::shared_ptr<DeviceBuffer> CreateBuffer(const BufferDesc& desc, const void* initial) = 0;
  // Replaces the first `size` bytes (a write-discard map); false when the buffer is smaller.
  virtual bool WriteBuffer(DeviceBuffer& buffer, const void* data, size_t size) = 0;
  // Reads the first `size` bytes back.
  virtual bool ReadBuffer(DeviceBuffer& buffer, void* out, size_t size) = 0;
  virtual std::shared_ptr<DeviceSampler> CreateSampler(const SamplerDesc& desc) = 0;
  // Compiles a compute shader; null with the compiler's log in `log` on failure.
  virtual std::shared_ptr<DeviceShader> CreateComputeShader(const std::string& source, std::string* log) = 0;
  virtual std::shared_ptr<DeviceView> CreateUnorderedAccessView(const std::shared_ptr<DeviceBuffer>& buffer,
                                                                const UavDesc& desc) = 0;
  // A texture holding `bgra` (rows `stride` bytes apart); null on failure.
  virtual std::shared_ptr<DeviceTexture> CreateTexture(const uint8_t* bgra, int width, int height, int stride) = 0;
  // Runs `shader` over groups_x x groups_y groups with view i at storage slot i, `constants` at
  // constant slot 0 and `texture` (may be null) at texture unit 0, and waits until its writes are
  // visible to ReadBuffer. False where the device cannot run shaders (the memory device: the caller
  // runs the CPU kernel) or on a GL error.
  virtual bool Dispatch(DeviceShader& shader, const std::vector<DeviceView*>& views, DeviceBuffer* constants,
                        const DeviceTexture* texture, uint32_t groups_x, uint32_t groups_y) = 0;
  // A texture a pass writes as an image (four 8-bit unorm channels); null on failure or where the
  // device runs no shaders.
  virtual std::shared_ptr<DeviceTexture> CreateOutputTexture(int width, int height) = 0;
  // As Dispatch, with `image` (may be null) as the writable image of the slot after the views.
  virtual bool DispatchWithImage(DeviceShader& shader, const std::vector<DeviceView*>& views, DeviceBuffer* constants,
                                 const DeviceTexture* texture, const DeviceTexture* image, uint32_t groups_x,
                                 uint32_t groups_y) = 0;
  // An output texture's pixels as BGRA bytes, rows width x 4 bytes apart.
  virtual bool ReadTexture(const DeviceTexture& texture, uint8_t* bgra) = 0;
  virtual std::unique_ptr<YuvConverter> CreateYuvConverter() = 0;
};

std::unique_ptr<Device> MakeMemoryDevice();

// The GL device on the default EGL device (surfaceless); null when no OpenGL ES 3.1 context can be
// made. Its context becomes current on the calling thread.
std::unique_ptr<Device> MakeGlDevice();

// True for Mesa's software rasterisers, on which the CPU kernels are faster than GL.
bool IsSoftwareRenderer(const std::string& renderer);

// True when `dev` holds a node a GPU renders through: a DRM render node (dri/renderD*, which every
// hardware EGL device of Mesa has) or NVIDIA's control node. Without one, EGL offers only a software
// rasteriser.
bool HasGpuDeviceNode(const std::string& dev = "/dev");

// The extension string of each EGL device Mesa lists (hardware render nodes and its software
// device); nullopt where the EGL library cannot list devices.
std::optional<std::vector<std::string>> EglDeviceExtensions();

// True when every listed device is a software rasteriser (none listed: false, so GL is tried).
bool OnlySoftwareDevices(const std::vector<std::string>& device_extensions);

// True when the machine offers GL only on a software rasteriser: no GPU device node, or every listed
// EGL device is software. Decided without loading any driver.
bool OnlySoftwareGpu();

// The device capture runs on: GL when the renderer is hardware, memory otherwise.
std::unique_ptr<Device> MakeCaptureDevice();

}  // namespace gpu
