// The session toolbar on a real X server: placement, layout, colours on xwd grabs, and every button
// and menu item clicked with xdotool against a recording handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "base/event.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu_window.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/unit/viewer/commands/recording_option_handler.h"
#include "tests/x11/support/ui_thread.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace {

using namespace ui;
using viewer::ToolBar;
namespace menu = viewer::menu;

std::atomic<int> g_frame_moves{0};

LRESULT FrameProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  if (msg == WM_MOUSEMOVE) g_frame_moves.fetch_add(1);
  return DefWindowProc(h, msg, wp, lp);
}

class ToolBarX11Test : public ::testing::Test {
 public:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    ASSERT_TRUE(xvfb_.ok());
    SetBackendFactory(X11Backend::Factory(xvfb_.display()));
    SetPopupMenuChooser(&PopupMenuWindows::Instance());
  }
  void Start(int monitors, bool extras) {
    handler_.answers.GetResolutionList = {"1024*768", "1280*720", "1920*1080"};
    handler_.answers.GetCurrentResolution = "1280*720";
    handler_.answers.GetCurrentMonitorType = 2;  // the second monitor is shown
    handler_.answers.GetRDPSessionCount = 0;
    ui_.Start(
        [&] {
          WNDCLASS wc;
          wc.lpszClassName = "ZvToolbarFrame";
          wc.lpfnWndProc = FrameProc;
          wc.hasBackground = true;
          wc.background = RGB(40, 40, 40);
          RegisterClass(wc);
          frame_ = CreateWindowEx(0, "ZvToolbarFrame", "frame", WS_POPUP, 60, 40, 900, 560, nullptr, nullptr, nullptr);
          ShowWindow(frame_, SW_SHOW);
          bar_ = std::make_unique<ToolBar>();
          bar_->show_file_transfer = extras;
          bar_->show_sound = extras;
          bar_->show_ctrl_alt_del = extras;
          bar_->SetViewerEventCallback(&handler_);
          bar_->InitializeToolBar(nullptr, frame_, frame_);
          bar_->SetHostMonitorCount(monitors);
          bar_->PositionToolBar();
          bar_->ShowToolBar();
          return frame_;
        },
        [&] {
          bar_.reset();
          DestroyWindow(frame_);
        });
    OnUi([&] { handler_.calls.clear(); });  // what building the menus called
  }
  void TearDown() override {
    ui_.Stop();
    SetPopupMenuChooser(nullptr);
    SetBackendFactory(nullptr);
  }

  void OnUi(std::function<void()> fn) { ui_.OnUi(std::move(fn)); }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    OnUi([&] { out = handler_.calls; });
    return out;
  }
  // Waits until the handler has `n` calls, or a long deadline passes.
  std::vector<std::string> WaitCalls(size_t n) {
    std::vector<std::string> c;
    for (int i = 0; i < 2000; ++i) {
      c = Calls();
      if (c.size() >= n) return c;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return c;
  }
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + xvfb_.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  }
  void Move(POINT p) { Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }
  void Click(POINT p) { Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}); }
  RECT Rect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
  }
  POINT ButtonPoint(int id, HWND bar = nullptr) {
    const RECT r = Rect(GetDlgItem(bar ? bar : bar_->main_bar(), id));
    return POINT{r.left + 4, r.top + 3};  // clear of the label
  }
  COLORREF ScreenPixel(POINT p) {
    auto grab = zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"});
    auto img = zvtest::ParseXwd(grab.out);
    if (!img) return 0xFFFFFFFF;
    const uint8_t* px = img->at(p.x, p.y);
    return RGB(px[2], px[1], px[0]);
  }
  bool Shows(POINT p, COLORREF c) {
    return zvtest::WaitUntil([&] { return ScreenPixel(p) == c; });
  }
  std::vector<HWND> MenuLevels(size_t n) {
    std::vector<HWND> open;
    zvtest::WaitUntil([&] {
      open = PopupMenuWindows::OpenWindows();
      return open.size() == n;
    });
    return open;
  }
  // Screen centre of the item at `index` of the menu shown in `level`.
  POINT ItemPoint(HWND level, HMENU m, int index) {
    const RECT w = Rect(level);
    const RECT r = PopupMenuWindows::Layout(m).items[static_cast<size_t>(index)];
    return POINT{w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2};
  }

  zvtest::XvfbServer xvfb_;
  // Connection Info opens a box of its own in the program; `during_connection_info` stands for it.
  struct Handler : zvtest::RecordingOptionHandler {
    std::function<void()> during_connection_info;
    void OnConnectionInfo() override {
      RecordingOptionHandler::OnConnectionInfo();
      if (during_connection_info) during_connection_info();
    }
  };
  Handler handler_;
  std::unique_ptr<ToolBar> bar_;
  zvtest::UiThread ui_;
  HWND frame_ = nullptr;
};

