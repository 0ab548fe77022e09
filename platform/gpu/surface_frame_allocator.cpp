#include "platform/gpu/surface_frame_allocator.h"

#include <map>
#include <mutex>
#include <set>

#include "base/logger.h"

namespace gpu {
namespace {

struct PerDecoder {
  SurfaceBackend* backend = nullptr;
  bool has_decode_response = false;
  mfxFrameAllocResponse decode_response{};
  int use_count = 0;
};

// Changed only while a decoder initialises or closes; the lock keeps two decoders apart.
std::mutex g_mu;
std::map<mfxHDL, PerDecoder>& Decoders() {
  static std::map<mfxHDL, PerDecoder> table;
  return table;
}
// Identifier lists of allocations that are not decoder surfaces, with the `pthis` that made them.
std::map<mfxMemId*, mfxHDL>& OtherAllocations() {
  static std::map<mfxMemId*, mfxHDL> table;
  return table;
}

bool KnownFormat(uint32_t fourcc) {
  return fourcc == MFX_FOURCC_NV12 || fourcc == MFX_FOURCC_RGB4 || fourcc == MFX_FOURCC_YUY2 || fourcc == kFourccP8;
}

mfxStatus CreateFrameTextures(SurfaceBackend* backend, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
  const uint32_t fourcc = request->Info.FourCC;
  if (!KnownFormat(fourcc)) return MFX_ERR_UNSUPPORTED;
  if (!backend) return MFX_ERR_MEMORY_ALLOC;
  const int count = request->NumFrameSuggested;
  auto* mids = new (std::nothrow) mfxMemId[count > 0 ? count : 1]();
  if (!mids) return MFX_ERR_MEMORY_ALLOC;
  for (int i = 0; i < count; ++i) {
    auto* record = new (std::nothrow) TextureMemId;
    if (!record) return MFX_ERR_MEMORY_ALLOC;
    record->type = request->Type & 0xF000;
    mids[i] = record;
  }
  request->Type &= static_cast<mfxU16>(~0xF000);
  const int w = request->Info.Width, h = request->Info.Height;
  if (fourcc == kFourccP8) {
    if (count == 0) {
      delete[] mids;
      return MFX_ERR_MEMORY_ALLOC;
    }
    auto* first = static_cast<TextureMemId*>(mids[0]);
    first->texture = backend->CreateTexture(w, h, fourcc, true);
    if (!first->texture) return MFX_ERR_MEMORY_ALLOC;
  } else {
    for (int i = 0; i < count; ++i) {
      auto* record = static_cast<TextureMemId*>(mids[i]);
      record->texture = backend->CreateTexture(w, h, fourcc, false);
      if (!record->texture) return MFX_ERR_MEMORY_ALLOC;
    }
    for (int i = 0; i < count; ++i) {
      auto* record = static_cast<TextureMemId*>(mids[i]);
      record->staging = backend->CreateTexture(w, h, fourcc, true);
      if (!record->staging) return MFX_ERR_MEMORY_ALLOC;
    }
  }
  response->mids = mids;
  response->NumFrameActual = static_cast<mfxU16>(count);
  return MFX_ERR_NONE;
}

void FreeFrameTextures(mfxFrameAllocResponse* response) {
  if (!response->mids) return;
  for (int i = 0; i < response->NumFrameActual; ++i) delete static_cast<TextureMemId*>(response->mids[i]);
  delete[] response->mids;
  response->mids = nullptr;
}

SurfaceBackend* BackendOf(mfxHDL pthis) {
  auto it = Decoders().find(pthis);
  return it == Decoders().end() ? nullptr : it->second.backend;
}

class MemorySurfaceBackend final : public SurfaceBackend {
 public:
  std::unique_ptr<SurfaceTexture> CreateTexture(int width, int height, uint32_t fourcc, bool) override {
    if (width <= 0 || height <= 0) return nullptr;
    auto t = std::make_unique<SurfaceTexture>();
    t->width = width;
    t->height = height;
    t->fourcc = fourcc;
    size_t rows = static_cast<size_t>(height);
    switch (fourcc) {
      case MFX_FOURCC_NV12: t->pitch = width; rows = rows * 3 / 2; break;
      case MFX_FOURCC_RGB4: t->pitch = width * 4; break;
      case MFX_FOURCC_YUY2: t->pitch = width * 2; break;
      default: t->pitch = width; break;
    }
    t->bytes.assign(rows * t->pitch, 0);
    return t;
  }
  void CopyTexture(const SurfaceTexture& from, SurfaceTexture* to) override {
    if (from.bytes.size() == to->bytes.size()) to->bytes = from.bytes;
  }
  uint8_t* Map(SurfaceTexture* texture) override { return texture->bytes.data(); }
  void Unmap(SurfaceTexture*) override {}
};

}  // namespace

std::unique_ptr<SurfaceBackend> MakeMemorySurfaceBackend() { return std::make_unique<MemorySurfaceBackend>(); }

void RegisterAllocatorDevices(mfxHDL pthis, SurfaceBackend* backend) {
  std::lock_guard lock(g_mu);
  Decoders()[pthis].backend = backend;
}

void UnregisterAllocatorDevices(mfxHDL pthis) {
  std::lock_guard lock(g_mu);
  Decoders().erase(pthis);
}

mfxStatus SurfaceAlloc(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
  if (!request || !response) return MFX_ERR_NULL_PTR;
  if (request->Type & MFX_MEMTYPE_SYSTEM_MEMORY) return MFX_ERR_UNSUPPORTED;
  std::lock_guard lock(g_mu);
  PerDecoder& d = Decoders()[pthis];
  const bool decode_surfaces =
      (request->Type & MFX_MEMTYPE_EXTERNAL_FRAME) && (request->Type & MFX_MEMTYPE_FROM_DECODE);
  if (decode_surfaces && d.has_decode_response) {
    *response = d.decode_response;
    ++d.use_count;
    return MFX_ERR_NONE;
  }
  const mfxStatus status = CreateFrameTextures(d.backend, request, response);
  if (status != MFX_ERR_NONE) return status;
  if (decode_surfaces) {
    d.decode_response = *response;
    d.has_decode_response = true;
    ++d.use_count;
  } else {
    OtherAllocations()[response->mids] = pthis;
  }
  return MFX_ERR_NONE;
}

mfxStatus SurfaceLock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
  auto* record = static_cast<TextureMemId*>(mid);
  if (!record || !data) return MFX_ERR_LOCK_MEMORY;
  SurfaceBackend* backend = nullptr;
  {
    std::lock_guard lock(g_mu);
    backend = BackendOf(pthis);
  }
  if (!backend) return MFX_ERR_LOCK_MEMORY;
  SurfaceTexture* mapped_texture = record->staging ? record->staging.get() : record->texture.get();
  if (!mapped_texture) return MFX_ERR_LOCK_MEMORY;
  if (record->staging && (record->type & kAllocatorReadBack)) backend->CopyTexture(*record->texture, record->staging.get());
  uint8_t* bytes = nullptr;
  for (int tries = 0; !bytes && tries < kLockBusyRetries; ++tries) bytes = backend->Map(mapped_texture);
  if (!bytes) {
    WriteLog(1, "DXGI : Surface still busy after %d tries, lock refused.", kLockBusyRetries);
    return MFX_ERR_LOCK_MEMORY;
  }
  const uint32_t fourcc = record->staging ? mapped_texture->fourcc : kFourccP8;
  data->Pitch = static_cast<mfxU16>(mapped_texture->pitch);
  switch (fourcc) {
    case MFX_FOURCC_NV12:
      data->Y = bytes;
      data->UV = bytes + static_cast<size_t>(mapped_texture->height) * mapped_texture->pitch;
      data->V = data->UV + 1;
      break;
    case MFX_FOURCC_RGB4:
      data->B = bytes;
      data->G = bytes + 1;
      data->R = bytes + 2;
      data->A = bytes + 3;
      break;
    case MFX_FOURCC_YUY2:
      data->Y = bytes;
      data->U = bytes + 1;
      data->V = bytes + 3;
      break;
    case kFourccP8:
      data->Y = bytes;
      data->U = data->V = nullptr;
      break;
    default:
      backend->Unmap(mapped_texture);
      return MFX_ERR_LOCK_MEMORY;
  }
  return MFX_ERR_NONE;
}

