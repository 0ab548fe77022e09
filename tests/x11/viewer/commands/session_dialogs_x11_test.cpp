// The session's small dialogs on a real X server under the fake clock: connection details and the
// idle time-out question, found with xwininfo and worked with xdotool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/clock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "viewer/commands/session_timeout_dlg.h"
#include "viewer/commands/zav_connection_type_dlg.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace {

using namespace ui;
using viewer::SessionTimeoutDlg;
using viewer::ZAVConnectionTypeDlg;

class SessionDialogsX11Test : public ::testing::Test {
 public:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    ASSERT_TRUE(xvfb_.ok());
    SetBackendFactory(X11Backend::Factory(xvfb_.display()));
  }
  void TearDown() override {
    if (ui_.joinable()) ui_.join();
    SetBackendFactory(nullptr);
  }
  HWND WaitForDialog(const std::string& title) {
    HWND h = nullptr;
    zvtest::WaitUntil([&] {
      h = FindWindow(kDialogClass, title);
      return h && IsWindowVisible(h);
    });
    return h;
  }
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + xvfb_.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  }
  // Keys go where the X server's focus is: wait until it is on the dialog.
  bool WaitFocused(HWND h) {
    Display* dpy = XOpenDisplay(xvfb_.display().c_str());
    if (!dpy) return false;
    const bool ok = zvtest::WaitUntil([&] {
      ::Window focus = 0;
      int revert = 0;
      XGetInputFocus(dpy, &focus, &revert);
      return focus == static_cast<::Window>(GetNativeWindow(h));
    });
    XCloseDisplay(dpy);
    return ok;
  }
  // What a window manager sends when the user closes a window.
  void SendDeleteWindow(HWND h) {
    Display* dpy = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(dpy, nullptr);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<::Window>(GetNativeWindow(h));
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, ev.xclient.window, False, NoEventMask, &ev);
    XCloseDisplay(dpy);
  }

  zvtest::XvfbServer xvfb_;
  base::FakeClock clock_;
  std::thread ui_;
};

TEST_F(SessionDialogsX11Test, ConnectionDetailsCountUpTakeUpdatesAndCloseWithOk) {
  base::ScopedClockOverride fake(clock_);
  ZAVConnectionTypeDlg dlg;
  std::atomic<bool> done{false};
  ui_ = std::thread([&] {
    viewer::ConnectionInfoRecord r;
    std::snprintf(r.connection_type, sizeof r.connection_type, "LAN CONNECTION");
    std::snprintf(r.codec, sizeof r.codec, "H265");
    r.width = 1920, r.height = 1080, r.duration = 59.5;
    dlg.ShowConnectionInfoDialog(nullptr, nullptr, r, "Office PC");
    done = true;
  });
  const std::string title = "Office PC - Connection Details";
  HWND h = WaitForDialog(title);
  ASSERT_NE(h, nullptr);
  // The window's name on the X server, as another program reads it.
  auto info = zvtest::RunCommand({"xwininfo", "-display", xvfb_.display(), "-name", title});
  EXPECT_EQ(info.exit_code, 0) << info.out;
  EXPECT_EQ(GetDlgItemText(h, ZAVConnectionTypeDlg::kRoute), "LAN Connection");
  EXPECT_EQ(GetDlgItemText(h, ZAVConnectionTypeDlg::kResolution), "1920*1080");
  EXPECT_EQ(GetDlgItemText(h, ZAVConnectionTypeDlg::kCodec), "H265");
  EXPECT_EQ(GetDlgItemText(h, ZAVConnectionTypeDlg::kDuration), "00:00:59");
  clock_.Advance(1000);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return GetDlgItemText(h, ZAVConnectionTypeDlg::kDuration) == "00:01:00"; }));
  // Notices from another thread reach the open dialog.
  dlg.UpdateFPSToDlg(24);
  dlg.UpdateConnectionTypeToDlg("UDP CONNECTION");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return GetDlgItemText(h, ZAVConnectionTypeDlg::kFps) == "24"; }));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return GetDlgItemText(h, ZAVConnectionTypeDlg::kRoute) == "UDP Connection"; }));
  EXPECT_FALSE(done.load());
  RECT ok{};
  GetWindowRect(GetDlgItem(h, IDOK), &ok);
  Xdo({"mousemove", std::to_string((ok.left + ok.right) / 2), std::to_string((ok.top + ok.bottom) / 2), "click", "1"});
  EXPECT_TRUE(zvtest::WaitUntil([&] { return done.load(); }));
  EXPECT_EQ(dlg.dialog(), nullptr);
}

TEST_F(SessionDialogsX11Test, ConnectionDetailsCloseFromAnotherThread) {
  base::ScopedClockOverride fake(clock_);
  ZAVConnectionTypeDlg dlg;
  std::atomic<bool> done{false};
  ui_ = std::thread([&] {
    dlg.ShowConnectionInfoDialog(nullptr, nullptr, viewer::ConnectionInfoRecord{}, "Office PC", true);
    done = true;
  });
  ASSERT_NE(WaitForDialog("Zovizuvo\u2122 - Connection Details"), nullptr);
  dlg.CloseConnectionInfoDialog();
  EXPECT_TRUE(zvtest::WaitUntil([&] { return done.load(); }));
}

TEST_F(SessionDialogsX11Test, TimeoutQuestionAnswers) {
  base::ScopedClockOverride fake(clock_);
  struct Case {
    const char* name;
    std::function<void(SessionDialogsX11Test&, HWND)> act;
    int expect;
  };
  const Case cases[] = {
      {"30 ticks count down 29 to 0, then disconnect",
       [](SessionDialogsX11Test& t, HWND h) {
         EXPECT_EQ(GetDlgItemText(h, SessionTimeoutDlg::kCountdown), "");
         for (int left = 29; left >= 0; --left) {
           t.clock_.Advance(1000);
           const std::string want = "Remote Session will get closed in " + std::to_string(left) + " Seconds.";
           // The last tick ends the dialog; its text is set just before.
           if (left > 0) {
             EXPECT_TRUE(zvtest::WaitUntil([&] { return GetDlgItemText(h, SessionTimeoutDlg::kCountdown) == want; })) << left;
           }
         }
       },
       2},
      {"Enter is Disconnect",
       [](SessionDialogsX11Test& t, HWND h) {
         ASSERT_TRUE(t.WaitFocused(h));
         t.Xdo({"key", "Return"});
       },
       2},
      {"Escape does nothing, the close box continues",
       [](SessionDialogsX11Test& t, HWND h) {
         ASSERT_TRUE(t.WaitFocused(h));
         t.Xdo({"key", "Escape"});
         t.SendDeleteWindow(h);
       },
       1},
      {"Continue button", [](SessionDialogsX11Test& t, HWND h) {
         RECT r{};
         GetWindowRect(GetDlgItem(h, SessionTimeoutDlg::kContinue), &r);
         t.Xdo({"mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2), "click", "1"});
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> result{-100};
    ui_ = std::thread([&] {
      SessionTimeoutDlg dlg;
      result = dlg.ShowSessionTimeoutDlg(nullptr, nullptr, "Office PC");
    });
    HWND h = WaitForDialog(SessionTimeoutDlg::kTitle);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(GetDlgItemText(h, SessionTimeoutDlg::kQuestion).find("'Office PC'"), std::string::npos);
    c.act(*this, h);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return result.load() != -100; }));
    ui_.join();
    EXPECT_EQ(result.load(), c.expect);
  }
}

}  // namespace