TEST_F(ToolBarX11Test, SixButtonsAtTheComputedPlaceInTheirColours) {
  Start(1, false);
  HWND main = bar_->main_bar();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(bar_->MainLayout(), (std::vector<int>{ToolBar::kClose, ToolBar::kView, ToolBar::kUtilities, ToolBar::kActions,
                                                  ToolBar::kFullScreen, ToolBar::kHide}));
  int sum = 0;
  for (int id : bar_->MainLayout()) sum += Rect(GetDlgItem(main, id)).Width();
  const RECT b = Rect(main), f = Rect(frame_);
  EXPECT_EQ(b.Width(), sum);
  POINT origin{0, 0};
  ClientToScreen(frame_, &origin);
  EXPECT_EQ(b.left, f.left + (f.Width() - b.Width()) / 2);
  EXPECT_EQ(b.top, origin.y + 1);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(main, ToolBar::kSwitchMonitor)));

  const POINT close = ButtonPoint(ToolBar::kClose);
  EXPECT_TRUE(Shows(close, RGB(235, 82, 82)));
  const RECT view = Rect(GetDlgItem(main, ToolBar::kView));
  EXPECT_TRUE(Shows(POINT{view.left, view.top + 2}, ToolBar::kBarColour));
  EXPECT_TRUE(Shows(POINT{view.left + 3, view.top + 2}, RGB(34, 77, 128)));
  Move(close);
  EXPECT_TRUE(Shows(close, RGB(247, 111, 111)));
  Xdo({"mousedown", "1"});
  EXPECT_TRUE(Shows(close, RGB(194, 54, 54)));
  EXPECT_TRUE(Calls().empty());
  Xdo({"mouseup", "1"});
  EXPECT_EQ(WaitCalls(1), std::vector<std::string>{"OnDisconnectViewer"});
}

// Each button carries its own image from the viewer's resources: light strokes on the coloured buttons,
// bar-blue strokes on the white Hide button, and no two buttons alike.
TEST_F(ToolBarX11Test, ButtonsCarryTheirArtwork) {
  Start(2, true);
  HWND main = bar_->main_bar();
  ASSERT_NE(main, nullptr);
  std::map<int, std::vector<bool>> marks;
  int bare = 0;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"}).out);
    if (!img) return false;
    marks.clear();
    for (int id : bar_->MainLayout()) {
      const RECT r = Rect(GetDlgItem(main, id));
      std::vector<bool>& m = marks[id];
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          const uint8_t* px = img->at(x, y);
          const bool stroke = id == ToolBar::kHide
                                  ? std::abs(px[2] - 16) < 40 && std::abs(px[1] - 64) < 40 && std::abs(px[0] - 122) < 40
                                  : px[0] >= 200 && px[1] >= 200 && px[2] >= 200;
          m.push_back(stroke);
        }
      }
      if (std::count(m.begin(), m.end(), true) < 8) {
        bare = id;
        return false;
      }
    }
    return true;
  })) << "button " << bare << " shows no artwork";
  EXPECT_EQ(marks.size(), 10u);
  for (auto a = marks.begin(); a != marks.end(); ++a)
    for (auto b = std::next(a); b != marks.end(); ++b) EXPECT_NE(a->second, b->second) << a->first << " and " << b->first;
}

TEST_F(ToolBarX11Test, ButtonsCallTheirHandlerOperations) {
  Start(2, true);
  struct Case {
    int button;
    std::string call;
  };
  const std::vector<Case> cases = {{ToolBar::kClose, "OnDisconnectViewer"}, {ToolBar::kCtrlAltDel, "OnCtrlAltDel"},
                                   {ToolBar::kSwitchMonitor, "OnSwitchMonitor"}, {ToolBar::kSound, "OnEnableSound"},
                                   {ToolBar::kFullScreen, "ChangeView"}, {ToolBar::kFileTransfer, "OnFileTransfer"}};
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Click(ButtonPoint(c.button));
    auto calls = WaitCalls(++n);
    ASSERT_EQ(calls.size(), n);
    EXPECT_EQ(calls.back(), c.call);
  }
  EXPECT_EQ(bar_->MainLayout().size(), 10u);
}

