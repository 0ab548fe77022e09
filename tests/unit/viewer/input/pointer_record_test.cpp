#include <gtest/gtest.h>

#include "base/clock.h"
#include "common/cursor/cursor_pictures.h"
#include "tests/unit/viewer/input/recording_host.h"
#include "viewer/input/input_event_sender.h"

namespace {

using viewer::InputEventSender;
using viewer::PointerView;

constexpr uint32_t kMove = 0x0200, kLDown = 0x0201, kLUp = 0x0202;

struct PointerFixture : ::testing::Test {
  base::FakeClock clock;
  base::ScopedClockOverride over{clock};
  zvtest::RecordingHostLink link;
  InputEventSender sender{&link.handler, nullptr, nullptr};
  void SetUp() override {
    InputEventSender::ResetClampJitter();
    sender.SetHostInfo(7700, 1);
    sender.SetRemoteMachineRect(1920, 1080);
  }
};

PointerView Original(int remote_w, int remote_h, int client_w, int client_h) {
  PointerView v;
  v.original_view = true;
  v.remote_width = remote_w;
  v.remote_height = remote_h;
  v.client_width = client_w;
  v.client_height = client_h;
  v.monitor_width = 1920;
  v.monitor_height = 1080;
  return v;
}

TEST_F(PointerFixture, ClickInOriginalView) {
  const PointerView v = Original(1920, 1080, 1920, 1080);
  sender.ProcessPointerEvent(100, 50, 0x1, kLDown, v, true);
  sender.ProcessPointerEvent(100, 50, 0x0, kLUp, v, true);
  EXPECT_EQ(link.Messages(), (std::vector<std::string>{"05 05 01 00 64 00 32", "05 05 00 00 64 00 32"}));
}

TEST_F(PointerFixture, MappingPerView) {
  struct Case {
    const char* name;
    PointerView view;
    int x, y;
    std::string expected;
  };
  PointerView fit = Original(1920, 1080, 960, 540);
  fit.original_view = false;
  PointerView odd = Original(1366, 768, 1366, 768);  // width not a multiple of 8: x + x/120
  PointerView scaled = Original(1920, 1080, 960, 540);
  scaled.multiplier = 200;
  scaled.scroll_x = 10;
  PointerView full = Original(1920, 1080, 1920, 1060);
  full.full_screen_fit = true;
  full.monitor_width = 960;
  full.monitor_height = 560;  // 540 after the 20 pixels the mapping keeps off
  const std::vector<Case> cases = {
      {"best fit halves", fit, 480, 270, "05 05 01 03 C0 02 1C"},
      {"original with an odd remote width", odd, 600, 10, "05 05 01 02 5D 00 0A"},
      {"scale fraction and scroll", scaled, 100, 20, "05 05 01 00 DC 00 28"},
      {"full-screen fit scales by the monitor", full, 480, 270, "05 05 01 03 C0 02 1C"},
  };
  for (const Case& c : cases) {
    zvtest::RecordingHostLink l;
    InputEventSender s(&l.handler, nullptr, nullptr);
    s.SetRemoteMachineRect(1920, 1080);
    s.ProcessPointerEvent(c.x, c.y, 0x1, kLDown, c.view, true);
    EXPECT_EQ(l.Messages(), std::vector<std::string>{c.expected}) << c.name;
  }
}

TEST_F(PointerFixture, AndroidUsesClientScalingEvenInOriginalView) {
  sender.SetHostInfo(200, 4);
  const PointerView v = Original(1920, 1080, 960, 540);
  sender.ProcessPointerEvent(480, 270, 0x1, kLDown, v, true);
  EXPECT_EQ(link.Messages(), std::vector<std::string>{"05 05 01 03 C0 02 1C"});
}

TEST_F(PointerFixture, MovesCloserThan20msAreDroppedClicksAreNot) {
  const PointerView v = Original(1920, 1080, 1920, 1080);
  EXPECT_GT(sender.ProcessPointerEvent(10, 10, 0, kMove, v, true), 0);
  clock.Advance(10);
  EXPECT_EQ(sender.ProcessPointerEvent(20, 20, 0, kMove, v, true), InputEventSender::kDroppedMove);
  clock.Advance(10);
  EXPECT_GT(sender.ProcessPointerEvent(20, 20, 0, kLUp, v, true), 0);
  // 20 ms after the last sent move is still too soon.
  EXPECT_EQ(sender.ProcessPointerEvent(25, 25, 0, kMove, v, true), InputEventSender::kDroppedMove);
  clock.Advance(1);
  EXPECT_GT(sender.ProcessPointerEvent(30, 30, 0, kMove, v, true), 0);
  EXPECT_EQ(link.Messages(), (std::vector<std::string>{"05 05 00 00 0A 00 0A", "05 05 00 00 14 00 14",
                                                       "05 05 00 00 1E 00 1E"}));
}

TEST_F(PointerFixture, ClampWalksBackFromTheEdgeAndNegativesBecomeZero) {
  std::vector<std::string> expected;
  for (int i = 0; i < 7; ++i) sender.SendPointerEvent(5000, -3, 0, true);
  const int xs[] = {1920, 1919, 1918, 1917, 1916, 1915, 1920};
  for (int x : xs) {
    char t[32];
    std::snprintf(t, sizeof t, "05 05 00 %02X %02X 00 00", x >> 8, x & 0xFF);
    expected.push_back(t);
  }
  EXPECT_EQ(link.Messages(), expected);
}

TEST_F(PointerFixture, WheelStepsAtTheLastPosition) {
  sender.SendPointerEvent(100, 50, 0, true);
  sender.SendWheel(-240);
  sender.SendWheel(60);
  EXPECT_EQ(link.Messages(), (std::vector<std::string>{
                                 "05 05 00 00 64 00 32", "05 05 10 00 64 00 32", "05 05 00 00 64 00 32",
                                 "05 05 10 00 64 00 32", "05 05 00 00 64 00 32", "05 05 08 00 64 00 32",
                                 "05 05 00 00 64 00 32"}));
}

TEST_F(PointerFixture, AMappingThatCannotBeComputedSendsNothing) {
  PointerView v = Original(1920, 1080, 0, 0);
  v.original_view = false;
  EXPECT_EQ(sender.ProcessPointerEvent(10, 10, 1, kLDown, v, true), 0);
  EXPECT_TRUE(link.Messages().empty());
}

}  // namespace

