// The connecting overlay on a real X server under the fake clock: placement over its parent, the
// animation advancing on its timer (two grabs differ), the 50 ms fallback, and one window per show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/support/ui_thread.h"
#include "viewer/commands/connecting_gif_overlay.h"
#include "viewer/commands/viewer_resources.h"

namespace {

using namespace ui;
using viewer::ConnectingGifOverlay;

LRESULT ParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, c, RGB(0, 0, 0));
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(ConnectingGifPlacementTest, CentredAndNeverEnlarged) {
  struct Case {
    const char* name;
    int left, top, W, H, w, h;
    bool placed;
    ConnectingGifOverlay::Placement want;
  };
  const Case cases[] = {
      {"larger parent: own size, centred", 100, 50, 800, 500, 120, 120, true, {440, 240, 120, 120}},
      {"narrow parent: shrunk to its width", 0, 0, 60, 300, 120, 120, true, {0, 120, 60, 60}},
      {"short parent: shrunk to its height, aspect kept", 10, 10, 400, 50, 200, 100, true, {160, 10, 100, 50}},
      {"no picture: left where it is", 0, 0, 800, 500, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    ConnectingGifOverlay::Placement p;
    EXPECT_EQ(ConnectingGifOverlay::Place(c.left, c.top, c.W, c.H, c.w, c.h, &p), c.placed) << c.name;
    if (!c.placed) continue;
    EXPECT_EQ(p.x, c.want.x) << c.name;
    EXPECT_EQ(p.y, c.want.y) << c.name;
    EXPECT_EQ(p.cx, c.want.cx) << c.name;
    EXPECT_EQ(p.cy, c.want.cy) << c.name;
  }
}

class ConnectingGifX11Test : public ::testing::Test {
 public:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xwd")) GTEST_SKIP() << "Xvfb or xwd missing";
    ASSERT_TRUE(xvfb_.ok());
    SetBackendFactory(X11Backend::Factory(xvfb_.display()));
    ui_.Start(
        [&] {
          WNDCLASS wc;
          wc.lpszClassName = "ZvGifParent";
          wc.lpfnWndProc = ParentProc;
          RegisterClass(wc);
          parent_ = CreateWindowEx(0, "ZvGifParent", "parent", WS_POPUP, 100, 50, 800, 500, nullptr, nullptr, nullptr);
          ShowWindow(parent_, SW_SHOW);
          return parent_;
        },
        [&] {
          overlay_.HideConnectingGif();
          DestroyWindow(parent_);
        });
  }
  void TearDown() override {
    ui_.Stop();
    SetBackendFactory(nullptr);
  }
  void OnUi(std::function<void()> fn) { ui_.OnUi(std::move(fn)); }
  std::optional<zvtest::XwdImage> Grab() {
    return zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"}).out);
  }
  // The overlay's 120 x 120 area as bytes, and how many of its pixels are neither white nor black.
  std::string Area(const zvtest::XwdImage& img, int* tinted) {
    std::string out;
    *tinted = 0;
    for (int y = 240; y < 360; ++y) {
      for (int x = 440; x < 560; ++x) {
        const uint8_t* p = img.at(x, y);
        out.append(reinterpret_cast<const char*>(p), 3);
        // The dots are blue: blue well above red.
        if (p[0] > p[2] + 40) ++*tinted;
      }
    }
    return out;
  }

  zvtest::XvfbServer xvfb_;
  base::FakeClock clock_;
  base::ScopedClockOverride fake_{clock_};
  zvtest::UiThread ui_;
  HWND parent_ = nullptr;
  ConnectingGifOverlay overlay_;
};

TEST_F(ConnectingGifX11Test, AnimatesCentredOverItsParentUntilHiddenFromAnotherThread) {
  OnUi([&] { overlay_.ShowConnectingGif(&viewer::ViewerResources(), parent_, false); });
  HWND dlg = overlay_.dialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(IsWindowVisible(dlg));
  RECT r{};
  GetWindowRect(dlg, &r);
  EXPECT_EQ(r.left, 440);
  EXPECT_EQ(r.top, 240);
  EXPECT_EQ(r.Width(), 120);
  EXPECT_EQ(r.Height(), 120);
  EXPECT_EQ(overlay_.timer_interval_ms(), 80u);  // the file's first delay, 8 hundredths

  std::string first;
  int tinted = 0;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto img = Grab();
    if (!img) return false;
    first = Area(*img, &tinted);
    return tinted > 300;
  })) << "the animation never showed";
  // The player belongs to the UI thread, which advances it: its frame is read there.
  const auto shown_frame = [&] {
    uint32_t f = 0;
    OnUi([&] { f = overlay_.player().current_frame(); });
    return f;
  };
  const uint32_t frame = shown_frame();
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    clock_.Advance(80);
    if (shown_frame() == frame) return false;
    auto img = Grab();
    int t = 0;
    return img && Area(*img, &t) != first && t > 300;
  })) << "two grabs never differed";

  std::thread([&] { overlay_.HideConnectingGif(); }).join();
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !IsWindow(dlg); }));
  EXPECT_EQ(overlay_.dialog(), nullptr);
  OnUi([&] { overlay_.HideConnectingGif(); });  // hiding what is hidden does nothing
}

TEST_F(ConnectingGifX11Test, ShowingAgainLeavesOneWindowAndAFrameWithoutDelayTakes50Ms) {
  zvtest::TempDir dir;
  const ResourceEntry* gif = viewer::ViewerResources().Find("GIF", ConnectingGifOverlay::kConnectingGif);
  ASSERT_NE(gif, nullptr);
  {
    std::FILE* f = std::fopen(dir.File("in.gif").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(gif->data, 1, gif->size, f);
    std::fclose(f);
  }
  ASSERT_EQ(zvtest::RunCommand({"gifsicle", "-d0", dir.File("in.gif"), "-o", dir.File("out.gif")}).exit_code, 0);
  const std::string bytes = zvtest::ReadFileBytes(dir.File("out.gif"));
  const ResourceEntry entry{"GIF", ConnectingGifOverlay::kConnectingGif, reinterpret_cast<const uint8_t*>(bytes.data()),
                            bytes.size()};
  const ResourceTable table{std::span<const ResourceEntry>(&entry, 1)};

  OnUi([&] { overlay_.ShowConnectingGif(&table, parent_, false); });
  HWND first = overlay_.dialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(overlay_.timer_interval_ms(), ConnectingGifOverlay::kDefaultDelayMs);
  OnUi([&] { overlay_.ShowConnectingGif(&table, parent_, false); });
  HWND second = overlay_.dialog();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_FALSE(IsWindow(first));

  // The alternative animation is absent from this table: the overlay still shows, where it was made.
  OnUi([&] { overlay_.ShowConnectingGif(&table, parent_, true); });
  EXPECT_FALSE(IsWindow(second));
  ASSERT_NE(overlay_.dialog(), nullptr);
  EXPECT_TRUE(IsWindowVisible(overlay_.dialog()));
  EXPECT_EQ(overlay_.timer_interval_ms(), ConnectingGifOverlay::kDefaultDelayMs);
}

}  // namespace
