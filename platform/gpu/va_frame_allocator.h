#pragma once
// Video-memory surfaces for a Media SDK session on a VA display: NV12 (and BGRA) VA surfaces, mapped
// for the CPU through a derived image while locked.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gpu/mfx_frame_allocator.h"

namespace gpu {

class VaDisplay;

class VaFrameAllocator final : public MfxFrameAllocator {
 public:
  // How surfaces are made and destroyed on the display (vaCreateSurfaces, vaDestroySurfaces); a test
  // gives its own to see the bookkeeping without a VA device.
  struct SurfaceCalls {
    std::function<bool(unsigned rt_format, uint32_t fourcc, unsigned width, unsigned height, uint32_t* surfaces,
                       unsigned count)>
        create;
    std::function<void(uint32_t* surfaces, int count)> destroy;
  };
  explicit VaFrameAllocator(VaDisplay& display);
  VaFrameAllocator(void* display, SurfaceCalls calls);
  ~VaFrameAllocator() override;

  mfxStatus Alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;
  mfxStatus Lock(mfxMemId mid, mfxFrameData* data) override;
  mfxStatus Unlock(mfxMemId mid, mfxFrameData* data) override;
  mfxStatus GetHDL(mfxMemId mid, mfxHDL* handle) override;
  mfxStatus Free(mfxFrameAllocResponse* response) override;

 private:
  struct Allocation;
  void* display_;
  SurfaceCalls calls_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Allocation>> allocations_;
  // The decoder's surfaces: the session asks for the external decode surfaces again at its Init and
  // must get the ones the decoder's pool holds; they go at the Free that ends the last use.
  Allocation* decode_ = nullptr;
  int decode_uses_ = 0;
};

}  // namespace gpu
