// A whole session with a host of three XRandR monitors, started with "all monitors, each in a window
// of its own" remembered for the host: the session window shows monitor 1 and a window each shows
// monitors 2 and 3, each view matches its monitor's area of the host's screen, a click in window 3
// lands at monitor 3's point, closing window 2 closes the session, and the next session puts window 2
// back where it was. Over a monitor window the viewer shows the host's cursor shape.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "platform/ipc/ipc.h"
#include "tests/e2e/live/cursor_sprite.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xdnd_test_peer.h"

#include <X11/Xlib.h>

namespace zvtest {
namespace {

// The session's own first-picture step. The later "First Frame received" line comes from a timer that
// runs once, a few seconds after the connection, and is never written when the first picture is later.
constexpr char kFirstPicture[] = "Inside OnFirstframeReceived!";

using Clock = std::chrono::steady_clock;

struct HostMonitor {
  const char* name;
  int x, width;
};
// Side by side over the host's 1366 x 768 screen; each shows a different part of the desktop.
constexpr HostMonitor kMonitors[] = {{"LEFT", 0, 456}, {"MID", 456, 456}, {"RIGHT", 912, 454}};
constexpr int kHostHeight = LiveSession::kHostHeight;
constexpr char kViewName[] = "ZAV Viewer_monitorSpecific";

bool HaveTools() {
  for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "xrandr", "ffmpeg", "xsetroot"})
    if (!HaveProgram(tool)) return false;
  return true;
}

// The title's pattern: the monitor's name is the friendly name the host reports for it.
std::string Title(int n) { return std::string(LiveSession::kHostDesc) + " - Monitor " + std::to_string(n) + " - .+"; }

