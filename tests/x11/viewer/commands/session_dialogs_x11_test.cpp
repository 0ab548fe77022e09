// The session's small dialogs on a real X server under the fake clock: connection details and the
// idle time-out question, found with xwininfo and worked with xdotool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/clock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "platform/ui/image_resources.h"
#include "viewer/commands/session_timeout_dlg.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/commands/zav_connection_type_dlg.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xatom.h>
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
  // The program's small icon on its title bar, as a window manager reads it.
  const std::string id = std::to_string(static_cast<unsigned long>(GetNativeWindow(h)));
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    const auto icon = zvtest::RunCommand({"xprop", "-display", xvfb_.display(), "-id", id, "_NET_WM_ICON"});
    return icon.exit_code == 0 && icon.out.find("16 x 16") != std::string::npos;
  }, 5000)) << zvtest::RunCommand({"xprop", "-display", xvfb_.display(), "-id", id, "_NET_WM_ICON"}).out;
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

// The ink of `text` drawn in `font` with room to spare, as its bounding box's size.
std::pair<int, int> InkSize(const ui::Font& font, const std::string& text) {
  auto s = std::make_shared<Surface>(600, 100);
  FillSurfaceRect(*s, s->Bounds(), RGB(255, 255, 255));
  HDC dc = CreateSurfaceDC(s);
  SelectFont(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  RECT r{10, 10, 590, 90};
  DrawText(dc, text, &r, DT_SINGLELINE);
  DeleteDC(dc);
  int l = 600, t = 100, rr = -1, b = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 600; ++x)
      if ((s->Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) l = std::min(l, x), t = std::min(t, y), rr = std::max(rr, x), b = std::max(b, y);
  return {rr - l + 1, b - t + 1};
}

// Every label of Connection Details shows its whole text on one line in the dialog's font: the ink
// on screen is as wide and as high as the text drawn with room to spare, descenders included.
TEST_F(SessionDialogsX11Test, ConnectionDetailsLabelsShowWhole) {
  ZAVConnectionTypeDlg dlg;
  ui_ = std::thread([&] {
    viewer::ConnectionInfoRecord r;
    std::snprintf(r.connection_type, sizeof r.connection_type, "LAN CONNECTION");
    std::snprintf(r.codec, sizeof r.codec, "H264");
    r.width = 1920, r.height = 1080, r.duration = 5;
    dlg.ShowConnectionInfoDialog(nullptr, nullptr, r, "Office PC");
  });
  HWND h = WaitForDialog("Office PC - Connection Details");
  ASSERT_NE(h, nullptr);
  struct Label {
    std::string text;
    RECT units;  // left, top, right, bottom in dialog units
  };
  const std::vector<Label> labels = {{"Connection Type :", {16, 17, 16 + 62, 17 + 8}},
                                     {"FPS (Frames Per Second) :", {16, 35, 16 + 94, 35 + 8}},
                                     {"Screen Resolution :", {16, 54, 16 + 91, 54 + 8}},
                                     {"Session Duration :", {16, 72, 16 + 59, 72 + 8}},
                                     {"Encoder Type :", {17, 89, 17 + 56, 89 + 8}}};
  // The template's font: 8 points at 96 dots per inch, rounded to whole pixels.
  const ui::Font dialog_font{"MS Shell Dlg", (8 * 96 + 36) / 72, 400};
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(h, &origin));
  for (const Label& l : labels) {
    SCOPED_TRACE(l.text);
    RECT r = l.units;
    ASSERT_TRUE(MapDialogRect(h, &r));
    const auto want = InkSize(dialog_font, l.text);
    std::pair<int, int> got{0, 0};
    const bool same = zvtest::WaitUntil([&] {
      auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"}).out);
      if (!img) return false;
      int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
      for (int y = origin.y + r.top; y < origin.y + r.bottom; ++y) {
        for (int x = origin.x + r.left; x < origin.x + r.right; ++x) {
          const uint8_t* px = img->at(x, y);
          if (RGB(px[2], px[1], px[0]) == RGB(233, 242, 249)) continue;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      }
      got = {x1 - x0 + 1, y1 - y0 + 1};
      return got == want;
    }, 5000);
    EXPECT_TRUE(same) << "ink " << got.first << "x" << got.second << ", whole text " << want.first << "x" << want.second;
  }
  PostMessage(h, WM_CLOSE, 0, 0);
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

// The question carries the program's small icon (101) for the window manager, pixel for pixel.
TEST_F(SessionDialogsX11Test, TimeoutQuestionCarriesTheProgramsSmallIcon) {
  base::ScopedClockOverride fake(clock_);  // no countdown ends the question while it is looked at
  const auto expected = LoadPngResource(SessionTimeoutDlg::kIcon, "ICON", viewer::ViewerResources());
  ASSERT_NE(expected, nullptr);
  std::vector<uint32_t> want{static_cast<uint32_t>(expected->width()), static_cast<uint32_t>(expected->height())};
  for (int y = 0; y < expected->height(); ++y)
    for (int x = 0; x < expected->width(); ++x) {
      const uint8_t* p = expected->Row(y) + x * 4;
      want.push_back((uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
    }
  std::atomic<int> result{-100};
  ui_ = std::thread([&] {
    SessionTimeoutDlg dlg;
    result = dlg.ShowSessionTimeoutDlg(&viewer::ViewerResources(), nullptr, "Office PC");
  });
  HWND h = WaitForDialog(SessionTimeoutDlg::kTitle);
  ASSERT_NE(h, nullptr);
  Display* dpy = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(dpy, nullptr);
  std::vector<uint32_t> icon;
  zvtest::WaitUntil([&] {
    icon.clear();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, static_cast<::Window>(GetNativeWindow(h)), XInternAtom(dpy, "_NET_WM_ICON", False), 0,
                           1 << 16, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i) icon.push_back(static_cast<uint32_t>(longs[i]));
    }
    if (data) XFree(data);
    return !icon.empty();
  });
  XCloseDisplay(dpy);
  EXPECT_EQ(icon, want);
  PostMessage(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return result.load() != -100; }));
  EXPECT_EQ(result.load(), 1);
}

}  // namespace
