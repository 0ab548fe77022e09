#include "common/gpu/dxgi_hardware_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gpu/fake_gl_renderer.h"
#include "tests/support/temp_dir.h"

namespace {

using gpu::DXGIHardwareInfo;
using gpu::DeviceRequest;
using gpu::DevicePath;
using gpu::FakeGlRendererSource;
using gpu::VendorFlags;

constexpr VendorFlags kNone{};
constexpr VendorFlags kSoftware{true, false, false, false, false};
constexpr VendorFlags kIntel{false, true, false, false, false};
constexpr VendorFlags kAmd{false, false, true, false, false};
constexpr VendorFlags kNvidia{false, false, false, true, false};
constexpr VendorFlags kBasic{false, false, false, false, true};
constexpr VendorFlags kBasicSoftware{true, false, false, false, true};

// A /sys/class/drm look-alike: each card with its vendor id and whether it is the boot display.
void AddCard(const zvtest::TempDir& dir, const std::string& card, const std::string& vendor, bool boot_vga) {
  std::filesystem::create_directories(dir.File(card + "/device"));
  dir.Write(card + "/device/vendor", vendor + "\n");
  dir.Write(card + "/device/boot_vga", boot_vga ? "1\n" : "0\n");
}

TEST(DXGIHardwareInfoTest, ScanRaisesVendorFlagsAndIgnoresConnectorsAndRenderNodes) {
  zvtest::TempDir dir;
  AddCard(dir, "card0", "0x8086", false);
  AddCard(dir, "card1", "0x10de", true);
  std::filesystem::create_directories(dir.File("card0-HDMI-A-1"));
  std::filesystem::create_directories(dir.File("renderD128/device"));
  dir.Write("renderD128/device/vendor", "0x1002\n");
  DXGIHardwareInfo info(dir.path());
  EXPECT_TRUE(info.flags().intel);
  EXPECT_TRUE(info.flags().nvidia);
  EXPECT_FALSE(info.flags().amd);
  ASSERT_EQ(info.adapters().size(), 2u);
  EXPECT_EQ(info.adapters()[0].description, "intel");
}

TEST(DXGIHardwareInfoTest, IntelWithNvidiaNarrowsToThePrimaryAdapter) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> cards;  // vendor id, boot display
    bool multiple;
    VendorFlags after;
    int type_cursor_off;  // hardware allowed, viewer 11
  };
  const Case cases[] = {
      {"intel+nvidia, nvidia primary", {{"0x8086", false}, {"0x10de", true}}, true, {true, false, false, true, false}, 3},
      {"intel+nvidia, intel primary", {{"0x8086", true}, {"0x10de", false}}, true, {true, true, false, false, false}, 1},
      {"intel+amd, no primary", {{"0x8086", false}, {"0x1002", false}}, true, {true, false, false, false, false}, 0},
      {"nvidia+amd, no narrowing", {{"0x10de", true}, {"0x1002", false}}, false, {true, false, true, true, false}, 0},
      {"amd only", {{"0x1002", true}}, false, {true, false, true, false, false}, 0},
      {"unknown vendor only", {{"0x1af4", true}}, false, {true, false, false, false, false}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    for (size_t i = 0; i < c.cards.size(); ++i) AddCard(dir, "card" + std::to_string(i), c.cards[i].first, c.cards[i].second);
    DXGIHardwareInfo info(dir.path());
    info.SelectActiveHardware();
    EXPECT_EQ(info.multiple_vendors(), c.multiple);
    EXPECT_EQ(info.flags(), c.after);
    EXPECT_EQ(info.GetEncodeType(1, 11, false), c.type_cursor_off);
  }
}

