// The several-monitors notice on a real X server: every pixel of its client area is painted — the gaps
// between its controls in the window colour — when it first shows and again after a window that
// covered it goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/support/ui_thread.h"
#include "viewer/windows/multi_monitor_notice.h"

namespace {

using namespace ui;

LRESULT OwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  return DefWindowProc(h, msg, wp, lp);
}

// The controls of the notice in its client area (x, y, width, height as it creates them).
const std::vector<RECT> kControls = {
    {0, 0, 640, 45},               {0, 44, 635, 45},               {0, 220, 635, 221},
    {15, 10, 15 + 540, 10 + 25},   {595, 7, 595 + 32, 7 + 28},     {25, 65, 25 + 615, 65 + 180},
    {25, 240, 25 + 400, 240 + 25}, {500, 240, 500 + 90, 240 + 32}};

bool InAnyControl(int x, int y) {
  for (const RECT& r : kControls)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

class MultiMonitorNoticeX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xwd") || !zvtest::HaveProgram("xdotool"))
      GTEST_SKIP() << "Xvfb, xwd or xdotool missing";
    ASSERT_TRUE(xvfb_.ok());
    SetBackendFactory(X11Backend::Factory(xvfb_.display()));
    ui_.Start([&] {
      WNDCLASS wc;
      wc.lpszClassName = "ZvNoticeOwner";
      wc.lpfnWndProc = OwnerProc;
      wc.hasBackground = true;
      wc.background = RGB(40, 40, 40);
      RegisterClass(wc);
      owner_ = CreateWindowEx(0, "ZvNoticeOwner", "frame", WS_POPUP, 20, 20, 900, 600, nullptr, nullptr, nullptr);
      ShowWindow(owner_, SW_SHOW);
      return owner_;
    }, [&] {
      if (cover_) DestroyWindow(cover_);
      DestroyWindow(owner_);
    });
    // The pointer rests away from the notice, so no button is drawn hot.
    ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "mousemove", "1000", "700"}).exit_code, 0);
  }
  void TearDown() override {
    notice_.Stop();
    ui_.Stop();
    SetBackendFactory(nullptr);
  }

  // The notice's client area as the screen shows it, as 0xRRGGBB values row by row.
  std::optional<std::vector<uint32_t>> Grab() {
    auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"}).out);
    if (!img) return std::nullopt;
    std::vector<uint32_t> out;
    for (int y = 0; y < client_.bottom; ++y) {
      for (int x = 0; x < client_.right; ++x) {
        const int sx = origin_.x + x, sy = origin_.y + y;
        if (sx < 0 || sy < 0 || sx >= img->width || sy >= img->height) return std::nullopt;
        const uint8_t* px = img->at(sx, sy);
        out.push_back(uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0]);
      }
    }
    return out;
  }
  // Gap pixels (in no control) that are not the window colour, for the failure message.
  int UnpaintedGaps(const std::vector<uint32_t>& g, std::string* first) {
    int bad = 0;
    for (int y = 0; y < client_.bottom; ++y) {
      for (int x = 0; x < client_.right; ++x) {
        const uint32_t c = g[static_cast<size_t>(y * client_.right + x)];
        if (InAnyControl(x, y) || c == 0xFFFFFF) continue;
        if (bad++ == 0) *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") = " + std::to_string(c);
      }
    }
    return bad;
  }

  zvtest::XvfbServer xvfb_;
  zvtest::UiThread ui_;
  HWND owner_ = nullptr, cover_ = nullptr;
  viewer::MultiMonitorNotice notice_;
  POINT origin_{0, 0};
  RECT client_{};
};

TEST_F(MultiMonitorNoticeX11, PaintsEveryPixelItCoversAndAgainAfterBeingCovered) {
  ASSERT_TRUE(notice_.Show(owner_, owner_, "Office PC", viewer::FormatMultiMonitorNotice("", 2)));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return notice_.window() != nullptr && IsWindowVisible(notice_.window()); }));
  HWND popup = notice_.window();
  ASSERT_TRUE(GetClientRect(popup, &client_));
  ASSERT_TRUE(ClientToScreen(popup, &origin_));
  ASSERT_GT(client_.right, 600);
  ASSERT_GT(client_.bottom, 270);

  // First paint: the gaps between the controls are the window colour, and the picture settles.
  std::vector<uint32_t> shown;
  std::string first;
  int bad = -1;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto g = Grab();
    if (!g) return false;
    bad = UnpaintedGaps(*g, &first);
    if (bad != 0 || *g != shown) {
      shown = *g;
      return false;
    }
    return true;
  })) << bad << " gap pixels unpainted, first " << first;

  // A window over the notice, then gone: what was under it is painted again, pixel for pixel.
  ui_.OnUi([&] {
    cover_ = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, "ZvNoticeOwner", "cover", WS_POPUP, origin_.x - 10,
                            origin_.y - 10, client_.right + 20, client_.bottom + 20, nullptr, nullptr, nullptr);
    SetWindowPos(cover_, HWND_TOPMOST, origin_.x - 10, origin_.y - 10, client_.right + 20, client_.bottom + 20,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
  });
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto g = Grab();
    return g && (*g)[0] == 0x282828 && g->back() == 0x282828;
  })) << "the cover never showed";
  ui_.OnUi([&] {
    DestroyWindow(cover_);
    cover_ = nullptr;
  });
  std::vector<uint32_t> again;
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    auto g = Grab();
    if (!g) return false;
    again = *g;
    return again == shown;
  })) << [&] {
    size_t diff = 0;
    while (diff < again.size() && diff < shown.size() && again[diff] == shown[diff]) ++diff;
    const int w = client_.right;
    return "first difference at (" + std::to_string(static_cast<int>(diff) % w) + ", " +
           std::to_string(static_cast<int>(diff) / w) + ")";
  }();
}

