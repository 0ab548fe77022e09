#include "platform/gpu/mfx_frame_allocator.h"

#include <algorithm>

namespace gpu {
namespace {

MfxFrameAllocator* Self(mfxHDL pthis) { return static_cast<MfxFrameAllocator*>(pthis); }

}  // namespace

MfxFrameAllocator::MfxFrameAllocator() {
  table_.pthis = this;
  table_.Alloc = [](mfxHDL p, mfxFrameAllocRequest* rq, mfxFrameAllocResponse* rs) { return Self(p)->Alloc(rq, rs); };
  table_.Lock = [](mfxHDL p, mfxMemId mid, mfxFrameData* d) { return Self(p)->Lock(mid, d); };
  table_.Unlock = [](mfxHDL p, mfxMemId mid, mfxFrameData* d) { return Self(p)->Unlock(mid, d); };
  table_.GetHDL = [](mfxHDL p, mfxMemId mid, mfxHDL* h) { return Self(p)->GetHDL(mid, h); };
  table_.Free = [](mfxHDL p, mfxFrameAllocResponse* rs) { return Self(p)->Free(rs); };
}

mfxStatus MemoryFrameAllocator::Alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
  if (!request || !response) return MFX_ERR_NULL_PTR;
  last_request_type = request->Type;
  if (request->Type & MFX_MEMTYPE_SYSTEM_MEMORY) return MFX_ERR_UNSUPPORTED;
  if (request->Info.FourCC != MFX_FOURCC_NV12) return MFX_ERR_UNSUPPORTED;
  if (fail_alloc.load() || request->NumFrameSuggested == 0) return MFX_ERR_MEMORY_ALLOC;
  std::lock_guard<std::mutex> g(mutex_);
  auto list = std::make_unique<std::vector<mfxMemId>>();
  for (int i = 0; i < request->NumFrameSuggested; ++i) {
    auto s = std::make_unique<Surface>();
    s->width = request->Info.Width;
    s->height = request->Info.Height;
    s->pitch = request->Info.Width;
    s->access = request->Type & 0xF000;
    s->bytes.assign(static_cast<size_t>(s->pitch) * s->height * 3 / 2, 0);
    list->push_back(s.get());
    surfaces_.push_back(std::move(s));
  }
  response->mids = list->data();
  response->NumFrameActual = request->NumFrameSuggested;
  lists_.push_back(std::move(list));
  ++allocations;
  return MFX_ERR_NONE;
}

mfxStatus MemoryFrameAllocator::Lock(mfxMemId mid, mfxFrameData* data) {
  if (!mid || !data) return MFX_ERR_LOCK_MEMORY;
  auto* s = static_cast<Surface*>(mid);
  data->Pitch = s->pitch;
  data->Y = s->bytes.data();
  data->UV = data->Y + static_cast<size_t>(s->pitch) * s->height;
  data->V = data->UV + 1;
  return MFX_ERR_NONE;
}

mfxStatus MemoryFrameAllocator::Unlock(mfxMemId, mfxFrameData* data) {
  if (data) {
    data->Pitch = 0;
    data->Y = data->U = data->V = data->A = nullptr;
  }
  return MFX_ERR_NONE;
}

mfxStatus MemoryFrameAllocator::GetHDL(mfxMemId mid, mfxHDL* handle) {
  if (!handle) return MFX_ERR_INVALID_HANDLE;
  *handle = mid;
  return MFX_ERR_NONE;
}

mfxStatus MemoryFrameAllocator::Free(mfxFrameAllocResponse* response) {
  if (!response || !response->mids) return MFX_ERR_NONE;
  std::lock_guard<std::mutex> g(mutex_);
  auto it = std::find_if(lists_.begin(), lists_.end(), [&](const auto& l) { return l->data() == response->mids; });
  if (it == lists_.end()) return MFX_ERR_INVALID_HANDLE;
  for (mfxMemId mid : **it) {
    surfaces_.erase(std::remove_if(surfaces_.begin(), surfaces_.end(), [&](const auto& s) { return s.get() == mid; }),
                    surfaces_.end());
  }
  lists_.erase(it);
  response->mids = nullptr;
  response->NumFrameActual = 0;
  ++frees;
  return MFX_ERR_NONE;
}

}  // namespace gpu
