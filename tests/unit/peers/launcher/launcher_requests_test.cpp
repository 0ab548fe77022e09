// The launcher stand-in's answers to the viewer's requests, and the print-screen request against the
// event and settings key the viewer reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/ini.h"
#include "peers/launcher/launcher_requests.h"
#include "platform/ipc/linux_ipc.h"
#include "tests/support/private_runtime.h"
#include "tests/support/temp_dir.h"

namespace launcher {
namespace {

using Kind = RequestAction::Kind;

TEST(LauncherRequests, EachRequestIsActedOnOrExplained) {
  struct Case {
    const char* message;
    Kind kind;
    const char* type_or_notice_part;
  };
  const Case cases[] = {
      {"2024|Office PC|2|4412", Kind::kPrintScreen, "3"},  // toolbar
      {"2024|Office PC|1|4412", Kind::kPrintScreen, "3"},  // Print Screen key
      {"2003|Office PC|/home/u/Screenshot_2026-03-07_09-05-02.png", Kind::kNotice,
       "saved as /home/u/Screenshot_2026-03-07_09-05-02.png"},
      {"2028|Office PC|Toolbar", Kind::kNotice, "Chat with Office PC cannot open"},
      {"2025|Office PC", Kind::kNotice, "whiteboard for Office PC"},
      {"1020|Office PC|Viewer Whiteboard|4412", Kind::kNotice, "whiteboard for Office PC"},
      {"87983|00-11|user", Kind::kNotice, "administrator"},
      {"2033|Office PC|00-11|UNATTENDED", Kind::kNotice, "sharing this computer's screen with Office PC"},
      {"1018|Office PC|Connection Disconnected", Kind::kRecordOnly, ""},
      {"2031|Office PC", Kind::kRecordOnly, ""},
      {"", Kind::kRecordOnly, ""},
      {"2024", Kind::kPrintScreen, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RequestAction a = DecideRequest(c.message);
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == Kind::kPrintScreen) {
      EXPECT_EQ(a.print_screen_type, c.type_or_notice_part);
    }
    if (c.kind == Kind::kNotice) {
      EXPECT_NE(a.notice.find(c.type_or_notice_part), std::string::npos) << a.notice;
    }
    if (c.kind == Kind::kRecordOnly) {
      EXPECT_TRUE(a.notice.empty());
    }
  }
  EXPECT_EQ(SplitStatus("2003|a||b"), (std::vector<std::string>{"2003", "a", "", "b"}));
}

TEST(LauncherRequests, ScreenshotRequestSetsTheViewersPrintScreenEvent) {
  zvtest::PrivateRuntime runtime;
  zvtest::TempDir dir;
  dir.Write("ZAVSettings.ini", "[General Settings]\nEventPrefix=ZV\n");
  platform::ipc::LinuxIpc ipc;
  auto event = ipc.CreateEvent("Global\\00-11_ZVPrintScreen", platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  std::vector<std::string> notices;
  LauncherRequests requests(ipc, dir.File("ZAVSettings.ini"), "Office PC", "00-11",
                            [&](const std::string& text) { notices.push_back(text); });
  requests.SetLocalTime([] {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 2;
    return t;
  });
  requests.OnStatus("1018|Office PC|Connection Disconnected");
  EXPECT_EQ(event->Wait(0), platform::ipc::WaitResult::kTimeout);
  requests.OnStatus("2024|Office PC|2|4412");
  EXPECT_EQ(event->Wait(0), platform::ipc::WaitResult::kSignaled);
  EXPECT_EQ(base::ReadIniString(dir.File("ZAVSettings.ini"), "00-11", "PrintScreenType", "", 8), "3");
  // The viewer saves at this full path, in a folder the launcher made.
  EXPECT_EQ(base::ReadIniString(dir.File("ZAVSettings.ini"), "00-11", "PrintScreenFilePath", "", 260),
            dir.File("Screenshots/Screenshot_2026-03-07_09-05-02.png"));
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("Screenshots").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(notices.empty());
  requests.OnStatus("2028|Office PC|Toolbar");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("Chat"), std::string::npos);
}

}  // namespace
}  // namespace launcher
