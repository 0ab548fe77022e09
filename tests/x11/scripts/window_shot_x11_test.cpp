// scripts/window-shot on an Xvfb of its own: a session-like window (a frame holding a display window)
// with a toolbar-like window of its own lying over it, as the viewer's toolbar lies over its session
// window. The picture must hold what the display itself shows there, checked against `xwd -root`.
#include <gtest/gtest.h>
// After gtest: Xlib defines Bool as a macro.
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"

namespace {

constexpr int kScreenW = 640, kScreenH = 480;

struct Rect {
  int x, y, w, h;
};

// A PNG as BGRA rows, decoded by ffmpeg.
struct Picture {
  int width = 0, height = 0;
  std::string bgra;
  uint32_t at(int x, int y) const {
    const auto* p = reinterpret_cast<const uint8_t*>(bgra.data()) + (static_cast<size_t>(y) * width + x) * 4;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
};

Picture ReadPng(const std::string& path) {
  Picture p;
  auto size = zvtest::RunCommand(
      {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0:s=x", path});
  if (size.exit_code != 0 || sscanf(size.out.c_str(), "%dx%d", &p.width, &p.height) != 2) return {};
  auto raw = zvtest::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  if (raw.exit_code != 0 || raw.out.size() != static_cast<size_t>(p.width) * p.height * 4) return {};
  p.bgra = std::move(raw.out);
  return p;
}

uint32_t RootPixel(const zvtest::XwdImage& g, int x, int y) {
  const uint8_t* p = g.at(x, y);
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Pixels of `rect` (screen coordinates) that differ between the picture (whose corner is `origin`)
// and the display's grab.
int Mismatches(const Picture& pic, Rect origin, const zvtest::XwdImage& root, Rect rect) {
  int bad = 0;
  for (int y = rect.y; y < rect.y + rect.h; ++y)
    for (int x = rect.x; x < rect.x + rect.w; ++x)
      if (pic.at(x - origin.x, y - origin.y) != RootPixel(root, x, y)) ++bad;
  return bad;
}

Rect OnScreen(Rect r) {
  const int x1 = std::max(r.x, 0), y1 = std::max(r.y, 0);
  const int x2 = std::min(r.x + r.w, kScreenW), y2 = std::min(r.y + r.h, kScreenH);
  return {x1, y1, x2 - x1, y2 - y1};
}

Window Plain(Display* d, Window parent, Rect r, unsigned long colour) {
  return XCreateSimpleWindow(d, parent, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), 0, 0,
                             colour);
}

struct Case {
  const char* name;
  Rect frame;       // the session window's top-level frame
  Rect display;     // the display window inside it (frame coordinates)
  Rect bar;         // the toolbar (screen coordinates), over the frame
  bool override_redirect;
};

// Named in the test's listing by its name alone.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WindowShot : public testing::TestWithParam<Case> {};

TEST_P(WindowShot, ThePictureShowsTheToolbarLyingOverTheWindowAsTheDisplayShowsIt) {
  const Case& c = GetParam();
  zvtest::XvfbServer xvfb(kScreenW, kScreenH);
  ASSERT_TRUE(xvfb.ok());
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  XSetWindowBackground(d, root, 0x303030);
  XClearWindow(d, root);

  const Window frame = Plain(d, root, c.frame, 0x804020);
  const Window display = Plain(d, frame, c.display, 0x20a040);
  // The display window's picture: bands a misplaced cut would show.
  for (int i = 0; i < 8; ++i)
    XMapWindow(d, Plain(d, display, {i * c.display.w / 8, 0, c.display.w / 16, c.display.h}, 0x102080u + i * 0x101010u));
  XSetWindowAttributes attrs{};
  attrs.override_redirect = c.override_redirect;
  attrs.background_pixel = 0xd0d0d0;
  const Window bar = XCreateWindow(d, root, c.bar.x, c.bar.y, static_cast<unsigned>(c.bar.w),
                                   static_cast<unsigned>(c.bar.h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel, &attrs);
  // Buttons of their own colours, so the bar's picture is not one flat colour.
  const unsigned long buttons[] = {0xe03030, 0x30e030, 0x3030e0, 0xe0e030};
  for (int i = 0; i < 4; ++i) XMapWindow(d, Plain(d, bar, {4 + i * (c.bar.w / 4), 3, c.bar.w / 4 - 8, c.bar.h - 6}, buttons[i]));
  XMapWindow(d, display);
  XMapWindow(d, frame);
  XMapRaised(d, bar);
  XSync(d, False);

  zvtest::TempDir dir;
  const std::string shot = dir.path() + "/viewer.png", inner = dir.path() + "/picture.png";
  auto run = zvtest::RunCommand({WINDOW_SHOT_PATH, xvfb.display(), std::to_string(display), shot, inner});
  ASSERT_EQ(run.exit_code, 0);
  auto root_dump = zvtest::RunCommand({"xwd", "-display", xvfb.display(), "-root", "-silent"});
  ASSERT_EQ(root_dump.exit_code, 0);
  auto grab = zvtest::ParseXwd(root_dump.out);
  ASSERT_TRUE(grab);

  const Rect frame_on_screen = OnScreen(c.frame);
  const Rect bar_on_screen = OnScreen(c.bar);
  // The display itself shows the bar's buttons where the bar lies (else nothing here could fail).
  EXPECT_EQ(RootPixel(*grab, c.bar.x + 4 + 2, c.bar.y + 3 + 2), buttons[0]);

  const Picture pic = ReadPng(shot);
  ASSERT_EQ(pic.width, frame_on_screen.w);
  ASSERT_EQ(pic.height, frame_on_screen.h);
  EXPECT_EQ(Mismatches(pic, frame_on_screen, *grab, bar_on_screen), 0) << "pixels of the toolbar";
  EXPECT_EQ(Mismatches(pic, frame_on_screen, *grab, frame_on_screen), 0) << "pixels of the whole frame";

  const Rect display_on_screen =
      OnScreen({c.frame.x + c.display.x, c.frame.y + c.display.y, c.display.w, c.display.h});
  const Picture window_only = ReadPng(inner);
  ASSERT_EQ(window_only.width, display_on_screen.w);
  ASSERT_EQ(window_only.height, display_on_screen.h);
  EXPECT_EQ(Mismatches(window_only, display_on_screen, *grab, display_on_screen), 0);
  XCloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowShot,
    testing::Values(
        // As the viewer lays them out: the bar at the top middle of the display window.
        Case{"OverrideRedirectBar", {40, 30, 480, 320}, {0, 0, 480, 320}, {120, 30, 240, 28}, true},
        Case{"TopLevelBar", {40, 30, 480, 320}, {0, 0, 480, 320}, {120, 30, 240, 28}, false},
        // A frame with a border around its display window, part of it past the screen's right edge.
        Case{"FramePastTheScreenEdge", {300, 60, 400, 300}, {6, 24, 388, 270}, {380, 84, 200, 24}, true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(WindowShotErrors, AWindowThatIsNotThereIsAnErrorAndWritesNothing) {
  zvtest::XvfbServer xvfb(kScreenW, kScreenH);
  ASSERT_TRUE(xvfb.ok());
  zvtest::TempDir dir;
  const std::string shot = dir.path() + "/viewer.png";
  auto run = zvtest::RunCommand({WINDOW_SHOT_PATH, xvfb.display(), "0x7fffff", shot});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(shot));
}

}  // namespace