// Three monitors, the second shown: its item is the resolution submenu. Each item of each menu is
// chosen once, through its submenu where it has one.
TEST_F(ToolBarX11Test, EveryMenuItemDispatchesItsCall) {
  Start(3, true);
  const std::map<int, std::string> expected = {
      {menu::kBestFit, "OnBestFitMenu"},
      {menu::kOriginal, "OnOriginalMenu"},
      {menu::kShowRemoteCursor, "OnShowRemoteCursor"},
      {menu::kViewOnly, "OnViewOnly"},
      {menu::kBetterSpeed, "OnQualityMenu 40016"},
      {menu::kBetterQuality, "OnQualityMenu 40017"},
      {menu::kAutoQuality, "OnQualityMenu 40099"},
      {menu::kMonitor1, "OnAllMonitorsinOne 51002"},
      {menu::kMonitor1 + 2, "OnAllMonitorsinOne 51004"},
      {menu::kAllMonitorsOneWindow, "OnAllMonitorsinOne 51001"},
      {menu::kAllMonitorsMultipleWindow, "OnAllMonitorsMultipleWindow"},
      {menu::kFirstResolutionItem, "OnToolbarResolutionSelected 0"},
      {menu::kFirstResolutionItem + 1, "OnToolbarResolutionSelected 1"},
      {menu::kFirstResolutionItem + 2, "OnToolbarResolutionSelected 2"},
      {menu::kForceQuit, "OnCtrlAltDel"},
      {menu::kLockNow, "OnLockNow"},
      {menu::kLockOnSessionEnd, "OnLockOnSessionEnd"},
      {menu::kSignOut, "OnSignOut"},
      {menu::kBlankHostScreen, "OnBlankHostScreen"},
      {menu::kSendKeyCombinations, "OnSendKeyCombinations"},
      {menu::kTakeScreenshot, "OnTakeScreenshot"},
      {menu::kShareScreen, "OnRodiru"},
      {menu::kRestart, "OnRestart"},
      {menu::kRestartSafeMode, "OnRestartInSafeMode"},
      {menu::kBlockRemoteInput, "OnBlockRemoteInput"},
      {menu::kRedirectMic, "OnRedirectMic"},
      {menu::kRedirectUsb, "OnRedirectUSB 0"},
      {menu::kRemoteStylus, "OnEnableRemoteStylus 1"},
      {menu::kReconnectAsAdmin, "OnReconnectAsAdmin"},
      {menu::kClipboardLocalToRemote, "OnBlockV2HClipboard"},
      {menu::kClipboardRemoteToLocal, "OnBlockH2VClipboard"},
      {menu::kZavShortcuts, "OnZAVKeyboardShortcuts"},
      {menu::kSystemShortcuts, "OnEnableSystemShortcuts"},
      {menu::kInputReleaseShortcuts, "OnEnableInputReleaseShortcuts"},
      {menu::kRemapCmdShortcuts, "OnEnableRemapCmdShortcuts"},
      {menu::kClipboardAsKeystrokes, "OnSendClipboardAsKeystrokes"},
      {menu::kConnectionInfo, "OnConnectionInfo"},
      {menu::kChat, "OnChat"},
      {menu::kWhiteboard, "OnWhiteboard"},
      {menu::kStartRecording, "OnRecordNow"},
      {menu::kPauseRecording, "OnPauseRecording"},
      {menu::kStickyNote, "OnStickyNote"},
  };
  size_t calls = 0;
  std::map<int, int> chosen;
  std::vector<int> greyed;
  // Walks each menu as it is shown, item by item, reopening it for every choice.
  for (int button : {ToolBar::kView, ToolBar::kActions, ToolBar::kUtilities}) {
    HMENU m = button == ToolBar::kView ? bar_->view_menu() : button == ToolBar::kActions ? bar_->actions_menu() : bar_->utilities_menu();
    ASSERT_NE(m, nullptr);
    const int n = GetMenuItemCount(m);
    for (int i = 0; i < n; ++i) {
      HMENU sub = GetSubMenu(m, i);
      const int sub_n = sub ? GetMenuItemCount(sub) : 1;
      for (int j = 0; j < sub_n; ++j) {
        UINT id = sub ? GetMenuItemID(sub, j) : GetMenuItemID(m, i);
        if (id == 0 || id == kMenuQueryFailed) continue;  // separators
        SCOPED_TRACE(std::to_string(id));
        Click(ButtonPoint(button));
        auto levels = MenuLevels(1);
        ASSERT_EQ(levels.size(), 1u);
        if (sub) {
          sub = GetSubMenu(m, i);  // the resolution submenu is built anew at every opening
          id = GetMenuItemID(sub, j);
          Move(ItemPoint(levels[0], m, i));
          levels = MenuLevels(2);
          ASSERT_EQ(levels.size(), 2u);
          Click(ItemPoint(levels[1], sub, j));
        } else {
          Click(ItemPoint(levels[0], m, i));
        }
        const UINT state = GetMenuState(sub ? sub : m, id, MF_BYCOMMAND);
        if (state & MF_GRAYED) {
          // A grey item is not chosen: the menu stays until Escape, and nothing is called.
          Xdo({"key", "Escape"});
          ASSERT_TRUE(zvtest::WaitUntil([] { return PopupMenuWindows::OpenWindows().empty(); }));
          EXPECT_EQ(Calls().size(), calls);
          greyed.push_back(static_cast<int>(id));
          continue;
        }
        ASSERT_TRUE(zvtest::WaitUntil([] { return PopupMenuWindows::OpenWindows().empty(); }));
        auto it = expected.find(static_cast<int>(id));
        ASSERT_NE(it, expected.end()) << "unexpected item " << id;
        auto got = WaitCalls(calls + 1);
        // Some choices call the handler's getters and then their operation; the operation is last.
        ASSERT_GT(got.size(), calls);
        EXPECT_EQ(got.back(), it->second);
        calls = got.size();
        ++chosen[static_cast<int>(id)];
      }
    }
  }
  // Block Remote Input waits, grey, for the host to allow it.
  EXPECT_EQ(greyed, std::vector<int>{menu::kBlockRemoteInput});
  // The shown monitor's item is the submenu "Monitor 2" with the current resolution checked.
  HMENU view = bar_->view_menu();
  EXPECT_EQ(GetMenuString(view, menu::kFirstResolutionItem + 1, MF_BYCOMMAND), "1280*720");
  EXPECT_EQ(GetMenuState(view, menu::kFirstResolutionItem + 1, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  bool monitor2_popup = false;
  for (int i = 0; i < GetMenuItemCount(view); ++i) {
    if (GetSubMenu(view, i) && GetMenuString(view, static_cast<UINT>(i), MF_BYPOSITION) == "Monitor 2") monitor2_popup = true;
  }
  EXPECT_TRUE(monitor2_popup);
  for (const auto& [id, call] : expected) {
    if (id != menu::kBlockRemoteInput) {
      EXPECT_EQ(chosen[id], 1) << id << " " << call;
    }
  }
}

// The Utilities menu as drawn ends with Sticky Note: below it only the menu's own margin and frame, no
// separator line.
TEST_F(ToolBarX11Test, UtilitiesMenuShowsNoSeparatorAfterItsLastItem) {
  Start(1, false);
  HMENU m = bar_->utilities_menu();
  ASSERT_NE(m, nullptr);
  int sticky = -1;
  for (int i = 0; i < GetMenuItemCount(m); ++i)
    if (GetMenuItemID(m, i) == static_cast<UINT>(menu::kStickyNote)) sticky = i;
  ASSERT_GE(sticky, 0);
  Click(ButtonPoint(ToolBar::kUtilities));
  const auto levels = MenuLevels(1);
  ASSERT_EQ(levels.size(), 1u);
  const RECT w = Rect(levels[0]);
  const RECT item = PopupMenuWindows::Layout(m).items[static_cast<size_t>(sticky)];
  ASSERT_LT(w.top + item.bottom, w.bottom);
  int separator_pixels = -1, text_pixels = 0;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"}).out);
    if (!img) return false;
    separator_pixels = 0;
    text_pixels = 0;
    for (int y = w.top + item.top; y < w.bottom - PopupMenuWindows::kBorder; ++y) {
      for (int x = w.left + PopupMenuWindows::kBorder; x < w.right - PopupMenuWindows::kBorder; ++x) {
        const uint8_t* px = img->at(x, y);
        const COLORREF c = RGB(px[2], px[1], px[0]);
        if (y < w.top + item.bottom) {
          text_pixels += px[0] < 100 && px[1] < 100 && px[2] < 100;
        } else if (c != PopupMenuWindows::kBackground) {
          ++separator_pixels;
        }
      }
    }
    return text_pixels > 0;  // the menu is drawn
  }));
  EXPECT_EQ(separator_pixels, 0) << "something is drawn below the last item";
  Xdo({"key", "Escape"});
  EXPECT_TRUE(zvtest::WaitUntil([] { return PopupMenuWindows::OpenWindows().empty(); }));
}

