// Popup menus on a real X server, worked with xdotool (XTest) as a user would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/event.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/popup_menu_window.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/support/ui_thread.h"

namespace {

using namespace ui;

constexpr UINT kTrackNow = WM_APP + 7;
constexpr UINT kFocusAndDisable = WM_APP + 8;  // wParam: 1 to disable, 0 to enable again
constexpr UINT kOpen = 10, kGrey = 11, kChecked = 12, kLast = 13, kSubA = 20, kSubB = 21, kSubC = 22;

std::atomic<UINT> g_result{0};
std::atomic<int> g_commands{0};
base::Event* g_done = nullptr;
HMENU g_menu = nullptr;
POINT g_at{200, 150};

LRESULT OwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kTrackNow) {
    g_result = TrackPopupMenu(g_menu, TPM_RETURNCMD, g_at.x, g_at.y, h);
    g_done->Set();
    return 0;
  }
  if (msg == kFocusAndDisable) {
    SetFocus(h);
    EnableWindow(h, wp == 0);
    g_done->Set();
    return 0;
  }
  if (msg == WM_COMMAND) ++g_commands;
  return DefWindowProc(h, msg, wp, lp);
}

// Open, separator, a grey item, a checked item, a submenu of three, Last.
HMENU BuildMenu() {
  HMENU m = CreatePopupMenu();
  AppendMenu(m, MF_STRING, kOpen, "&Open\tCtrl+O");
  AppendMenu(m, MF_SEPARATOR, 0, "");
  AppendMenu(m, MF_STRING | MF_GRAYED, kGrey, "Grey");
  AppendMenu(m, MF_STRING | MF_CHECKED, kChecked, "Checked");
  HMENU sub = CreatePopupMenu();
  AppendMenu(sub, MF_STRING, kSubA, "Sub A");
  AppendMenu(sub, MF_STRING, kSubB, "Sub B");
  AppendMenu(sub, MF_STRING, kSubC, "Sub C");
  AppendMenu(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
  AppendMenu(m, MF_STRING, kLast, "Last");
  return m;
}

class PopupMenuX11Test : public ::testing::Test {
 public:  // the case table drives the fixture from lambdas
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    ASSERT_TRUE(xvfb_.ok());
    SetBackendFactory(X11Backend::Factory(xvfb_.display()));
    SetPopupMenuChooser(&PopupMenuWindows::Instance());
    g_done = &done_;
    g_menu = BuildMenu();
    ui_.Start([&] {
      WNDCLASS wc;
      wc.lpszClassName = "ZvMenuOwner";
      wc.lpfnWndProc = OwnerProc;
      RegisterClass(wc);
      owner_ = CreateWindowEx(0, "ZvMenuOwner", "owner", WS_POPUP, 0, 0, 120, 80, nullptr, nullptr, nullptr);
      ShowWindow(owner_, SW_SHOW);
      return owner_;
    });
  }
  void TearDown() override {
    ui_.Stop();
    SetPopupMenuChooser(nullptr);
    if (g_menu) DestroyMenu(g_menu);
    SetBackendFactory(nullptr);
  }

  // Waits until the menu shows `levels` windows (answering input), or fails after a long deadline.
  std::vector<HWND> WaitForLevels(size_t levels) {
    std::vector<HWND> open;
    for (int i = 0; i < 2000; ++i) {
      open = PopupMenuWindows::OpenWindows();
      if (open.size() == levels) return open;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "menu never showed " << levels << " levels (" << open.size() << ")";
    return open;
  }
  // Screen centre of item `index` of the menu shown in `hwnd`.
  POINT Centre(HWND hwnd, HMENU menu, int index) {
    RECT w{};
    GetWindowRect(hwnd, &w);
    const RECT r = PopupMenuWindows::Layout(menu).items[static_cast<size_t>(index)];
    return POINT{w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2};
  }
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + xvfb_.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  }
  void Move(POINT p) { Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }
  void Click(POINT p) { Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}); }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdo(args);
  }
  UINT Result() {
    EXPECT_TRUE(done_.Wait(20000)) << "the menu did not close";
    return g_result.load();
  }
  void Track(POINT at = POINT{200, 150}) {
    g_at = at;
    done_.Reset();
    g_result = 12345;
    Move(POINT{5, 5});  // away from where the menu opens
    PostMessage(owner_, kTrackNow, 0, 0);
  }

  zvtest::XvfbServer xvfb_;
  zvtest::UiThread ui_;
  HWND owner_ = nullptr;
  base::Event done_;
};

