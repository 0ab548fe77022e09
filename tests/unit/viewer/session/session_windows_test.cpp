// StartSession on the headless UI backend: the two session windows, their sizes, and the connection
// thread it starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_constants.h"
#include "tests/unit/viewer/session/session_fixture.h"

namespace {

using viewer::ZAVClientConnection;

// Holds every attempt until the viewer closes.
class WaitingRoute final : public viewer::IConnectionRoute {
 public:
  bool ConnectOnce(ZAVClientConnection&, int, base::Event& stop) override {
    attempts.fetch_add(1);
    stop.Wait(-1);
    return false;
  }
  std::atomic<int> attempts{0};
};

class FixedMonitors final : public ui::MonitorSource {
 public:
  explicit FixedMonitors(ui::RECT work) : work_(work) {}
  std::vector<ui::MonitorDesc> Monitors() override {
    return {ui::MonitorDesc{ui::RECT{work_.left, work_.top, work_.right, work_.bottom + 40}, work_, true}};
  }

 private:
  ui::RECT work_;
};

TEST(SessionWindows, StartSessionCreatesTheWindowsAndStartsTheConnectionThread) {
  zvtest::SessionFixture fx;
  auto route = std::make_shared<WaitingRoute>();
  viewer::SessionServices s;
  s.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
  session.StartSession();

  ui::HWND frame = session.GetFrameWindow();
  ui::HWND display = session.GetDisplayWindow();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(ui::GetClassName(frame), "KVTMDI_Window");
  EXPECT_EQ(ui::GetClassName(display), "RodoveVaveroViewerWindow");
  EXPECT_EQ(ui::GetWindowText(display), "ZAV Viewer");
  EXPECT_EQ(ui::GetParent(display), frame);
  EXPECT_EQ(ui::FindWindow("KVTMDI_Window", ""), frame);
  ui::RECT r;
  ui::GetWindowRect(frame, &r);
  EXPECT_EQ(r.Width(), 320);
  EXPECT_EQ(r.Height(), 200);
  EXPECT_EQ(static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE)) & 0x02CF0000u, 0x02CF0000u);
  EXPECT_NE(static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_EXSTYLE)) & ui::WS_EX_ACCEPTFILES, 0u);
  EXPECT_EQ(ui::GetWindowLongPtr(frame, ui::GWLP_USERDATA), reinterpret_cast<intptr_t>(&session));
  // Shown, though the frame itself shows only once it is sized.
  EXPECT_NE(static_cast<ui::DWORD>(ui::GetWindowLongPtr(display, ui::GWL_STYLE)) & ui::WS_VISIBLE, 0u);

  EXPECT_EQ(session.connection_threads_started(), 1);
  for (int i = 0; i < 1000 && route->attempts.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(route->attempts.load(), 1);
  EXPECT_EQ(session.inactivity_minutes(), 30u);
  EXPECT_EQ(session.render_type(), viewer::kRenderStretchBlt);  // no renderer yet
  session.Shutdown();
  EXPECT_FALSE(ui::IsWindow(frame));
}

TEST(SessionWindows, SizeForWindowFitsTheRemoteScreenIntoTheWorkArea) {
  struct Case {
    ui::RECT work;
    int remote_w, remote_h;
  } cases[] = {
      {{0, 0, 1920, 1040}, 1280, 720},
      {{0, 0, 1920, 1040}, 2560, 1440},
      {{0, 0, 1366, 728}, 1920, 1080},
      {{100, 50, 1380, 1010}, 800, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.remote_w) + "x" + std::to_string(c.remote_h));
    ui::SetMonitorSource(std::make_shared<FixedMonitors>(c.work));
    zvtest::SessionFixture fx;
    fx.Set("General Settings", "Inactivity", "0");
    fx.Set("General Settings", "VPN", "1");
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    EXPECT_EQ(session.inactivity_minutes(), 10u);  // VPN sessions time out after 10 minutes
    session.SetRemoteScreenSize(c.remote_w, c.remote_h);
    session.SizeForWindow();

    // The display window is a border-less child: the picture plus three rows, cut to the work area.
    const int W = c.work.Width(), H = c.work.Height();
    const int display_w = std::min(c.remote_w, W), display_h = std::min(c.remote_h + 3, H);
    ui::RECT d;
    ui::GetClientRect(session.GetDisplayWindow(), &d);
    EXPECT_EQ(d.Width(), display_w);
    EXPECT_EQ(d.Height(), display_h);
    // The frame adds its own borders to that, also cut to the work area, and is centred on it.
    ui::RECT frame_r{0, 0, c.remote_w, c.remote_h + 3};
    ui::AdjustWindowRectEx(&frame_r, 0x02CF0000, false, ui::WS_EX_APPWINDOW | ui::WS_EX_ACCEPTFILES);
    const int frame_w = std::min(frame_r.Width(), W), frame_h = std::min(frame_r.Height(), H);
    ui::RECT f;
    ui::GetWindowRect(session.GetFrameWindow(), &f);
    EXPECT_EQ(f.Width(), frame_w);
    EXPECT_EQ(f.Height(), frame_h);
    EXPECT_EQ(f.left, c.work.left + (W - frame_w) / 2);
    EXPECT_EQ(f.top, c.work.top + (H - frame_h) / 2);
    session.Shutdown();
  }
  ui::SetMonitorSource(nullptr);
}

// Runs the thread's message loop until its quit message; false if it never came.
bool RunLoopUntilQuit() {
  ui::MSG msg;
  for (int i = 0; i < 100000; ++i) {
    const int got = ui::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) return true;
    if (got < 0) return false;
    ui::DispatchMessage(&msg);
  }
  return false;
}

// What start-up's loop does with the session: a close request to its frame, or the session giving up
// on its connection, runs the close sequence, joins the session's threads and ends the loop.
TEST(SessionWindows, ClosingTheFrameOrGivingUpEndsTheLoopWithTheThreadsJoined) {
  for (bool give_up : {false, true}) {
    SCOPED_TRACE(give_up ? "no connection" : "close request");
    zvtest::SessionFixture fx;
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    viewer::IViewerSession& as_started = session;
    as_started.StartSession();
    ui::HWND frame = as_started.FrameWindow();
    ASSERT_NE(frame, nullptr);
    for (int i = 0; i < 1000 && route->attempts.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (give_up) {
      session.OnDisconnectViewer();
    } else {
      ASSERT_TRUE(ui::PostMessage(frame, ui::WM_CLOSE, 0, 0));
    }
    ASSERT_TRUE(RunLoopUntilQuit());
    EXPECT_FALSE(ui::IsWindow(frame));
    EXPECT_EQ(as_started.FrameWindow(), nullptr);
    EXPECT_FALSE(as_started.RecordingStoppedOnClose());
    EXPECT_TRUE(session.stop_event().IsSet());
  }
}

}  // namespace