TEST_F(ToolBarX11Test, EscapeAndOutsideDismissHideDragShowMinimize) {
  Start(1, false);
  HWND main = bar_->main_bar(), collapsed = bar_->collapsed_bar();
  ASSERT_NE(collapsed, nullptr);
  // A menu dismissed by Escape or by a click outside calls nothing.
  Click(ButtonPoint(ToolBar::kView));
  ASSERT_EQ(MenuLevels(1).size(), 1u);
  Xdo({"key", "Escape"});
  ASSERT_TRUE(zvtest::WaitUntil([] { return PopupMenuWindows::OpenWindows().empty(); }));
  Click(ButtonPoint(ToolBar::kActions));
  ASSERT_EQ(MenuLevels(1).size(), 1u);
  Click(POINT{5, xvfb_.height() - 5});
  ASSERT_TRUE(zvtest::WaitUntil([] { return PopupMenuWindows::OpenWindows().empty(); }));
  EXPECT_TRUE(Calls().empty());

  // Hide: the collapsed bar replaces the main bar on its top edge; Minimize only in full screen.
  Click(ButtonPoint(ToolBar::kHide));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return IsWindowVisible(collapsed) && !IsWindowVisible(main); }));
  const RECT m = Rect(main);  // collapsed, the main bar is laid out one pixel wider
  RECT c = Rect(collapsed);
  EXPECT_EQ(c.top, m.top);
  EXPECT_GE(c.left, m.left);
  EXPECT_LE(c.right, m.right);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(collapsed, ToolBar::kMinimize)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(collapsed, ToolBar::kShow)));
  // The grip's dots are small ellipses outlined in black around the bar's blue.
  POINT origin{0, 0};
  ClientToScreen(collapsed, &origin);
  for (const POINT dot : {POINT{8, 6}, POINT{16, 14}}) {
    EXPECT_TRUE(Shows(POINT{origin.x + dot.x, origin.y + dot.y}, RGB(0, 0, 0)));
    EXPECT_TRUE(Shows(POINT{origin.x + dot.x + 1, origin.y + dot.y + 1}, ToolBar::kBarColour));
    EXPECT_TRUE(Shows(POINT{origin.x + dot.x + 3, origin.y + dot.y + 1}, RGB(255, 255, 255)));
  }

  // Dragged by its grip, only sideways and never past the main bar's extent.
  struct Drag {
    int dx;
    int expect_left;
  };
  for (const Drag& d : {Drag{-600, m.left}, Drag{+900, m.right - c.Width()}, Drag{-40, m.right - c.Width() - 40}}) {
    c = Rect(collapsed);
    const POINT grip{c.left + 5, c.top + 5};
    Move(grip);
    Xdo({"mousedown", "1"});
    Xdo({"mousemove", std::to_string(grip.x + d.dx), std::to_string(grip.y + 200)});
    Xdo({"mouseup", "1"});
    EXPECT_TRUE(zvtest::WaitUntil([&] { return Rect(collapsed).left == d.expect_left; })) << d.dx << ": " << Rect(collapsed).left;
    EXPECT_EQ(Rect(collapsed).top, m.top);
  }

  // Resting on the grip shows its own tooltip.
  c = Rect(collapsed);
  Move(POINT{c.left + 4, c.top + 4});
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    HWND tip = bar_->grip_tooltip();
    return tip && IsWindowVisible(tip) && GetWindowText(tip) == "Hold and Drag";
  }));

  Click(ButtonPoint(ToolBar::kShow, collapsed));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return IsWindowVisible(main) && !IsWindowVisible(collapsed); }));

  OnUi([&] {
    handler_.answers.IsFullScreen = true;
    bar_->collapsed = true;
    bar_->ShowToolBar();
  });
  ASSERT_TRUE(zvtest::WaitUntil([&] { return IsWindowVisible(collapsed) && IsWindowVisible(GetDlgItem(collapsed, ToolBar::kMinimize)); }));
  Click(ButtonPoint(ToolBar::kMinimize, collapsed));
  EXPECT_EQ(WaitCalls(1), std::vector<std::string>{"OnMinimize"});
}

