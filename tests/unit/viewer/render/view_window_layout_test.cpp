#include "viewer/render/view_window_layout.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"
#include "viewer/render/status_text.h"

namespace viewer {
namespace {

ViewFlags Scale(int n, int d, bool original = false) {
  ViewFlags f;
  f.scale_numerator = n;
  f.scale_denominator = d;
  f.original_size = original;
  return f;
}

TEST(ViewWindowLayoutTest, ScaledPicture) {
  struct Case {
    int w, h;
    ViewFlags flags;
    PictureSize expected;
  } cases[] = {
      {1366, 768, Scale(100, 100), {1366, 768}},
      {640, 480, Scale(1250, 1000), {800, 600}},            // very low resolution scaled up
      {2560, 1440, Scale(718, 1000), {1838, 1033}},          // best fit of a large host
      {1920, 1080, Scale(9, 10), {1728, 972}},
      {3840, 2160, Scale(1080 * 10000 / 2160, 10000), {1920, 1080}},  // full-screen fit to the height
      {1920, 1080, Scale(718, 1000, true), {1920, 1080}},    // original size ignores the scale
      {800, 600, Scale(1, 0), {800, 600}},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaledPicture(c.w, c.h, c.flags), c.expected) << c.w << "x" << c.h;
}

TEST(ViewWindowLayoutTest, DisplayRectangles) {
  struct Case {
    int client_w, client_h, toolbar;
    PictureSize picture;
    ui::RECT expected;
  } cases[] = {
      {1920, 1080, 32, {1366, 768}, {277, 172, 277 + 1366, 172 + 768}},
      {1920, 1080, 0, {1920, 1080}, {0, 0, 1920, 1080}},
      {1366, 768, 32, {1920, 1080}, {0, 32, 1366, 768}},  // cut to the room below the toolbar
      {1920, 1080, 64, {0, 0}, {960, 64 + 508, 960, 64 + 508}},
  };
  for (const auto& c : cases) {
    const ui::RECT r = CenteredDisplayRect(c.client_w, c.client_h, c.toolbar, c.picture);
    EXPECT_EQ(std::tuple(r.left, r.top, r.right, r.bottom),
              std::tuple(c.expected.left, c.expected.top, c.expected.right, c.expected.bottom));
  }
  // Original in full screen: the video size, centred, never left of or above the client area.
  ui::RECT r = OriginalFullScreenRect(1920, 1080, 32, 1366, 768);
  EXPECT_EQ(std::tuple(r.left, r.top, r.right, r.bottom), std::tuple(277, 156 + 32, 277 + 1366, 156 + 32 + 768));
  r = OriginalFullScreenRect(1366, 768, 32, 1920, 1080);
  EXPECT_EQ(std::tuple(r.left, r.top, r.right, r.bottom), std::tuple(0, 32, 1920, 32 + 1080));
}

TEST(ViewWindowLayoutTest, ScrollBarsOnlyForALargerOriginal) {
  struct Case {
    int video_w, video_h, client_w, client_h;
    bool original;
    int pos_x, pos_y;
    ScrollBars expected;
  } cases[] = {
      {1920, 1080, 1366, 700, true, 0, 0, {true, true, 1919, 1079, 1366, 700, 0, 0}},
      {1920, 1080, 1366, 700, true, 9999, 200, {true, true, 1919, 1079, 1366, 700, 554, 200}},
      {1920, 600, 1366, 700, true, 10, 10, {true, false, 1919, 0, 1366, 0, 10, 0}},
      {1280, 720, 1366, 768, true, 5, 5, {}},
      {1920, 1080, 1366, 700, false, 5, 5, {}},  // fitted pictures never scroll
      {1920, 1080, 1366, 700, true, -3, -3, {true, true, 1919, 1079, 1366, 700, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScrollBarsFor(c.video_w, c.video_h, c.client_w, c.client_h, c.original, c.pos_x, c.pos_y), c.expected)
        << c.video_w << "x" << c.video_h << " in " << c.client_w << "x" << c.client_h;
  }
}

struct Canvas {
  explicit Canvas(int w, int h) : surface(std::make_shared<ui::Surface>()) {
    surface->Resize(w, h);
    ui::FillRect(dc = ui::CreateSurfaceDC(surface), ui::RECT{0, 0, w, h}, ui::RGB(0, 0, 255));
  }
  ~Canvas() { ui::DeleteDC(dc); }
  // Pixels in `r` that are no longer the blue background, and whether any is black / white.
  int Changed(const ui::RECT& r, bool* black = nullptr, bool* white = nullptr) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const uint8_t* p = surface->Row(y) + x * 4;  // B, G, R, A
        if (p[0] == 255 && p[1] == 0 && p[2] == 0) continue;
        ++n;
        if (black && p[0] == 0 && p[1] == 0 && p[2] == 0) *black = true;
        if (white && p[0] == 255 && p[1] == 255 && p[2] == 255) *white = true;
      }
    return n;
  }
  std::shared_ptr<ui::Surface> surface;
  ui::HDC dc = nullptr;
};

TEST(StatusTextTest, CenteredMessageIsBlackFrom250) {
  Canvas c(800, 400);
  DrawCenteredMessage(c.dc, "Connecting...");
  bool black = false;
  EXPECT_GT(c.Changed({250, 250, 800, 300}, &black), 0);
  EXPECT_TRUE(black);
  EXPECT_EQ(c.Changed({0, 0, 800, 249}), 0);
  EXPECT_EQ(c.Changed({0, 0, 249, 400}), 0);
}

TEST(StatusTextTest, BannerOnlyWhenShown) {
  const ui::RECT client{0, 0, 640, 480};
  {
    Canvas c(640, 480);
    EXPECT_EQ(DrawBannerText(c.dc, client, "Waiting for the remote user", false, false), 0);
    EXPECT_EQ(c.Changed(client), 0);
  }
  {
    Canvas c(640, 480);
    EXPECT_GT(DrawBannerText(c.dc, client, "Waiting for the remote user", true, false), 0);
    bool white = false;
    EXPECT_GT(c.Changed({0, 430, 640, 480}, nullptr, &white), 0);  // 50 above the bottom
    EXPECT_TRUE(white);
    EXPECT_EQ(c.Changed({0, 0, 640, 429}), 0);
    // Centred on the width: as much ink left of the middle as right of it, within a few pixels.
    const int left = c.Changed({0, 430, 320, 480}), right = c.Changed({320, 430, 640, 480});
    EXPECT_NEAR(left, right, (left + right) / 5);
  }
  {
    Canvas c(640, 480);
    EXPECT_GT(DrawBannerText(c.dc, client, "Waiting for the remote user", true, true), 0);
    bool black = false;
    EXPECT_GT(c.Changed({0, 240, 640, 300}, &black), 0);
    EXPECT_TRUE(black);
    EXPECT_EQ(c.Changed({0, 0, 640, 239}), 0);
  }
}

}  // namespace
}  // namespace viewer
