// The about box and the connection-lost popup on a real X server: placement read back with xwininfo,
// buttons pressed with XTest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "base/clock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "viewer/commands/about_box.h"
#include "viewer/commands/view_only_confirm_dlg.h"
#include "viewer/commands/zav_admin_pop_up.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;

struct XGeometry {
  int x = -1, y = -1, width = -1, height = -1;
};

// What xwininfo reports for the window named `title`.
XGeometry XwininfoOf(const std::string& display, const std::string& title) {
  auto r = zvtest::RunCommand({"xwininfo", "-display", display, "-name", title});
  XGeometry g;
  std::smatch m;
  auto field = [&](const char* name) {
    return std::regex_search(r.out, m, std::regex(std::string(name) + ":\\s+(-?\\d+)")) ? std::stoi(m[1]) : -1;
  };
  g.x = field("Absolute upper-left X");
  g.y = field("Absolute upper-left Y");
  g.width = field("Width");
  g.height = field("Height");
  return g;
}

// The 16 x 16 icon the window named `title` shows on its title bar, as xprop reads it.
bool HasSmallIcon(const std::string& display, const std::string& title) {
  auto r = zvtest::RunCommand({"xprop", "-display", display, "-name", title, "_NET_WM_ICON"});
  // xprop draws an icon it knows ("Icon (16 x 16):"); older ones list the numbers.
  return r.exit_code == 0 && (r.out.find("Icon (16 x 16)") != std::string::npos ||
                              r.out.find("_NET_WM_ICON(CARDINAL) = 16, 16,") != std::string::npos);
}

class DialogsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::HaveProgram("Xvfb"));
    ASSERT_TRUE(zvtest::HaveProgram("xwininfo"));
    ASSERT_TRUE(zvtest::HaveProgram("xprop"));
    ASSERT_TRUE(xvfb_.ok());
    ui::SetBackendFactory(ui::X11Backend::Factory(xvfb_.display()));
    dpy_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_TRUE(dpy_);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    ui::SetBackendFactory(nullptr);
  }
  // Presses and releases the left button at the middle of a dialog's control.
  void ClickControl(ui::HWND dialog, int id) {
    ui::RECT r;
    ASSERT_TRUE(ui::GetWindowRect(ui::GetDlgItem(dialog, id), &r));
    XTestFakeMotionEvent(dpy_, -1, r.left + r.Width() / 2, r.top + r.Height() / 2, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
  }

  zvtest::XvfbServer xvfb_{1024, 768};
  Display* dpy_ = nullptr;
};

TEST_F(DialogsX11Test, AboutBoxIsCentredByTheRuleAndOkClosesIt) {
  void* holder = nullptr;
  int marker = 0;
  auto result = std::async(std::launch::async, [&] { return viewer::ShowAboutDialog(&holder, &marker, nullptr); });
  ui::HWND box = nullptr;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return (box = ui::FindWindow(ui::kDialogClass, "Zovizuvo")) != nullptr; }));
  XGeometry g;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return (g = XwininfoOf(xvfb_.display(), "Zovizuvo")).width > 0; }));
  // Without a window manager the X window is the client area; the rule places the whole window, whose
  // caption and borders sit around it.
  ui::RECT outer;
  ASSERT_TRUE(ui::GetWindowRect(box, &outer));
  ui::POINT client{0, 0};
  ASSERT_TRUE(ui::ClientToScreen(box, &client));
  EXPECT_EQ(g.x, client.x);
  EXPECT_EQ(g.y, client.y);
  EXPECT_EQ(outer.left, 1024 / 2 - outer.Width() / 2);
  EXPECT_EQ(outer.top, 768 / 2 - outer.Height() / 2 - 30);
  EXPECT_EQ(g.width, outer.Width() - 2 * (client.x - outer.left));
  EXPECT_EQ(holder, &marker);
  EXPECT_EQ(ui::GetDlgItemText(box, viewer::kAboutReleaseLine), "Released On :  01/02/2018");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return HasSmallIcon(xvfb_.display(), "Zovizuvo"); }));
  // The controls are coloured with the box's background, not the system's.
  for (ui::UINT request : {ui::WM_CTLCOLORSTATIC, ui::WM_CTLCOLORBTN, ui::WM_CTLCOLORDLG}) {
    const auto brush = reinterpret_cast<ui::HBRUSH>(
        ui::SendMessage(box, request, 0, reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(box, viewer::kAboutReleaseLine))));
    EXPECT_EQ(ui::BrushColor(brush), viewer::kAboutBackground) << request;
  }

  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::IsWindowVisible(box); }));
  ClickControl(box, ui::IDOK);
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
}