// Placing the bar again (a late paint of the frame, a move, a size) must not take the keys from
// another window of the session the user is typing in; with the frame active, they go back to it.
TEST_F(ToolBarX11Test, PlacingTheBarTakesTheKeysOnlyWhileTheFrameIsActive) {
  Start(1, false);
  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_TRUE(d);
  auto display_focus_is = [&](const std::string& want) {
    return zvtest::WaitUntil([&] {
      ::Window f = 0;
      int revert = 0;
      XGetInputFocus(d, &f, &revert);
      char* name = nullptr;
      const bool same = f > PointerRoot && XFetchName(d, f, &name) && name && want == name;
      if (name) XFree(name);
      return same;
    });
  };
  struct Case {
    const char* name;
    bool other_active;  // a second window of the thread (the chat) is active, else the frame is
  } cases[] = {
      {"chat active", true},
      {"frame active", false},
  };
  // The display's focus notices reach the window thread before a pointer move made after them.
  int step = 0;
  auto settle = [&] {
    const int moves = g_frame_moves.load();
    Move(POINT{200 + (++step % 2), 400});
    return zvtest::WaitUntil([&] { return g_frame_moves.load() > moves; });
  };
  // The frame takes the keys when it is first shown. Until the display's notice of that has been
  // handled, it could arrive after the chat's window took them and hand them to the frame instead.
  ASSERT_TRUE(display_focus_is("frame"));
  ASSERT_TRUE(settle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND other = nullptr, box = nullptr;
    OnUi([&] {
      other = CreateWindowEx(0, "ZvToolbarFrame", "other", WS_POPUP, 700, 500, 200, 120, nullptr, nullptr, nullptr);
      box = CreateWindowEx(0, "ZvToolbarFrame", "box", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, other, nullptr, nullptr);
      ShowWindow(other, SW_SHOW);
      SetFocus(box);
      if (!c.other_active) SetFocus(frame_);
    });
    ASSERT_TRUE(display_focus_is(c.other_active ? "other" : "frame"));
    ASSERT_TRUE(settle());
    HWND active = nullptr, focus = nullptr;
    OnUi([&] {
      if (!c.other_active) SetFocus(nullptr);  // the frame stays active with the keys nowhere
      bar_->ShowToolBar();
      active = GetActiveWindow();
      focus = GetFocus();
    });
    EXPECT_EQ(active, c.other_active ? other : frame_);
    EXPECT_EQ(focus, c.other_active ? box : frame_);
    // The display's own focus follows: the keys a typist presses reach the window shown active.
    EXPECT_TRUE(display_focus_is(c.other_active ? "other" : "frame"));
    OnUi([&] { DestroyWindow(other); });
  }
  XCloseDisplay(d);
}