namespace {

// A drag cursor the host drew while local files are over the display moves the point it is sent by
// (hotspot - half the size); the next ordinary cursor puts it back.
TEST_F(PointerFixture, DragCursorShiftsThePointerUntilTheNextColourCursor) {
  cursor::WindowsCursorPicture p = cursor::FromXCursor(32, 32, std::vector<uint32_t>(32 * 32, 0xFF00FF00));
  cursor::DibBitmap colour, mask;
  cursor::ToIconBitmaps(p, colour, mask);
  const auto ico = cursor::BuildIconFile(colour, mask);
  protocol::CursorShapeHeader icon;
  icon.kind = 4;
  icon.width = icon.height = 32;
  icon.hotspot_x = 4;
  icon.hotspot_y = 2;
  protocol::CursorShapeHeader arrow = icon;
  arrow.kind = 3;
  const std::vector<uint8_t> bits(32 * 32 * 4, 0xFF);
  const PointerView v = Original(1920, 1080, 1920, 1080);
  auto& cursor = link.handler.remote_cursor();

  cursor.BuildCursor(icon, {}, ico);  // not dragging: no shift
  sender.ProcessPointerEvent(100, 50, 0x1, kLDown, v, true);
  cursor.SetDragOver(true);
  cursor.BuildCursor(icon, {}, ico);
  sender.ProcessPointerEvent(100, 50, 0x1, kLDown, v, true);
  cursor.BuildCursor(arrow, bits, bits);
  sender.ProcessPointerEvent(100, 50, 0x1, kLDown, v, true);
  EXPECT_EQ(link.Messages(), (std::vector<std::string>{"05 05 01 00 64 00 32", "05 05 01 00 58 00 24",
                                                        "05 05 01 00 64 00 32"}));
}

}  // namespace
