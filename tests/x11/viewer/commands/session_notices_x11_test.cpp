// The reconnect countdown and the RDP "Connecting..." notice on a real X server under the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/support/ui_thread.h"
#include "viewer/commands/network_reconnect_popup.h"
#include "viewer/commands/rdp_connect_dlg.h"

namespace {

using namespace ui;
using viewer::NetworkReconnectPopup;
using viewer::RDPConnectDlg;

std::atomic<int> g_end_session{0};

LRESULT FrameProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  if (msg == WM_COMMAND && LOWORD(wp) == NetworkReconnectPopup::kEndSessionCommand) ++g_end_session;
  return DefWindowProc(h, msg, wp, lp);
}

class SessionNoticesX11Test : public ::testing::Test {
 public:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    ASSERT_TRUE(xvfb_.ok());
    SetBackendFactory(X11Backend::Factory(xvfb_.display()));
    g_end_session = 0;
    ui_.Start(
        [&] {
          WNDCLASS wc;
          wc.lpszClassName = "ZvNoticeFrame";
          wc.lpfnWndProc = FrameProc;
          RegisterClass(wc);
          frame_ = CreateWindowEx(0, "ZvNoticeFrame", "frame", WS_POPUP, 100, 100, 800, 500, nullptr, nullptr, nullptr);
          ShowWindow(frame_, SW_SHOW);
          return frame_;
        },
        [&] { DestroyWindow(frame_); });
  }
  void TearDown() override {
    ui_.Stop();
    SetBackendFactory(nullptr);
  }
  void OnUi(std::function<void()> fn) { ui_.OnUi(std::move(fn)); }
  // Gives the window's thread a few turns of its loop (a timer that is due is usually taken by then).
  void LetRun(HWND h) {
    for (int i = 0; i < 3; ++i) SendMessage(h, WM_NULL, 0, 0);
  }

  zvtest::XvfbServer xvfb_;
  base::FakeClock clock_;
  zvtest::UiThread ui_;
  HWND frame_ = nullptr;
};

TEST_F(SessionNoticesX11Test, ReconnectCountdownEndsTheSessionOnlyWhenItRunsOut) {
  base::ScopedClockOverride fake(clock_);
  EXPECT_EQ(NetworkReconnectPopup::CountdownFor(150), 50);
  EXPECT_EQ(NetworkReconnectPopup::CountdownFor(0), 200);
  EXPECT_EQ(NetworkReconnectPopup::CountdownFor(200), 0);
  EXPECT_EQ(NetworkReconnectPopup::CountdownFor(900), 0);
  struct Case {
    const char* name;
    int64_t lost_seconds_ago;
    std::function<void(SessionNoticesX11Test&, NetworkReconnectPopup&, HWND)> act;
    int end_session;
  };
  const Case cases[] = {
      {"150 s ago: 50 left, counted down to the end", 150,
       [](auto& t, NetworkReconnectPopup&, HWND h) {
         t.clock_.Advance(1000);
         EXPECT_TRUE(zvtest::WaitUntil([&] { return GetDlgItemText(h, NetworkReconnectPopup::kEndSession) == "End Session (49)"; }));
         for (int left = 48; left > 0; --left) {
           t.clock_.Advance(1000);
           const std::string want = "End Session (" + std::to_string(left) + ")";
           ASSERT_TRUE(zvtest::WaitUntil([&] { return GetDlgItemText(h, NetworkReconnectPopup::kEndSession) == want; })) << want;
         }
         EXPECT_EQ(g_end_session.load(), 0);
         t.clock_.Advance(1000);
       },
       1},
      {"the picture returns: nothing is posted", 150,
       [](auto& t, NetworkReconnectPopup& p, HWND) {
         t.OnUi([&] { p.CloseNetworkReconnectPopup(); });
         for (int i = 0; i < 60; ++i) t.clock_.Advance(1000);
         t.OnUi([] {});
       },
       0},
      {"more than 200 s ago: ends at the first tick", 230,
       [](auto& t, NetworkReconnectPopup&, HWND) { t.clock_.Advance(1000); },
       1},
      {"the button ends it at once", 150,
       [](auto& t, NetworkReconnectPopup&, HWND h) {
         RECT r{};
         GetWindowRect(GetDlgItem(h, NetworkReconnectPopup::kEndSession), &r);
         ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + t.xvfb_.display(), "xdotool", "mousemove",
                                       std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2),
                                       "click", "1"})
                       .exit_code,
                   0);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_end_session = 0;
    NetworkReconnectPopup popup;
    HWND h = nullptr;
    const int countdown = NetworkReconnectPopup::CountdownFor(c.lost_seconds_ago);
    OnUi([&] { h = popup.ShowNetworkReconnectPopup(nullptr, frame_, 0, 0, true, countdown); });
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetDlgItemText(h, NetworkReconnectPopup::kEndSession), "End Session (" + std::to_string(countdown) + ")");
    // One popup at a time.
    NetworkReconnectPopup second;
    HWND again = nullptr;
    OnUi([&] { again = second.ShowNetworkReconnectPopup(nullptr, frame_, 0, 0, true, 10); });
    EXPECT_EQ(again, h);
    c.act(*this, popup, h);
    if (c.end_session) {
      EXPECT_TRUE(zvtest::WaitUntil([] { return g_end_session.load() == 1; }));
    }
    OnUi([] {});  // the frame has taken what was posted to it
    EXPECT_EQ(g_end_session.load(), c.end_session);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return !IsWindow(h); }));
    OnUi([&] { popup.CloseNetworkReconnectPopup(); });
  }
}