// Initialising the bar again (a new display view) leaves the keys with the active frame, not nowhere.
TEST_F(ToolBarX11Test, InitialisingTheBarGivesTheKeysToTheActiveFrame) {
  Start(1, false);
  HWND active = nullptr, focus = nullptr;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    OnUi([&] { active = GetActiveWindow(); });
    return active == frame_;
  }));
  OnUi([&] {
    SetFocus(nullptr);
    bar_->InitializeToolBar(nullptr, frame_, frame_);
    focus = GetFocus();
  });
  EXPECT_EQ(focus, frame_);
}

// The press flag a button keeps while its menu is open darkens its colour; its picture follows the
// control's own state and stays the one at rest.
TEST_F(ToolBarX11Test, APressedFlagChangesTheColourNotThePicture) {
  Start(1, false);
  HWND main = bar_->main_bar();
  const RECT r = Rect(GetDlgItem(main, ToolBar::kView));
  auto strokes = [&](COLORREF background, std::vector<bool>* m) {
    return zvtest::WaitUntil([&] {
      auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"}).out);
      if (!img) return false;
      m->clear();
      bool background_seen = false;
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left + 1; x < r.right; ++x) {
          const uint8_t* px = img->at(x, y);
          m->push_back(px[0] >= 200 && px[1] >= 200 && px[2] >= 200);
          background_seen |= RGB(px[2], px[1], px[0]) == background;
        }
      return background_seen && std::count(m->begin(), m->end(), true) >= 8;
    });
  };
  std::vector<bool> rest, pressed;
  ASSERT_TRUE(strokes(RGB(34, 77, 128), &rest));
  OnUi([&] {
    SendMessage(main, WM_LBUTTONDOWN, 0, ToolBar::kView);  // as the button tells its bar of a press
    InvalidateRect(GetDlgItem(main, ToolBar::kView), nullptr, false);
  });
  ASSERT_TRUE(strokes(RGB(10, 40, 76), &pressed));
  EXPECT_EQ(pressed, rest);
}

// Commands 1 and 1062 end the bar dialog: the bar leaves the screen until it is shown again.
TEST_F(ToolBarX11Test, OkAndCommand1062EndTheBar) {
  Start(1, false);
  for (int id : {1, 1062}) {
    SCOPED_TRACE(id);
    bool before = false, after = false, again = false;
    OnUi([&] {
      bar_->ShowToolBar();
      before = IsWindowVisible(bar_->main_bar());
      SendMessage(bar_->main_bar(), WM_COMMAND, static_cast<WPARAM>(id), 0);
      after = IsWindowVisible(bar_->main_bar());
      bar_->ShowToolBar();
      again = IsWindowVisible(bar_->main_bar());
    });
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    EXPECT_TRUE(again);
  }
}

