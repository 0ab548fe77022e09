#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"
#include "platform/ui/text_renderer.h"

namespace {

using namespace ui;

TEST(SurfaceTest, FillClipsToTheSurface) {
  Surface s(4, 3);
  FillSurfaceRect(s, RECT{-5, 1, 2, 10}, RGB(255, 0, 0));
  EXPECT_EQ(s.Pixel(0, 1), 0xFFFF0000u);
  EXPECT_EQ(s.Pixel(1, 2), 0xFFFF0000u);
  EXPECT_EQ(s.Pixel(2, 1), 0u);
  EXPECT_EQ(s.Pixel(0, 0), 0u);
}

// Rectangles to paint again merge when their box holds little more than they do, and stay apart when
// far from each other; the list never grows past its limit, and what it covers never shrinks.
TEST(SurfaceTest, UpdateRectsMergeOnlyWhatLiesNear) {
  struct Case {
    const char* name;
    std::vector<RECT> added;
    std::vector<RECT> expect;
  } cases[] = {
      {"overlapping", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 15, 15}}},
      {"side by side", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
      {"one inside the other", {{0, 0, 100, 100}, {10, 10, 20, 20}}, {{0, 0, 100, 100}}},
      {"a little apart", {{0, 0, 10, 10}, {12, 0, 22, 10}}, {{0, 0, 22, 10}}},
      {"far apart", {{0, 0, 500, 60}, {150, 560, 170, 580}}, {{0, 0, 500, 60}, {150, 560, 170, 580}}},
      {"a third joins both through the first merge",
       {{0, 0, 10, 10}, {40, 0, 50, 10}, {8, 0, 42, 10}},
       {{0, 0, 50, 10}}},
      {"empty ones are dropped", {{5, 5, 5, 9}, {0, 0, 4, 4}}, {{0, 0, 4, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RECT> rects;
    for (const RECT& r : c.added) AddUpdateRect(rects, r);
    EXPECT_EQ(rects, c.expect);
  }

  // Many small ones far apart: at most the limit, each added rectangle still covered.
  std::vector<RECT> rects, added;
  for (int i = 0; i < 20; ++i) {
    const RECT r{(i % 5) * 400, (i / 5) * 250, (i % 5) * 400 + 8, (i / 5) * 250 + 8};
    added.push_back(r);
    AddUpdateRect(rects, r);
  }
  EXPECT_LE(rects.size(), kMaxUpdateRects);
  for (const RECT& r : added) {
    const bool covered = std::any_of(rects.begin(), rects.end(), [&](const RECT& u) {
      return u.left <= r.left && u.top <= r.top && u.right >= r.right && u.bottom >= r.bottom;
    });
    EXPECT_TRUE(covered) << r.left << "," << r.top;
  }
}

TEST(SurfaceTest, StretchCopyScalesAndCopies) {
  Surface src(2, 2);
  FillSurfaceRect(src, RECT{0, 0, 1, 1}, RGB(255, 0, 0));
  FillSurfaceRect(src, RECT{1, 0, 2, 1}, RGB(0, 255, 0));
  FillSurfaceRect(src, RECT{0, 1, 1, 2}, RGB(0, 0, 255));
  FillSurfaceRect(src, RECT{1, 1, 2, 2}, RGB(255, 255, 255));
  Surface big(64, 64);
  ASSERT_TRUE(StretchCopy(big, big.Bounds(), src, src.Bounds()));
  // Corners keep their colours (bilinear blends only near the middle).
  EXPECT_EQ(big.Pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(big.Pixel(62, 1) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(big.Pixel(1, 62) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(big.Pixel(62, 62) & 0xFFFFFF, 0xFFFFFFu);
  // 1:1 copy into an offset, clipped at the edge.
  Surface dst(3, 3);
  ASSERT_TRUE(StretchCopy(dst, RECT{2, 2, 4, 4}, src, src.Bounds()));
  EXPECT_EQ(dst.Pixel(2, 2), src.Pixel(0, 0));
  EXPECT_EQ(dst.Pixel(1, 1), 0u);
  EXPECT_FALSE(StretchCopy(dst, RECT{5, 5, 9, 9}, src, src.Bounds()));
}

TEST(SurfaceTest, ScalingKeepsColoursOfFlatAreas) {
  // A remote desktop is mostly flat colour; scaling must not shift it (no lossy detour).
  const COLORREF colours[] = {RGB(37, 150, 201), RGB(245, 246, 250), RGB(16, 64, 122), RGB(1, 2, 3)};
  for (COLORREF c : colours) {
    Surface src(64, 48), dst(100, 30);
    FillSurfaceRect(src, src.Bounds(), c);
    ASSERT_TRUE(StretchCopy(dst, dst.Bounds(), src, src.Bounds()));
    const uint32_t want = 0xFF000000u | (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
    int off = 0;
    for (int y = 0; y < dst.height(); ++y) {
      for (int x = 0; x < dst.width(); ++x) {
        const uint32_t p = dst.Pixel(x, y);
        for (int k = 0; k < 24; k += 8) {
          if (std::abs(static_cast<int>((p >> k) & 0xFF) - static_cast<int>((want >> k) & 0xFF)) > 1) ++off;
        }
      }
    }
    EXPECT_EQ(off, 0) << std::hex << c;
  }
}

TEST(SurfaceTest, SharedPicturesCopyAndMoveTheirPixels) {
  auto shared = Surface::CreateShared(4, 3);
  ASSERT_TRUE(shared);
  ASSERT_GE(shared->shared_memory_id(), 0);
  EXPECT_EQ(shared->Pixel(3, 2), 0u);  // starts black
  FillSurfaceRect(*shared, shared->Bounds(), RGB(10, 20, 30));
  // A copy owns its pixels: drawing on one leaves the other as it was.
  Surface copy(*shared);
  EXPECT_EQ(copy.shared_memory_id(), -1);
  FillSurfaceRect(*shared, RECT{0, 0, 1, 1}, RGB(1, 2, 3));
  EXPECT_EQ(copy.Pixel(0, 0), 0xFF0A141Eu);
  EXPECT_EQ(shared->Pixel(0, 0), 0xFF010203u);
  // A move takes the segment along; swapping with an ordinary picture swaps the pixels.
  Surface moved(std::move(*shared));
  EXPECT_GE(moved.shared_memory_id(), 0);
  EXPECT_EQ(moved.Pixel(0, 0), 0xFF010203u);
  std::swap(moved, copy);
  EXPECT_EQ(moved.shared_memory_id(), -1);
  EXPECT_GE(copy.shared_memory_id(), 0);
  EXPECT_EQ(moved.Pixel(0, 0), 0xFF0A141Eu);
  EXPECT_EQ(copy.Pixel(0, 0), 0xFF010203u);
  // Assigning over a shared picture makes it an ordinary one with the other's pixels.
  copy = moved;
  EXPECT_EQ(copy.shared_memory_id(), -1);
  EXPECT_EQ(copy.Pixel(3, 2), 0xFF0A141Eu);
  EXPECT_FALSE(Surface::CreateShared(0, 5));
  EXPECT_FALSE(Surface::CreateShared(Surface::kMaxSide + 1, 5));
}

TEST(SurfaceTest, ASharedPictureTakesANewSizeInsideItsSegmentOnly) {
  // Every pixel its own value, so that a row read at the wrong length shows.
  auto shared = Surface::CreateShared(40, 30);
  ASSERT_TRUE(shared);
  const int id = shared->shared_memory_id();
  const uint8_t* bits = shared->bits();
  auto original = [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x); };
  auto paint = [&] {
    for (int y = 0; y < shared->height(); ++y) {
      for (int x = 0; x < shared->width(); ++x) {
        const uint32_t v = original(x, y);
        std::memcpy(shared->Row(y) + x * 4, &v, 4);
      }
    }
  };
  struct Case {
    int width, height;
    bool fits;
  } cases[] = {
      {30, 20, true},   // smaller both ways
      {60, 15, true},   // wider, fewer bytes: longer rows in the same segment
      {40, 30, true},   // back to the whole segment, taller
      {40, 10, true},   // the same rows, fewer of them
      {41, 30, false},  // one column more than the segment holds
      {0, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    paint();
    const int w0 = shared->width(), h0 = shared->height();
    EXPECT_EQ(shared->ReshapeShared(c.width, c.height), c.fits);
    EXPECT_EQ(shared->shared_memory_id(), id);
    EXPECT_EQ(shared->bits(), bits);
    const int w = c.fits ? c.width : w0, h = c.fits ? c.height : h0;
    ASSERT_EQ(shared->width(), w);
    ASSERT_EQ(shared->height(), h);
    // The old picture keeps its corner; what it did not cover is transparent black.
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t want = x < w0 && y < h0 ? original(x, y) : 0u;
        if (shared->Pixel(x, y) != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  Surface ordinary(8, 8);
  EXPECT_FALSE(ordinary.ReshapeShared(4, 4));
  EXPECT_EQ(ordinary.width(), 8);
}

TEST(SurfaceTest, ScalingFollowsTheBilinearFilterChannelByChannel) {
  // Each channel a different gradient, so a channel taken from the wrong place or neighbour shows.
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{64, 40, 61, 39}, {40, 30, 97, 71}, {97, 71, 33, 20}, {31, 17, 31, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    Surface src(c.sw, c.sh), dst(c.dw, c.dh);
    auto value = [&c](int ch, double x, double y) {
      const double fx = x / c.sw, fy = y / c.sh;  // 0..1, so every channel stays within a byte
      switch (ch) {
        case 0: return 250.0 * fx;
        case 1: return 250.0 - 200.0 * fy;
        case 2: return 100.0 * fx + 120.0 * fy;
        default: return 255.0 - 100.0 * fx;
      }
    };
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x)
        for (int ch = 0; ch < 4; ++ch) src.Row(y)[x * 4 + ch] = static_cast<uint8_t>(std::lround(value(ch, x, y)));
    ASSERT_TRUE(StretchCopy(dst, dst.Bounds(), src, src.Bounds()));
    int off = 0;
    for (int y = 0; y < c.dh; ++y) {
      const double sy = std::clamp((y + 0.5) * c.sh / c.dh - 0.5, 0.0, c.sh - 1.0);
      for (int x = 0; x < c.dw; ++x) {
        const double sx = std::clamp((x + 0.5) * c.sw / c.dw - 0.5, 0.0, c.sw - 1.0);
        const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
        const int x1 = std::min(x0 + 1, c.sw - 1), y1 = std::min(y0 + 1, c.sh - 1);
        const double ax = sx - x0, ay = sy - y0;
        for (int ch = 0; ch < 4; ++ch) {
          auto at = [&](int px, int py) { return static_cast<double>(src.Row(py)[px * 4 + ch]); };
          const double want = (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x1, y0)) +
                              ay * ((1 - ax) * at(x0, y1) + ax * at(x1, y1));
          if (std::abs(dst.Row(y)[x * 4 + ch] - want) > 1.0) ++off;
        }
      }
    }
    EXPECT_EQ(off, 0);
  }
}

TEST(SurfaceTest, OversizedSurfacesAreRefused) {
  Surface s;
  EXPECT_FALSE(s.Resize(Surface::kMaxSide + 1, 10));
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.Resize(-1, 10));
}

TEST(SurfaceTest, TextIsDecodedFromUtf8SkippingBrokenBytes) {
  struct Case {
    const char* in;
    std::u32string out;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
      {"a\xC3" "b", U"ab"},         // a lead byte without its continuation
      {"x\xE2\x82", U"x"},         // cut short at the end
      {"\x80y\xFF", U"y"},         // a stray continuation and a byte no sequence starts with
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.in), c.out) << c.in;
}

TEST(SurfaceTest, TextIsDrawnInsideItsRectangleOnly) {
  auto s = std::make_shared<Surface>(300, 80);
  FillSurfaceRect(*s, s->Bounds(), RGB(255, 255, 255));
  HDC dc = CreateSurfaceDC(s);
  SelectFont(dc, Font{"Segoe UI", 30, 600});
  SetTextColor(dc, RGB(80, 80, 80));
  SetBkMode(dc, TRANSPARENT);
  RECT measure{0, 0, 0, 0};
  DrawText(dc, "Connecting to", &measure, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(measure.Width(), 100);
  EXPECT_GT(measure.Height(), 20);
  RECT r{20, 10, 280, 70};
  DrawText(dc, "Connecting to host", &r, DT_CENTER | DT_WORDBREAK);
  int inside = 0, outside = 0;
  for (int y = 0; y < s->height(); ++y) {
    for (int x = 0; x < s->width(); ++x) {
      const bool ink = (s->Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
      const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      (in ? inside : outside) += ink ? 1 : 0;
    }
  }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
  DeleteDC(dc);
}

// An ellipse is its box's inscribed figure outlined in black around the brush's colour; what lies
// outside the figure or the box keeps its colour. ('.' untouched, 'k' black, 'f' the brush.)
TEST(SurfaceTest, EllipsesAreFilledAndOutlinedInsideTheirBox) {
  struct Case {
    const char* name;
    RECT box;
    std::vector<std::string> rows;  // the 6 x 6 surface after drawing
  } cases[] = {
      {"three by three", {1, 1, 4, 4}, {"......", ".kkk..", ".kfk..", ".kkk..", "......", "......"}},
      {"four by four", {1, 1, 5, 5}, {"......", "..kk..", ".kffk.", ".kffk.", "..kk..", "......"}},
      {"six by four", {0, 1, 6, 5}, {"......", ".kkkk.", "kffffk", "kffffk", ".kkkk.", "......"}},
      {"one pixel", {2, 2, 3, 3}, {"......", "......", "..k...", "......", "......", "......"}},
      {"empty", {3, 3, 3, 5}, {"......", "......", "......", "......", "......", "......"}},
      {"cut by the surface", {4, 4, 7, 7}, {"......", "......", "......", "......", "....kk", "....kf"}},
  };
  const COLORREF paper = RGB(255, 255, 255), fill = RGB(16, 64, 122);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<Surface>(6, 6);
    FillSurfaceRect(*s, s->Bounds(), paper);
    HDC dc = CreateSurfaceDC(s);
    EXPECT_TRUE(Ellipse(dc, c.box, CreateSolidBrush(fill)));
    DeleteDC(dc);
    std::vector<std::string> got;
    for (int y = 0; y < 6; ++y) {
      std::string row;
      for (int x = 0; x < 6; ++x) {
        const uint32_t p = s->Pixel(x, y) & 0xFFFFFF;
        row += p == 0xFFFFFF ? '.' : p == 0 ? 'k' : p == 0x10407A ? 'f' : '?';
      }
      got.push_back(row);
    }
    EXPECT_EQ(got, c.rows);
  }
}

// Black text drawn on a white surface of `w` x `h`.
std::shared_ptr<Surface> DrawnText(const Font& font, std::string_view text, RECT* rect, UINT format, int w, int h) {
  auto s = std::make_shared<Surface>(w, h);
  FillSurfaceRect(*s, s->Bounds(), RGB(255, 255, 255));
  HDC dc = CreateSurfaceDC(s);
  SelectFont(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, text, rect, format);
  DeleteDC(dc);
  return s;
}

// A name too long for its column ends in "..." after the most of it that fits; a name that fits is
// drawn as it is.
TEST(SurfaceTest, TextTooWideEndsInAnEllipsisAfterWhatFits) {
  const Font font{"MS Shell Dlg", 13, 400};
  auto drawn = [&](const std::string& text, RECT r, UINT format) {
    auto s = DrawnText(font, text, &r, format, 400, 30);
    return std::vector<uint8_t>(s->bits(), s->bits() + static_cast<size_t>(s->stride()) * s->height());
  };
  auto width = [&](const std::string& text) {
    RECT r{0, 0, 0, 0};
    DrawnText(font, text, &r, DT_CALCRECT | DT_SINGLELINE, 1, 1);
    return r.Width();
  };
  const std::string name = "container_info.json";
  const RECT roomy{10, 0, 390, 30};
  const UINT single = DT_SINGLELINE | DT_VCENTER;
  EXPECT_EQ(drawn(name, roomy, single | DT_END_ELLIPSIS), drawn(name, roomy, single));

  const RECT narrow{10, 0, 10 + width(name) * 2 / 3, 30};
  const auto cut = drawn(name, narrow, single | DT_END_ELLIPSIS);
  size_t kept = 0;
  for (size_t k = name.size(); k-- > 0;)
    if (drawn(name.substr(0, k) + "...", roomy, single) == cut) {
      kept = k;
      break;
    }
  ASSERT_GT(kept, 0u) << "not drawn as a part of the name and \"...\"";
  EXPECT_LE(width(name.substr(0, kept) + "..."), narrow.Width());
  EXPECT_GT(width(name.substr(0, kept + 1) + "..."), narrow.Width());
}

// The rows of ink text leaves in a white surface, as [first, last]; first > last when there is none.
std::pair<int, int> InkRows(const Surface& s) {
  int first = s.height(), last = -1;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      if ((s.Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        first = std::min(first, y);
        last = std::max(last, y);
      }
    }
  }
  return {first, last};
}

std::pair<int, int> DrawnInkRows(const Font& font, const char* text, RECT* rect, UINT format) {
  return InkRows(*DrawnText(font, text, rect, format, 600, 120));
}

TEST(SurfaceTest, TextMeasuredHighEnoughKeepsEveryRowOfItsInk) {
  struct Case {
    const char* text;
    Font font;
  };
  const Case cases[] = {
      {"Encoder Type", Font{"MS Shell Dlg", 10, 400}},  {"Encoder Type", Font{"MS Shell Dlg", 11, 400}},
      {"Tvpe vour chat below", Font{"Segoe UI", 12, 400}}, {"Type your chat below", Font{"Segoe UI", 13, 400}},
      {"FPS (Frames Per Second)", Font{"Tahoma", 10, 700}}, {"gjpqy", Font{"Segoe UI", 16, 400}},
      {"gjpqy", Font{"Segoe UI", 9, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.font.height) + " px");
    // Drawn with room to spare: every row of the glyphs' ink.
    RECT roomy{10, 20, 590, 110};
    const auto whole = DrawnInkRows(c.font, c.text, &roomy, DT_SINGLELINE);
    ASSERT_LE(whole.first, whole.second);
    // Drawn in exactly the height the text measures: nothing may be cut.
    RECT measured{10, 20, 590, 20};
    DrawnInkRows(c.font, c.text, &measured, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GE(whole.first, measured.top);
    EXPECT_LT(whole.second, measured.bottom);
    RECT exact{10, 20, 590, measured.bottom};
    const auto cut = DrawnInkRows(c.font, c.text, &exact, DT_SINGLELINE);
    EXPECT_EQ(cut, whole);
    // The height is the face's own ascent and descent, never less.
    auto& tr = TextRenderer::ForThisThread();
    EXPECT_GE(tr.LineHeight(c.font), tr.Ascent(c.font) + tr.Descent(c.font));
  }
}

TEST(SurfaceTest, LongTextWrapsAtWords) {
  auto& tr = TextRenderer::ForThisThread();
  Font f{"Segoe UI", 16, 400};
  auto lines = tr.Layout(f, "Requested system privilege for remote access. Waiting for remote user.", 200, true);
  ASSERT_GT(lines.size(), 1u);
  for (auto& l : lines) EXPECT_LE(l.width, 200);
  EXPECT_EQ(tr.Layout(f, "one line", 10, false).size(), 1u);
}

}  // namespace