TEST(DXGIHardwareInfoTest, EncodeTypeRules) {
  struct Case {
    VendorFlags flags;
    int hardware_allowed;
    int viewer_type;
    bool cursor;
    int expected;
  };
  const VendorFlags nvidia{true, false, false, true, false};
  const VendorFlags intel{true, true, false, false, false};
  const VendorFlags amd_nvidia{true, false, true, true, false};
  const VendorFlags basic{true, false, false, false, true};
  const Case cases[] = {
      {nvidia, 1, 11, false, 3}, {nvidia, 1, 11, true, 0}, {nvidia, 1, 15, false, 0}, {nvidia, 0, 11, false, 0},
      {intel, 1, 11, true, 1},   {intel, 0, 11, false, 0}, {amd_nvidia, 1, 11, false, 0}, {basic, 1, 11, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DXGIHardwareInfo::EncodeTypeFor(c.flags, c.hardware_allowed, c.viewer_type, c.cursor), c.expected);
}

TEST(DXGIHardwareInfoTest, UpdateEncodeTypeRemovesAVendor) {
  zvtest::TempDir dir;
  AddCard(dir, "card0", "0x10de", true);
  DXGIHardwareInfo info(dir.path());
  info.SelectActiveHardware();
  EXPECT_EQ(info.GetEncodeType(1, 11, false), 3);
  info.UpdateEncodeType(3, false);
  EXPECT_EQ(info.GetEncodeType(1, 11, false), 0);
  const VendorFlags before = info.flags();
  info.UpdateEncodeType(7, false);
  EXPECT_EQ(info.flags(), before);
}

TEST(DXGIHardwareInfoTest, DescriptionsRaiseFlagsBySubstring) {
  const std::pair<const char*, VendorFlags> cases[] = {
      {"intel(r) uhd graphics 630", kIntel},
      {"amd radeon(tm) graphics", kAmd},
      {"amd firepro w5100", kNone},  // only "amd radeon" counts
      {"nvidia geforce rtx 3060/pcie/sse2", kNvidia},
      {"microsoft basic render driver", kBasic},  // flag 0 comes only from the active-hardware rule
      {"llvmpipe (llvm 15.0.6, 256 bits)", kBasic},
      {"softpipe", kBasic},
      {"mesa intel(r) uhd graphics 630 (cfl gt2)", kIntel},
  };
  for (const auto& [text, flags] : cases) EXPECT_EQ(DXGIHardwareInfo::FlagsForDescription(text), flags) << text;
}

TEST(DXGIHardwareInfoTest, ActiveVendorTable) {
  const std::pair<uint32_t, VendorFlags> cases[] = {
      {0x1002, kAmd}, {0x1022, kAmd}, {0x10DE, kNvidia}, {0x1414, kBasicSoftware}, {0x8086, kIntel},
      {0x1af4, kSoftware}, {0, kSoftware},
  };
  for (const auto& [vendor, flags] : cases) EXPECT_EQ(DXGIHardwareInfo::FlagsForActiveVendor(vendor), flags) << vendor;
  EXPECT_EQ(DXGIHardwareInfo::VendorForRenderer("llvmpipe (llvm 15.0.6, 256 bits)"), gpu::kVendorBasicRender);
  EXPECT_EQ(DXGIHardwareInfo::VendorForRenderer("amd radeon rx 6800 (navi21, llvm 15.0.6, drm 3.49)"), gpu::kVendorAmd);
  EXPECT_EQ(DXGIHardwareInfo::VendorForRenderer("virgl"), 0u);
}

TEST(DXGIHardwareInfoTest, GlRendererIsOneMoreAdapter) {
  struct Case {
    const char* renderer;
    bool with_intel_card;
    VendorFlags flags;
    bool intel_or_nvidia;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", false, kBasic, false},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true, {false, true, false, false, true}, true},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false, kNvidia, true},
      {"", false, kNone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer);
    zvtest::TempDir dir;
    if (c.with_intel_card) AddCard(dir, "card0", "0x8086", true);
    DXGIHardwareInfo info(dir.path(), std::make_shared<FakeGlRendererSource>(c.renderer));
    EXPECT_EQ(info.GetHardwareFlags(), c.flags);
    EXPECT_EQ(info.HasIntelOrNvidia(), c.intel_or_nvidia);
    EXPECT_EQ(info.adapters().size(), c.with_intel_card ? 2u : 1u);
  }
  // No GL at all: the DRM adapters alone.
  auto failing = std::make_shared<FakeGlRendererSource>();
  failing->Fail(0x3001);
  zvtest::TempDir dir;
  DXGIHardwareInfo info(dir.path(), failing);
  EXPECT_TRUE(info.adapters().empty());
  EXPECT_EQ(info.GetHardwareFlags(), kNone);
}

TEST(DXGIHardwareInfoTest, ActiveHardwareFollowsTheGlRenderer) {
  zvtest::TempDir dir;
  AddCard(dir, "card0", "0x8086", true);  // the boot display does not decide once GL answers
  auto gl = std::make_shared<FakeGlRendererSource>("llvmpipe (LLVM 15.0.6, 256 bits)");
  DXGIHardwareInfo info(dir.path(), gl);
  EXPECT_EQ(info.FindActiveHardware(), kBasicSoftware);
  gl->Answer("Mesa Intel(R) UHD Graphics 630 (CFL GT2)");
  EXPECT_EQ(info.FindActiveHardware(), kIntel);
  gl->Fail(0x3001);
  EXPECT_EQ(info.FindActiveHardware(), kSoftware);
}

TEST(DXGIHardwareInfoTest, SetHostOSTypeFlagsMultipleHardware) {
  zvtest::TempDir dir;
  AddCard(dir, "card0", "0x8086", false);
  AddCard(dir, "card1", "0x10de", true);
  DXGIHardwareInfo info(dir.path());
  EXPECT_FALSE(info.multiple_vendors());
  info.SetHostOSType(1);
  EXPECT_TRUE(info.multiple_vendors());
  EXPECT_EQ(info.host_os_type(), 1);
  EXPECT_EQ(info.GetHardwareFlags(), (VendorFlags{false, true, false, true, false}));
  // The first device creation narrows to the default adapter: NVIDIA only, so no Intel path.
  std::vector<DeviceRequest> calls;
  DXGIHardwareInfo recorded(dir.path(), nullptr, [&](const DeviceRequest& r) {
    calls.push_back(r);
    return 0L;
  });
  recorded.SetHostOSType(1);
  EXPECT_EQ(recorded.CreateD3DDeviceAndSwapChain(1280, 720, -1), 0);
  EXPECT_EQ(recorded.GetHardwareFlags(), kNvidia);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, DevicePath::kDefaultAdapter);
  EXPECT_EQ(calls[0].driver_type, gpu::kDriverTypeHardware);
}