TEST_F(PopupMenuX11Test, ChoicesByMouseAndKeys) {
  HMENU sub = GetSubMenu(g_menu, 4);
  struct Case {
    const char* name;
    std::function<void(PopupMenuX11Test&, HWND root)> act;
    UINT expect;
  };
  const std::vector<Case> cases = {
      {"click an item", [](auto& t, HWND root) { t.Click(t.Centre(root, g_menu, 0)); }, kOpen},
      {"click the checked item", [](auto& t, HWND root) { t.Click(t.Centre(root, g_menu, 3)); }, kChecked},
      {"a grey item is not chosen, Escape closes",
       [](auto& t, HWND root) {
         t.Click(t.Centre(root, g_menu, 2));
         t.Keys({"Escape"});
       },
       0},
      {"a click on the separator chooses nothing, one outside closes",
       [](auto& t, HWND root) {
         RECT w{};
         GetWindowRect(root, &w);
         const RECT sep = PopupMenuWindows::Layout(g_menu).items[1];
         t.Click(POINT{w.left + 50, w.top + (sep.top + sep.bottom) / 2});
         t.Click(POINT{w.right + 40, w.bottom + 40});
       },
       0},
      {"hover opens the submenu, its third item is clicked",
       [sub](auto& t, HWND root) {
         t.Move(t.Centre(root, g_menu, 4));
         auto levels = t.WaitForLevels(2);
         ASSERT_EQ(levels.size(), 2u);
         t.Click(t.Centre(levels[1], sub, 2));
       },
       kSubC},
      {"arrows wrap and skip the separator, not the grey item",
       [](auto& t, HWND) { t.Keys({"Up", "Down", "Down", "Down", "Return"}); },
       kChecked},
      {"Right opens the submenu on its first item",
       [](auto& t, HWND) {
         t.Keys({"Up", "Up"});
         t.Keys({"Right"});
         t.WaitForLevels(2);
         t.Keys({"Down", "Return"});
       },
       kSubB},
      {"Escape closes only the submenu",
       [](auto& t, HWND) {
         t.Keys({"Up", "Up", "Right"});
         t.WaitForLevels(2);
         t.Keys({"Escape"});
         t.WaitForLevels(1);
         t.Keys({"Up", "Return"});
       },
       kChecked},
      {"Escape at the top closes the menu", [](auto& t, HWND) { t.Keys({"Escape"}); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Track();
    auto levels = WaitForLevels(1);
    ASSERT_EQ(levels.size(), 1u);
    c.act(*this, levels[0]);
    EXPECT_EQ(Result(), c.expect);
    EXPECT_TRUE(WaitForLevels(0).empty());
  }
  EXPECT_EQ(g_commands.load(), 0);  // TPM_RETURNCMD posts nothing
}

// A menu opened over a disabled window that holds the focus (a session window behind a box, or in
// view-only) still takes the keys: they belong to the menu, not to the window.
TEST_F(PopupMenuX11Test, KeysReachTheMenuWhileTheFocusedWindowIsDisabled) {
  done_.Reset();
  PostMessage(owner_, kFocusAndDisable, 1, 0);
  ASSERT_TRUE(done_.Wait(20000));
  ASSERT_FALSE(IsWindowEnabled(owner_));
  Track();
  ASSERT_EQ(WaitForLevels(1).size(), 1u);
  Keys({"Up", "Return"});
  EXPECT_EQ(Result(), kLast);
  EXPECT_TRUE(WaitForLevels(0).empty());
  done_.Reset();
  PostMessage(owner_, kFocusAndDisable, 0, 0);
  ASSERT_TRUE(done_.Wait(20000));
}

TEST_F(PopupMenuX11Test, HoverHighlightsAndMenuStaysOnScreen) {
  // Opened near the bottom-right corner, the menu moves to stay on the screen.
  Track(POINT{xvfb_.width() - 10, xvfb_.height() - 10});
  auto levels = WaitForLevels(1);
  ASSERT_EQ(levels.size(), 1u);
  RECT w{};
  GetWindowRect(levels[0], &w);
  EXPECT_LE(w.right, xvfb_.width());
  EXPECT_LE(w.bottom, xvfb_.height());
  EXPECT_EQ(w.bottom, xvfb_.height() - 10);  // opened upwards from the point
  const POINT last = Centre(levels[0], g_menu, 5), open = Centre(levels[0], g_menu, 0);
  Move(last);
  // The hot colour appears behind "Last" and nowhere behind "Open".
  const uint64_t xid = GetNativeWindow(levels[0]);
  bool seen = false;
  for (int i = 0; i < 400 && !seen; ++i) {
    auto grab = zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-id", std::to_string(xid), "-silent"});
    auto img = zvtest::ParseXwd(grab.out);
    ASSERT_TRUE(img);
    auto rgb = [&](POINT p, int dx) {
      const uint8_t* px = img->at(p.x - w.left + dx, p.y - w.top);
      return RGB(px[2], px[1], px[0]);
    };
    // Far right of the item: no text there, only the item's background.
    const int right = (w.right - w.left) / 2 - 8;
    seen = rgb(last, right) == PopupMenuWindows::kHot;
    if (seen) {
      EXPECT_EQ(rgb(open, right), PopupMenuWindows::kBackground);
    }
  }
  EXPECT_TRUE(seen) << "hovered item never highlighted";
  Keys({"Escape"});
  EXPECT_EQ(Result(), 0u);
}

}  // namespace
