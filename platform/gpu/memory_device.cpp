#include <cstring>

#include "platform/gpu/gpu_device.h"

namespace gpu {
namespace {

class MemoryDevice final : public Device {
 public:
  bool is_gl() const override { return false; }
  std::string renderer() const override { return "memory"; }
  std::shared_ptr<DeviceBuffer> CreateBuffer(const BufferDesc& desc, const void* initial) override {
    if (desc.byte_width == 0) return nullptr;
    auto b = std::make_shared<DeviceBuffer>();
    b->desc = desc;
    b->memory.assign(desc.byte_width, 0);
    if (initial) std::memcpy(b->memory.data(), initial, desc.byte_width);
    return b;
  }
  bool WriteBuffer(DeviceBuffer& buffer, const void* data, size_t size) override {
    if (size > buffer.memory.size()) return false;
    std::memcpy(buffer.memory.data(), data, size);
    return true;
  }
  bool ReadBuffer(DeviceBuffer& buffer, void* out, size_t size) override {
    if (size > buffer.memory.size()) return false;
    std::memcpy(out, buffer.memory.data(), size);
    return true;
  }
  std::shared_ptr<DeviceSampler> CreateSampler(const SamplerDesc& desc) override {
    auto s = std::make_shared<DeviceSampler>();
    s->desc = desc;
    return s;
  }
  std::shared_ptr<DeviceShader> CreateComputeShader(const std::string& source, std::string* log) override {
    if (source.empty()) {
      if (log) *log = "empty shader source";
      return nullptr;
    }
    auto s = std::make_shared<DeviceShader>();
    s->source = source;
    return s;
  }
  std::shared_ptr<DeviceTexture> CreateTexture(const uint8_t*, int width, int height, int) override {
    if (width <= 0 || height <= 0) return nullptr;
    auto t = std::make_shared<DeviceTexture>();
    t->width = width;
    t->height = height;
    return t;
  }
  bool Dispatch(DeviceShader&, const std::vector<DeviceView*>&, DeviceBuffer*, const DeviceTexture*, uint32_t,
                uint32_t) override {
    return false;
  }
  std::shared_ptr<DeviceTexture> CreateOutputTexture(int, int) override { return nullptr; }
  bool DispatchWithImage(DeviceShader&, const std::vector<DeviceView*>&, DeviceBuffer*, const DeviceTexture*,
                         const DeviceTexture*, uint32_t, uint32_t) override {
    return false;
  }
  bool ReadTexture(const DeviceTexture&, uint8_t*) override { return false; }
  std::shared_ptr<DeviceView> CreateUnorderedAccessView(const std::shared_ptr<DeviceBuffer>& buffer,
                                                        const UavDesc& desc) override {
    if (!buffer) return nullptr;
    auto v = std::make_shared<DeviceView>();
    v->buffer = buffer;
    v->desc = desc;
    return v;
  }
  std::unique_ptr<YuvConverter> CreateYuvConverter() override { return MakeCpuYuvConverter(); }
};

}  // namespace

std::unique_ptr<Device> MakeMemoryDevice() { return std::make_unique<MemoryDevice>(); }

bool IsSoftwareRenderer(const std::string& renderer) {
  return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
         renderer.find("swrast") != std::string::npos;
}

}  // namespace gpu
