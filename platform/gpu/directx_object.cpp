#include "platform/gpu/directx_object.h"

#include "base/logger.h"
#include "platform/gpu/shader_table.h"

namespace gpu {
namespace {
int g_live = 0;
std::map<std::string, int> g_by_class;
}  // namespace

void DirectXObject::MarkCreated() {
  created_ = true;
  ++g_live;
  ++g_by_class[GetName()];
}

void DirectXObject::MarkReleased(long count_left, bool keep_created) {
  if (!created_) return;
  if (!keep_created) created_ = false;
  if (count_left == 0) --g_live;
  auto it = g_by_class.find(GetName());
  if (it != g_by_class.end()) --it->second;
}

int DirectXObject::LiveCount() { return g_live; }
std::map<std::string, int> DirectXObject::CountsByClass() { return g_by_class; }

bool Buffer::Create(Device* device, const BufferDesc* desc, const void* initial) {
  if (!device || !desc) return false;
  Release();
  buffer_ = device->CreateBuffer(*desc, initial);
  if (!buffer_) return false;
  MarkCreated();
  return true;
}

long Buffer::Release() {
  const long left = ReleaseReference(buffer_);
  MarkReleased(left, false);
  return left;
}

bool SamplerState::Create(Device* device, const SamplerDesc* desc) {
  if (!device || !desc) return false;
  sampler_.reset();
  sampler_ = device->CreateSampler(*desc);
  return sampler_ != nullptr;
}

bool ComputeShader::LoadBytecode(int resource, std::shared_ptr<std::string>* blob) {
  const std::string_view source = FindShaderResource(resource);
  if (source.empty()) return false;
  *blob = std::make_shared<std::string>(source);
  return true;
}

bool ComputeShader::Create(Device* device, int resource) {
  if (!LoadBytecode(resource, &blob_)) return false;
  MarkCreated();
  return CreateShader(device);
}

bool ComputeShader::CreateShader(Device* device) {
  std::string log;
  shader_ = (device && blob_) ? device->CreateComputeShader(*blob_, &log) : nullptr;
  if (!shader_) {
    WriteLog(0, "Failed to create compute shader");
    // GLSL is compiled here, at run time: the compiler's own words are worth keeping.
    if (!log.empty()) WriteLog(0, "compute shader compiler : %s", log.c_str());
    return false;
  }
  WriteLog(0, "successfully created compute shader");
  return true;
}

bool ComputeShader::Release() {
  MarkReleased(ReleaseReference(blob_), true);
  MarkReleased(ReleaseReference(shader_), false);
  return true;
}

bool UnorderedAccessView::Create(Device* device, const std::shared_ptr<DeviceBuffer>& resource, const UavDesc* desc) {
  if (!device || !resource || !desc) return false;
  Release();
  view_ = device->CreateUnorderedAccessView(resource, *desc);
  return view_ != nullptr;
}

}  // namespace gpu
