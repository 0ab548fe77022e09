// The Android caption bar: its height, the buttons' places, hits and pictures, its two menus, and the
// bar on a frame of the headless window system (press, release, hover, keys, commands).
#include <gtest/gtest.h>

#include "viewer/windows/android_caption_bar.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/ui.h"
#include "viewer/commands/viewer_resources.h"

namespace viewer {
namespace {

TEST(AndroidCaptionBar, HeightFollowsTheLocalModes) {
  EXPECT_EQ(CaptionBarHeight(1920, 1080), 32);
  EXPECT_EQ(CaptionBarHeight(1921, 1080), 64);
  EXPECT_EQ(CaptionBarHeight(1920, 1200), 64);
}

TEST(AndroidCaptionBar, PlacesOnA600PixelBar) {
  const CaptionBarLayout l = LayoutCaptionBar(600, 32);
  EXPECT_EQ(l.gap, 5);
  EXPECT_EQ(l.left[0], 173);
  EXPECT_EQ(l.left[6], 395);
  const CaptionBarLayout wide = LayoutCaptionBar(1000, 64);
  EXPECT_EQ(wide.gap, 10);
  EXPECT_EQ(wide.left[0], (1000 - 448 - 60) / 2);
  // Narrower than the buttons: the first starts left of the frame, truncated toward zero.
  EXPECT_EQ(LayoutCaptionBar(253, 32).left[0], 0);
  EXPECT_EQ(LayoutCaptionBar(251, 32).left[0], -1);
}

TEST(AndroidCaptionBar, HitsAreStrictSidewaysAndInclusiveVertically) {
  const CaptionBarLayout l = LayoutCaptionBar(600, 32);
  struct Case {
    int x, y;
    std::optional<CaptionButton> expected;
  };
  const Case cases[] = {
      {173, 10, std::nullopt},                  // the left edge itself
      {174, 10, CaptionButton::kClose},
      {204, 0, CaptionButton::kClose},          // top edge
      {204, 32, CaptionButton::kClose},         // bottom edge
      {205, 10, std::nullopt},                  // right edge
      {204, 33, std::nullopt},
      {396, 16, CaptionButton::kRecents},
      {173 + 4 * 37 + 1, 16, CaptionButton::kBack},
  };
  for (const Case& c : cases) EXPECT_EQ(CaptionBarHit(l, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(AndroidCaptionBar, NavigationKeys) {
  EXPECT_TRUE(NavigationKeysFire(false, 4, 38));
  EXPECT_FALSE(NavigationKeysFire(false, 4, 37));
  EXPECT_TRUE(NavigationKeysFire(false, 1, 37));
  EXPECT_FALSE(NavigationKeysFire(true, 4, 38));
  EXPECT_EQ(NavigationKeysym(CaptionButton::kBack), 0xFF1Bu);
  EXPECT_EQ(NavigationKeysym(CaptionButton::kHome), 400u);
  EXPECT_EQ(NavigationKeysym(CaptionButton::kRecents), 500u);
  EXPECT_EQ(NavigationKeysym(CaptionButton::kView), std::nullopt);
}

TEST(AndroidCaptionBar, PicturesByHeightVersionAndLook) {
  using L = CaptionButtonLook;
  struct Case {
    CaptionButton button;
    int height, minor;
    L look;
    uint32_t expected;
  };
  const Case cases[] = {
      {CaptionButton::kClose, 32, 38, L::kNormal, 8763},     {CaptionButton::kClose, 64, 38, L::kPressed, 8788},
      {CaptionButton::kClose, 32, 37, L::kHover, 8773},      {CaptionButton::kConnectionInfo, 64, 20, L::kHover, 8785},
      {CaptionButton::kView, 32, 38, L::kHover, 8845},       {CaptionButton::kView, 64, 38, L::kPressed, 8842},
      {CaptionButton::kView, 32, 37, L::kNormal, 8847},      {CaptionButton::kView, 64, 37, L::kHover, 8846},
      {CaptionButton::kUtilities, 32, 38, L::kPressed, 8840}, {CaptionButton::kUtilities, 64, 37, L::kNormal, 8841},
      {CaptionButton::kBack, 32, 38, L::kHover, 8774},       {CaptionButton::kBack, 64, 37, L::kPressed, 8792},
      {CaptionButton::kHome, 64, 38, L::kNormal, 8776},      {CaptionButton::kHome, 32, 37, L::kHover, 8793},
      {CaptionButton::kRecents, 64, 38, L::kHover, 8782},    {CaptionButton::kRecents, 32, 37, L::kNormal, 8795},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CaptionPictureId(c.button, c.height, c.minor, c.look), c.expected)
        << static_cast<int>(c.button) << " H=" << c.height << " minor=" << c.minor;
}

// "id text [checked] [grey]" per item, "-" for a separator.
std::vector<std::string> Items(ui::HMENU m) {
  std::vector<std::string> out;
  for (int i = 0; i < ui::GetMenuItemCount(m); ++i) {
    const ui::UINT state = ui::GetMenuState(m, static_cast<ui::UINT>(i), ui::MF_BYPOSITION);
    if (state & ui::MF_SEPARATOR) {
      out.push_back("-");
      continue;
    }
    std::string item = std::to_string(ui::GetMenuItemID(m, i)) + " " +
                       ui::GetMenuString(m, static_cast<ui::UINT>(i), ui::MF_BYPOSITION);
    if (state & ui::MF_CHECKED) item += " checked";
    if (state & (ui::MF_DISABLED | ui::MF_GRAYED)) item += " grey";
    out.push_back(item);
  }
  return out;
}

std::string Text(int n) { return "t" + std::to_string(n); }

TEST(AndroidCaptionBar, ViewMenuMirrorsTheSession) {
  CaptionMenuFacts f;
  f.view_only = true;
  f.better_quality = true;
  ui::HMENU m = BuildCaptionViewMenu(f, Text);
  EXPECT_EQ(Items(m), (std::vector<std::string>{"40022 t132", "40024 t137 checked", "-", "602 t140 checked", "-",
                                                "40016 t141", "40017 t142 checked", "40099 t143"}));
  ui::DestroyMenu(m);
}

TEST(AndroidCaptionBar, UtilitiesMenuByHostVersionAndPermissions) {
  struct Case {
    const char* name;
    CaptionMenuFacts facts;
    std::vector<std::string> expected;
  };
  CaptionMenuFacts old_host;
  old_host.host_version = 118;
  old_host.host_os_detail = "33";
  CaptionMenuFacts new_host;
  new_host.host_version = 145;
  new_host.host_os_detail = "29";
  new_host.recording = true;
  new_host.remote_sound_on = true;
  CaptionMenuFacts locked = new_host;
  locked.view_only = true;
  locked.recording_allowed = false;
  locked.sound_menu_allowed = false;
  locked.host_os_detail = "28";
  const Case cases[] = {
      {"an older host: no chat, no sound", old_host, {"40012 t130", "40050 t178"}},
      {"chat and sound from 145 and API 29", new_host, {"40013 t144", "40012 t130", "40050 t102", "40014 t104"}},
      {"view-only and policies grey; API 28 has no sound", locked, {"40013 t144", "40012 t130 grey", "40050 t102 grey"}},
  };
  for (const Case& c : cases) {
    ui::HMENU m = BuildCaptionUtilitiesMenu(c.facts, Text);
    EXPECT_EQ(Items(m), c.expected) << c.name;
    ui::DestroyMenu(m);
  }
}

// The bar on a frame window of the headless window system: its host and the commands its frame gets.
class BarHost final : public ICaptionBarHost {
 public:
  int MinorVersion() override { return minor; }
  int NegotiatedOs() override { return 4; }
  bool IsInViewOnlyMode() override { return view_only; }
  void SendNavigationKey(uint32_t keysym, bool down) override { keys.push_back({keysym, down}); }
  std::string LanguageText(int number) override { return Text(number); }
  CaptionMenuFacts MenuFacts() override { return {}; }
  int minor = 38;
  bool view_only = false;
  std::vector<std::pair<uint32_t, bool>> keys;
};

// Answers each popup with its first item and remembers the menu's items.
class FirstItemChooser final : public ui::PopupMenuChooser {
 public:
  ui::UINT Choose(ui::HMENU menu, int, int, ui::HWND) override {
    shown.push_back(Items(menu));
    return ui::GetMenuItemID(menu, 0);
  }
  std::vector<std::vector<std::string>> shown;
};

std::vector<int> g_commands;
ui::LRESULT RecordingFrameProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_COMMAND) g_commands.push_back(static_cast<int>(ui::LOWORD(wp)));
  return ui::DefWindowProc(h, msg, wp, lp);
}

class CaptionBarOnAFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::WNDCLASS wc;
    wc.lpszClassName = "CaptionBarTestFrame";
    wc.lpfnWndProc = RecordingFrameProc;
    ui::RegisterClass(wc);
    frame_ = ui::CreateWindowEx(0, wc.lpszClassName, "frame", ui::WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    ui::SetPopupMenuChooser(&chooser_);
    g_commands.clear();
  }
  void TearDown() override {
    ui::SetPopupMenuChooser(nullptr);
    ui::DestroyWindow(frame_);
  }
  // Lays the bar out as its paint does, on a 600-pixel client area.
  void Paint(AndroidCaptionBar& bar) {
    ui::HDC dc = ui::GetDC(frame_);
    bar.Paint(dc, ui::RECT{0, 0, 600, 400});
    ui::ReleaseDC(frame_, dc);
  }
  void Pump() {
    ui::MSG m;
    while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&m);
  }
  static int Centre(CaptionButton b) { return 173 + 37 * static_cast<int>(b) + 16; }

