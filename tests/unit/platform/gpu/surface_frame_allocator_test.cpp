#include "platform/gpu/surface_frame_allocator.h"

#include <gtest/gtest.h>

namespace gpu {
namespace {

mfxFrameAllocRequest Request(uint32_t fourcc, uint16_t type, int frames, int w = 64, int h = 32) {
  mfxFrameAllocRequest r{};
  r.Info.FourCC = fourcc;
  r.Info.Width = static_cast<mfxU16>(w);
  r.Info.Height = static_cast<mfxU16>(h);
  r.Type = type;
  r.NumFrameSuggested = static_cast<mfxU16>(frames);
  return r;
}

constexpr uint16_t kDecodeSurfaces = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE;

class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterAllocatorDevices(this, backend_.get()); }
  void TearDown() override { UnregisterAllocatorDevices(this); }
  std::unique_ptr<SurfaceBackend> backend_ = MakeMemorySurfaceBackend();
};

TEST_F(AllocatorTest, DecodeSurfacesAreSharedAndGoAtTheLastFree) {
  auto request = Request(MFX_FOURCC_NV12, kDecodeSurfaces | kAllocatorReadBack, 5);
  mfxFrameAllocResponse first{}, second{};
  ASSERT_EQ(SurfaceAlloc(this, &request, &first), MFX_ERR_NONE);
  EXPECT_EQ(request.Type & 0xF000, 0) << "the application's bits are cleared from the request";
  ASSERT_EQ(first.NumFrameActual, 5);
  for (int i = 0; i < 5; ++i) {
    auto* record = static_cast<TextureMemId*>(first.mids[i]);
    ASSERT_TRUE(record->texture && record->staging) << i;
    EXPECT_EQ(record->type, kAllocatorReadBack);
  }
  auto again = Request(MFX_FOURCC_NV12, kDecodeSurfaces, 5);
  ASSERT_EQ(SurfaceAlloc(this, &again, &second), MFX_ERR_NONE);
  EXPECT_EQ(second.mids, first.mids);
  EXPECT_EQ(SavedDecodeUseCount(this), 2);
  EXPECT_EQ(SurfaceFree(this, &second), MFX_ERR_NONE);
  EXPECT_EQ(SavedDecodeUseCount(this), 1);
  // Still usable after the first Free.
  mfxFrameData data{};
  ASSERT_EQ(SurfaceLock(this, first.mids[0], &data), MFX_ERR_NONE);
  EXPECT_EQ(SurfaceUnlock(this, first.mids[0], &data), MFX_ERR_NONE);
  EXPECT_EQ(SurfaceFree(this, &first), MFX_ERR_NONE);
  EXPECT_EQ(SavedDecodeUseCount(this), 0);
}