// The menu's button is at rest again while the chosen command's own box is open.
TEST_F(ToolBarX11Test, AMenuButtonIsAtRestWhileTheCommandsBoxIsOpen) {
  handler_.during_connection_info = [] { MessageBox(nullptr, "LAN Connection", "Connection Info", MB_OK); };
  Start(1, false);
  const RECT actions = Rect(GetDlgItem(bar_->main_bar(), ToolBar::kActions));
  const POINT spot{actions.left + 3, actions.top + 2};
  const COLORREF at_rest = RGB(34, 77, 128);
  ASSERT_TRUE(Shows(spot, at_rest));
  HMENU m = bar_->actions_menu();
  int index = -1;
  for (int i = 0; i < GetMenuItemCount(m); ++i)
    if (GetMenuItemID(m, i) == menu::kConnectionInfo) index = i;
  ASSERT_GE(index, 0);
  Click(ButtonPoint(ToolBar::kActions));
  auto levels = MenuLevels(1);
  ASSERT_EQ(levels.size(), 1u);
  Click(ItemPoint(levels[0], m, index));
  HWND box = nullptr;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    OnUi([&] { box = GetActiveWindow(); });
    return box && GetWindowText(box) == "Connection Info";
  }));
  Move(POINT{20, 700});  // off the bar
  EXPECT_TRUE(Shows(spot, at_rest)) << std::hex << ScreenPixel(spot);
  OnUi([&] { PostMessage(box, WM_COMMAND, IDOK, 0); });
  EXPECT_EQ(WaitCalls(1), std::vector<std::string>{"OnConnectionInfo"});
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !IsWindow(box); }));
}

TEST_F(ToolBarX11Test, HoveredButtonShowsItsLanguageTooltip) {
  viewer::GetUiTextTable().Set(127, u"Ansicht");  // the View button's text from a language library
  Start(1, false);
  HWND tip = bar_->tooltip();
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(IsWindowVisible(tip));
  Move(ButtonPoint(ToolBar::kView));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return IsWindowVisible(tip) && GetWindowText(tip) == "Ansicht"; })) << GetWindowText(tip);
  const RECT t = Rect(tip), v = Rect(GetDlgItem(bar_->main_bar(), ToolBar::kView));
  EXPECT_GT(t.top, v.top);  // below the pointer
  Move(ButtonPoint(ToolBar::kClose));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return IsWindowVisible(tip) && GetWindowText(tip) == "Close"; })) << GetWindowText(tip);
  Move(POINT{5, xvfb_.height() - 5});
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !IsWindowVisible(tip); }));
  viewer::GetUiTextTable().Clear();
}

}  // namespace

namespace {

// The Sound button's tooltip says what a click would do: "Disable Sound" while the host's sound plays.
TEST_F(ToolBarX11Test, SoundTooltipFollowsTheSoundState) {
  Start(1, true);
  HWND tip = bar_->tooltip();
  ASSERT_NE(tip, nullptr);
  auto text = [&] {
    TOOLINFO ti;
    ti.hwnd = bar_->main_bar();
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(bar_->main_bar(), ToolBar::kSound));
    std::string out;
    OnUi([&] { out = SendMessage(tip, TTM_GETTEXT, 0, reinterpret_cast<LPARAM>(&ti)) ? ti.text : "(none)"; });
    return out;
  };
  for (bool on : {true, false, true}) {
    OnUi([&] { bar_->ShowSoundState(on); });
    EXPECT_EQ(text(), on ? "Disable Sound" : "Enable Sound") << on;
    EXPECT_EQ(bar_->sound_on.load(), on);
  }
  // Seen by the user: resting on the button shows the text of the state.
  Move(ButtonPoint(ToolBar::kSound));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return IsWindowVisible(tip) && GetWindowText(tip) == "Disable Sound"; }))
      << GetWindowText(tip);
}

// The session sets the sound state from its network reader, which reads the first picture only after
// it: the reader must not wait while the bar's thread is busy, and the bar still ends on the last state.
TEST_F(ToolBarX11Test, ASoundStateSetFromAnotherThreadDoesNotWaitForTheBarsThread) {
  Start(1, true);
  HWND tip = bar_->tooltip();
  ASSERT_NE(tip, nullptr);
  base::Event in_hold, release;
  std::function<void()> hold = [&] {
    in_hold.Set();
    release.Wait();
  };
  ASSERT_TRUE(PostMessage(frame_, zvtest::UiThread::kRun, 0, reinterpret_cast<LPARAM>(&hold)));
  ASSERT_TRUE(in_hold.Wait(10'000));
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    bar_->ShowSoundState(false);
    bar_->ShowSoundState(true);
    returned = true;
  });
  EXPECT_TRUE(zvtest::WaitUntil([&] { return returned.load(); }, 5'000)) << "the state waited for the bar's thread";
  release.Set();
  reader.join();
  TOOLINFO ti;
  ti.hwnd = bar_->main_bar();
  ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(bar_->main_bar(), ToolBar::kSound));
  std::string text;
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    OnUi([&] { text = SendMessage(tip, TTM_GETTEXT, 0, reinterpret_cast<LPARAM>(&ti)) ? ti.text : "(none)"; });
    return text == "Disable Sound";
  })) << text;
  int image_set = -1;
  OnUi([&] { image_set = bar_->sound_button().image_set; });
  EXPECT_EQ(image_set, 1);
}

}  // namespace

