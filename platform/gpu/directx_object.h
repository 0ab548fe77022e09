#pragma once
// Owning wrappers of device objects for the encoders' compute work (buffers, the shader constants,
// a sampler, compute shaders and unordered-access views), each re-creatable and releasable, with a
// process-wide tally of live objects for diagnostics. They run on the device's own thread; the tally
// is not locked.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "platform/gpu/gpu_device.h"

namespace gpu {

class DirectXObject {
 public:
  explicit DirectXObject(std::string name) : name_(std::move(name)) {}
  virtual ~DirectXObject() = default;
  DirectXObject(const DirectXObject&) = delete;
  DirectXObject& operator=(const DirectXObject&) = delete;

  virtual std::string GetName() const { return ""; }
  const std::string& instance_name() const { return name_; }
  bool created() const { return created_; }

  void MarkCreated();
  // `count_left` is the reference count a release left; only the last reference lowers the tally.
  void MarkReleased(long count_left, bool keep_created);

  static int LiveCount();
  static std::map<std::string, int> CountsByClass();

 private:
  std::string name_;
  bool created_ = false;
};

// Drops one reference; returns the count left on the object (0 when it is gone).
template <class T>
long ReleaseReference(std::shared_ptr<T>& p) {
  if (!p) return 0;
  const long left = p.use_count() - 1;
  p.reset();
  return left;
}

class Buffer final : public DirectXObject {
 public:
  using DirectXObject::DirectXObject;
  ~Buffer() override { Release(); }
  std::string GetName() const override { return "Buffer"; }
  bool Create(Device* device, const BufferDesc* desc, const void* initial);
  DeviceBuffer* Get() const { return buffer_.get(); }
  std::shared_ptr<DeviceBuffer>* GetAddressOf() { return &buffer_; }
  long Release();

 private:
  std::shared_ptr<DeviceBuffer> buffer_;
};

struct Float4 {
  float x = 0, y = 0, z = 0, w = 0;
};

// The CPU image of the encoder shaders' constant block `psCBuffer`: 122 rows of four floats.
struct CB_PS_PixelshaderEncode {
  Float4 g_factors[42];
  Float4 g_factorsChroma[42];
  Float4 g_idx2quant[16];
  Float4 frameType;
  Float4 dirtyRects[16];
  Float4 dirtyRectCount;
  Float4 screenSize{1920, 1080, 0, 0};
  Float4 targetFrameSize;
  Float4 macroBlocksCount;
  Float4 untraModeEn;
};
static_assert(sizeof(CB_PS_PixelshaderEncode) == 1952, "the shaders read 122 rows of 16 bytes");
static_assert(offsetof(CB_PS_PixelshaderEncode, screenSize) == 1888, "screenSize is row 118");

template <class T>
class ConstantBuffer final : public DirectXObject {
 public:
  static constexpr uint32_t kByteWidth = 1968;  // the GPU buffer is 16 bytes longer than the constants
  static_assert(sizeof(T) <= kByteWidth);
  using DirectXObject::DirectXObject;
  ~ConstantBuffer() override { Release(); }
  std::string GetName() const override { return "ConstantBuffer"; }

  // 0 on success, -1 when the buffer cannot be made. Not counted in the tally.
  int Create(Device* device) {
    device_ = device;
    Release();
    if (!device) return -1;
    BufferDesc desc;
    desc.byte_width = kByteWidth;
    desc.usage = Usage::kDynamic;
    desc.bind_flags = kBindConstantBuffer;
    desc.cpu_write = true;
    buffer_ = device->CreateBuffer(desc, nullptr);
    return buffer_ ? 0 : -1;
  }
  bool Update() { return device_ && buffer_ && device_->WriteBuffer(*buffer_, &data, sizeof(T)); }
  bool Release() {
    MarkReleased(ReleaseReference(buffer_), false);
    return true;
  }
  DeviceBuffer* Get() const { return buffer_.get(); }

  T data;

 private:
  Device* device_ = nullptr;
  std::shared_ptr<DeviceBuffer> buffer_;
};

class SamplerState final : public DirectXObject {
 public:
  using DirectXObject::DirectXObject;
  std::string GetName() const override { return "SamplerState"; }
  bool Create(Device* device, const SamplerDesc* desc);
  long Release() { return ReleaseReference(sampler_); }
  DeviceSampler* Get() const { return sampler_.get(); }

 private:
  std::shared_ptr<DeviceSampler> sampler_;
};

class ComputeShader final : public DirectXObject {
 public:
  using DirectXObject::DirectXObject;
  ~ComputeShader() override { Release(); }
  std::string GetName() const override { return "ComputeShader"; }
  // Loads the program's shader number `resource` and builds it; false when there is no such shader.
  bool Create(Device* device, int resource);
  bool LoadBytecode(int resource, std::shared_ptr<std::string>* blob);
  bool CreateShader(Device* device);
  bool Release();
  DeviceShader* Get() const { return shader_.get(); }
  const std::string* bytecode() const { return blob_.get(); }

 private:
  std::shared_ptr<std::string> blob_;
  std::shared_ptr<DeviceShader> shader_;
};

class UnorderedAccessView final : public DirectXObject {
 public:
  using DirectXObject::DirectXObject;
  ~UnorderedAccessView() override { Release(); }
  std::string GetName() const override { return "UnorderedAccessView"; }
  bool Create(Device* device, const std::shared_ptr<DeviceBuffer>& resource, const UavDesc* desc);
  bool Release() {
    MarkReleased(ReleaseReference(view_), false);
    return true;
  }
  DeviceView* Get() const { return view_.get(); }

 private:
  std::shared_ptr<DeviceView> view_;
};

}  // namespace gpu
