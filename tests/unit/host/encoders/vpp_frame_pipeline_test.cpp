// The scaling encoder's picture path on the GL device (Mesa's llvmpipe here) against the same path on
// the CPU kernels: sizes, the five-set ring, and the planes within one step, padding included.
#include "host/encoders/vpp_frame_pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace host {
namespace {

platform::BgraFrame Desktop(int w, int h) {
  platform::BgraFrame f;
  f.Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>((x * 7 + y) % 256);
      p[1] = static_cast<uint8_t>((y * 3) % 256);
      p[2] = static_cast<uint8_t>((x / 32 + y / 32) % 2 ? 230 : 20);
      p[3] = 255;
    }
  return f;
}

int Worst(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = a.size() == b.size() ? 0 : 256;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST(VppFramePipelineTest, SizesAndRing) {
  struct Case {
    int cw, ch, vw, vh;
    int fw, fh;
  };
  const Case cases[] = {{3840, 2160, 1366, 768, 1920, 1080}, {3840, 2160, 0, 0, 3840, 2160},
                        {1366, 768, 1366, 768, 1920, 1080}, {800, 600, 0, 0, 1024, 768}};
  for (const Case& c : cases) {
    VppFramePipeline p;
    ASSERT_TRUE(p.UpdateViewerSize(c.cw, c.ch, c.vw, c.vh));
    EXPECT_EQ(p.frame_width(), c.fw) << c.cw;
    EXPECT_EQ(p.frame_height(), c.fh) << c.cw;
  }
  VppFramePipeline p;
  EXPECT_FALSE(p.UpdateViewerSize(5000, 3000, 0, 0));  // no standard size holds it
  ASSERT_TRUE(p.UpdateViewerSize(64, 48, 0, 0));
  const auto desktop = Desktop(64, 48);
  std::vector<const uint8_t*> sets;
  for (int i = 0; i < VppFramePipeline::kRingSize + 1; ++i) {
    VppFramePipeline::PlaneSet s;
    ASSERT_TRUE(p.Process(desktop, &s));
    sets.push_back(s.y->data());
  }
  for (int i = 1; i < VppFramePipeline::kRingSize; ++i) EXPECT_NE(sets[0], sets[static_cast<size_t>(i)]);
  EXPECT_EQ(sets[0], sets[VppFramePipeline::kRingSize]);  // the sixth frame reuses the first set
}

TEST(VppFramePipelineTest, GpuPassesMatchTheCpuKernels) {
  auto probe = gpu::MakeGlDevice();
  ASSERT_NE(probe, nullptr) << "no OpenGL ES 3.1 device (Mesa's llvmpipe is installed by setup-deps)";
  probe.reset();
  struct Case {
    const char* name;
    int w, h, vw, vh;
    bool resize, strong;
  };
  const Case cases[] = {{"same size, padded to 1024x768", 1000, 700, 0, 0, false, false},
                        {"Catmull-Rom down to the viewer", 1600, 900, 1366, 768, true, false},
                        {"strong downscale 3840 to 1366", 3840, 2160, 1366, 768, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto desktop = Desktop(c.w, c.h);
    VppFramePipeline cpu, gpu_path;
    ASSERT_TRUE(cpu.UpdateViewerSize(c.w, c.h, c.vw, c.vh));
    ASSERT_TRUE(gpu_path.UpdateViewerSize(c.w, c.h, c.vw, c.vh));
    gpu_path.SetComputeDevice(gpu::MakeGlDevice());
    ASSERT_TRUE(gpu_path.has_compute_device());
    VppFramePipeline::PlaneSet a, b;
    ASSERT_TRUE(cpu.Process(desktop, &a));
    ASSERT_TRUE(gpu_path.Process(desktop, &b));
    EXPECT_EQ(cpu.resize_flag(), c.resize);
    EXPECT_EQ(cpu.strong_downscale(), c.strong);
    EXPECT_LE(Worst(*a.y, *b.y), 1);
    EXPECT_LE(Worst(*a.u, *b.u), 1);
    EXPECT_LE(Worst(*a.v, *b.v), 1);
    // Padding: the last row is black, 0/128/128.
    const size_t fw = static_cast<size_t>(gpu_path.frame_width()), fh = static_cast<size_t>(gpu_path.frame_height());
    EXPECT_EQ((*b.y)[fw * fh - 1], 0);
    EXPECT_EQ((*b.u)[fw * fh / 4 - 1], 128);
    EXPECT_EQ((*b.v)[fw * fh / 4 - 1], 128);
  }
}

// The passes' objects are the device wrappers: the live-object tally counts the two compute
// shaders and the two storage buffers while the pipeline holds them, and lets them go with it.
TEST(VppFramePipelineTest, ItsComputeObjectsAreCountedWhileItHoldsThem) {
  auto probe = gpu::MakeGlDevice();
  ASSERT_NE(probe, nullptr) << "no OpenGL ES 3.1 device (Mesa's llvmpipe is installed by setup-deps)";
  probe.reset();
  const auto before = gpu::DirectXObject::CountsByClass();
  const int live = gpu::DirectXObject::LiveCount();
  auto count = [](const std::map<std::string, int>& m, const char* name) {
    const auto it = m.find(name);
    return it == m.end() ? 0 : it->second;
  };
  {
    VppFramePipeline p;
    ASSERT_TRUE(p.UpdateViewerSize(1000, 700, 0, 0));
    p.SetComputeDevice(gpu::MakeGlDevice());
    ASSERT_TRUE(p.has_compute_device());
    const auto held = gpu::DirectXObject::CountsByClass();
    EXPECT_EQ(count(held, "ComputeShader"), count(before, "ComputeShader") + 2);
    EXPECT_EQ(count(held, "Buffer"), count(before, "Buffer") + 2);
    VppFramePipeline::PlaneSet out;
    ASSERT_TRUE(p.Process(Desktop(1000, 700), &out));
  }
  // A shader's release reports its bytecode and the shader each, so the shaders' count falls twice
  // for each one made.
  EXPECT_EQ(count(gpu::DirectXObject::CountsByClass(), "ComputeShader"), count(before, "ComputeShader") - 2);
  EXPECT_EQ(count(gpu::DirectXObject::CountsByClass(), "Buffer"), count(before, "Buffer"));
  EXPECT_EQ(gpu::DirectXObject::LiveCount(), live - 2);
}

}  // namespace
}  // namespace host
