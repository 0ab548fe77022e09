#include "platform/gpu/va_frame_allocator.h"

#include <va/va.h>

#include <algorithm>

#include "platform/gpu/mfx_library.h"

namespace gpu {
namespace {

struct VaMemId {
  VASurfaceID surface = VA_INVALID_SURFACE;
  VAImage image{};
  bool mapped = false;
  uint32_t fourcc = 0;
  uint16_t access = 0;
};

}  // namespace

struct VaFrameAllocator::Allocation {
  std::vector<VASurfaceID> surfaces;
  std::vector<VaMemId> ids;
  std::vector<mfxMemId> mids;
};

VaFrameAllocator::VaFrameAllocator(VaDisplay& display) : VaFrameAllocator(display.handle(), {}) {}

VaFrameAllocator::VaFrameAllocator(void* display, SurfaceCalls calls) : display_(display), calls_(std::move(calls)) {
  if (!calls_.create)
    calls_.create = [d = display_](unsigned rt_format, uint32_t fourcc, unsigned width, unsigned height,
                                   uint32_t* surfaces, unsigned count) {
      VASurfaceAttrib attrib{};
      attrib.type = VASurfaceAttribPixelFormat;
      attrib.flags = VA_SURFACE_ATTRIB_SETTABLE;
      attrib.value.type = VAGenericValueTypeInteger;
      attrib.value.value.i = static_cast<int>(fourcc);
      return vaCreateSurfaces(d, rt_format, width, height, surfaces, count, &attrib, 1) == VA_STATUS_SUCCESS;
    };
  if (!calls_.destroy)
    calls_.destroy = [d = display_](uint32_t* surfaces, int count) { vaDestroySurfaces(d, surfaces, count); };
}

VaFrameAllocator::~VaFrameAllocator() {
  for (auto& a : allocations_) calls_.destroy(a->surfaces.data(), static_cast<int>(a->surfaces.size()));
}

mfxStatus VaFrameAllocator::Alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
  if (!request || !response) return MFX_ERR_NULL_PTR;
  if (request->Type & MFX_MEMTYPE_SYSTEM_MEMORY) return MFX_ERR_UNSUPPORTED;
  unsigned int rt_format;
  uint32_t fourcc;
  switch (request->Info.FourCC) {
    case MFX_FOURCC_NV12: rt_format = VA_RT_FORMAT_YUV420; fourcc = VA_FOURCC_NV12; break;
    case MFX_FOURCC_RGB4: rt_format = VA_RT_FORMAT_RGB32; fourcc = VA_FOURCC_ARGB; break;
    default: return MFX_ERR_UNSUPPORTED;
  }
  const bool decode_surfaces =
      (request->Type & MFX_MEMTYPE_EXTERNAL_FRAME) && (request->Type & MFX_MEMTYPE_FROM_DECODE);
  std::lock_guard<std::mutex> g(mutex_);
  if (decode_surfaces && decode_) {
    response->mids = decode_->mids.data();
    response->NumFrameActual = static_cast<mfxU16>(decode_->mids.size());
    ++decode_uses_;
    return MFX_ERR_NONE;
  }
  const size_t n = request->NumFrameSuggested;
  if (n == 0) return MFX_ERR_MEMORY_ALLOC;
  auto alloc = std::make_unique<Allocation>();
  alloc->surfaces.resize(n, VA_INVALID_SURFACE);
  if (!calls_.create(rt_format, fourcc, request->Info.Width, request->Info.Height, alloc->surfaces.data(),
                     static_cast<unsigned int>(n)))
    return MFX_ERR_MEMORY_ALLOC;
  alloc->ids.resize(n);
  for (size_t i = 0; i < n; ++i) {
    alloc->ids[i].surface = alloc->surfaces[i];
    alloc->ids[i].fourcc = fourcc;
    alloc->ids[i].access = request->Type & 0xF000;
    alloc->mids.push_back(&alloc->ids[i]);
  }
  response->mids = alloc->mids.data();
  response->NumFrameActual = static_cast<mfxU16>(n);
  if (decode_surfaces) {
    decode_ = alloc.get();
    decode_uses_ = 1;
  }
  allocations_.push_back(std::move(alloc));
  return MFX_ERR_NONE;
}

mfxStatus VaFrameAllocator::Lock(mfxMemId mid, mfxFrameData* data) {
  auto* id = static_cast<VaMemId*>(mid);
  if (!id || !data) return MFX_ERR_LOCK_MEMORY;
  if (vaSyncSurface(display_, id->surface) != VA_STATUS_SUCCESS) return MFX_ERR_LOCK_MEMORY;
  if (vaDeriveImage(display_, id->surface, &id->image) != VA_STATUS_SUCCESS) return MFX_ERR_LOCK_MEMORY;
  void* ptr = nullptr;
  if (vaMapBuffer(display_, id->image.buf, &ptr) != VA_STATUS_SUCCESS) {
    vaDestroyImage(display_, id->image.image_id);
    return MFX_ERR_LOCK_MEMORY;
  }
  id->mapped = true;
  auto* base = static_cast<mfxU8*>(ptr);
  data->Pitch = static_cast<mfxU16>(id->image.pitches[0]);
  if (id->fourcc == VA_FOURCC_NV12) {
    data->Y = base + id->image.offsets[0];
    data->UV = base + id->image.offsets[1];
    data->V = data->UV + 1;
  } else {
    data->B = base + id->image.offsets[0];
    data->G = data->B + 1;
    data->R = data->B + 2;
    data->A = data->B + 3;
  }
  return MFX_ERR_NONE;
}

mfxStatus VaFrameAllocator::Unlock(mfxMemId mid, mfxFrameData* data) {
  auto* id = static_cast<VaMemId*>(mid);
  if (!id) return MFX_ERR_INVALID_HANDLE;
  if (id->mapped) {
    vaUnmapBuffer(display_, id->image.buf);
    vaDestroyImage(display_, id->image.image_id);
    id->mapped = false;
  }
  if (data) {
    data->Pitch = 0;
    data->Y = data->U = data->V = data->A = nullptr;
  }
  return MFX_ERR_NONE;
}

mfxStatus VaFrameAllocator::GetHDL(mfxMemId mid, mfxHDL* handle) {
  auto* id = static_cast<VaMemId*>(mid);
  if (!id || !handle) return MFX_ERR_INVALID_HANDLE;
  *handle = &id->surface;  // the Media SDK on VA-API takes a pointer to the surface id
  return MFX_ERR_NONE;
}

mfxStatus VaFrameAllocator::Free(mfxFrameAllocResponse* response) {
  if (!response || !response->mids) return MFX_ERR_NONE;
  std::lock_guard<std::mutex> g(mutex_);
  auto it = std::find_if(allocations_.begin(), allocations_.end(),
                         [&](const auto& a) { return a->mids.data() == response->mids; });
  if (it == allocations_.end()) return MFX_ERR_INVALID_HANDLE;
  if (it->get() == decode_) {
    if (--decode_uses_ > 0) return MFX_ERR_NONE;
    decode_ = nullptr;
  }
  calls_.destroy((*it)->surfaces.data(), static_cast<int>((*it)->surfaces.size()));
  allocations_.erase(it);
  response->mids = nullptr;
  response->NumFrameActual = 0;
  return MFX_ERR_NONE;
}

}  // namespace gpu