// Leaving view-only asks with the program's small icon on the question's title bar; No keeps the mode.
TEST_F(DialogsX11Test, TheViewOnlyQuestionCarriesTheProgramsIconAndNoAnswersSeven) {
  auto result = std::async(std::launch::async, [] { return viewer::ViewOnlyConfirmDlg::Show(nullptr, nullptr, "Leave?"); });
  ui::HWND box = nullptr;
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] { return (box = ui::FindWindow(ui::kDialogClass, viewer::ViewOnlyConfirmDlg::kTitle)) != nullptr; }));
  EXPECT_EQ(ui::GetDlgItemText(box, viewer::ViewOnlyConfirmDlg::kText), "Leave?");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return HasSmallIcon(xvfb_.display(), viewer::ViewOnlyConfirmDlg::kTitle); }));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::IsWindowVisible(box); }));
  ClickControl(box, viewer::ViewOnlyConfirmDlg::kNo);
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), viewer::ViewOnlyConfirmDlg::kNo);
}

// The session frame as the popup sees it: command 10301 ends the session, whose end closes the popup.
struct FakeFrame {
  static inline std::atomic<int> end_commands{0};
  static inline viewer::ZAVAdminPopUp* popup = nullptr;
  static ui::LRESULT Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
    if (msg == ui::WM_COMMAND && ui::LOWORD(wp) == viewer::kCmdEndSessionFromPopup) {
      ++end_commands;
      popup->CloseConnectionLostDialog();
      return 0;
    }
    return ui::DefWindowProc(hwnd, msg, wp, lp);
  }
};

class ConnectionLostX11Test : public DialogsX11Test {
 protected:
  // Shows the popup over a frame window on a UI thread of its own; the future is the dialog's result.
  std::future<ui::INT_PTR> Show() {
    FakeFrame::end_commands = 0;
    FakeFrame::popup = &popup_;
    return std::async(std::launch::async, [this] {
      ui::WNDCLASS wc;
      wc.lpfnWndProc = FakeFrame::Proc;
      wc.lpszClassName = "TestSessionFrame";
      ui::RegisterClass(wc);
      ui::HWND frame = ui::CreateWindowEx(0, "TestSessionFrame", "Desk", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 800,
                                          600, nullptr, nullptr, nullptr);
      const ui::INT_PTR r = viewer::ShowConnectionLostDialog(popup_, nullptr, frame);
      ui::DestroyWindow(frame);
      return r;
    });
  }
  viewer::ZAVAdminPopUp popup_;
};

TEST_F(ConnectionLostX11Test, OkAsksTheFrameToEndTheSessionWhichClosesThePopup) {
  popup_.CloseConnectionLostDialog();  // before it was ever shown: nothing happens
  auto result = Show();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return popup_.window() != nullptr && ui::IsWindowVisible(popup_.window()); }));
  // Centred over the frame's client area.
  ui::RECT r;
  ASSERT_TRUE(ui::GetWindowRect(popup_.window(), &r));
  EXPECT_NEAR(r.left + r.Width() / 2, 100 + 400, 1);
  EXPECT_NEAR(r.top + r.Height() / 2, 100 + 300, 1);
  EXPECT_EQ(ui::GetWindowText(popup_.window()), "Zovizuvo Remote");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return HasSmallIcon(xvfb_.display(), "Zovizuvo Remote"); }));

  ClickControl(popup_.window(), ui::IDOK);
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(FakeFrame::end_commands.load(), 1);
  EXPECT_EQ(popup_.window(), nullptr);
}

TEST_F(ConnectionLostX11Test, AfterTwoMinutesThePopupClosesAndTheSessionEnds) {
  base::FakeClock clock;
  base::ScopedClockOverride use(clock);
  std::atomic<int> ended{0};
  EXPECT_TRUE(popup_.StartTimeoutThread([&] { ++ended; }));
  EXPECT_FALSE(popup_.StartTimeoutThread([&] { ended += 100; }));  // a second notice only logs
  auto result = Show();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return popup_.window() != nullptr; }));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.WaitPolls() > 0; }));

  clock.Advance(119'999);
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
  clock.Advance(1);
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ended.load() != 0; }));
  EXPECT_EQ(ended.load(), 1);
  EXPECT_EQ(FakeFrame::end_commands.load(), 0);
  popup_.StopTimeout();
}

}  // namespace