TEST(DXGIHardwareInfoTest, DirectX11SupportNeedsAnEs3ContextAndSticks) {
  zvtest::TempDir dir;
  auto gl = std::make_shared<FakeGlRendererSource>("llvmpipe", 2);
  DXGIHardwareInfo info(dir.path(), gl);
  const int after_scan = gl->queries();
  EXPECT_FALSE(info.IsDirectX11Supported());
  EXPECT_FALSE(info.IsDirectX11Supported());
  EXPECT_EQ(gl->queries(), after_scan + 2);  // asked again while unsupported
  gl->Answer("llvmpipe", 3);
  EXPECT_TRUE(info.IsDirectX11Supported());
  gl->Fail(0x3001);
  EXPECT_TRUE(info.IsDirectX11Supported());  // once true it stays
  EXPECT_EQ(gl->queries(), after_scan + 3);
  EXPECT_FALSE(DXGIHardwareInfo(dir.path()).IsDirectX11Supported());  // no GL source at all
}

TEST(DXGIHardwareInfoTest, IntelAdapterIndexTable) {
  const std::pair<int, int> cases[] = {{2, 0}, {5, 1}, {6, 2}, {7, 3}, {1, 0}, {0x0302, 0}, {0x0206, 2}};
  for (const auto& [impl, index] : cases) EXPECT_EQ(DXGIHardwareInfo::IntelAdapterIndex(impl), index) << impl;
}

