// The Android caption bar on a real X server, over the session frame of a fake Android host (protocol
// minor version 38): the bar is drawn from its pictures, hovering Back shows its tooltip window,
// clicking Back puts the key's press and release on the wire, and View opens a real popup menu whose
// item, clicked with xdotool, reaches the frame as its command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/popup_menu_window.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/unit/viewer/windows/fake_session_window_host.h"
#include "tests/x11/support/ui_thread.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/windows/android_caption_bar.h"
#include "viewer/windows/session_windows.h"

namespace {

using namespace ui;

const std::map<int, std::string> kTexts = {{126, "Close"}, {177, "Connection Info"}, {127, "View"}, {128, "Utilities"},
                                           {191, "Back"},  {192, "Home"},            {193, "Recents"}, {132, "Full Screen"},
                                           {137, "Best Fit"}, {140, "View Only"},    {141, "Better Speed"},
                                           {142, "Better Quality"}, {143, "Auto"}};

class AndroidHost final : public zvtest::FakeSessionWindowHost, public viewer::ICaptionBarHost {
 public:
  viewer::AndroidCaptionBar* CaptionBar() override { return bar.get(); }
  bool OnFrameCommand(int id) override {
    std::lock_guard lock(mu);
    commands.push_back(id);
    return false;
  }
  int MinorVersion() override { return 38; }
  int NegotiatedOs() override { return 4; }
  bool IsInViewOnlyMode() override { return false; }
  void SendNavigationKey(uint32_t keysym, bool down) override { sender().SendKeyEvent(keysym, down); }
  std::string LanguageText(int number) override {
    const auto it = kTexts.find(number);
    return it == kTexts.end() ? "?" : it->second;
  }
  viewer::CaptionMenuFacts MenuFacts() override { return {}; }
  std::vector<int> Commands() {
    std::lock_guard lock(mu);
    return commands;
  }

  std::unique_ptr<viewer::AndroidCaptionBar> bar;
  std::mutex mu;
  std::vector<int> commands;
};

LRESULT HelperProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  return DefWindowProc(h, msg, wp, lp);
}

constexpr int kFrameX = 40, kFrameY = 30, kWidth = 600, kHeight = 400;
// The bar's colours where a picture is plain: the strip, and a button's plate per look.
constexpr COLORREF kStrip = RGB(32, 36, 42), kPlateNormal = RGB(52, 58, 68), kPlateHover = RGB(78, 88, 104);

class AndroidCaptionBarX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool") || !zvtest::HaveProgram("xwd"))
      GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    ASSERT_TRUE(xvfb_.ok());
    SetBackendFactory(X11Backend::Factory(xvfb_.display()));
    SetPopupMenuChooser(&PopupMenuWindows::Instance());
    ui_.Start(
        [&] {
          WNDCLASS wc;
          wc.lpszClassName = "ZvCaptionBarHelper";
          wc.lpfnWndProc = HelperProc;
          RegisterClass(wc);
          HWND helper = CreateWindowEx(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr);
          viewer::RegisterSessionWindowClasses();
          host_.SetHost(4, 120);
          viewer::SessionWindowState& s = host_.state;
          s.remote_width = 1080;
          s.remote_height = 1920;
          s.caption_height = 32;
          s.connecting_overlay_shown = false;
          host_.checked.insert(viewer::kMenuBestFit);
          host_.bar = std::make_unique<viewer::AndroidCaptionBar>(host_, viewer::ViewerResources(), 32);
          auto* as_host = static_cast<viewer::ISessionWindowHost*>(&host_);
          s.frame = CreateWindowEx(0, viewer::kFrameWindowClass, "Phone - Zovizuvo", WS_POPUP, kFrameX, kFrameY, kWidth,
                                   kHeight, nullptr, nullptr, nullptr);
          SetWindowLongPtr(s.frame, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
          s.display = CreateWindowEx(0, viewer::kDisplayWindowClass, viewer::kDisplayWindowTitle,
                                     WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, s.frame, nullptr, nullptr);
          SetWindowLongPtr(s.display, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
          viewer::PlaceDisplayInFrame(host_, true);
          ShowWindow(s.frame, SW_SHOW);
          return helper;
        },
        [&] {
          DestroyWindow(host_.state.frame);
          host_.bar.reset();
        });
  }
  void TearDown() override {
    ui_.Stop();
    SetPopupMenuChooser(nullptr);
    SetBackendFactory(nullptr);
  }

  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + xvfb_.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  }
  // A button's centre on the screen; left(1) = 173 on a 600-pixel client area, 37 pixels a button.
  static POINT Centre(viewer::CaptionButton b) {
    return POINT{kFrameX + 173 + 37 * static_cast<int>(b) + 16, kFrameY + 16};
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
  // The viewable windows named `name`.
  bool WindowNamedIsShown(const std::string& name) {
    return zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "search", "--onlyvisible", "--name",
                               "^" + name + "$"})
               .exit_code == 0;
  }

  zvtest::XvfbServer xvfb_;
  zvtest::UiThread ui_;
  AndroidHost host_;
};

