// The session's hardware renderer takes its colour settings from the GPU detection's NVIDIA flag.
#include <gtest/gtest.h>

#include <memory>

#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/render/direct_x11_renderer.h"
#include "viewer/session/zav_client_connection.h"

namespace {

class VendorFlags final : public viewer::IRenderService {
 public:
  explicit VendorFlags(bool nvidia) : nvidia_(nvidia) {}
  void SetHostOSType(int32_t) override {}
  bool HasIntelAdapter() override { return false; }
  bool HasNvidiaAdapter() override { return nvidia_; }
  bool IsDirectX11Supported() override { return false; }
  bool CreateIntelVideoSession() override { return false; }
  int CreateD3DDeviceAndSwapChain(ui::HWND__*, bool) override { return -1; }
  bool AssignD3DHardwareToIntel(viewer::IOnScreenUpdate&) override { return false; }
  void SetDirectXReconnectionState(uint8_t) override {}

 private:
  bool nvidia_;
};

TEST(HardwareRendererColour, FollowsTheDetectionsNvidiaFlag) {
  struct Case {
    bool nvidia;
    float contrast, gamma, saturation;
  };
  const Case cases[] = {{true, 1.25f, 1.1f, 1.05f}, {false, 1.1f, 1.15f, 1.15f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nvidia ? "nvidia" : "other");
    zvtest::SessionFixture fx;
    viewer::SessionServices services;
    services.render = std::make_shared<VendorFlags>(c.nvidia);
    viewer::ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
    std::unique_ptr<viewer::HardwareRenderer> made = session.windows().MakeHardwareRenderer();
    auto* renderer = dynamic_cast<viewer::DirectX11Renderer*>(made.get());
    ASSERT_NE(renderer, nullptr);
    const gpu::VideoColour colour = renderer->colour();
    EXPECT_FLOAT_EQ(colour.brightness, 0.96f);
    EXPECT_FLOAT_EQ(colour.contrast, c.contrast);
    EXPECT_FLOAT_EQ(colour.gamma, c.gamma);
    EXPECT_FLOAT_EQ(colour.saturation, c.saturation);
  }
}

}  // namespace