mfxStatus SurfaceUnlock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
  auto* record = static_cast<TextureMemId*>(mid);
  SurfaceBackend* backend = nullptr;
  {
    std::lock_guard lock(g_mu);
    backend = BackendOf(pthis);
  }
  if (record && backend) {
    if (record->staging) {
      backend->Unmap(record->staging.get());
      if (record->type & kAllocatorWriteBack) backend->CopyTexture(*record->staging, record->texture.get());
    } else if (record->texture) {
      backend->Unmap(record->texture.get());
    }
  }
  if (data) {
    data->Pitch = 0;
    data->Y = data->U = data->V = data->A = nullptr;
  }
  return MFX_ERR_NONE;
}

mfxStatus SurfaceGetHDL(mfxHDL, mfxMemId mid, mfxHDL* handle) {
  if (!handle) return MFX_ERR_INVALID_HANDLE;
  auto* pair = reinterpret_cast<mfxHDLPair*>(handle);
  auto* record = static_cast<TextureMemId*>(mid);
  pair->first = record ? record->texture.get() : nullptr;
  pair->second = nullptr;  // subresource 0
  return MFX_ERR_NONE;
}

mfxStatus SurfaceFree(mfxHDL pthis, mfxFrameAllocResponse* response) {
  if (!response) return MFX_ERR_NULL_PTR;
  std::lock_guard lock(g_mu);
  auto other = OtherAllocations().find(response->mids);
  if (other == OtherAllocations().end()) {
    auto it = Decoders().find(pthis);
    if (it == Decoders().end() || !it->second.has_decode_response) return MFX_ERR_NONE;
    if (--it->second.use_count > 0) return MFX_ERR_NONE;
    FreeFrameTextures(&it->second.decode_response);
    it->second.has_decode_response = false;
    it->second.use_count = 0;
    response->mids = nullptr;
    return MFX_ERR_NONE;
  }
  OtherAllocations().erase(other);
  FreeFrameTextures(response);
  return MFX_ERR_NONE;
}

int SavedDecodeUseCount(mfxHDL pthis) {
  std::lock_guard lock(g_mu);
  auto it = Decoders().find(pthis);
  return it == Decoders().end() || !it->second.has_decode_response ? 0 : it->second.use_count;
}

mfxFrameAllocator SurfaceAllocatorTable(mfxHDL pthis) {
  mfxFrameAllocator table{};
  table.pthis = pthis;
  table.Alloc = SurfaceAlloc;
  table.Lock = SurfaceLock;
  table.Unlock = SurfaceUnlock;
  table.GetHDL = SurfaceGetHDL;
  table.Free = SurfaceFree;
  return table;
}

}  // namespace gpu
