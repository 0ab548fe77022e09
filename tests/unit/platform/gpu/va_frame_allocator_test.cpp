#include "platform/gpu/va_frame_allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace gpu {
namespace va_allocator_test {

mfxFrameAllocRequest Request(uint16_t type, int frames) {
  mfxFrameAllocRequest r{};
  r.Info.FourCC = MFX_FOURCC_NV12;
  r.Info.Width = 64;
  r.Info.Height = 32;
  r.Type = type;
  r.NumFrameSuggested = static_cast<mfxU16>(frames);
  return r;
}

// Surface ids handed out and destroyed, in place of a VA display.
struct Surfaces {
  uint32_t next = 1;
  int created = 0;
  std::vector<uint32_t> destroyed;
  VaFrameAllocator::SurfaceCalls Calls() {
    return {[this](unsigned, uint32_t, unsigned, unsigned, uint32_t* ids, unsigned n) {
              for (unsigned i = 0; i < n; ++i) ids[i] = next++;
              created += static_cast<int>(n);
              return true;
            },
            [this](uint32_t* ids, int n) { destroyed.insert(destroyed.end(), ids, ids + n); }};
  }
};

constexpr uint16_t kDecodeSurfaces = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE;

// The decoder allocates its pool and the session asks for the external decode surfaces again at its
// Init: both must name the same surfaces, which go only at the second Free. Other requests get
// surfaces of their own each time.
TEST(VaFrameAllocatorTest, DecodeSurfacesAreSharedAndGoAtTheLastFree) {
  struct Case {
    const char* name;
    uint16_t first_type, second_type;
    bool shared;
  };
  const Case cases[] = {
      {"the decoder's pool, then the session's request", kDecodeSurfaces | kMfxWillRead, kDecodeSurfaces, true},
      {"encoder surfaces", MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE,
       MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE, false},
      {"the session's own decode surfaces", MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE,
       MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surfaces s;
    VaFrameAllocator allocator(nullptr, s.Calls());
    mfxFrameAllocator* a = allocator.table();
    auto first_request = Request(c.first_type, 5);
    auto second_request = Request(c.second_type, 5);
    mfxFrameAllocResponse first{}, second{};
    ASSERT_EQ(a->Alloc(a->pthis, &first_request, &first), MFX_ERR_NONE);
    ASSERT_EQ(a->Alloc(a->pthis, &second_request, &second), MFX_ERR_NONE);
    ASSERT_EQ(first.NumFrameActual, 5);
    ASSERT_EQ(second.NumFrameActual, 5);
    EXPECT_EQ(first.mids == second.mids, c.shared);
    EXPECT_EQ(s.created, c.shared ? 5 : 10);
    mfxHDL h0 = nullptr, h1 = nullptr;
    ASSERT_EQ(a->GetHDL(a->pthis, first.mids[0], &h0), MFX_ERR_NONE);
    ASSERT_EQ(a->GetHDL(a->pthis, second.mids[0], &h1), MFX_ERR_NONE);
    EXPECT_EQ(*static_cast<uint32_t*>(h0) == *static_cast<uint32_t*>(h1), c.shared);

    ASSERT_EQ(a->Free(a->pthis, &second), MFX_ERR_NONE);
    EXPECT_EQ(s.destroyed.size(), c.shared ? 0u : 5u);
    ASSERT_EQ(a->Free(a->pthis, &first), MFX_ERR_NONE);
    EXPECT_EQ(s.destroyed.size(), c.shared ? 5u : 10u);

    // Once gone, the next pool is made anew.
    mfxFrameAllocResponse again{};
    ASSERT_EQ(a->Alloc(a->pthis, &first_request, &again), MFX_ERR_NONE);
    EXPECT_EQ(s.created, c.shared ? 10 : 15);
    ASSERT_EQ(a->Free(a->pthis, &again), MFX_ERR_NONE);
  }
}

}  // namespace va_allocator_test
}  // namespace gpu