TEST(DXGIHardwareInfoTest, DeviceCreationPathsSizesAndFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    int client_w, client_h, intel_impl;
    std::vector<long> results;  // per creation call, in order
    long expected;
    std::vector<DeviceRequest> requests;
    bool intel_after;
  };
  const long fail = gpu::kEFail;
  using gpu::kDriverTypeHardware;
  using gpu::kDriverTypeReference;
  using gpu::kDriverTypeWarp;
  const DeviceRequest hw{DevicePath::kDefaultAdapter, kDriverTypeHardware, -1, 640, 480};
  const DeviceRequest warp{DevicePath::kDefaultAdapter, kDriverTypeWarp, -1, 640, 480};
  const DeviceRequest ref{DevicePath::kDefaultAdapter, kDriverTypeReference, -1, 640, 480};
  const Case cases[] = {
      {"small client area takes the minimum", {"0x10de"}, 300, 200, -1, {0}, 0, {hw}, false},
      {"no window takes the minimum", {"0x10de"}, -1, -1, -1, {0}, 0, {hw}, false},
      {"large client area kept", {"0x10de"}, 1920, 1080, -1, {0},
       0, {{DevicePath::kDefaultAdapter, kDriverTypeHardware, -1, 1920, 1080}}, false},
      {"hardware then warp", {"0x10de"}, 0, 0, -1, {fail, 7}, 7, {hw, warp}, false},
      {"all three fail", {"0x10de"}, 0, 0, -1, {fail, fail, fail}, fail, {hw, warp, ref}, false},
      {"intel without a media session fails", {"0x8086"}, 800, 600, -1, {}, fail, {}, true},
      {"intel swap chain on the session's adapter", {"0x8086", "0x8086", "0x8086"}, 800, 600, 6, {0}, 0,
       {{DevicePath::kIntelSwapChain, kDriverTypeHardware, 2, 800, 600}}, true},
      {"intel headless", {"0x8086"}, -1, -1, 2, {0}, 0,
       {{DevicePath::kIntelHeadless, kDriverTypeHardware, 0, 640, 480}}, true},
      {"intel adapter missing clears intel", {"0x8086"}, 800, 600, 7, {0}, 0,
       {{DevicePath::kDefaultAdapter, kDriverTypeHardware, -1, 800, 600}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    for (size_t i = 0; i < c.cards.size(); ++i) AddCard(dir, "card" + std::to_string(i), c.cards[i], i == 0);
    std::vector<DeviceRequest> seen;
    DXGIHardwareInfo info(dir.path(), nullptr, [&](const DeviceRequest& r) {
      const long result = seen.size() < c.results.size() ? c.results[seen.size()] : fail;
      seen.push_back(r);
      return result;
    });
    EXPECT_EQ(info.CreateD3DDeviceAndSwapChain(c.client_w, c.client_h, c.intel_impl), c.expected);
    ASSERT_EQ(seen.size(), c.requests.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].path, c.requests[i].path) << i;
      EXPECT_EQ(seen[i].driver_type, c.requests[i].driver_type) << i;
      if (seen[i].path != DevicePath::kDefaultAdapter) {
        EXPECT_EQ(seen[i].adapter_index, c.requests[i].adapter_index);
      }
      if (seen[i].path != DevicePath::kIntelHeadless) {
        EXPECT_EQ(seen[i].width, c.requests[i].width);
        EXPECT_EQ(seen[i].height, c.requests[i].height);
      }
    }
    EXPECT_EQ(info.GetHardwareFlags().intel, c.intel_after);
  }
}

}  // namespace
