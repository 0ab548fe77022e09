// The multi-monitor notice on the headless backend: when it is wanted, its popup on its own thread,
// OK with the box ticked or not, the close button, and the body text's fall-back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/ini.h"
#include "platform/ui/dialog.h"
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