  ui::HWND frame_ = nullptr;
  FirstItemChooser chooser_;
  BarHost host_;
};

TEST_F(CaptionBarOnAFrame, PressAndReleaseFireOnlyOnTheSameButton) {
  AndroidCaptionBar bar(host_, ViewerResources(), 32);
  Paint(bar);
  // Back pressed, released over Home: nothing fires and both buttons are normal.
  bar.OnLButtonDown(frame_, Centre(CaptionButton::kBack), 16);
  EXPECT_TRUE(bar.pressed(CaptionButton::kBack));
  bar.OnLButtonUp(frame_, Centre(CaptionButton::kHome), 16);
  EXPECT_FALSE(bar.pressed(CaptionButton::kBack));
  EXPECT_FALSE(bar.hovered(CaptionButton::kHome));
  EXPECT_TRUE(host_.keys.empty());
  // Back pressed and released on itself: the key goes down and up, the button stays hovered.
  bar.OnLButtonDown(frame_, Centre(CaptionButton::kBack), 16);
  bar.OnLButtonUp(frame_, Centre(CaptionButton::kBack), 16);
  EXPECT_EQ(host_.keys, (std::vector<std::pair<uint32_t, bool>>{{0xFF1B, true}, {0xFF1B, false}}));
  EXPECT_TRUE(bar.hovered(CaptionButton::kBack));
  // A click exactly on a button's left edge misses it.
  bar.OnLButtonDown(frame_, 173 + 37 * 6, 16);
  EXPECT_FALSE(bar.pressed(CaptionButton::kRecents));
  // Close and Connection Info reach the frame as its commands.
  for (CaptionButton b : {CaptionButton::kClose, CaptionButton::kConnectionInfo}) {
    bar.OnLButtonDown(frame_, Centre(b), 0);
    bar.OnLButtonUp(frame_, Centre(b), 31);
  }
  EXPECT_EQ(g_commands, (std::vector<int>{40001, 40019}));
}

TEST_F(CaptionBarOnAFrame, OlderHostsKeepTheMenusButSendNoKeys) {
  host_.minor = 37;
  AndroidCaptionBar bar(host_, ViewerResources(), 32);
  Paint(bar);
  for (CaptionButton b : {CaptionButton::kBack, CaptionButton::kHome, CaptionButton::kRecents, CaptionButton::kView}) {
    bar.OnLButtonDown(frame_, Centre(b), 16);
    bar.OnLButtonUp(frame_, Centre(b), 16);
  }
  EXPECT_TRUE(host_.keys.empty());
  ASSERT_EQ(chooser_.shown.size(), 1u);
  EXPECT_EQ(chooser_.shown[0].front(), "40022 t132");
  Pump();
  EXPECT_EQ(g_commands, (std::vector<int>{40022}));
}

TEST_F(CaptionBarOnAFrame, ViewOnlyTakesNoNavigationPress) {
  host_.view_only = true;
  AndroidCaptionBar bar(host_, ViewerResources(), 32);
  Paint(bar);
  bar.OnLButtonDown(frame_, Centre(CaptionButton::kHome), 16);
  EXPECT_FALSE(bar.pressed(CaptionButton::kHome));
  bar.OnLButtonUp(frame_, Centre(CaptionButton::kHome), 16);
  EXPECT_TRUE(host_.keys.empty());
}

TEST_F(CaptionBarOnAFrame, HoverShowsTheToolTipAndLeavingClearsIt) {
  AndroidCaptionBar bar(host_, ViewerResources(), 32);
  Paint(bar);
  bar.OnMouseMove(frame_, Centre(CaptionButton::kHome), 10);
  EXPECT_TRUE(bar.hovered(CaptionButton::kHome));
  ASSERT_NE(bar.tooltip(), nullptr);
  ui::TOOLINFO ti;
  ti.uId = reinterpret_cast<ui::UINT_PTR>(frame_);
  ASSERT_TRUE(ui::SendMessage(bar.tooltip(), ui::TTM_GETTEXT, 0, reinterpret_cast<ui::LPARAM>(&ti)));
  EXPECT_EQ(ti.text, "t192");
  // The caption's move arrives as (0, 0): every hover ends and the tooltip goes.
  bar.OnMouseMove(frame_, 0, 0);
  EXPECT_FALSE(bar.hovered(CaptionButton::kHome));
  EXPECT_EQ(bar.tooltip(), nullptr);
}

}  // namespace
}  // namespace viewer