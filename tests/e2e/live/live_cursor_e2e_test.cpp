// A live session shows the host's cursor shape on the viewer: with the viewer's pointer over its
// display window, XFixes on the viewer's display reports the host's cursor image and hotspot, for a
// cursor of the core font and for an ARGB cursor with partial alpha.
// gtest first: X's headers define None.
#include <gtest/gtest.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/live/cursor_sprite.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

constexpr int kLimitMs = 60'000;

class LiveCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "ffmpeg", "xsetroot"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1600, 900);
    ASSERT_TRUE(session_->displays_ok());
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_TRUE(WaitUntil([&] { return session_->ViewerLog().find("FIRSTFRAME : Received first Frame on viewer") !=
                                       std::string::npos; }, kLimitMs))
        << session_->LogsForFailure();
    host_ = OpenWithXFixes(session_->host_x().display());
    viewer_ = OpenWithXFixes(session_->viewer_x().display());
    ASSERT_TRUE(host_ && viewer_);
    // The first frame can come before the display window is mapped.
    std::optional<WindowGeometry> window;
    ASSERT_TRUE(WaitUntil([&] {
      return (window = FindWindowByName(session_->viewer_x().display(), LiveSession::kDisplayWindow)).has_value();
    }, kLimitMs)) << session_->LogsForFailure();
    // The pointer rests over the display window, where the viewer shows the host's cursor.
    ASSERT_TRUE(Xdotool(session_->viewer_x().display(), {"mousemove", std::to_string(window->x + window->width / 2),
                                                         std::to_string(window->y + window->height / 2)}));
  }
  void TearDown() override {
    if (host_) XCloseDisplay(host_);
    if (viewer_) XCloseDisplay(viewer_);
  }

  // Waits for the host's cursor to become something other than `before`, then for the viewer to show it.
  // The host's own server once went on showing the old cursor for a minute after the change (CI, not
  // seen since): the change is made again now and then, which the viewer's side does not depend on.
  void ExpectViewerShowsHostCursor(unsigned long before, const char* what, const std::function<void()>& change) {
    change();
    std::optional<CursorSprite> host;
    int unread = 0, changes = 1;
    ASSERT_TRUE(WaitUntil([&] {
      if (WaitUntil([&] {
            host = ReadSprite(session_->host_x().display());
            unread += !host;
            return host && host->serial != before;
          }, 5'000))
        return true;
      change();
      ++changes;
      return false;
    }, kLimitMs)) << what << " (made " << changes << " times)" << ": the host's cursor stayed " << before << " (last read: "
                  << (host ? std::to_string(host->serial) + " " + std::to_string(host->width) + "x" +
                                 std::to_string(host->height)
                           : std::string("nothing"))
                  << ", " << unread << " reads answered nothing)\n" << HostPointerLines();
    std::string why = "no cursor image on the viewer";
    // The viewer shows the host's cursor only over its display window, which may have been laid out
    // anew since the pointer went there: the hand goes back over its middle now and then.
    int moves = 0;
    const bool shown = WaitUntil([&] {
      if (const auto window = FindWindowByName(session_->viewer_x().display(), LiveSession::kDisplayWindow))
        Xdotool(session_->viewer_x().display(), {"mousemove", std::to_string(window->x + window->width / 2),
                                                 std::to_string(window->y + window->height / 2 + (++moves % 2))});
      return WaitUntil([&] {
        auto viewer = ReadSprite(session_->viewer_x().display());
        return viewer && SameSprite(*host, *viewer, &why);
      }, 3'000);
    }, kLimitMs);
    EXPECT_TRUE(shown) << what << ": " << why << "\n--- host ---\n" << CursorLines(session_->HostLog())
                       << "--- viewer ---\n" << CursorLines(session_->ViewerLog());
  }

  // Where the host's pointer is and what it is over, for a cursor that did not change.
  std::string HostPointerLines() {
    const auto where = RunCommand({"env", "DISPLAY=" + session_->host_x().display(), "xdotool", "getmouselocation"});
    const auto tree = RunCommand({"xwininfo", "-display", session_->host_x().display(), "-root", "-tree"});
    return "pointer: " + where.out + "windows:\n" + tree.out;
  }

  std::unique_ptr<LiveSession> session_;
  Display* host_ = nullptr;
  Display* viewer_ = nullptr;
};

TEST_F(LiveCursor, ViewerShowsTheHostsCursorShapeAsItChanges) {
  unsigned long serial = ReadSprite(session_->host_x().display()).value_or(CursorSprite{}).serial;
  ASSERT_NO_FATAL_FAILURE(ExpectViewerShowsHostCursor(serial, "hand2", [&] {
    EXPECT_EQ(RunCommand({"xsetroot", "-display", session_->host_x().display(), "-cursor_name", "hand2"}).exit_code, 0);
    // The viewer user's hand on the mouse: a move over the viewer reaches the host as pointer motion.
    EXPECT_TRUE(Xdotool(session_->viewer_x().display(), {"mousemove_relative", "1", "1"}));
  }));

  // An application's own ARGB cursor with partial alpha, on the root window.
  serial = ReadSprite(session_->host_x().display()).value_or(CursorSprite{}).serial;
  XcursorImage* img = XcursorImageCreate(24, 20);
  ASSERT_NE(img, nullptr);
  img->xhot = 5;
  img->yhot = 7;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 24; ++x) {
      const uint32_t a = static_cast<uint32_t>(x * 255 / 23), r = 200 * a / 255, g = 40 * a / 255, b = 90 * a / 255;
      img->pixels[y * 24 + x] = (y < 2) ? 0 : (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  const Cursor own = XcursorImageLoadCursor(host_, img);
  XcursorImageDestroy(img);
  ASSERT_NO_FATAL_FAILURE(ExpectViewerShowsHostCursor(serial, "ARGB cursor", [&] {
    XUndefineCursor(host_, DefaultRootWindow(host_));
    XDefineCursor(host_, DefaultRootWindow(host_), own);
    XFlush(host_);
    EXPECT_TRUE(Xdotool(session_->viewer_x().display(), {"mousemove_relative", "--", "-1", "-1"}));
  }));
}

}  // namespace
}  // namespace zvtest
