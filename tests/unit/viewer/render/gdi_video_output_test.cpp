#include "viewer/render/gdi_video_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/unit/host/input/log_capture.h"

#include "tests/support/held_lock.h"
#include "base/clock.h"

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"
#include "tests/unit/platform/ui/ui_test_support.h"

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

// The copy and the paint hand pictures over without copying them twice: whatever order frames and
// paints come in, a paint shows the last whole frame, frames replaced before a paint are never shown,
// a frame that covers only part of the bitmap lands on the last picture, and the snapshot is the
// last picture.
// With the session's debug logging, each paint of the video says which view it drew.
TEST(GdiVideoOutputTest, DetailedLoggingTellsTheViewOfEachPaint) {
  struct Case {
    bool original_size, detailed;
    const char* line;
    bool logged;
  } cases[] = {
      {false, true, "STRETCHBLT : DrawFrame - BestFit.\r\n", true},
      {true, true, "STRETCHBLT : DrawFrame - OriginalViwe.\r\n", true},
      {false, false, "STRETCHBLT : DrawFrame - ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zvtest::LogCapture log;
    Rig rig;
    ViewFlags view;
    view.original_size = c.original_size;
    PaintStatus status;
    status.detailed_log = c.detailed;
    rig.output.DrawFrame(rig.dc, ui::RECT{0, 0, 640, 600}, view, 0, 0, status);
    EXPECT_EQ(log.Contains(c.line), c.logged) << log.Text();
  }
}

TEST(GdiVideoOutputTest, PaintShowsTheLastFrameWhateverTheOrder) {
  const std::vector<uint32_t> red(4, kRed), green(4, kGreen), blue(4, kBlue);
  struct Step {
    char what;  // 'r', 'g', 'b': a whole 2 x 2 frame of that colour; 't': blue top row only; 'p': paint
    uint32_t top, bottom;  // after a paint: the window's top and bottom rows; after a frame: the snapshot's
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one frame, one paint", {{'r', kRed, kRed}, {'p', kRed, kRed}}},
      {"two frames before a paint: the second", {{'r', kRed, kRed}, {'g', kGreen, kGreen}, {'p', kGreen, kGreen}}},
      {"a paint again without a frame", {{'r', kRed, kRed}, {'p', kRed, kRed}, {'p', kRed, kRed}}},
      {"frames between paints", {{'r', kRed, kRed}, {'p', kRed, kRed}, {'g', kGreen, kGreen}, {'p', kGreen, kGreen},
                                 {'b', kBlue, kBlue}, {'r', kRed, kRed}, {'p', kRed, kRed}}},
      {"a top-row frame after a paint lands on the last picture",
       {{'r', kRed, kRed}, {'p', kRed, kRed}, {'g', kGreen, kGreen}, {'p', kGreen, kGreen}, {'t', kBlue, kGreen},
        {'p', kBlue, kGreen}}},
      {"a top-row frame before a paint", {{'r', kRed, kRed}, {'t', kBlue, kRed}, {'p', kBlue, kRed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GdiVideoOutput output;
    output.OnMonitorChanged(2, 2);
    auto window = std::make_shared<ui::Surface>(2, 2);
    ui::HDC dc = ui::CreateSurfaceDC(window);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& st = c.steps[i];
      if (st.what == 'p') {
        output.DrawFrame(dc, ui::RECT{0, 0, 2, 2}, ViewFlags{}, 0, 0);
        EXPECT_EQ(Pixel(*window, 1, 0), st.top);
        EXPECT_EQ(Pixel(*window, 1, 1), st.bottom);
        continue;
      }
      const std::vector<uint32_t>& frame = st.what == 'r' ? red : st.what == 'g' ? green : blue;
      const size_t bytes = st.what == 't' ? 8 : 16;
      output.UpdateVideoBitmap(reinterpret_cast<const uint8_t*>(frame.data()), bytes, 8, false, nullptr);
      const auto snapshot = output.Snapshot();
      ASSERT_TRUE(snapshot);
      EXPECT_EQ(Pixel(*snapshot, 0, 0), st.top);
      EXPECT_EQ(Pixel(*snapshot, 0, 1), st.bottom);
    }
    ui::DeleteDC(dc);
  }
}

// A size announced again, the same or another, leaves an opaque black bitmap of that size, whether
// the last picture was painted or not.
TEST(GdiVideoOutputTest, SizeAnnouncedAgainBlackensTheBitmap) {
  const std::vector<uint32_t> red(4, kRed);
  struct Case {
    const char* name;
    bool painted;     // the red picture was painted before the size came again
    int w, h;
  } cases[] = {
      {"same size, picture painted", true, 2, 2},
      {"same size, picture not painted yet", false, 2, 2},
      {"another size", true, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GdiVideoOutput output;
    output.OnMonitorChanged(2, 2);
    output.UpdateVideoBitmap(reinterpret_cast<const uint8_t*>(red.data()), 16, 8, false, nullptr);
    auto window = std::make_shared<ui::Surface>(2, 2);
    ui::HDC dc = ui::CreateSurfaceDC(window);
    if (c.painted) output.DrawFrame(dc, ui::RECT{0, 0, 2, 2}, ViewFlags{}, 0, 0);
    output.OnMonitorChanged(c.w, c.h);
    const auto snapshot = output.Snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->width(), c.w);
    EXPECT_EQ(snapshot->height(), c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) EXPECT_EQ(Pixel(*snapshot, x, y), 0xFF000000u) << x << "," << y;
    output.DrawFrame(dc, ui::RECT{0, 0, 2, 2}, ViewFlags{}, 0, 0);
    EXPECT_EQ(Pixel(*window, 0, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(*window, 1, 1), 0xFF000000u);
    ui::DeleteDC(dc);
  }
}

// A packed picture handed over in bands of `band` rows, each band from a scratch buffer of a wider
// pitch than the picture's; from the band starting at `fail_from` on, no rows can be had. With
// `straight` it also writes bands straight into the caller's rows, and notes which.
class PictureRows final : public BgraRowSource {
 public:
  PictureRows(int w, int h, std::vector<uint32_t> pixels, int band, int fail_from = -1, bool straight = false)
      : w_(w), h_(h), pixels_(std::move(pixels)), band_(band), fail_from_(fail_from), straight_(straight) {}
  bool RowsInto(int first, int count, uint8_t* dst, int pitch) override {
    if (!straight_ || (fail_from_ >= 0 && first >= fail_from_)) return false;
    EXPECT_EQ(first % band_, 0);
    EXPECT_LE(first + count, h_);
    EXPECT_GE(pitch, w_ * 4);
    for (int r = 0; r < count; ++r)
      std::memcpy(dst + static_cast<size_t>(r) * pitch, &pixels_[static_cast<size_t>(first + r) * w_],
                  static_cast<size_t>(w_) * 4);
    straight_bands.push_back(first / band_);
    return true;
  }
  std::vector<int> straight_bands;
  int width() const override { return w_; }
  int height() const override { return h_; }
  int band_rows() const override { return band_; }
  const uint8_t* Rows(int first, int count, int* pitch) override {
    EXPECT_EQ(first % band_, 0);
    EXPECT_LE(count, band_);
    EXPECT_LE(first + count, h_);
    if (fail_from_ >= 0 && first >= fail_from_) return nullptr;
    const int pitch_px = w_ + 3;
    scratch_.assign(static_cast<size_t>(count) * pitch_px, 0x12345678u);
    for (int r = 0; r < count; ++r)
      std::memcpy(&scratch_[static_cast<size_t>(r) * pitch_px], &pixels_[static_cast<size_t>(first + r) * w_],
                  static_cast<size_t>(w_) * 4);
    *pitch = pitch_px * 4;
    return reinterpret_cast<const uint8_t*>(scratch_.data());
  }

 private:
  int w_, h_;
  std::vector<uint32_t> pixels_;
  int band_, fail_from_;
  bool straight_;
  std::vector<uint32_t> scratch_;
};

std::vector<uint32_t> Pattern(int w, int h, uint32_t seed) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = 0xFF000000u | ((x * 7u + y * 131u + seed) & 0xFFFFFFu);
  return p;
}

// The bitmap's pixels, packed.
std::vector<uint32_t> BitmapPixels(GdiVideoOutput& output) {
  const auto snap = output.Snapshot();
  std::vector<uint32_t> out;
  if (!snap) return out;
  for (int y = 0; y < snap->height(); ++y)
    for (int x = 0; x < snap->width(); ++x) out.push_back(Pixel(*snap, x, y));
  return out;
}

// A display window on the headless backend, whose pending repaint the tests read and then clear.
struct BandRig {
  static constexpr int kW = 200, kH = 37, kBand = 8, kCw = 160, kCh = 60;
  BandRig() {
    display = uitest::MakeWindow(nullptr, ui::WS_POPUP, ui::RECT{0, 0, kCw, kCh});
    output.OnMonitorChanged(kW, kH);
    window->Resize(kCw, kCh);
    dc = ui::CreateSurfaceDC(window);
  }
  ~BandRig() {
    ui::DeleteDC(dc);
    ui::DestroyWindow(display);
    uitest::ForgetHandler(display);
  }
  void Frame(int w, int h, const std::vector<uint32_t>& pixels, int fail_from = -1) {
    PictureRows rows(w, h, pixels, kBand, fail_from);
    output.UpdateVideoBitmap(rows, true, display);
  }
  // The part of the window waiting for a paint; cleared.
  ui::RECT TakeRepaint() {
    ui::RECT r{};
    ui::GetUpdateRect(display, &r, false);
    ui::ValidateRect(display, nullptr);
    return r;
  }
  void Paint() {
    ui::RECT client{};
    ui::GetClientRect(display, &client);
    output.DrawFrame(dc, client, ViewFlags{}, 0, 0);
  }
  GdiVideoOutput output;
  ui::HWND display = nullptr;
  std::shared_ptr<ui::Surface> window = std::make_shared<ui::Surface>();
  ui::HDC dc = nullptr;
};

// A picture given band by band lands whole in the bitmap; once the window shows the stretched
// picture, only the part of the window that changed rows reach is repainted, nothing for the same
// picture again, whichever band the change lies in.
TEST(GdiVideoOutputTest, BandedPictureRepaintsOnlyWhatChanged) {
  BandRig rig;
  const int w = BandRig::kW, h = BandRig::kH;
  std::vector<uint32_t> picture = Pattern(w, h, 1);
  rig.Frame(w, h, picture);
  EXPECT_TRUE(BitmapPixels(rig.output) == picture);
  EXPECT_EQ(rig.TakeRepaint(), (ui::RECT{0, 0, BandRig::kCw, BandRig::kCh})) << "first picture: the whole window";
  rig.Paint();
  rig.Frame(w, h, picture);
  EXPECT_TRUE(rig.TakeRepaint().Empty()) << "the same picture again";

  struct Case {
    const char* name;
    ui::RECT changed;
  } cases[] = {
      {"inside the second band", {70, 9, 73, 11}},
      {"across a band's edge", {10, 7, 31, 9}},
      {"the last pixel, in the short last band", {199, 36, 200, 37}},
      {"the first pixel", {0, 0, 1, 1}},
      {"one whole row", {0, 20, 200, 21}},
      {"two runs apart in one band", {5, 26, 150, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int y = c.changed.top; y < c.changed.bottom; ++y)
      for (int x = c.changed.left; x < c.changed.right; ++x) picture[static_cast<size_t>(y) * w + x] ^= 0x00808080u;
    rig.Frame(w, h, picture);
    EXPECT_TRUE(BitmapPixels(rig.output) == picture);
    // Columns are told apart in runs of 64 pixels.
    const ui::RECT runs{c.changed.left / 64 * 64, c.changed.top, std::min(w, (c.changed.right + 63) / 64 * 64),
                        c.changed.bottom};
    EXPECT_EQ(rig.TakeRepaint(), StretchedChangeArea(runs, w, h, BandRig::kCw, BandRig::kCh));
    rig.Paint();
  }
}

// Pictures numbered 1, 2, ... that write bands straight into the caller's rows, and tell truly which
// bands are as in the picture before them; `compares` false: they cannot tell.
class ComparedPictureRows final : public BgraRowSource {
 public:
  ComparedPictureRows(int w, int h, const std::vector<uint32_t>& previous, const std::vector<uint32_t>& pixels,
                      uint64_t id, int band, bool compares)
      : rows_(w, h, pixels, band, -1, /*straight=*/true), w_(w), previous_(previous), pixels_(pixels), id_(id),
        compares_(compares) {}
  int width() const override { return rows_.width(); }
  int height() const override { return rows_.height(); }
  int band_rows() const override { return rows_.band_rows(); }
  const uint8_t* Rows(int first, int count, int* pitch) override { return rows_.Rows(first, count, pitch); }
  bool RowsInto(int first, int count, uint8_t* dst, int pitch) override {
    return rows_.RowsInto(first, count, dst, pitch);
  }
  uint64_t picture_id() const override { return id_; }
  bool ComparesWith(uint64_t held) const override { return compares_ && held != 0 && held == id_ - 1; }
  bool RowsSameAs(uint64_t held, int first, int count) override {
    const auto at = [&](const std::vector<uint32_t>& p) { return p.begin() + static_cast<ptrdiff_t>(first) * w_; };
    return ComparesWith(held) && std::equal(at(pixels_), at(pixels_) + static_cast<ptrdiff_t>(count) * w_, at(previous_));
  }
  const std::vector<int>& straight_bands() const { return rows_.straight_bands; }

 private:
  PictureRows rows_;
  int w_;
  std::vector<uint32_t> previous_, pixels_;
  uint64_t id_;
  bool compares_;
};

// A source that can write bands straight into the bitmap does so where no comparison is needed: for
// every band of a picture while the window does not show it stretched whole, and for a band known to
// have changed that can only widen a box of whole rows. The repaint then covers that band's rows whole.
TEST(GdiVideoOutputTest, ChangedBandsBelowWholeRowChangesGoStraightIntoTheBitmap) {
  BandRig rig;
  const int w = BandRig::kW, h = BandRig::kH;  // bands of 8 rows: 0-7 ... 32-36
  std::vector<uint32_t> previous, picture = Pattern(w, h, 1);
  struct Case {
    const char* name;
    std::vector<ui::RECT> changes;  // flipped before the picture is given
    bool compares;                  // the source tells unchanged bands apart
    std::vector<int> straight;      // the bands written straight
    ui::RECT repainted;             // in the picture; empty: the whole window
  } cases[] = {
      {"the first picture", {}, true, {1, 2, 3, 4}, {}},
      {"every pixel changed", {{0, 0, w, h}}, true, {1, 2, 3, 4}, {0, 0, w, h}},
      {"a small change", {{70, 18, 73, 20}}, true, {}, {64, 18, 128, 20}},
      {"whole rows up to a band's end, nothing below", {{0, 12, w, 16}}, true, {}, {0, 12, w, 16}},
      {"a whole row, then a small change further down", {{0, 10, w, 11}, {5, 28, 10, 29}}, true, {3}, {0, 10, w, 32}},
      {"every pixel changed, told by no source", {{0, 0, w, h}}, false, {}, {0, 0, w, h}},
  };
  uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    previous = picture;
    for (const ui::RECT& r : c.changes)
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) picture[static_cast<size_t>(y) * w + x] ^= 0x00808080u;
    ComparedPictureRows rows(w, h, previous, picture, ++id, BandRig::kBand, c.compares);
    rig.output.UpdateVideoBitmap(rows, true, rig.display);
    EXPECT_EQ(rows.straight_bands(), c.straight);
    EXPECT_TRUE(BitmapPixels(rig.output) == picture);
    const ui::RECT window{0, 0, BandRig::kCw, BandRig::kCh};
    EXPECT_EQ(rig.TakeRepaint(),
              c.repainted.Empty() ? window : StretchedChangeArea(c.repainted, w, h, BandRig::kCw, BandRig::kCh));
    rig.Paint();
  }
}

// Changes far apart in one picture (a clock at the top, a caret further down) ask for two repaints,
// not for the box around both; rows that changed near each other stay one.
TEST(GdiVideoOutputTest, ChangesFarApartAreRepaintedApart) {
  constexpr int w = 200, h = 120, band = 8, cw = 160, ch = 96;
  GdiVideoOutput output;
  ui::HWND display = uitest::MakeWindow(nullptr, ui::WS_POPUP, ui::RECT{0, 0, cw, ch});
  output.OnMonitorChanged(w, h);
  auto window = std::make_shared<ui::Surface>(cw, ch);
  ui::HDC dc = ui::CreateSurfaceDC(window);
  std::vector<uint32_t> picture = Pattern(w, h, 1);
  auto frame = [&] {
    PictureRows rows(w, h, picture, band);
    output.UpdateVideoBitmap(rows, true, display);
  };
  frame();
  output.DrawFrame(dc, ui::RECT{0, 0, cw, ch}, ViewFlags{}, 0, 0);
  ui::ValidateRect(display, nullptr);

  struct Case {
    const char* name;
    std::vector<ui::RECT> changed;
    std::vector<ui::RECT> boxes;  // in the picture, columns in runs of 64 pixels
  } cases[] = {
      {"far apart", {{10, 2, 20, 6}, {130, 100, 140, 104}}, {{0, 2, 64, 6}, {128, 100, 192, 104}}},
      {"near each other", {{10, 2, 20, 6}, {130, 20, 140, 24}}, {{0, 2, 192, 24}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const ui::RECT& r : c.changed)
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) picture[static_cast<size_t>(y) * w + x] ^= 0x00808080u;
    frame();
    EXPECT_TRUE(BitmapPixels(output) == picture);
    std::vector<ui::RECT> want, pending;
    for (const ui::RECT& b : c.boxes) ui::AddUpdateRect(want, StretchedChangeArea(b, w, h, cw, ch));
    ui::GetUpdateRects(display, &pending);
    EXPECT_EQ(pending, want);
    ui::ValidateRect(display, nullptr);
    output.DrawFrame(dc, ui::RECT{0, 0, cw, ch}, ViewFlags{}, 0, 0);
  }
  ui::DeleteDC(dc);
  ui::DestroyWindow(display);
  uitest::ForgetHandler(display);
}

// Pictures of another size than the bitmap, a size announced again, and bands that cannot be had.
TEST(GdiVideoOutputTest, BandedPictureOfAnotherSizeOrCutShort) {
  const int w = BandRig::kW, h = BandRig::kH;
  const ui::RECT all{0, 0, BandRig::kCw, BandRig::kCh};
  const std::vector<uint32_t> last = Pattern(w, h, 5);
  struct Case {
    const char* name;
    int w, h;          // of the next picture
    int fail_from;     // its first band that cannot be had, -1 none
    bool announce;     // the size is announced again before it
    int new_w, new_h;  // the part of the bitmap that then holds the next picture; the rest the last
    bool repaint;      // the whole window is repainted
  } cases[] = {
      {"larger: its top left", w + 10, h + 5, -1, false, w, h, true},
      {"smaller: over the last picture", w - 70, h - 20, -1, false, w - 70, h - 20, true},
      {"size announced again", w, h, -1, true, w, h, true},
      {"the first band cannot be had", w, h, 0, false, 0, 0, false},
      {"the third band cannot be had", w, h, 2 * BandRig::kBand, false, w, 2 * BandRig::kBand, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandRig rig;
    rig.Frame(w, h, last);
    rig.Paint();
    rig.TakeRepaint();
    if (c.announce) {
      rig.output.OnMonitorChanged(w, h);
      rig.TakeRepaint();
    }
    const std::vector<uint32_t> next = Pattern(c.w, c.h, 9);
    rig.Frame(c.w, c.h, next, c.fail_from);
    std::vector<uint32_t> want = last;
    for (int y = 0; y < c.new_h; ++y)
      for (int x = 0; x < c.new_w; ++x) want[static_cast<size_t>(y) * w + x] = next[static_cast<size_t>(y) * c.w + x];
    EXPECT_TRUE(BitmapPixels(rig.output) == want);
    EXPECT_EQ(rig.TakeRepaint(), c.repaint ? all : ui::RECT{});
  }
}

// A source that names its pictures and says which bands are as in the picture `same_as`; it counts
// the bands it is asked for.
class NamedPictureRows final : public BgraRowSource {
 public:
  NamedPictureRows(PictureRows& rows, uint64_t id, uint64_t same_as, std::vector<int> same_bands, int band)
      : rows_(rows), id_(id), same_as_(same_as), same_bands_(std::move(same_bands)), band_(band) {}
  int width() const override { return rows_.width(); }
  int height() const override { return rows_.height(); }
  int band_rows() const override { return band_; }
  const uint8_t* Rows(int first, int count, int* pitch) override {
    taken.push_back(first / band_);
    return rows_.Rows(first, count, pitch);
  }
  uint64_t picture_id() const override { return id_; }
  bool RowsSameAs(uint64_t held, int first, int /*count*/) override {
    return held == same_as_ && std::count(same_bands_.begin(), same_bands_.end(), first / band_) > 0;
  }
  std::vector<int> taken;

 private:
  PictureRows& rows_;
  uint64_t id_, same_as_;
  std::vector<int> same_bands_;
  int band_;
};

// Bands the source knows to be as in the picture the bitmap holds are not taken at all; the rest are
// taken and repainted. A bitmap that holds anything else than that picture takes every band.
TEST(GdiVideoOutputTest, BandsKnownUnchangedAreNotTaken) {
  const int w = BandRig::kW, h = BandRig::kH, band = BandRig::kBand;  // 5 bands, the last of 5 rows
  const std::vector<uint32_t> first = Pattern(w, h, 1);
  // Every pixel differs, so a band that was copied shows.
  const std::vector<uint32_t> second = Pattern(w, h, 2);
  auto mixed = [&](std::vector<int> from_second) {
    std::vector<uint32_t> want = first;
    for (int b : from_second)
      for (int y = b * band; y < std::min(h, (b + 1) * band); ++y)
        for (int x = 0; x < w; ++x) want[static_cast<size_t>(y) * w + x] = second[static_cast<size_t>(y) * w + x];
    return want;
  };
  struct Case {
    const char* name;
    uint64_t same_as;    // the picture the second one names as its own earlier one
    bool other_write;    // between the two, the bitmap is written whole from packed rows
    int fail_band;       // the first picture's first band that cannot be had, -1 none
    std::vector<int> taken;
    std::vector<uint32_t> want;
  } cases[] = {
      {"the held picture", 1, false, -1, {1, 4}, mixed({1, 4})},
      {"another picture than the held one", 7, false, -1, {0, 1, 2, 3, 4}, second},
      {"the bitmap written otherwise since", 1, true, -1, {0, 1, 2, 3, 4}, second},
      {"the held picture never came whole", 1, false, 3, {0, 1, 2, 3, 4}, second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandRig rig;
    PictureRows first_rows(w, h, first, band, c.fail_band >= 0 ? c.fail_band * band : -1);
    NamedPictureRows one(first_rows, 1, 0, {}, band);
    rig.output.UpdateVideoBitmap(one, true, rig.display);
    rig.Paint();
    rig.TakeRepaint();
    if (c.other_write) {
      rig.output.UpdateVideoBitmap(reinterpret_cast<const uint8_t*>(first.data()), first.size() * 4, w * 4, false,
                                   nullptr);
    }
    PictureRows second_rows(w, h, second, band);
    NamedPictureRows two(second_rows, 2, c.same_as, {0, 2, 3}, band);
    rig.output.UpdateVideoBitmap(two, true, rig.display);
    EXPECT_EQ(two.taken, c.taken);
    EXPECT_TRUE(BitmapPixels(rig.output) == c.want);
  }
}

// The display window's own paint (its update rectangle only) keeps the window a whole stretch of the
// last picture, through small changes, a new size and the size announced again; and frames copied on
// another thread while the window thread paints are never dropped and end as the window's picture.
struct PaintedWindow {
  static constexpr int kCw = 150, kCh = 90;
  PaintedWindow() {
    display = uitest::MakeWindow(
        [this](ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
          if (msg == ui::WM_ERASEBKGND) return 1;
          if (msg != ui::WM_PAINT) return ui::DefWindowProc(hwnd, msg, wp, lp);
          ui::PAINTSTRUCT ps;
          ui::BeginPaint(hwnd, &ps);
          ui::RECT client{};
          ui::GetClientRect(hwnd, &client);
          output.DrawFrame(ps.hdc, client, ViewFlags{}, 0, 0);
          ui::EndPaint(hwnd, &ps);
          return 0;
        },
        ui::WS_POPUP | ui::WS_VISIBLE, ui::RECT{0, 0, kCw, kCh});
  }
  ~PaintedWindow() {
    ui::DestroyWindow(display);
    uitest::ForgetHandler(display);
  }
  void Frame(int w, const std::vector<uint32_t>& pixels) {
    output.UpdateVideoBitmap(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4, w * 4, true,
                             display);
  }
  // The window's pixels against the whole picture stretched over it; the first row that differs, -1 none.
  int FirstRowOffAWholeStretch(int w, int h, const std::vector<uint32_t>& pixels) {
    ui::Surface picture(w, h), want(kCw, kCh);
    for (int y = 0; y < h; ++y) std::memcpy(picture.Row(y), &pixels[static_cast<size_t>(y) * w], static_cast<size_t>(w) * 4);
    EXPECT_TRUE(ui::StretchCopy(want, want.Bounds(), picture, picture.Bounds()));
    ui::HDC dc = ui::GetDC(display);
    const auto shown = ui::GetDCSurface(dc);
    int off = -1;
    for (int y = 0; shown && y < kCh && off < 0; ++y)
      if (std::memcmp(shown->Row(y), want.Row(y), static_cast<size_t>(kCw) * 4) != 0) off = y;
    ui::ReleaseDC(display, dc);
    return shown ? off : 0;
  }
  GdiVideoOutput output;
  ui::HWND display = nullptr;
};

TEST(GdiVideoOutputTest, TheWindowsOwnPaintsShowTheLastPicture) {
  PaintedWindow pw;
  int w = 192, h = 108;
  pw.output.OnMonitorChanged(w, h);
  std::vector<uint32_t> picture = Pattern(w, h, 3);
  struct Step {
    const char* name;
    int w, h;          // of the picture from this step on
    bool announce;     // the size is announced before the picture
    bool fresh;        // a new picture; else the last one with `changed` altered
    ui::RECT changed;
  } steps[] = {
      {"first picture", 192, 108, false, true, {}},
      {"a small change inside", 192, 108, false, false, {100, 40, 104, 43}},
      {"a change at the corner", 192, 108, false, false, {190, 106, 192, 108}},
      {"the same picture again", 192, 108, false, false, {}},
      {"a new size", 96, 80, true, true, {}},
      {"a change after the new size", 96, 80, false, false, {0, 0, 8, 2}},
      {"the size announced again", 96, 80, true, true, {}},
      {"a change after that", 96, 80, false, false, {50, 70, 51, 71}},
  };
  uint32_t seed = 3;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    if (st.announce) pw.output.OnMonitorChanged(st.w, st.h);
    w = st.w;
    h = st.h;
    if (st.fresh) picture = Pattern(w, h, ++seed);
    for (int y = st.changed.top; y < st.changed.bottom; ++y)
      for (int x = st.changed.left; x < st.changed.right; ++x) picture[static_cast<size_t>(y) * w + x] ^= 0x00F0F0F0u;
    pw.Frame(w, picture);
    ui::UpdateWindow(pw.display);
    EXPECT_EQ(pw.FirstRowOffAWholeStretch(w, h, picture), -1);
  }

  // Frames from a decoding thread while the window thread paints whatever is invalid.
  constexpr int kFrames = 40;
  std::atomic<bool> done{false};
  std::vector<uint32_t> last;
  std::thread decoder([&] {
    for (int i = 0; i < kFrames; ++i) {
      std::vector<uint32_t> p = Pattern(w, h, 100u + static_cast<uint32_t>(i));
      // Small changes and whole new pictures in turn.
      if (i % 2) p = picture, p[static_cast<size_t>(i) * 37 % p.size()] ^= 0x00FFFFFFu;
      pw.Frame(w, p);
      picture = p;
    }
    last = picture;
    done = true;
  });
  while (!done) ui::UpdateWindow(pw.display);
  decoder.join();
  ui::UpdateWindow(pw.display);
  EXPECT_EQ(pw.FirstRowOffAWholeStretch(w, h, last), -1);
}

// After a change, repainting only the area it reaches leaves the window as a whole stretch of the new
// picture would: for pictures larger and smaller than the window and changes at the edges and inside.
TEST(StretchedChangeAreaTest, RepaintingTheAreaEqualsAWholeStretch) {
  struct Case {
    int w, h, cw, ch;
    ui::RECT changed;
  } cases[] = {
      {192, 108, 160, 90, {0, 0, 12, 7}},     {192, 108, 160, 90, {100, 50, 101, 51}},
      {192, 108, 160, 90, {191, 107, 192, 108}}, {96, 54, 200, 113, {10, 20, 11, 21}},
      {96, 54, 200, 113, {0, 53, 96, 54}},    {64, 64, 64, 64, {5, 5, 9, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.cw << "x" << c.ch);
    ui::Surface before(c.w, c.h), after(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint8_t* p = before.Row(y) + x * 4;
        p[0] = static_cast<uint8_t>(x * 7 + y * 3);
        p[1] = static_cast<uint8_t>(x * y);
        p[2] = static_cast<uint8_t>(255 - x);
        p[3] = 255;
      }
    after = before;
    for (int y = c.changed.top; y < c.changed.bottom; ++y)
      for (int x = c.changed.left; x < c.changed.right; ++x) std::memset(after.Row(y) + x * 4, 0xEE, 3);
    const ui::RECT target{0, 0, c.cw, c.ch};
    ui::Surface whole(c.cw, c.ch), partial(c.cw, c.ch);
    ASSERT_TRUE(ui::StretchCopy(whole, target, after, after.Bounds()));
    ASSERT_TRUE(ui::StretchCopy(partial, target, before, before.Bounds()));
    const ui::RECT area = StretchedChangeArea(c.changed, c.w, c.h, c.cw, c.ch);
    ASSERT_FALSE(area.Empty());
    EXPECT_LT(area.Width() * area.Height(), c.cw * c.ch);
    ASSERT_TRUE(ui::StretchCopyClipped(partial, target, area, after, after.Bounds()));
    for (int y = 0; y < c.ch; ++y)
      ASSERT_EQ(std::memcmp(whole.Row(y), partial.Row(y), static_cast<size_t>(c.cw) * 4), 0) << "row " << y;
  }
  EXPECT_TRUE(StretchedChangeArea(ui::RECT{}, 10, 10, 20, 20).Empty());
}

}  // namespace
}  // namespace viewer