// All mapped windows called `name` (the three views share theirs).
std::vector<WindowGeometry> WindowsNamed(const std::string& display, const std::string& name) {
  std::vector<WindowGeometry> out;
  const auto found = RunCommand({"env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
  std::istringstream ids(found.out);
  for (std::string id; std::getline(ids, id);) {
    const auto info = RunCommand({"xwininfo", "-display", display, "-id", id});
    WindowGeometry g;
    g.id = id;
    auto field = [&](const std::string& label) {
      const size_t at = info.out.find(label + ":");
      return at == std::string::npos ? -1 : std::atoi(info.out.c_str() + at + label.size() + 1);
    };
    g.x = field("Absolute upper-left X");
    g.y = field("Absolute upper-left Y");
    g.width = field("Width");
    g.height = field("Height");
    if (g.width > 0 && g.height > 0) out.push_back(g);
  }
  return out;
}

bool Inside(const WindowGeometry& inner, const WindowGeometry& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// The host's monitor area, cut out of a grab of its screen and scaled to `width` x `height` as the
// viewer's paint scales.
Picture HostMonitorAt(const std::string& host_xwd, const HostMonitor& m, int width, int height) {
  const auto raw = RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", host_xwd, "-sws_flags",
                               "fast_bilinear", "-vf",
                               "crop=" + std::to_string(m.width) + ":" + std::to_string(kHostHeight) + ":" +
                                   std::to_string(m.x) + ":0,scale=" + std::to_string(width) + ":" +
                                   std::to_string(height),
                               "-frames:v", "1", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
  if (raw.exit_code != 0 || raw.out.size() != static_cast<size_t>(width) * height * 3) return {};
  return Picture{width, height, std::vector<uint8_t>(raw.out.begin(), raw.out.end())};
}

// Asks a top-level window to close as a window manager would.
bool CloseWindow(const std::string& display, const std::string& id) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(std::stoul(id));
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool ok = XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev) != 0;
  XSync(d, False);
  XCloseDisplay(d);
  return ok;
}

// Which windows the pointer is over, top-level down to the deepest, and the window tree, for a
// failure's message. (xdotool's WINDOW is no help here: without a window manager no window carries
// WM_STATE, and it says 0 over any of them.)
std::string UnderPointer(const std::string& display) {
  std::ostringstream out;
  if (Display* d = XOpenDisplay(display.c_str())) {
    ::Window root = DefaultRootWindow(d), at = root, child = 0, r = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    out << "pointer over:";
    while (XQueryPointer(d, at, &r, &child, &rx, &ry, &wx, &wy, &mask) && child) {
      char* name = nullptr;
      XFetchName(d, child, &name);
      out << " 0x" << std::hex << child << std::dec << " \"" << (name ? name : "") << "\"";
      if (name) XFree(name);
      at = child;
    }
    out << (at == root ? " the root" : "") << " at " << rx << "," << ry << "\n";
    XCloseDisplay(d);
  }
  out << RunCommand({"xwininfo", "-display", display, "-root", "-tree"}).out << "\n";
  return out.str();
}

class LiveMonitorWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "Xvfb, xwd, xwininfo, xdotool, xrandr, ffmpeg or xsetroot is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1920, 1080);
    ASSERT_TRUE(session_->displays_ok());
    const std::string host = session_->host_x().display();
    for (const HostMonitor& m : kMonitors) {
      const std::string geometry = std::to_string(m.width) + "/120x" + std::to_string(kHostHeight) + "/200+" +
                                   std::to_string(m.x) + "+0";
      ASSERT_EQ(RunCommand({"xrandr", "-display", host, "--setmonitor", m.name, geometry, m.x == 0 ? "screen" : "none"})
                    .exit_code,
                0);
    }
    events_ = session_->host_folder() + "/events.txt";
    desktop_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZV_DEMO_DESKTOP, "--display", host, "--scene", "static", "--events", events_});
    ASSERT_TRUE(WaitForFileText(events_, "ready ", 10'000));
    // The host was last shown with all monitors in windows of their own.
    ASSERT_TRUE(session_->SetViewerSetting("00-00-00-00-00-00", "RemoteResolution", "-1;"));
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  }
  std::string viewer() { return session_->viewer_x().display(); }

  // Waits for the three windows; the time it took.
  long WaitForWindows() {
    const auto start = Clock::now();
    EXPECT_TRUE(WaitUntil([&] {
      for (int n = 1; n <= 3; ++n)
        if (!FindWindowByName(viewer(), Title(n))) return false;
      return true;
    }, 60'000)) << session_->LogsForFailure();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }
  // The view inside the frame titled for monitor `n` (the session's display window for monitor 1).
  std::optional<WindowGeometry> ViewOf(int n) {
    const auto frame = FindWindowByName(viewer(), Title(n));
    if (!frame) return std::nullopt;
    for (const auto& v : WindowsNamed(viewer(), n == 1 ? LiveSession::kDisplayWindow : kViewName))
      if (Inside(v, *frame)) return v;
    return std::nullopt;
  }

  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<ChildProcess> desktop_;
  std::string events_;
};

TEST_F(LiveMonitorWindows, EachMonitorInAWindowOfItsOwn) {
  const auto started = Clock::now();
  ASSERT_TRUE(session_->StartViewer());
  WaitForWindows();
  const long shown_ms =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  RecordProperty("windows_shown_ms", std::to_string(shown_ms));
  if (HasFailure()) return;

  // Apart, side by side. The host's monitor table can come again after the windows first show, and
  // the windows are then made again: once the session shows pictures, place them until every move
  // lands on a window that stays.
  ASSERT_TRUE(WaitUntil([&] { return session_->ViewerLog().find(kFirstPicture) != std::string::npos; }, 60'000))
      << session_->LogsForFailure();
  ASSERT_TRUE(WaitUntil([&] {
    int next_x = 0;
    for (int n = 1; n <= 3; ++n) {
      const auto frame = FindWindowByName(viewer(), Title(n));
      if (!frame ||
          !Xdotool(viewer(), {"windowmove", "--sync", frame->id, std::to_string(next_x), std::to_string(20 * n)}))
        return false;
      next_x += frame->width + 10;
    }
    return true;
  }, 60'000)) << session_->LogsForFailure();

  // Each view against its monitor's area of the host's screen.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("monitor " + std::to_string(n));
    double best = 0;
    std::optional<WindowGeometry> view;
    WaitUntil([&] {
      view = ViewOf(n);
      if (!view) return false;
      // Without a window manager nothing raises a window; the one grabbed is put on top.
      const auto frame = FindWindowByName(viewer(), Title(n));
      if (frame) Xdotool(viewer(), {"windowraise", frame->id});
      const std::string host_xwd = session_->host_folder() + "/host.xwd";
      if (GrabWindow(session_->host_x().display(), "root", host_xwd).bgr.empty()) return false;
      const Picture want = HostMonitorAt(host_xwd, kMonitors[n - 1], view->width, view->height);
      const Picture got = GrabWindow(viewer(), view->id, session_->host_folder() + "/view" + std::to_string(n) + ".xwd");
      best = std::max(best, Psnr(got, want));
      return best >= 30;
    }, 30'000);
    RecordProperty("psnr_monitor_" + std::to_string(n), std::to_string(best));
    ASSERT_TRUE(view.has_value()) << session_->LogsForFailure();
    EXPECT_GE(best, 30) << view->width << "x" << view->height << session_->LogsForFailure();
  }

  // A click in the middle of a window lands at the middle of its monitor: window 3, and the session's
  // own window, whose pointers go through the host's all-monitor table in this mode.
  for (int n : {3, 1}) {
    SCOPED_TRACE("click in window " + std::to_string(n));
    const auto view = ViewOf(n);
    ASSERT_TRUE(view.has_value());
    if (n == 1) {
      const auto frame = FindWindowByName(viewer(), Title(1));
      ASSERT_TRUE(frame.has_value());
      ASSERT_TRUE(Xdotool(viewer(), {"windowraise", frame->id}));
    }
    const size_t seen = [&] {
      std::istringstream in(ReadFileBytes(events_));
      size_t lines = 0;
      for (std::string line; std::getline(in, line);) ++lines;
      return lines;
    }();
    ASSERT_TRUE(Xdotool(viewer(), {"mousemove", "--sync", std::to_string(view->x + view->width / 2),
                                   std::to_string(view->y + view->height / 2), "click", "1"}));
    int cx = -1, cy = -1;
    ASSERT_TRUE(WaitUntil([&] {
      std::istringstream in(ReadFileBytes(events_));
      size_t lines = 0;
      for (std::string line; std::getline(in, line);)
        if (lines++ >= seen && std::sscanf(line.c_str(), "click %d %d", &cx, &cy) == 2) return true;
      return false;
    }, 10'000)) << session_->LogsForFailure();
    const HostMonitor& m = kMonitors[n - 1];
    const int tolerance = 2 + m.width / view->width;
    EXPECT_NEAR(cx, m.x + m.width / 2, tolerance) << session_->LogsForFailure();
    EXPECT_NEAR(cy, kHostHeight / 2, tolerance + kHostHeight / view->height);
  }

  // Closing window 2 closes the session.
  const auto frame2 = FindWindowByName(viewer(), Title(2));
  ASSERT_TRUE(frame2.has_value());
  ASSERT_TRUE(CloseWindow(viewer(), frame2->id));
  EXPECT_EQ(session_->launcher()->Wait(30'000), 0) << session_->LogsForFailure();
  // Monitor 1's window drew its own monitor to the end: the host's whole picture never went to a
  // hardware renderer sized for that monitor (with the hardware road on, the closing best-fit view
  // reached it while the monitor windows were still up).
  const std::string log = session_->ViewerLog();
  const size_t mismatch = log.find("DIRECTX11 : Missmatch");
  EXPECT_EQ(mismatch, std::string::npos) << log.substr(mismatch == std::string::npos ? 0 : mismatch, 400);

  // The next session puts window 2 back where it was moved.
  ASSERT_TRUE(session_->StartViewer());
  WaitForWindows();
  const auto again = FindWindowByName(viewer(), Title(2));
  ASSERT_TRUE(again.has_value());
  EXPECT_NEAR(again->x, frame2->x, 2);
  EXPECT_NEAR(again->y, frame2->y, 2);
}

// Files dragged from the viewer's desktop onto the view of monitor window 2 reach the host as from the
// session window: the host hears the drag enter, and the drop starts the drag-drop helper with the paths.
TEST_F(LiveMonitorWindows, FilesDroppedOnAMonitorWindowGoToTheHost) {
  const std::string bin = session_->viewer_data() + "/../bin";
  ASSERT_EQ(RunCommand({"cp", std::string(HELPERS_DIR) + "/ZAVUtilityViewer.exe", bin + "/ZAVUtilityViewer.exe"}).exit_code, 0);
  ASSERT_TRUE(session_->StartViewer());
  WaitForWindows();
  if (HasFailure()) return;
  // The host's monitor table can arrive after the windows first show and lays them out again: drag only
  // once the session is showing pictures.
  ASSERT_TRUE(WaitUntil([&] { return session_->ViewerLog().find(kFirstPicture) != std::string::npos; }, 60'000))
      << session_->LogsForFailure();
  // Window 2 apart from the others, on top.
  const auto frame2 = FindWindowByName(viewer(), Title(2));
  ASSERT_TRUE(frame2.has_value());
  ASSERT_TRUE(Xdotool(viewer(), {"windowmove", "--sync", frame2->id, "900", "300"}));
  ASSERT_TRUE(Xdotool(viewer(), {"windowraise", frame2->id}));
  // A monitor table that comes late lays the windows out again: window 2 is moved back while waiting.
  std::optional<WindowGeometry> view2;
  ASSERT_TRUE(WaitUntil([&] {
    if ((view2 = ViewOf(2)).has_value() && view2->x >= 900) return true;
    Xdotool(viewer(), {"windowmove", frame2->id, "900", "300"});
    Xdotool(viewer(), {"windowraise", frame2->id});
    return false;
  }, 30'000)) << UnderPointer(viewer());
  TempDir files;
  files.Write("report one.txt", "1");
  XdndTestSource source(viewer(), "file://" + files.File("report%20one.txt") + "\r\n");
  ASSERT_TRUE(source.ok());
  const int cx = view2->x + view2->width * 3 / 4, cy = view2->y + view2->height * 3 / 4;
  EXPECT_EQ(source.MoveTo(cx, cy), std::optional<bool>(true)) << UnderPointer(viewer());
  EXPECT_TRUE(WaitUntil([&] {
    auto event = platform::ipc::GetIpc().OpenEvent("Global\\V2HYTADragEnterEvent");
    return event && event->Wait(0) == platform::ipc::WaitResult::kSignaled;
  })) << session_->LogsForFailure();
  EXPECT_EQ(source.MoveTo(cx + 10, cy + 10), std::optional<bool>(true));
  EXPECT_EQ(source.Drop(), std::optional<bool>(true));
  std::vector<std::vector<std::string>> starts;
  ASSERT_TRUE(WaitUntil([&] { return !(starts = HelperStarts(bin, "ZAVUtilityViewer.exe")).empty(); }, 30'000))
      << session_->LogsForFailure();
  ASSERT_EQ(starts.back().size(), 17u);
  EXPECT_EQ(base::Base64Decode(starts.back()[14]), files.File("report one.txt"));
}

TEST_F(LiveMonitorWindows, AMonitorWindowShowsTheHostsCursorShape) {
  ASSERT_TRUE(session_->StartViewer());
  WaitForWindows();
  if (HasFailure()) return;
  const std::string host = session_->host_x().display();
  const unsigned long before = ReadSprite(host).value_or(CursorSprite{}).serial;
  ASSERT_EQ(RunCommand({"xsetroot", "-display", host, "-cursor_name", "hand2"}).exit_code, 0);
  std::optional<CursorSprite> want;
  ASSERT_TRUE(WaitUntil([&] { return (want = ReadSprite(host)) && want->serial != before; }, 30'000))
      << "the host's cursor stayed " << before;
  // Window 2 on top and the pointer over its view; the shape is set as the pointer moves, so it moves a
  // pixel now and then.
  std::string why = "no cursor image on the viewer";
  int moves = 0;
  const bool shown = WaitUntil([&] {
    const auto frame = FindWindowByName(viewer(), Title(2));
    const auto view = ViewOf(2);
    if (!frame || !view) return false;
    Xdotool(viewer(), {"windowraise", frame->id});
    Xdotool(viewer(), {"mousemove", "--sync", std::to_string(view->x + view->width / 2),
                       std::to_string(view->y + view->height / 2 + (++moves % 2))});
    return WaitUntil([&] {
      const auto got = ReadSprite(viewer());
      return got && SameSprite(*want, *got, &why);
    }, 3'000);
  }, 60'000);
  EXPECT_TRUE(shown) << why << "\n" << UnderPointer(viewer()) << CursorLines(session_->ViewerLog())
                     << session_->LogsForFailure();
}

}  // namespace
}  // namespace zvtest
