// The device object wrappers on both devices: the live-object tally, the constant block's upload
// read back from the GPU buffer, and the compute shaders looked up by number.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gpu/directx_object.h"
#include "platform/gpu/shader_table.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

std::unique_ptr<gpu::Device> Make(const std::string& form) {
  return form == "gl" ? gpu::MakeGlDevice() : gpu::MakeMemoryDevice();
}

class WrapperTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    device_ = Make(GetParam());
    ASSERT_NE(device_, nullptr);
  }
  std::unique_ptr<gpu::Device> device_;
};

TEST_P(WrapperTest, ConstantBufferUploadsTheDefaults) {
  gpu::ConstantBuffer<gpu::CB_PS_PixelshaderEncode> cb("m_constantBuffer");
  ASSERT_EQ(cb.Create(device_.get()), 0);
  EXPECT_EQ(cb.Get()->desc.byte_width, 1968u);
  ASSERT_TRUE(cb.Update());
  std::vector<uint8_t> back(1968, 0xAB);
  ASSERT_TRUE(device_->ReadBuffer(*cb.Get(), back.data(), 1952));
  float screen[4];
  std::memcpy(screen, back.data() + 1888, sizeof(screen));
  EXPECT_EQ(screen[0], 1920.0f);
  EXPECT_EQ(screen[1], 1080.0f);
  EXPECT_EQ(screen[2], 0.0f);
  EXPECT_EQ(screen[3], 0.0f);
  float factors[4];
  std::memcpy(factors, back.data() + 16 * 41, sizeof(factors));  // row 41, last of g_factors
  EXPECT_EQ(factors[0], 0.0f);
  EXPECT_EQ(factors[2], 0.0f);
}

TEST_P(WrapperTest, TallyFollowsCreatesAndReleases) {
  const int start = gpu::DirectXObject::LiveCount();
  gpu::BufferDesc desc;
  desc.byte_width = 64;
  desc.bind_flags = gpu::kBindUnorderedAccess;
  {
    gpu::Buffer b("m_buffer");
    ASSERT_TRUE(b.Create(device_.get(), &desc, nullptr));
    EXPECT_EQ(gpu::DirectXObject::LiveCount(), start + 1);
    gpu::DeviceBuffer* first = b.Get();
    // A second create releases the first buffer: still one live object.
    ASSERT_TRUE(b.Create(device_.get(), &desc, nullptr));
    EXPECT_EQ(gpu::DirectXObject::LiveCount(), start + 1);
    EXPECT_EQ(gpu::DirectXObject::CountsByClass()["Buffer"], 1);
    // A null description fails and keeps the current buffer.
    gpu::DeviceBuffer* current = b.Get();
    EXPECT_FALSE(b.Create(device_.get(), nullptr, nullptr));
    EXPECT_EQ(b.Get(), current);
    (void)first;

    // A view holds a second reference: releasing the buffer then leaves one, and the live count stays.
    gpu::UnorderedAccessView view("m_uav");
    gpu::UavDesc uav{0, 16};
    ASSERT_TRUE(view.Create(device_.get(), *b.GetAddressOf(), &uav));
    EXPECT_EQ(b.Release(), 1);
    EXPECT_EQ(gpu::DirectXObject::LiveCount(), start + 1);
  }
  EXPECT_EQ(gpu::DirectXObject::LiveCount(), start + 1);  // the view was never marked created

  gpu::Buffer c("m_other");
  ASSERT_TRUE(c.Create(device_.get(), &desc, nullptr));
  EXPECT_EQ(gpu::DirectXObject::LiveCount(), start + 2);
  EXPECT_EQ(c.Release(), 0);
  EXPECT_EQ(gpu::DirectXObject::LiveCount(), start + 1);
}

TEST_P(WrapperTest, ComputeShadersAreFoundByNumber) {
  for (int number : {gpu::kShaderRgbToYuv, gpu::kShaderResize}) {
    const int start = gpu::DirectXObject::LiveCount();
    gpu::ComputeShader shader("m_computeShader");
    EXPECT_TRUE(shader.Create(device_.get(), number)) << number;
    ASSERT_NE(shader.bytecode(), nullptr);
    EXPECT_NE(shader.bytecode()->find("psCBuffer"), std::string::npos);
    EXPECT_EQ(gpu::DirectXObject::LiveCount(), start + 1);
    // Its release reports the bytecode and the shader each: the tally falls twice.
    EXPECT_TRUE(shader.Release());
    EXPECT_EQ(gpu::DirectXObject::LiveCount(), start - 1);
  }
  gpu::ComputeShader missing("m_missing");
  EXPECT_FALSE(missing.Create(device_.get(), 124));
  EXPECT_EQ(missing.Get(), nullptr);
}

TEST_P(WrapperTest, AShaderThatCannotBeBuiltLogsTheFailureLine) {
  zvtest::LogCapture log;
  gpu::ComputeShader shader("m_computeShader_rgb_to_yuv");
  EXPECT_FALSE(shader.Create(nullptr, gpu::kShaderRgbToYuv));  // found, but no device to build it on
  EXPECT_NE(shader.bytecode(), nullptr);
  EXPECT_EQ(shader.Get(), nullptr);
  const std::string text = log.Text();
  const size_t at = text.find("Failed to create compute shader");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text[at + std::string("Failed to create compute shader").size()], '\r');
  EXPECT_FALSE(log.Contains("successfully created compute shader"));
}

INSTANTIATE_TEST_SUITE_P(Devices, WrapperTest, ::testing::Values("memory", "gl"));

}  // namespace
