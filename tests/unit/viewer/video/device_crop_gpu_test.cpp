#include "viewer/video/device_crop_gpu.h"

#include <gtest/gtest.h>

#include "platform/gpu/yuv_crop_device.h"
#include "tests/unit/host/input/log_capture.h"

namespace viewer {
namespace {

// The program's crop device stays installed for the tests after this one.
struct FactoryRestore {
  gpu::YuvCropDeviceFactory saved = gpu::InstalledYuvCropDeviceFactory();
  ~FactoryRestore() { gpu::InstallYuvCropDeviceFactory(saved); }
};

// A device that cannot be made says at which step, in the set-up's own words, then why.
TEST(DeviceCropGPU, ASetUpThatStopsSaysWhere) {
  FactoryRestore restore;
  struct Case {
    gpu::CropDeviceStep step;
    const char* line;
  };
  const Case cases[] = {
      {gpu::CropDeviceStep::kDevice, "CROP_GPU INIT: D3D11CreateDevice failed\r\n"},
      {gpu::CropDeviceStep::kVertexShader, "CROP_GPU INIT: D3DCompile_vs failed\r\n"},
      {gpu::CropDeviceStep::kPixelShader, "CROP_GPU INIT: D3DCompile_ps failed\r\n"},
      {gpu::CropDeviceStep::kProgram, "CROP_GPU INIT: CreateVertexShader failed\r\n"},
      {gpu::CropDeviceStep::kPipeline, "CROP_GPU INIT: CreateBuffer failed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    gpu::InstallYuvCropDeviceFactory([step = c.step](gpu::CropDeviceError* error) {
      *error = {step, "scripted refusal"};
      return std::unique_ptr<gpu::YuvCropDevice>();
    });
    zvtest::LogCapture log;
    DeviceCropGPU crop;
    EXPECT_FALSE(crop.Init());
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    EXPECT_TRUE(log.Contains("CROP_GPU INIT: scripted refusal\r\n")) << log.Text();
    EXPECT_FALSE(log.Contains("CROP_GPU INIT: D3D11CreateDevice successful"));
  }
}

}  // namespace
}  // namespace viewer
