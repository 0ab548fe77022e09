// The GL renderer as Mesa answers it on this machine, without any window system.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/gpu/dxgi_hardware_info.h"
#include "platform/gpu/gl_renderer.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/yuv_crop_device.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(EglRendererInteropTest, AnswersWithoutADisplayAndIsClassified) {
  // Surfaceless: the caller's display must play no part.
  unsetenv("DISPLAY");
  auto source = gpu::MakeEglRendererSource();
  gpu::GlQueryError error;
  const auto info = source->Query(&error);
  ASSERT_TRUE(info) << error.what << " 0x" << std::hex << error.code;
  EXPECT_FALSE(info->renderer.empty());
  EXPECT_GE(info->major, 3);
  EXPECT_NE(info->version.find("OpenGL ES"), std::string::npos) << info->version;

  zvtest::TempDir empty_drm;
  gpu::DXGIHardwareInfo hw(empty_drm.path(), source);
  ASSERT_EQ(hw.adapters().size(), 1u);
  std::string lower = info->renderer;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(hw.adapters()[0].description, lower);
  EXPECT_EQ(hw.GetHardwareFlags(), gpu::DXGIHardwareInfo::FlagsForDescription(lower));
  EXPECT_TRUE(hw.IsDirectX11Supported());
  if (lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos) {
    EXPECT_TRUE(hw.GetHardwareFlags().basic_render);
    EXPECT_EQ(hw.FindActiveHardware(), (gpu::VendorFlags{true, false, false, false, true}));
  }
}

// The viewer probes the renderer, opens its GL device and its crop device on threads of their own,
// all on the one surfaceless display EGL gives a process: none may end it under another.
TEST(EglRendererInteropTest, ProbesAndDevicesOnSeveralThreadsAtOnceEachGetTheirContext) {
  unsetenv("DISPLAY");
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex failure_mu;
  auto failed = [&](const std::string& what) {
    if (failures.fetch_add(1) == 0) {
      std::lock_guard lock(failure_mu);
      first_failure = what;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        switch ((t + i) % 3) {
          case 0: {
            gpu::GlQueryError error;
            if (!gpu::MakeEglRendererSource()->Query(&error)) failed("probe: " + error.what);
            break;
          }
          case 1:
            if (!gpu::MakeGlDevice()) failed("GL device");
            break;
          default: {
            gpu::CropDeviceError error;
            if (!gpu::MakeEglYuvCropDevice(&error)) failed("crop device: " + error.text);
            break;
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0) << first_failure;
}

}  // namespace
