// "Monitor 2" and back to "Monitor 1", then all monitors in one window, in a live session: the
// session's monitor command against the real host on a display with two XRandR monitors; the viewer's
// decoded picture becomes that monitor's area of the host screen, or the whole screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <cmath>
#include <thread>

#include "base/logger.h"

#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/session_service.h"
#include "tests/support/child_process.h"
#include "tests/support/host_run_folder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/connection/lan_route.h"
#include "viewer/session/zav_client_connection.h"
// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/x11/capture/test_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kKey[] = "monitor-e2e-key";
constexpr int kMonitorW = 1280, kH = 720, kScreenW = 2 * kMonitorW;

// PSNR of the viewer's BGRA picture against the host screen's area at `left`, over the colour
// channels.
double Psnr(const ui::Surface& shown, XImage* host, int left) {
  double sum = 0;
  int64_t n = 0;
  for (int y = 0; y < shown.height(); ++y) {
    const uint8_t* row = shown.bits() + static_cast<size_t>(y) * shown.stride();
    for (int x = 0; x < shown.width(); ++x) {
      const unsigned long p = XGetPixel(host, left + x, y);
      const int rgb[3] = {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF)};
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(row[x * 4 + c]) - rgb[c];
        sum += d * d;
      }
      n += 3;
    }
  }
  if (n == 0) return 0;
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Waits until the decoded picture is `width` wide and matches the host screen's area at `left`.
double WaitForArea(viewer::ZAVClientConnection& session, XImage* host, int left, int width, int ms) {
  double best = 0;
  for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
    auto shown = session.parts().video_output.Snapshot();
    if (shown && shown->width() == width && shown->height() == kH) {
      best = Psnr(*shown, host, left);
      if (best >= 30) return best;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return best;
}

TEST(MonitorCommandsLive, MonitorTwoThenBackToMonitorOne) {
  zvtest::XvfbServer xvfb(kScreenW, kH);
  ASSERT_TRUE(xvfb.ok());
  // Our connection keeps the server from resetting (which would drop the monitors) between xrandr runs.
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  auto xrandr = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"xrandr", "-display", xvfb.display()});
    return zvtest::RunCommand(args).exit_code;
  };
  // Two monitors of their own; the output's monitor (the whole screen) stays as a third.
  ASSERT_EQ(xrandr({"--setmonitor", "LEFT", "1280/338x720/190+0+0", "none"}), 0);
  ASSERT_EQ(xrandr({"--setmonitor", "RIGHT", "1280/338x720/190+1280+0", "none"}), 0);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kScreenW, kH));
  XImage* host = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, kScreenW, kH, AllPlanes, ZPixmap);
  ASSERT_NE(host, nullptr);

  zvtest::HostRunFolder host_run(ZV_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  const std::string& binary = host_run.binary();
  // The viewer's log beside the host's, for a failure to explain itself.
  base::CreateLoggerAt(dir.File("viewer-log.txt"));
  std::fprintf(stderr, "viewer log: %s\n", dir.File("viewer-log.txt").c_str());
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);

  session_service::ServiceOptions options;
  options.ports = {0, 0, 0};
  options.handshake.key = kKey;
  session_service::LoopbackHostStarter starter({binary});
  session_service::SessionService service(options, starter);
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();
  {
    zvtest::SessionFixture fx;
    fx.Set("Network Settings", "EnableLan", "1");
    viewer::LanRouteOptions route_options;
    route_options.ports = {ports.data, ports.sound, ports.usb};
    viewer::SessionServices services;
    services.route = std::make_shared<viewer::LanRoute>(route_options);
    auto args = zvtest::SessionFixture::Args();
    args.IsLANorTCP = "GO_LAN:DIRECT";
    args.HostIp = "127.0.0.1";
    args.HostKey = kKey;
    viewer::ZAVClientConnection session(args, fx.Env(services));
    session.menus().tool_bar().InitializeToolBar(nullptr, nullptr, nullptr);
    session.StartConnectionThread();

    auto wait_until = [](const std::function<bool()>& done, int ms) {
      for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end && !done();)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return done();
    };
    ASSERT_TRUE(wait_until([&] {
      auto h = session.GetHandler();
      return session.IsConnected() && session.IsMultiMonitorHost() && h && h->monitors().monitor_count.load() >= 2;
    }, 60'000));

    session.OnAllMonitorsinOne(viewer::menu::kMonitor2);
    const double second = WaitForArea(session, host, kMonitorW, kMonitorW, 60'000);
    EXPECT_GE(second, 30) << "monitor 2";
    RecordProperty("psnr_monitor2", std::to_string(second));

    // The host's answer ends the switch; then monitor 1.
    ASSERT_TRUE(wait_until([&] { return !session.parts().view_commands.IsMonitorSwitchInProgress(); }, 60'000));
    session.OnAllMonitorsinOne(viewer::menu::kMonitor1);
    const double first = WaitForArea(session, host, 0, kMonitorW, 60'000);
    EXPECT_GE(first, 30) << "monitor 1";
    RecordProperty("psnr_monitor1", std::to_string(first));

    // The same through the frame's accelerators: Ctrl+Alt+Right from monitor 1, then Ctrl+Alt+Left.
    ASSERT_TRUE(wait_until([&] { return !session.parts().view_commands.IsMonitorSwitchInProgress(); }, 60'000));
    session.OnFrameCommand(141);
    const double right = WaitForArea(session, host, kMonitorW, kMonitorW, 60'000);
    EXPECT_GE(right, 30) << "Ctrl+Alt+Right";
    RecordProperty("psnr_ctrl_alt_right", std::to_string(right));
    ASSERT_TRUE(wait_until([&] { return !session.parts().view_commands.IsMonitorSwitchInProgress(); }, 60'000));
    session.OnFrameCommand(140);
    const double left = WaitForArea(session, host, 0, kMonitorW, 60'000);
    EXPECT_GE(left, 30) << "Ctrl+Alt+Left";
    RecordProperty("psnr_ctrl_alt_left", std::to_string(left));

    // All monitors in one window: the host's whole virtual screen, both monitors side by side.
    ASSERT_TRUE(wait_until([&] { return !session.parts().view_commands.IsMonitorSwitchInProgress(); }, 60'000));
    session.OnAllMonitorsinOne(viewer::menu::kAllMonitorsOneWindow);
    const double all = WaitForArea(session, host, 0, kScreenW, 60'000);
    EXPECT_GE(all, 30) << "all monitors in one window";
    RecordProperty("psnr_all_in_one", std::to_string(all));
    // From there Ctrl+Alt+Right goes to monitor 1.
    ASSERT_TRUE(wait_until([&] { return !session.parts().view_commands.IsMonitorSwitchInProgress(); }, 60'000));
    session.OnFrameCommand(141);
    const double back = WaitForArea(session, host, 0, kMonitorW, 60'000);
    EXPECT_GE(back, 30) << "Ctrl+Alt+Right from all monitors";
    RecordProperty("psnr_all_then_right", std::to_string(back));

    // Closing the viewer tells the host (123), which ends its session in its own order.
    session.CloseSession();
    EXPECT_TRUE(zvtest::WaitForFileText(dir.File("data") + "/ZovizuvoDesktop.txt", "EXIT : Session got close request.", 60'000));
    for (int i = 0; i < 6000 && starter.hosts_running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(starter.hosts_running(), 0);
    session.Shutdown();
  }
  service.Stop();
  for (int i = 0; i < 3000 && starter.hosts_running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  XDestroyImage(host);
  XCloseDisplay(dpy);
  ::unsetenv("DISPLAY");
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
