#pragma once
// The Media SDK's external frame allocator as a C++ object: the session calls the five callbacks of
// `table()`, which reach the virtual operations. One design serves the host's encoders and the
// viewer's decoder: video-memory surfaces on the VA display where there is one, and plain memory
// surfaces for machines and tests without it.
#include <mfx/mfxvideo.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace gpu {

class MfxFrameAllocator {
 public:
  MfxFrameAllocator();
  virtual ~MfxFrameAllocator() = default;
  MfxFrameAllocator(const MfxFrameAllocator&) = delete;
  MfxFrameAllocator& operator=(const MfxFrameAllocator&) = delete;

  mfxFrameAllocator* table() { return &table_; }

  virtual mfxStatus Alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) = 0;
  virtual mfxStatus Lock(mfxMemId mid, mfxFrameData* data) = 0;
  virtual mfxStatus Unlock(mfxMemId mid, mfxFrameData* data) = 0;
  virtual mfxStatus GetHDL(mfxMemId mid, mfxHDL* handle) = 0;
  virtual mfxStatus Free(mfxFrameAllocResponse* response) = 0;

 private:
  mfxFrameAllocator table_{};
};

// Access modes kept in the upper four bits of a request's type.
inline constexpr uint16_t kMfxWillRead = 0x1000;
inline constexpr uint16_t kMfxWillWrite = 0x2000;

// NV12 surfaces in memory. `fail_alloc` makes every Alloc answer MFX_ERR_MEMORY_ALLOC (a host whose
// hardware cannot hold the codec's surfaces); the counts let tests see what the session asked.
class MemoryFrameAllocator final : public MfxFrameAllocator {
 public:
  mfxStatus Alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;
  mfxStatus Lock(mfxMemId mid, mfxFrameData* data) override;
  mfxStatus Unlock(mfxMemId mid, mfxFrameData* data) override;
  mfxStatus GetHDL(mfxMemId mid, mfxHDL* handle) override;
  mfxStatus Free(mfxFrameAllocResponse* response) override;

  std::atomic<bool> fail_alloc{false};
  std::atomic<int> allocations{0};
  std::atomic<int> frees{0};
  std::atomic<int> last_request_type{0};

  // What a MemId points to: one NV12 picture, its access mode and the size it was made for.
  struct Surface {
    std::vector<uint8_t> bytes;
    uint16_t width = 0, height = 0, pitch = 0;
    uint16_t access = 0;
  };

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::vector<mfxMemId>>> lists_;
  std::vector<std::unique_ptr<Surface>> surfaces_;
};

}  // namespace gpu
