#pragma once
// The viewer's frame allocator for the Media SDK decoder, with the product's bookkeeping: tables per
// `pthis` (the decoder), one saved decode response shared by every request for external decode
// surfaces with a use count, one texture and one staging copy per surface, read-back and write-back
// bits in the request type. The textures come from a surface backend in place of the Direct3D
// device (VA surfaces on a VA display where there is one; memory, or GL textures of the
// video output, in tests).
#include <mfx/mfxvideo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/surface_backend.h"

namespace gpu {

std::unique_ptr<SurfaceBackend> MakeMemorySurfaceBackend();

// The memory identifier of one surface: its texture, its staging copy and the high four type bits.
struct TextureMemId {
  std::unique_ptr<SurfaceTexture> texture;
  std::unique_ptr<SurfaceTexture> staging;
  uint16_t type = 0;
};

inline constexpr uint16_t kAllocatorReadBack = 0x1000;
inline constexpr uint16_t kAllocatorWriteBack = 0x2000;
inline constexpr uint32_t kFourccP8 = 41;
// A texture that stays busy this many tries fails the lock instead of spinning for ever.
inline constexpr int kLockBusyRetries = 1000;

// The five callbacks, `pthis` first as the session calls them.
void RegisterAllocatorDevices(mfxHDL pthis, SurfaceBackend* backend);
void UnregisterAllocatorDevices(mfxHDL pthis);
mfxStatus SurfaceAlloc(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response);
mfxStatus SurfaceLock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data);
mfxStatus SurfaceUnlock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data);
mfxStatus SurfaceGetHDL(mfxHDL pthis, mfxMemId mid, mfxHDL* handle);
mfxStatus SurfaceFree(mfxHDL pthis, mfxFrameAllocResponse* response);
// The use count of the saved decode response of `pthis` (0 when none is saved).
int SavedDecodeUseCount(mfxHDL pthis);
// The callback record for a session, with `pthis` set.
mfxFrameAllocator SurfaceAllocatorTable(mfxHDL pthis);

}  // namespace gpu
