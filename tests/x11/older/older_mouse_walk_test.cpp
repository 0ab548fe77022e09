// The older release's pointer walk on a test display: each step moves the X pointer where the walk
// says, as xdotool reads it back.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/older/older_pipeline_rules.h"
#include "platform/input/x11_input.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"

namespace host::older {
namespace {

class XCursor final : public ICursorAccess {
 public:
  XCursor(platform::input::InputInjector& input, std::string display) : input_(input), display_(std::move(display)) {}
  bool GetCursorPos(Point& p) override { return input_.GetCursorPos(&p.x, &p.y); }
  void SetCursorPos(Point p) override {
    input_.SetCursorPos(p.x, p.y);
    seen.push_back(Read());
  }
  // Where the X server has the pointer now.
  Point Read() {
    const auto r = zvtest::RunCommand({"env", "DISPLAY=" + display_, "xdotool", "getmouselocation"});
    Point p{-1, -1};
    std::sscanf(r.out.c_str(), "x:%d y:%d", &p.x, &p.y);
    return p;
  }
  std::vector<Point> seen;

 private:
  platform::input::InputInjector& input_;
  std::string display_;
};

TEST(OlderMouseWalkX11, APointerOutsideTheMonitorGoesToItsRightEdgeOnePixelLowerEachStep) {
  if (!zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "no xdotool";
  zvtest::XvfbServer x(1024, 768);
  ASSERT_TRUE(x.ok());
  auto input = platform::input::X11Input::Open(x.display());
  ASSERT_TRUE(input);
  XCursor cursor(*input, x.display());
  input->SetCursorPos(10, 10);
  ASSERT_EQ(cursor.Read(), (Point{10, 10}));
  // The selected monitor is the screen's lower right part; the step back leaves the pointer outside.
  const MonitorRect monitor{700, 500, 300, 200};
  base::FakeClock clock(0, true);
  std::atomic<bool> stop{false};
  RunMouseWalk(cursor, monitor, clock, stop);
  ASSERT_EQ(cursor.seen.size(), 20u);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(cursor.seen[2 * k], (Point{1000, 600 + k})) << k;
    EXPECT_EQ(cursor.seen[2 * k + 1], (Point{600, 200 + k})) << k;
  }
}

}  // namespace
}  // namespace host::older
