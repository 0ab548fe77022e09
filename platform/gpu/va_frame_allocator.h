#pragma once
// Video-memory surfaces for a Media SDK session on a VA display: NV12 (and BGRA) VA surfaces, mapped
// for the CPU through a derived image while locked.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gpu/mfx_frame_allocator.h"

namespace gpu {

class VaDisplay;

class VaFrameAllocator final : public MfxFrameAllocator {
 public:
  explicit VaFrameAllocator(VaDisplay& display);
  ~VaFrameAllocator() override;

  mfxStatus Alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;
  mfxStatus Lock(mfxMemId mid, mfxFrameData* data) override;
  mfxStatus Unlock(mfxMemId mid, mfxFrameData* data) override;
  mfxStatus GetHDL(mfxMemId mid, mfxHDL* handle) override;
  mfxStatus Free(mfxFrameAllocResponse* response) override;

 private:
  struct Allocation;
  void* display_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Allocation>> allocations_;
};

}  // namespace gpu
