#include "viewer/render/gdi_video_output.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/held_lock.h"
#include "base/clock.h"

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"

namespace viewer {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;  // BGRA little-endian words

uint32_t Pixel(const ui::Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 4;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// An 8 x 8 video: left half red, right half green.
struct Rig {
  Rig() {
    output.OnMonitorChanged(8, 8);
    std::vector<uint32_t> picture(64);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) picture[y * 8 + x] = x < 4 ? kRed : kGreen;
    output.UpdateVideoBitmap(reinterpret_cast<const uint8_t*>(picture.data()), picture.size() * 4, 32, false, nullptr);
    target->Resize(640, 600);
    dc = ui::CreateSurfaceDC(target);
    ui::FillRect(dc, ui::RECT{0, 0, 640, 600}, ui::RGB(0, 0, 255));
  }
  ~Rig() { ui::DeleteDC(dc); }
  GdiVideoOutput output;
  std::shared_ptr<ui::Surface> target = std::make_shared<ui::Surface>();
  ui::HDC dc = nullptr;
};

TEST(GdiVideoOutputTest, StatusInsteadOfVideoBeforeTheSessionIsUp) {
  Rig r;
  PaintStatus status;
  status.connected = false;
  status.status = "Connecting...";
  status.frame_width = 300;
  r.output.DrawFrame(r.dc, ui::RECT{0, 0, 8, 8}, ViewFlags{}, 0, 0, status);
  const uint32_t band = 0xFFF5FFFF;  // COLORREF 0xFFFFF5: red F5, green and blue FF
  EXPECT_EQ(Pixel(*r.target, 0, 0), band);
  EXPECT_EQ(Pixel(*r.target, 600, 99), band);
  EXPECT_EQ(Pixel(*r.target, 299, 500), band);
  EXPECT_EQ(Pixel(*r.target, 300, 500), kBlue);   // the lower band ends at the frame width
  EXPECT_EQ(Pixel(*r.target, 10, 200), kBlue);    // between the bands: untouched but for the message
}

TEST(GdiVideoOutputTest, ReconnectingDrawsTheBitmapByTheScalePair) {
  struct Case {
    const char* name;
    PaintStatus status;
    bool original;
    uint32_t left, right;  // the paint's first and last column
  } cases[] = {
      {"stand-in at 2:1 shows the left half", {true, false, true, {}, 0}, false, kRed, kRed},
      {"banner: the fitted picture", {true, true, true, {}, 0}, false, kRed, kGreen},
      {"connected: the fitted picture", {false, false, true, {}, 0}, false, kRed, kGreen},
      {"stand-in, original size: 1:1", {true, false, true, {}, 0}, true, kRed, kGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    ViewFlags v;
    v.scale_numerator = 2;
    v.scale_denominator = 1;
    v.original_size = c.original;
    r.output.DrawFrame(r.dc, ui::RECT{0, 0, 8, 8}, v, 0, 0, c.status);
    EXPECT_EQ(Pixel(*r.target, 0, 4), c.left);
    EXPECT_EQ(Pixel(*r.target, 7, 4), c.right);
    EXPECT_EQ(Pixel(*r.target, 8, 4), kBlue);
  }
}

// A frame that cannot have the bitmap lock within 10 s is dropped: the pixels stay as they were.
TEST(GdiVideoOutputTest, BitmapLockNotHadDropsTheFrame) {
  base::FakeClock clock;
  GdiVideoOutput output(&clock);
  output.OnMonitorChanged(2, 1);
  const uint32_t green[2] = {kGreen, kGreen};
  {
    zvtest::LockHeldElsewhere held(output.bitmap_lock());
    std::thread writer([&] { output.UpdateVideoBitmap(reinterpret_cast<const uint8_t*>(green), 8, 8, false, nullptr); });
    zvtest::WaitForClockWaiter(clock);
    clock.Advance(GdiVideoOutput::kBitmapLockTimeoutMs);
    writer.join();
  }
  auto snapshot = output.Snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(Pixel(*snapshot, 0, 0), 0xFF000000u);  // still the black it was made with
  output.UpdateVideoBitmap(reinterpret_cast<const uint8_t*>(green), 8, 8, false, nullptr);
  EXPECT_EQ(Pixel(*output.Snapshot(), 1, 0), kGreen);
}

}  // namespace
}  // namespace viewer
