#include "viewer/session/gl_render_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/session/zav_client_connection.h"

namespace {

using gpu::DXGIHardwareInfo;

// A /sys/class/drm look-alike.
void AddCard(const zvtest::TempDir& dir, const std::string& card, const std::string& vendor, bool boot_vga) {
  std::filesystem::create_directories(dir.File(card + "/device"));
  dir.Write(card + "/device/vendor", vendor + "\n");
  dir.Write(card + "/device/boot_vga", boot_vga ? "1\n" : "0\n");
}

viewer::GlRenderService MakeService(DXGIHardwareInfo& hw, bool gl, int intel_impl) {
  return viewer::GlRenderService([gl] { return gl; }, [&hw] { return &hw; }, [intel_impl] { return intel_impl; });
}

// An Intel and an NVIDIA GPU, NVIDIA driving the display: the host's OS code raises the
// multiple-hardware rule, and the device's creation keeps only the default adapter's vendor, so the
// session does not take the Intel path.
TEST(GlRenderServiceTest, TheHostOsCodeNarrowsTwoVendorsAtDeviceCreation) {
  zvtest::TempDir drm;
  AddCard(drm, "card0", "0x8086", false);
  AddCard(drm, "card1", "0x10de", true);
  DXGIHardwareInfo hw(drm.path());
  auto service = MakeService(hw, true, -1);
  ASSERT_TRUE(service.HasIntelAdapter());
  service.SetHostOSType(1);
  EXPECT_TRUE(hw.multiple_vendors());
  EXPECT_EQ(hw.host_os_type(), 1);
  EXPECT_LT(service.CreateD3DDeviceAndSwapChain(nullptr, false), 0);  // no window for a swap chain
  EXPECT_FALSE(service.HasIntelAdapter());
  EXPECT_TRUE(hw.GetHardwareFlags().nvidia);
  EXPECT_TRUE(service.HasNvidiaAdapter());
}

TEST(GlRenderServiceTest, DeviceCreationFollowsTheDetectionsPath) {
  struct Case {
    const char* name;
    const char* vendor;
    bool gl;
    int intel_impl;  // of the media session; negative: none was made
    bool with_session;
    int result;
    const char* line;
    bool intel_after;
  };
  const Case cases[] = {
      {"intel, no media session", "0x8086", true, -1, false, -1,
       "DXGI : Exception : Headless: D3D11CreateDevice failed. Error : 0x80070057", true},
      {"intel, hardware session", "0x8086", true, 2, true, 0, "DXGI : Created D3D11CreateDevice.", true},
      {"intel, session on a fourth adapter", "0x8086", true, 7, true, -1,
       "DXGI : INTEL : Failed to get Intel adapter handle.", false},
      {"nvidia, no window", "0x10de", true, -1, false, -1,
       "DXGI : Exception : Non-Intel: Failed to create D3D11 device or swapchain. Error : 0x80004005", false},
      {"no GL", "0x10de", false, -1, false, -1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    zvtest::TempDir drm;
    AddCard(drm, "card0", c.vendor, true);
    DXGIHardwareInfo hw(drm.path());
    auto service = MakeService(hw, c.gl, c.intel_impl);
    if (c.with_session) {
      ASSERT_TRUE(service.CreateIntelVideoSession());
    }
    EXPECT_EQ(service.CreateD3DDeviceAndSwapChain(nullptr, c.with_session), c.result);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    EXPECT_EQ(service.HasIntelAdapter(), c.intel_after);
  }
}

// The Intel decoder is bound (and the session decodes on it) only with a media session and a device
// made for it on the Intel adapter; its pictures then reach the GL renderer through a CPU copy.
TEST(GlRenderServiceTest, TheIntelDecoderIsBoundOnlyToASessionAndADeviceMadeForIt) {
  struct Case {
    const char* name;
    int intel_impl;
    bool with_session;
    bool bound;
    const char* line;
  };
  const Case cases[] = {
      {"hardware session, its device", 2, true, true,
       "INTEL : Decoded pictures reach the GL renderer through a CPU copy."},
      {"no media session", -1, false, false, "INTEL : No media session and device for the Intel decoder."},
      {"session on a fourth adapter: no device", 7, true, false,
       "INTEL : No media session and device for the Intel decoder."},
      {"hardware session, device made without it", 2, false, false,
       "INTEL : No media session and device for the Intel decoder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    zvtest::TempDir drm;
    AddCard(drm, "card0", "0x8086", true);
    DXGIHardwareInfo hw(drm.path());
    auto service = MakeService(hw, true, c.intel_impl);
    service.CreateIntelVideoSession();
    service.CreateD3DDeviceAndSwapChain(nullptr, c.with_session);
    zvtest::SessionFixture fx;
    viewer::ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env({}));
    EXPECT_EQ(service.AssignD3DHardwareToIntel(session), c.bound);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
}

TEST(GlRenderServiceTest, SupportIsTheDetectionsAnswerAndItsLineEachCall) {
  zvtest::LogCapture log;
  zvtest::TempDir drm;
  DXGIHardwareInfo hw(drm.path());  // no GL source: the detection cannot prove the runtime
  auto service = MakeService(hw, true, -1);
  EXPECT_FALSE(service.IsDirectX11Supported());
  EXPECT_FALSE(service.IsDirectX11Supported());
  EXPECT_EQ(log.Count("DXGI : Machine wont support DirectX11 version."), 2u);
  { DXGIHardwareInfo gone(drm.path()); }
  EXPECT_TRUE(log.Contains("DXGI : Clean up all the resources.")) << log.Text();
}

}  // namespace