// The body's lines wrap inside the popup: no text reaches its right edge, where it would be cut.
TEST_F(MultiMonitorNoticeX11, TheBodyTextEndsInsideThePopup) {
  ASSERT_TRUE(notice_.Show(owner_, owner_, "Office PC", viewer::FormatMultiMonitorNotice("", 2)));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return notice_.window() != nullptr && IsWindowVisible(notice_.window()); }));
  HWND popup = notice_.window();
  ASSERT_TRUE(GetClientRect(popup, &client_));
  ASSERT_TRUE(ClientToScreen(popup, &origin_));
  std::vector<uint32_t> shown;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto g = Grab();
    if (!g || *g != shown) {
      if (g) shown = *g;
      return false;
    }
    return true;
  }));
  // The body's rows, between the separators; the last columns keep the left margin's 25 pixels free.
  const int w = client_.right;
  int ink = 0, rightmost = 0;
  for (int y = 66; y < 220; ++y)
    for (int x = 0; x < w; ++x)
      if (shown[static_cast<size_t>(y * w + x)] != 0xFFFFFF) {
        ++ink;
        rightmost = std::max(rightmost, x);
      }
  ASSERT_GT(ink, 500) << "no body text drawn";
  EXPECT_LT(rightmost, w - 12) << "text reaches x " << rightmost << " of a client area " << w << " wide";
}

// The close button is drawn hot, red with a white cross, while the pointer is over it, and white
// again once the pointer has left; the pointer is the display's, wherever the popup's thread is.
TEST_F(MultiMonitorNoticeX11, TheCloseButtonIsRedWhileThePointerIsOverIt) {
  ASSERT_TRUE(notice_.Show(owner_, owner_, "Office PC", viewer::FormatMultiMonitorNotice("", 2)));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return notice_.window() != nullptr && IsWindowVisible(notice_.window()); }));
  HWND popup = notice_.window();
  ASSERT_TRUE(GetClientRect(popup, &client_));
  ASSERT_TRUE(ClientToScreen(popup, &origin_));
  HWND close = GetDlgItem(popup, viewer::kNoticeClose);
  ASSERT_NE(close, nullptr);
  const RECT button{595, 7, 595 + 32, 7 + 28};  // in the popup's client area
  // The corner of the button, away from the cross.
  const auto corner = [&](const std::vector<uint32_t>& g) {
    return g[static_cast<size_t>((button.top + 2) * client_.right + button.left + 2)];
  };
  const auto has_colour_inside = [&](const std::vector<uint32_t>& g, uint32_t colour) {
    for (int y = button.top; y < button.bottom; ++y)
      for (int x = button.left; x < button.right; ++x)
        if (g[static_cast<size_t>(y * client_.right + x)] == colour) return true;
    return false;
  };
  uint32_t seen = 0;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto g = Grab();
    return g && (seen = corner(*g)) == 0xFFFFFF;
  })) << "away from the pointer the button is white, not " << seen;

  const std::string x = std::to_string(origin_.x + 611), y = std::to_string(origin_.y + 21);
  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "mousemove", x, y}).exit_code, 0);
  // The button is drawn again as the window system would on a change of its state.
  InvalidateRect(close, nullptr, true);
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    auto g = Grab();
    return g && (seen = corner(*g)) == 0xE81123 && has_colour_inside(*g, 0xFFFFFF);
  })) << "under the pointer: " << seen;

  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "mousemove", "1000", "700"}).exit_code, 0);
  InvalidateRect(close, nullptr, true);
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    auto g = Grab();
    return g && (seen = corner(*g)) == 0xFFFFFF;
  })) << "after the pointer left: " << seen;
}

}  // namespace
