// A whole session whose viewer has room for the host's screen: under Best Fit (the window then has the
// host's size) and under Original the view shows the host's pixels as they are, unscaled, and in full
// screen with Original the picture keeps its width. Grabs of the display window are compared with the
// host's own grab at every row offset the window leaves room for: a picture resampled into a few more
// rows matches at none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

constexpr int kW = LiveSession::kHostWidth, kH = LiveSession::kHostHeight;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The kW x kH part of `shown` at (x, y).
Picture Cut(const Picture& shown, int x, int y) {
  Picture out{kW, kH, std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 3, 0)};
  for (int row = 0; row < kH; ++row)
    std::copy_n(&shown.bgr[(static_cast<size_t>(row + y) * shown.width + x) * 3], static_cast<size_t>(kW) * 3,
                &out.bgr[static_cast<size_t>(row) * kW * 3]);
  return out;
}

class LiveViewPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "ffmpeg"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1920, 1080);
    ASSERT_TRUE(session_->displays_ok());
    const std::string host = session_->host_x().display();
    desktop_ = std::make_unique<ChildProcess>(std::vector<std::string>{ZV_DEMO_DESKTOP, "--display", host, "--scene",
                                                                       "static", "--events", events()});
    ASSERT_TRUE(WaitForFileText(events(), "ready ", 10'000));
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_TRUE(session_->WaitForPlacedDisplayWindow(60'000).has_value()) << session_->LogsForFailure();
  }
  std::string events() const { return session_->host_folder() + "/events.txt"; }
  std::string Display() const { return session_->viewer_x().display(); }

  // The best PSNR, over the row offsets 0 to 3 and the column offsets 0 and centred, of a kW x kH
  // part of the display window against the host's screen as it is (through the road's colour
  // adjustment), leaving out what lies over the window; waits until it reaches `want`.
  double WaitForUnscaledPicture(double want, int timeout_ms, std::optional<WindowGeometry>* window = nullptr) {
    double best = 0;
    WaitUntil([&] {
      const auto w = FindWindowByName(Display(), LiveSession::kDisplayWindow);
      if (!w || w->width < kW || w->height < kH) return false;
      std::vector<WindowGeometry> over = WindowsAbove(Display(), w->id);
      const Picture shown = GrabWindow(Display(), w->id, session_->host_folder() + "/view.xwd");
      if (shown.width != w->width || shown.height != w->height) return false;
      for (const WindowGeometry& g : WindowsAbove(Display(), w->id)) over.push_back(g);
      const Picture host = session_->HostScreenAsShown();
      if (host.width != kW || host.height != kH) return false;
      if (window) *window = w;
      for (int x : {0, (shown.width - kW) / 2}) {
        for (int y = 0; y <= std::min(3, shown.height - kH); ++y) {
          std::vector<WindowGeometry> holes;
          for (WindowGeometry g : over) {
            g.x -= w->x + x, g.y -= w->y + y;
            holes.push_back(g);
          }
          best = std::max(best, PsnrOutside(Cut(shown, x, y), host, holes));
        }
      }
      return best >= want;
    }, timeout_ms);
    return best;
  }

  // Opens the bar's button `button` (its menu, then `keys`) until the viewer logs `chosen` once more.
  void Choose(size_t button, const std::vector<std::string>& keys, const std::string& chosen) {
    const int before = Count(session_->ViewerLog(), chosen);
    ASSERT_TRUE(WaitUntil([&] {
      const std::optional<WindowGeometry> bar = SessionToolBar(Display());
      if (!bar) return false;
      const auto buttons = ChildWindows(Display(), bar->id);
      const size_t index = button < 100 ? button : buttons.size() - (button - 100);
      if (buttons.size() <= index) return false;
      const WindowGeometry& b = buttons[index];
      const int opened = Count(session_->ViewerLog(), "button clicked");
      Xdotool(Display(), {"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2), "click", "1"});
      if (!WaitUntil([&] { return Count(session_->ViewerLog(), "button clicked") > opened; }, 10'000)) return false;
      if (keys.empty()) return WaitUntil([&] { return Count(session_->ViewerLog(), chosen) > before; }, 10'000);
      std::vector<std::string> args{"key", "--delay", "150"};
      args.insert(args.end(), keys.begin(), keys.end());
      for (int i = 0; i < 5; ++i) {
        Xdotool(Display(), args);
        if (WaitUntil([&] { return Count(session_->ViewerLog(), chosen) > before; }, 3'000)) return true;
      }
      Xdotool(Display(), {"key", "Escape"});
      return false;
    }, 60'000)) << chosen << session_->LogsForFailure();
  }

  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<ChildProcess> desktop_;
};

// The still desktop at the session's starting quality measures 35.2 to 35.6 dB against the host's own
// grab when drawn unscaled; stretched over three more rows it measures 25 dB at its best row offset,
// and squeezed to the full-screen frame's width 18.6 dB.
constexpr double kUnscaledDb = 32;

TEST_F(LiveViewPixels, BestFitInAWindowOfTheHostsSizeAndOriginalShowTheHostsPixels) {
  std::optional<WindowGeometry> window;
  const double fit = WaitForUnscaledPicture(kUnscaledDb, 60'000, &window);
  RecordProperty("best_fit_psnr", std::to_string(fit));
  ASSERT_TRUE(window.has_value()) << session_->LogsForFailure();
  // The window sizing asked for the host's size: the picture area is the host's screen.
  EXPECT_EQ(window->width, kW);
  EXPECT_GE(fit, kUnscaledDb) << window->width << "x" << window->height << session_->LogsForFailure();

  Choose(1, {"Down", "Down", "Return"}, "ToolBar : Original mode clicked");
  if (HasFatalFailure()) return;
  const double original = WaitForUnscaledPicture(kUnscaledDb, 60'000, &window);
  RecordProperty("original_psnr", std::to_string(original));
  EXPECT_GE(original, kUnscaledDb) << window->width << "x" << window->height << session_->LogsForFailure();

  // Full screen with Original: the picture keeps the host's width and pixels.
  Choose(102, {}, "ToolBar : Fullscreen button clicked");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitUntil([&] {
    const auto w = FindWindowByName(Display(), LiveSession::kDisplayWindow);
    const auto top = w ? TopLevelOf(Display(), w->id) : std::nullopt;
    return top && top->width >= 1900;
  }, 30'000)) << session_->LogsForFailure();
  const double full = WaitForUnscaledPicture(kUnscaledDb, 60'000, &window);
  RecordProperty("full_screen_original_psnr", std::to_string(full));
  EXPECT_GE(window->width, kW);
  EXPECT_GE(full, kUnscaledDb) << window->width << "x" << window->height << session_->LogsForFailure();
}

}  // namespace
}  // namespace zvtest
