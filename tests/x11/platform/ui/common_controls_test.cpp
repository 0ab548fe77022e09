// Buttons and statics as the viewer's dialogs and toolbar use them, worked with xdotool and checked
// on xwd grabs: hot and pushed states, custom draw, owner drawing and the parents' colour brushes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/popup_menu_window.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/platform/ui/dialog_on_thread.h"

namespace {

using namespace ui;

constexpr int kButton = 5, kOwnerDrawn = 6, kLabel = 7;
constexpr COLORREF kNormal = RGB(235, 82, 82), kHotFace = RGB(247, 111, 111), kPushed = RGB(194, 54, 54),
                   kDrawn = RGB(1, 2, 3), kFace = RGB(233, 242, 249);

std::mutex g_mu;
std::vector<DWORD> g_hot_flags;
std::atomic<int> g_clicks{0};
HBRUSH g_brush = nullptr;
// When set, a click on the button opens this menu below it, as the toolbar's buttons do.
HMENU g_click_menu = nullptr;
std::atomic<int> g_menus_closed{0};

INT_PTR Proc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return 1;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (hdr->idFrom != kButton) return 0;
      if (hdr->code == BCN_HOTITEMCHANGE) {
        std::lock_guard<std::mutex> g(g_mu);
        g_hot_flags.push_back(reinterpret_cast<NMBCHOTITEM*>(lp)->dwFlags);
        return 0;
      }
      if (hdr->code == NM_CUSTOMDRAW) {
        auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(lp);
        const COLORREF c = (cd->uItemState & CDIS_SELECTED) ? kPushed : (cd->uItemState & CDIS_HOT) ? kHotFace : kNormal;
        FillRect(cd->hdc, cd->rc, c);
        return CDRF_SKIPDEFAULT;
      }
      return 0;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (dis->CtlType == ODT_STATIC && dis->itemAction == ODA_DRAWENTIRE) FillRect(dis->hDC, dis->rcItem, kDrawn);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(g_brush);
    case WM_COMMAND:
      if (LOWORD(wp) == kButton) ++g_clicks;
      if (LOWORD(wp) == kButton && g_click_menu) {
        RECT r{};
        GetWindowRect(reinterpret_cast<HWND>(lp), &r);
        TrackPopupMenu(g_click_menu, TPM_RETURNCMD, r.left, r.bottom, GetParent(reinterpret_cast<HWND>(lp)));
        ++g_menus_closed;
      }
      return 1;
    default:
      return 0;
  }
}

