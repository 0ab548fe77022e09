#include "viewer/render/view_window_layout.h"

#include <gtest/gtest.h>

#include <functional>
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

// Bars where the frame is smaller than the picture needs: range = the scaled picture, page = what the
// client area shows of it, the position kept inside; none before the View menu, in full-screen best
// fit or for an Android host.
TEST(ViewWindowLayoutTest, ScrollBarsWhereTheFrameIsSmallerThanThePictureNeeds) {
  ScrollBarInput base;
  base.view_menu_built = true;
  base.view_state = kViewOriginal;
  base.one_to_one = true;
  base.visible_w = 1920;
  base.visible_h = 1040;
  base.adjusted_w = 2576;
  base.adjusted_h = 1482;
  base.scaled_w = 2560;
  base.scaled_h = 1440;
  base.client_w = 1900;
  base.client_h = 980;
  struct Case {
    const char* name;
    std::function<void(ScrollBarInput&)> change;
    ScrollBars expected;
  };
  const Case cases[] = {
      {"larger than the frame", [](ScrollBarInput&) {}, {true, true, 2560, 1440, 1900, 980, 0, 0}},
      {"position kept inside the range", [](ScrollBarInput& i) { i.pos_x = 9999, i.pos_y = 200; },
       {true, true, 2560, 1440, 1900, 980, 660, 200}},
      {"negative position", [](ScrollBarInput& i) { i.pos_x = -3, i.pos_y = -3; },
       {true, true, 2560, 1440, 1900, 980, 0, 0}},
      // One axis short is enough for both bars; the other's page is the whole picture.
      {"only the width short", [](ScrollBarInput& i) { i.adjusted_h = 620, i.scaled_h = 600, i.pos_y = 50; },
       {true, true, 2560, 600, 1900, 600, 0, 0}},
      {"the frame holds the picture", [](ScrollBarInput& i) { i.adjusted_w = 1920, i.adjusted_h = 1040; }, {}},
      {"before the View menu", [](ScrollBarInput& i) { i.view_menu_built = false; }, {}},
      {"full-screen best fit", [](ScrollBarInput& i) { i.full_screen = true, i.view_state = kViewBestFit; }, {}},
      {"full-screen original", [](ScrollBarInput& i) { i.full_screen = true; },
       {true, true, 2560, 1440, 1900, 980, 0, 0}},
      {"a maximised original", [](ScrollBarInput& i) { i.view_state = 7; }, {true, true, 2560, 1440, 1900, 980, 0, 0}},
      {"Android host", [](ScrollBarInput& i) { i.android = true; }, {}},
      {"a fitted picture", [](ScrollBarInput& i) { i.one_to_one = false; }, {}},
  };
  for (const Case& c : cases) {
    ScrollBarInput in = base;
    c.change(in);
    EXPECT_EQ(ScrollBarsFor(in), c.expected) << c.name;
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
