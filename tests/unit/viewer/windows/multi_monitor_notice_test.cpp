// The multi-monitor notice on the headless backend: when it is wanted, its popup on its own thread,
// OK with the box ticked or not, the close button, and the body text's fall-back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/ini.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "viewer/windows/multi_monitor_notice.h"

namespace viewer {
namespace {

ui::HWND WaitForPopup(const MultiMonitorNotice& n) {
  for (int i = 0; i < 4000 && !n.window(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return n.window();
}

ui::HWND MakeOwner() {
  static const bool registered = [] {
    ui::WNDCLASS wc;
    wc.lpszClassName = "NoticeOwner";
    wc.lpfnWndProc = ui::DefWindowProc;
    return ui::RegisterClass(wc);
  }();
  (void)registered;
  return ui::CreateWindowEx(0, "NoticeOwner", "owner", ui::WS_OVERLAPPEDWINDOW, 100, 100, 1000, 700, nullptr, nullptr,
                            nullptr);
}

TEST(MultiMonitorNotice, WantedForSeveralMonitorsUntilTheUserSaidNo) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  EXPECT_FALSE(MultiMonitorNotice::Wanted(1, ini));
  EXPECT_TRUE(MultiMonitorNotice::Wanted(2, ini));
  base::WriteIniString(ini, "General Settings", "MonitorMsg", "0");
  EXPECT_FALSE(MultiMonitorNotice::Wanted(2, ini));
}

TEST(MultiMonitorNotice, OkTakesTheBoxAndTheCloseButtonLeavesTheChoice) {
  ui::HWND owner = MakeOwner();
  ASSERT_NE(owner, nullptr);
  MultiMonitorNotice notice;
  EXPECT_FALSE(notice.Show(nullptr, owner, "Office PC", "text"));  // no owner, no popup

  struct Step {
    bool tick;
    int button;
    bool expected;
  };
  // OK ticked sets the choice, the close button keeps it, OK unticked clears it again.
  for (const Step& s : {Step{true, ui::IDOK, true}, Step{false, kNoticeClose, true}, Step{false, ui::IDOK, false}}) {
    ASSERT_TRUE(notice.Show(owner, owner, "Office PC", FormatMultiMonitorNotice("", 2)));
    ui::HWND popup = WaitForPopup(notice);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(ui::GetClassName(popup), kMultiMonitorPopupClass);
    ui::RECT r;
    ui::GetWindowRect(popup, &r);
    EXPECT_EQ(r.Width(), kNoticeWidth);
    EXPECT_EQ(r.left, 100 + (1000 - kNoticeWidth) / 2);  // centred on the frame
    if (s.tick) ui::CheckDlgButton(popup, kNoticeCheckBox, ui::BST_CHECKED);
    ui::SendMessage(popup, ui::WM_COMMAND, static_cast<ui::WPARAM>(s.button), 0);
    notice.Stop();
    EXPECT_EQ(notice.window(), nullptr);
    EXPECT_FALSE(ui::IsWindow(popup));
    EXPECT_EQ(notice.dont_show_again(), s.expected);
  }
  ui::DestroyWindow(owner);
}

// Waits for `done` (the popup paints on its own thread); false after a minute.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 30000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

uint32_t Argb(ui::COLORREF c) {
  return 0xFF000000u | (ui::GetRValue(c) << 16) | (ui::GetGValue(c) << 8) | ui::GetBValue(c);
}

uint32_t PixelOf(ui::HWND control, int x, int y) {
  ui::HDC dc = ui::GetDC(control);
  auto picture = ui::GetDCSurface(dc);
  const uint32_t px = picture ? picture->Pixel(x, y) : 0;
  ui::ReleaseDC(control, dc);
  return px;
}

TEST(MultiMonitorNotice, ItsControlsTheirTextsAndTheOwnerDrawnButtons) {
  ui::HWND owner = MakeOwner();
  ASSERT_NE(owner, nullptr);
  MultiMonitorNotice notice;
  ASSERT_TRUE(notice.Show(owner, owner, "Office PC", "body", "Nicht mehr anzeigen."));
  ui::HWND popup = WaitForPopup(notice);
  ASSERT_NE(popup, nullptr);
  struct Control {
    int id;
    const char* text;
    ui::DWORD kind;
    ui::RECT at;
  } controls[] = {
      {kNoticeClose, "\u2715", ui::BS_OWNERDRAW, {595, 7, 627, 35}},
      {kNoticeCheckBox, "Nicht mehr anzeigen.", ui::BS_AUTOCHECKBOX, {25, 240, 425, 265}},
      {ui::IDOK, "OK", ui::BS_OWNERDRAW, {500, 240, 590, 272}},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.id);
    ui::HWND h = ui::GetDlgItem(popup, c.id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ui::GetWindowText(h), c.text);
    EXPECT_EQ(static_cast<ui::DWORD>(ui::GetWindowLongPtr(h, ui::GWL_STYLE)) & ui::BS_TYPEMASK, c.kind);
    ui::RECT r;
    ui::GetWindowRect(h, &r);
    ui::POINT origin{0, 0};
    ui::ClientToScreen(popup, &origin);
    EXPECT_EQ(r.left - origin.x, c.at.left);
    EXPECT_EQ(r.top - origin.y, c.at.top);
    EXPECT_EQ(r.Width(), c.at.Width());
    EXPECT_EQ(r.Height(), c.at.Height());
  }
  ui::HWND ok = ui::GetDlgItem(popup, ui::IDOK), close = ui::GetDlgItem(popup, kNoticeClose);
  // OK is a blue rounded button (its corner stays the window's); the close button is white while the
  // pointer is away from it.
  EXPECT_TRUE(WaitUntil([&] { return PixelOf(ok, 45, 16) == Argb(ui::RGB(0, 120, 215)); }));
  EXPECT_NE(PixelOf(ok, 0, 0), Argb(ui::RGB(0, 120, 215)));
  EXPECT_TRUE(WaitUntil([&] { return PixelOf(close, 2, 2) == Argb(ui::RGB(255, 255, 255)); }));
  notice.Stop();
  // Without a language text the box says it in English.
  ASSERT_TRUE(notice.Show(owner, owner, "Office PC", "body"));
  popup = WaitForPopup(notice);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(popup, kNoticeCheckBox)), "Don't show this message again.");
  notice.Stop();
  ui::DestroyWindow(owner);
}

TEST(MultiMonitorNotice, StopClosesAnOpenPopup) {
  ui::HWND owner = MakeOwner();
  MultiMonitorNotice notice;
  ASSERT_TRUE(notice.Show(owner, owner, "Office PC", "text"));
  ASSERT_NE(WaitForPopup(notice), nullptr);
  notice.Stop();
  EXPECT_EQ(notice.window(), nullptr);
  EXPECT_FALSE(notice.dont_show_again());
  ui::DestroyWindow(owner);
}

TEST(MultiMonitorNotice, BodyTextFallsBackToEnglishUnlessOneCount) {
  EXPECT_EQ(FormatMultiMonitorNotice("%d screens", 3), "3 screens");
  EXPECT_EQ(FormatMultiMonitorNotice("100%% of %d", 2), "100% of 2");
  const std::string english = FormatMultiMonitorNotice("", 2);
  EXPECT_EQ(english.rfind("The remote computer has 2 monitors.", 0), 0u);
  EXPECT_EQ(FormatMultiMonitorNotice("%s has %d", 2), english);
  EXPECT_EQ(FormatMultiMonitorNotice("%d of %d", 2), english);
}

}  // namespace
}  // namespace viewer