TEST(CommonControlsX11, HotPushedCustomDrawOwnerDrawAndBrushes) {
  if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  zvtest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  SetBackendFactory(X11Backend::Factory(x.display()));
  g_brush = CreateSolidBrush(kFace);
  DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE;
  t.x = 20, t.y = 20, t.cx = 200, t.cy = 100;
  auto item = [](uint16_t cls, DWORD style, int16_t x0, int16_t y0, uint32_t id, const char* text) {
    DialogItemTemplate i;
    i.class_ordinal = cls;
    i.style = style | WS_VISIBLE;
    i.x = x0, i.y = y0, i.cx = 60, i.cy = 20;
    i.id = id;
    i.text = text;
    return i;
  };
  t.items = {item(0x80, BS_PUSHBUTTON, 10, 10, kButton, "Close"), item(0x82, SS_OWNERDRAW, 100, 10, kOwnerDrawn, ""),
             item(0x82, SS_LEFT, 10, 60, kLabel, "")};
  std::atomic<HWND> dlg{nullptr};
  std::atomic<DWORD> tid{0};
  base::Event ready;
  std::thread ui([&] {
    dlg = CreateDialogIndirectParam(nullptr, t, nullptr, Proc, 0);
    tid = GetCurrentThreadId();
    ready.Set();
    MSG m;
    while (GetMessage(&m) > 0) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    DestroyWindow(dlg);
  });
  ready.Wait();
  ASSERT_NE(dlg.load(), nullptr);
  HWND button = GetDlgItem(dlg, kButton);
  RECT b{}, s{}, l{}, d{};
  GetWindowRect(button, &b);
  GetWindowRect(GetDlgItem(dlg, kOwnerDrawn), &s);
  GetWindowRect(GetDlgItem(dlg, kLabel), &l);
  GetWindowRect(dlg, &d);
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + x.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  };
  auto pixel = [&](int sx, int sy) -> COLORREF {
    auto grab = zvtest::RunCommand({"xwd", "-display", x.display(), "-root", "-silent"});
    auto img = zvtest::ParseXwd(grab.out);
    if (!img) return 0xFFFFFFFF;
    const uint8_t* p = img->at(sx, sy);
    return RGB(p[2], p[1], p[0]);
  };
  // Waits (on the X server's pace, not a fixed time) until the screen shows `c` at the point.
  auto shows = [&](int sx, int sy, COLORREF c) {
    for (int i = 0; i < 300; ++i) {
      if (pixel(sx, sy) == c) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const int bx = (b.left + b.right) / 2, by = b.top + 3;  // clear of the text
  EXPECT_TRUE(shows(bx, by, kNormal));
  EXPECT_TRUE(shows(s.left + 2, s.top + 2, kDrawn));
  EXPECT_TRUE(shows(l.left + 2, l.top + 2, kFace));       // a static's WM_CTLCOLORSTATIC brush
  EXPECT_TRUE(shows(d.right - 3, d.bottom - 3, kFace));   // the dialog's WM_CTLCOLORDLG brush

  xdo({"mousemove", std::to_string(bx), std::to_string(by + 4)});
  EXPECT_TRUE(shows(bx, by, kHotFace));
  EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & (BST_HOT | BST_PUSHED), static_cast<LRESULT>(BST_HOT));
  xdo({"mousedown", "1"});
  EXPECT_TRUE(shows(bx, by, kPushed));
  EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED, static_cast<LRESULT>(BST_PUSHED));
  EXPECT_EQ(g_clicks.load(), 0);  // a click is the release
  xdo({"mouseup", "1"});
  EXPECT_TRUE(shows(bx, by, kHotFace));
  EXPECT_EQ(g_clicks.load(), 1);
  xdo({"mousemove", std::to_string(d.right + 50), std::to_string(d.bottom + 50)});
  EXPECT_TRUE(shows(bx, by, kNormal));
  EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & (BST_HOT | BST_PUSHED), 0);
  {
    std::lock_guard<std::mutex> g(g_mu);
    EXPECT_EQ(g_hot_flags, (std::vector<DWORD>{HICF_ENTERING, HICF_LEAVING}));
  }
  PostThreadMessage(tid, WM_QUIT, 0, 0);
  ui.join();
  SetBackendFactory(nullptr);
}

// A button whose click opens a menu loses its hover colour when the menu takes the pointer, whether
// the menu is closed with a key or a click elsewhere and wherever the pointer then rests.
TEST(CommonControlsX11, ButtonLosesItsHoverWhileItsMenuIsOpenAndAfter) {
  if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  struct Case {
    const char* name;
    bool close_with_escape;
  };
  for (const Case& c : {Case{"Escape", true}, Case{"click elsewhere", false}}) {
    SCOPED_TRACE(c.name);
    zvtest::XvfbServer x;
    ASSERT_TRUE(x.ok());
    SetBackendFactory(X11Backend::Factory(x.display()));
    SetPopupMenuChooser(&PopupMenuWindows::Instance());
    g_brush = CreateSolidBrush(kFace);
    g_click_menu = CreatePopupMenu();
    AppendMenu(g_click_menu, MF_STRING, 40, "First");
    AppendMenu(g_click_menu, MF_STRING, 41, "Second");
    g_menus_closed = 0;
    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.x = 20, t.y = 20, t.cx = 200, t.cy = 100;
    DialogItemTemplate b;
    b.class_ordinal = 0x80;
    b.style = WS_VISIBLE | BS_PUSHBUTTON;
    b.x = 10, b.y = 10, b.cx = 60, b.cy = 20;
    b.id = kButton;
    b.text = "Utilities";
    t.items = {b};
    auto dialog = std::make_unique<zvtest::DialogOnThread>(t, Proc);
    HWND dlg = dialog->dialog();
    HWND button = GetDlgItem(dlg, kButton);
    RECT r{}, d{};
    GetWindowRect(button, &r);
    GetWindowRect(dlg, &d);
    auto xdo = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"env", "DISPLAY=" + x.display(), "xdotool"});
      ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
    };
    auto wait = [](const std::function<bool()>& cond) {
      for (int i = 0; i < 2000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return false;
    };
    auto pixel = [&](int sx, int sy) -> COLORREF {
      auto grab = zvtest::RunCommand({"xwd", "-display", x.display(), "-root", "-silent"});
      auto img = zvtest::ParseXwd(grab.out);
      if (!img) return 0xFFFFFFFF;
      const uint8_t* p = img->at(sx, sy);
      return RGB(p[2], p[1], p[0]);
    };
    const int bx = (r.left + r.right) / 2, by = r.top + 3;
    xdo({"mousemove", std::to_string(bx), std::to_string(by + 4)});
    // A grab of the screen is slow: bounded by a deadline rather than a count.
    auto shows = [&](COLORREF want) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < deadline) {
        if (pixel(bx, by) == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    };
    EXPECT_TRUE(shows(kHotFace));
    xdo({"click", "1"});
    ASSERT_TRUE(wait([] { return PopupMenuWindows::OpenWindows().size() == 1; }));
    // Away from the button and the menu, while the menu holds the pointer.
    xdo({"mousemove", std::to_string(d.right - 10), std::to_string(d.bottom - 10)});
    if (c.close_with_escape) xdo({"key", "Escape"});
    else xdo({"click", "1"});
    ASSERT_TRUE(wait([] { return g_menus_closed.load() == 1; }));
    EXPECT_TRUE(shows(kNormal)) << "the button shows " << std::hex << pixel(bx, by);
    EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & BST_HOT, 0);
    dialog.reset();
    DestroyMenu(g_click_menu);
    g_click_menu = nullptr;
    SetPopupMenuChooser(nullptr);
    SetBackendFactory(nullptr);
  }
}