TEST_F(AllocatorTest, RefusedRequests) {
  struct Case {
    const char* name;
    uint32_t fourcc;
    uint16_t type;
    mfxStatus status;
  };
  const Case cases[] = {
      {"system memory", MFX_FOURCC_NV12, MFX_MEMTYPE_SYSTEM_MEMORY | kDecodeSurfaces, MFX_ERR_UNSUPPORTED},
      {"unknown format", MFX_FOURCC_P010, kDecodeSurfaces, MFX_ERR_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    auto request = Request(c.fourcc, c.type, 3);
    mfxFrameAllocResponse response{};
    EXPECT_EQ(SurfaceAlloc(this, &request, &response), c.status) << c.name;
    EXPECT_EQ(response.mids, nullptr) << c.name;
    EXPECT_EQ(SavedDecodeUseCount(this), 0) << c.name;
  }
  EXPECT_EQ(SurfaceFree(this, nullptr), MFX_ERR_NULL_PTR);
  EXPECT_EQ(SurfaceGetHDL(this, nullptr, nullptr), MFX_ERR_INVALID_HANDLE);
}

TEST_F(AllocatorTest, LockFillsThePlanesOfEachFormat) {
  struct Case {
    uint32_t fourcc;
    int pitch;
    // Offsets from the mapped bytes; -1: no plane.
    int y, u, v, uv, b, g, r, a;
  };
  const int w = 64, h = 32;
  const Case cases[] = {
      {MFX_FOURCC_NV12, w, 0, -1, h * w + 1, h * w, -1, -1, -1, -1},
      {MFX_FOURCC_RGB4, w * 4, -1, -1, -1, -1, 0, 1, 2, 3},
      {MFX_FOURCC_YUY2, w * 2, 0, 1, 3, -1, -1, -1, -1, -1},
      {kFourccP8, w, 0, -1, -1, -1, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourcc);
    auto request = Request(c.fourcc, MFX_MEMTYPE_FROM_VPPIN, 2, w, h);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(SurfaceAlloc(this, &request, &response), MFX_ERR_NONE);
    mfxFrameData data{};
    ASSERT_EQ(SurfaceLock(this, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Pitch, c.pitch);
    const uint8_t* base = c.fourcc == MFX_FOURCC_RGB4 ? data.B : data.Y;
    ASSERT_NE(base, nullptr);
    auto at = [&](const uint8_t* p) { return p ? static_cast<int>(p - base) : -1; };
    if (c.fourcc == MFX_FOURCC_RGB4) {
      EXPECT_EQ(at(data.G), c.g);
      EXPECT_EQ(at(data.R), c.r);
      EXPECT_EQ(at(data.A), c.a);
    } else if (c.fourcc == MFX_FOURCC_NV12) {
      EXPECT_EQ(at(data.UV), c.uv);
      EXPECT_EQ(at(data.V), c.v);
    } else {
      EXPECT_EQ(at(data.U), c.u);
      EXPECT_EQ(at(data.V), c.v);
    }
    ASSERT_EQ(SurfaceUnlock(this, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(data.Pitch, 0);
    EXPECT_EQ(SurfaceFree(this, &response), MFX_ERR_NONE);
    EXPECT_EQ(response.mids, nullptr);
  }
}

TEST_F(AllocatorTest, ReadBackCopiesTheTextureAndGetHdlNamesSubresourceZero) {
  for (uint16_t bits : {uint16_t{0}, kAllocatorReadBack}) {
    auto request = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_FROM_VPPOUT | bits, 1);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(SurfaceAlloc(this, &request, &response), MFX_ERR_NONE);
    mfxHDLPair pair{};
    ASSERT_EQ(SurfaceGetHDL(this, response.mids[0], reinterpret_cast<mfxHDL*>(&pair)), MFX_ERR_NONE);
    auto* texture = static_cast<SurfaceTexture*>(pair.first);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(pair.second, nullptr);
    texture->bytes[0] = 77;
    mfxFrameData data{};
    ASSERT_EQ(SurfaceLock(this, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Y[0], bits ? 77 : 0) << "read-back bit " << bits;
    SurfaceUnlock(this, response.mids[0], &data);
    SurfaceFree(this, &response);
  }
}

// A device whose staging copies stay busy.
class BusyBackend final : public SurfaceBackend {
 public:
  std::unique_ptr<SurfaceTexture> CreateTexture(int w, int h, uint32_t f, bool s) override {
    return inner_->CreateTexture(w, h, f, s);
  }
  void CopyTexture(const SurfaceTexture& from, SurfaceTexture* to) override { inner_->CopyTexture(from, to); }
  uint8_t* Map(SurfaceTexture*) override {
    ++maps;
    return nullptr;
  }
  void Unmap(SurfaceTexture*) override {}
  int maps = 0;

 private:
  std::unique_ptr<SurfaceBackend> inner_ = MakeMemorySurfaceBackend();
};

TEST(SurfaceAllocator, ABusySurfaceFailsTheLockAfterBoundedRetries) {
  BusyBackend busy;
  int owner = 0;
  RegisterAllocatorDevices(&owner, &busy);
  auto request = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_FROM_VPPIN, 1);
  mfxFrameAllocResponse response{};
  ASSERT_EQ(SurfaceAlloc(&owner, &request, &response), MFX_ERR_NONE);
  mfxFrameData data{};
  EXPECT_EQ(SurfaceLock(&owner, response.mids[0], &data), MFX_ERR_LOCK_MEMORY);
  EXPECT_EQ(busy.maps, kLockBusyRetries);
  SurfaceFree(&owner, &response);
  UnregisterAllocatorDevices(&owner);
}

}  // namespace
}  // namespace gpu
