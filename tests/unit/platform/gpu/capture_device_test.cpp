// Which device capture runs on, decided from Mesa's device list before any driver is loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/gpu/gpu_device.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CaptureDeviceTest, OnlySoftwareDevicesReadsWholeExtensionNames) {
  struct Case {
    std::vector<std::string> devices;
    bool only_software;
  };
  const Case cases[] = {
      {{"EGL_MESA_device_software EGL_EXT_device_drm_render_node"}, true},
      {{"EGL_MESA_device_software"}, true},
      {{"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", "EGL_MESA_device_software"}, false},
      {{"EGL_EXT_device_drm"}, false},
      {{"EGL_MESA_device_software_x"}, false},
      {{""}, false},
      {{}, false},  // nothing listed: GL is tried, as before the list existed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gpu::OnlySoftwareDevices(c.devices), c.only_software)
        << (c.devices.empty() ? std::string("(none)") : c.devices[0]);
  }
}

// Mesa's own answer: the device list says software exactly when a GL context's renderer is one.
TEST(CaptureDeviceTest, DeviceListAgreesWithTheRendererOfAContext) {
  const auto devices = gpu::EglDeviceExtensions();
  ASSERT_TRUE(devices) << "this EGL library lists no devices";
  auto gl = gpu::MakeGlDevice();
  if (!gl) GTEST_SKIP() << "no OpenGL ES 3.1 context here";
  EXPECT_EQ(gpu::OnlySoftwareDevices(*devices), gpu::IsSoftwareRenderer(gl->renderer())) << gl->renderer();
  gl.reset();
  auto capture = gpu::MakeCaptureDevice();
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->renderer() == "memory", gpu::OnlySoftwareDevices(*devices)) << capture->renderer();
}

TEST(CaptureDeviceTest, AGpuIsLookedForOnlyWhereItsDeviceNodeIs) {
  struct Case {
    std::vector<std::string> nodes;
    bool gpu;
  };
  const Case cases[] = {
      {{}, false},
      {{"dri/"}, false},
      {{"dri/card0"}, false},  // a display controller that renders nothing
      {{"dri/card0", "dri/renderD128"}, true},
      {{"dri/renderD129"}, true},
      {{"nvidiactl"}, true},
  };
  for (const Case& c : cases) {
    zvtest::TempDir dev;
    for (const std::string& n : c.nodes) {
      if (n.find('/') != std::string::npos) mkdir(dev.File("dri").c_str(), 0755);
      if (n.back() != '/') dev.Write(n, "");
    }
    EXPECT_EQ(gpu::HasGpuDeviceNode(dev.path()), c.gpu) << (c.nodes.empty() ? std::string("(none)") : c.nodes.back());
  }
}

}  // namespace