// A tool's tooltip appears only once the pointer has rested for the delay (fake clock), with the text
// of its latest registration.
TEST(CommonControlsX11, TooltipAfterTheHoverDelayWithItsLatestText) {
  if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  zvtest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  base::FakeClock clock;
  base::ScopedClockOverride fake(clock);
  SetBackendFactory(X11Backend::Factory(x.display()));
  DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE;
  t.x = 20, t.y = 20, t.cx = 200, t.cy = 60;
  DialogItemTemplate b;
  b.class_ordinal = 0x80;
  b.style = WS_VISIBLE | BS_PUSHBUTTON;
  b.x = 10, b.y = 10, b.cx = 60, b.cy = 20;
  b.id = kButton;
  b.text = "Tool";
  t.items = {b};
  std::atomic<HWND> dlg{nullptr}, tip{nullptr};
  std::atomic<DWORD> tid{0};
  base::Event ready;
  std::thread ui([&] {
    dlg = CreateDialogIndirectParam(nullptr, t, nullptr, Proc, 0);
    tip = CreateToolTipWindow(dlg);
    for (const char* text : {"Tip one", "Tip two"}) {  // registered twice: the second text replaces the first
      TOOLINFO ti;
      ti.hwnd = dlg;
      ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dlg, kButton));
      ti.text = text;
      SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    }
    tid = GetCurrentThreadId();
    ready.Set();
    MSG m;
    while (GetMessage(&m) > 0) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    DestroyWindow(dlg);
  });
  ready.Wait();
  HWND button = GetDlgItem(dlg, kButton);
  RECT r{};
  GetWindowRect(button, &r);
  auto wait = [](const std::function<bool()>& cond) {
    for (int i = 0; i < 2000; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + x.display(), "xdotool", "mousemove", std::to_string(r.left + 5),
                                std::to_string(r.top + 5)})
                .exit_code,
            0);
  // The tool has seen the pointer (it is hot), but no time has passed: no tooltip yet.
  ASSERT_TRUE(wait([&] { return (SendMessage(button, BM_GETSTATE, 0, 0) & BST_HOT) != 0; }));
  SendMessage(dlg, WM_NULL, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tip));
  clock.Advance(kToolTipDelayMs);
  EXPECT_TRUE(wait([&] { return IsWindowVisible(tip) && GetWindowText(tip) == "Tip two"; }));
  TOOLINFO query;
  query.uId = reinterpret_cast<UINT_PTR>(button);
  EXPECT_EQ(SendMessage(tip, TTM_GETTEXT, 0, reinterpret_cast<LPARAM>(&query)), 1);
  EXPECT_EQ(query.text, "Tip two");
  PostThreadMessage(tid, WM_QUIT, 0, 0);
  ui.join();
  SetBackendFactory(nullptr);
}

}  // namespace