// The program's icon stands beside the text at 48 pixels; the rest of the popup is white.
TEST_F(SessionNoticesX11Test, ReconnectPopupShowsTheProgramIconAt48Pixels) {
  base::ScopedClockOverride fake(clock_);
  NetworkReconnectPopup popup;
  HWND h = nullptr;
  OnUi([&] { h = popup.ShowNetworkReconnectPopup(nullptr, frame_, 0, 0, true, 200); });
  ASSERT_NE(h, nullptr);
  RECT icon{}, client{};
  OnUi([&] {
    GetWindowRect(GetDlgItem(h, NetworkReconnectPopup::kIcon), &icon);
    GetClientRect(h, &client);
  });
  EXPECT_EQ(icon.Width(), 48);
  EXPECT_EQ(icon.Height(), 48);
  POINT origin{0, 0};
  OnUi([&] { ClientToScreen(h, &origin); });
  int coloured = 0, stray = 0;
  const bool drawn = zvtest::WaitUntil([&] {
    auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"}).out);
    if (!img) return false;
    coloured = stray = 0;
    for (int y = icon.top; y < icon.bottom; ++y)
      for (int x = icon.left; x < icon.right; ++x) {
        const uint8_t* px = img->at(x, y);
        if (px[0] > px[2] + 60) ++coloured;  // the icon's blue
      }
    // A strip of the client area left of the icon: the popup's own white.
    for (int y = origin.y + 2; y < origin.y + 20; ++y)
      for (int x = origin.x + 2; x < icon.left - 2 && x < origin.x + 20; ++x) {
        const uint8_t* px = img->at(x, y);
        if (px[0] != 255 || px[1] != 255 || px[2] != 255) ++stray;
      }
    return coloured > 48 * 48 / 4 && stray == 0;
  }, 5000);
  EXPECT_TRUE(drawn) << coloured << " blue pixels in the icon, " << stray << " not white beside it";
  OnUi([&] { popup.CloseNetworkReconnectPopup(); });
}

TEST_F(SessionNoticesX11Test, RdpNoticeShowsOneBoxAfter30SecondsAndClosesFromAnotherThread) {
  base::ScopedClockOverride fake(clock_);
  ScriptedMessageBoxes boxes;
  SetMessageBoxService(&boxes);
  RDPConnectDlg dlg;
  dlg.Start(nullptr, frame_, "Connecting...");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return dlg.dialog() && IsWindowVisible(dlg.dialog()); }));
  EXPECT_TRUE(dlg.IsRDPConnectDlgOpen());
  EXPECT_EQ(GetDlgItemText(dlg.dialog(), RDPConnectDlg::kText), "Connecting...");
  // Centred over the frame's client area.
  RECT d{}, f{};
  GetWindowRect(dlg.dialog(), &d);
  GetWindowRect(frame_, &f);
  EXPECT_NEAR((d.left + d.right) / 2, (f.left + f.right) / 2, 1);
  EXPECT_NEAR((d.top + d.bottom) / 2, (f.top + f.bottom) / 2, 1);

  // The dialog's thread arms its timer just after it shows the dialog: once it serves a message, the
  // timer counts from before the clock moves.
  LetRun(dlg.dialog());
  clock_.Advance(29000);
  LetRun(dlg.dialog());
  EXPECT_TRUE(boxes.shown().empty());
  clock_.Advance(1000);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return boxes.shown().size() == 1; }));
  EXPECT_EQ(boxes.shown()[0].text, RDPConnectDlg::kNotActiveText);
  EXPECT_EQ(boxes.shown()[0].caption, "Zovizuvo");
  clock_.Advance(60000);
  LetRun(dlg.dialog());
  EXPECT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(IsWindow(dlg.dialog()));  // the notice stays after the box

  HWND was = dlg.dialog();
  dlg.CloseRDPConnectDlg();  // from this thread: served on the dialog's
  EXPECT_FALSE(IsWindow(was));
  EXPECT_FALSE(dlg.IsRDPConnectDlgOpen());
  dlg.Stop();
  SetMessageBoxService(nullptr);
}

}  // namespace