TEST_F(AndroidCaptionBarX11, DrawnHoveredClickedAndItsMenuChosen) {
  using viewer::CaptionButton;
  const POINT back = Centre(CaptionButton::kBack);
  // Drawn: the strip between buttons, Back's plate beside its glyph.
  const POINT plate{back.x - 12, back.y};
  EXPECT_TRUE(Shows(POINT{back.x - 16 - 3, back.y}, kStrip));
  EXPECT_TRUE(Shows(plate, kPlateNormal));

  // Hover: the plate lightens and, once the pointer rests, the tooltip window shows "Back".
  Xdo({"mousemove", std::to_string(back.x), std::to_string(back.y)});
  EXPECT_TRUE(Shows(plate, kPlateHover));
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    Xdo({"mousemove_relative", "--", "1", "0"});
    Xdo({"mousemove_relative", "--", "-1", "0"});
    return WindowNamedIsShown("Back");
  }, 20'000));

  // Click: the key's press and release at the host; the tooltip goes with the press.
  Xdo({"click", "1"});
  std::vector<std::string> keys;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    keys.clear();
    for (const std::string& m : host_.link.Messages())
      if (m.rfind("04", 0) == 0) keys.push_back(m);
    return keys.size() >= 2;
  }, 20'000));
  // An Android host takes keysym records: down 1 then 0, keysym 0xFF1B.
  EXPECT_EQ(keys, (std::vector<std::string>{"04 04 01 00 00 00 00 FF 1B", "04 04 00 00 00 00 00 FF 1B"}));
  EXPECT_FALSE(WindowNamedIsShown("Back"));

  // View: a popup window opens at the click; Better Quality (its seventh item) clicked reaches the frame.
  const POINT view = Centre(CaptionButton::kView);
  Xdo({"mousemove", std::to_string(view.x), std::to_string(view.y), "click", "1"});
  std::vector<HWND> open;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !(open = PopupMenuWindows::OpenWindows()).empty(); }, 20'000));
  RECT at{};
  ui_.OnUi([&] { GetWindowRect(open[0], &at); });
  EXPECT_EQ(at.left, view.x);
  EXPECT_EQ(at.top, view.y);
  HMENU same = viewer::BuildCaptionViewMenu({}, [&](int n) { return host_.LanguageText(n); });
  const RECT item = PopupMenuWindows::Layout(same).items[6];
  DestroyMenu(same);
  Xdo({"mousemove", std::to_string(at.left + (item.left + item.right) / 2),
       std::to_string(at.top + (item.top + item.bottom) / 2), "click", "1"});
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    const std::vector<int> c = host_.Commands();
    return c.size() == 1 && c[0] == 40017;
  }, 20'000)) << (host_.Commands().empty() ? -1 : host_.Commands()[0]);
  EXPECT_TRUE(PopupMenuWindows::OpenWindows().empty());
}

}  // namespace