namespace {

// On the full-screen mini bar one tooltip shows at a time: a button's own, or the grip's on the bar
// around the buttons, never both on top of each other.
TEST_F(ToolBarX11Test, MiniBarShowsOneTooltipAtATime) {
  Start(1, false);
  HWND collapsed = bar_->collapsed_bar();
  ASSERT_NE(collapsed, nullptr);
  OnUi([&] {
    handler_.answers.IsFullScreen = true;
    bar_->collapsed = true;
    bar_->ShowToolBar();
  });
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return IsWindowVisible(collapsed) && IsWindowVisible(GetDlgItem(collapsed, ToolBar::kMinimize));
  }));
  HWND tip = bar_->tooltip(), grip = bar_->grip_tooltip();
  ASSERT_NE(tip, nullptr);
  ASSERT_NE(grip, nullptr);
  struct Case {
    int button;
    const char* text;
  };
  for (const Case& c : {Case{ToolBar::kMinimize, "Minimize"}, Case{ToolBar::kShow, "Show"}}) {
    // First resting on the grip, then on the button.
    const RECT r = Rect(collapsed);
    Move(POINT{r.left + 4, r.top + 4});
    ASSERT_TRUE(zvtest::WaitUntil([&] { return IsWindowVisible(grip) && !IsWindowVisible(tip); }));
    Move(ButtonPoint(c.button, collapsed));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return IsWindowVisible(tip) && GetWindowText(tip) == c.text; }))
        << c.text << ": " << GetWindowText(tip);
    EXPECT_FALSE(IsWindowVisible(grip)) << "both tooltips over " << c.text;
  }
}

}  // namespace

namespace {

// Each button holds its own control, pictures and tooltip: the bar attaches and loads them at
// creation, and the Sound and Full Screen buttons change set and text through their own operations.
TEST_F(ToolBarX11Test, ButtonsHoldTheirControlPicturesAndTooltip) {
  Start(1, true);
  using Button = viewer::ToolBarButton;
  HWND main = bar_->main_bar(), tip = bar_->tooltip();
  ASSERT_NE(tip, nullptr);
  auto text = [&](int id) {
    TOOLINFO ti;
    ti.hwnd = main;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(main, id));
    std::string out;
    OnUi([&] { out = SendMessage(tip, TTM_GETTEXT, 0, reinterpret_cast<LPARAM>(&ti)) ? ti.text : "(none)"; });
    return out;
  };
  OnUi([&] {
    for (Button* b : {&bar_->sound_button(), &bar_->full_screen_button()}) {
      EXPECT_EQ(b->dialog, main);
      EXPECT_EQ(b->window, GetDlgItem(main, b->id));
      for (int set : {0, 1}) {
        for (auto state : {Button::kNormal, Button::kHot, Button::kPushed}) EXPECT_NE(b->Image(set, state), nullptr);
        EXPECT_EQ(b->Image(set, Button::kDisabled), nullptr) << "no button has a disabled picture";
      }
      EXPECT_NE(b->Image(0, Button::kNormal), b->Image(1, Button::kNormal));
    }
    EXPECT_EQ(bar_->sound_button().id, ToolBar::kSound);
    EXPECT_EQ(bar_->full_screen_button().id, ToolBar::kFullScreen);
  });
  EXPECT_EQ(text(ToolBar::kFullScreen), "Full Screen");

  const struct {
    bool on;
    int set;
    const char* tooltip;
  } states[] = {{true, 1, "Exit Full Screen"}, {false, 0, "Full Screen"}};
  for (const auto& s : states) {
    OnUi([&] { bar_->ShowFullScreenButton(s.on); });
    EXPECT_EQ(text(ToolBar::kFullScreen), s.tooltip) << s.on;
    int set = -1;
    OnUi([&] { set = bar_->full_screen_button().image_set; });
    EXPECT_EQ(set, s.set) << s.on;
  }
  // Without a text the tooltip keeps the one it has.
  OnUi([&] { bar_->full_screen_button().UpdateButtonToolTip(tip, ""); });
  EXPECT_EQ(text(ToolBar::kFullScreen), "Full Screen");

  // Loading a set again drops what the set held: a disabled picture goes when the new set has none.
  OnUi([&] {
    Button b;
    b.LoadImages(502, 504, 503, 505, 1);
    EXPECT_NE(b.Image(1, Button::kDisabled), nullptr);
    EXPECT_EQ(b.Image(0, Button::kNormal), nullptr);
    b.LoadImages(518, 517, 519, 0, 1);
    EXPECT_EQ(b.Image(1, Button::kDisabled), nullptr);
    EXPECT_NE(b.Image(1, Button::kNormal), nullptr);
    // Not attached: registering a tooltip does nothing.
    b.AddToolTip(tip, "stray");
  });
}

}  // namespace
