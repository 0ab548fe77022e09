// The GL renderer as Mesa answers it on this machine, without any window system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/gpu/dxgi_hardware_info.h"
#include "platform/gpu/gl_renderer.h"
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

}  // namespace
