// The helpers part on its own: which systems get the administrator-consent helper, with which
// argument, and what its start is reported as; and the session's threads, joined on close.
#include "viewer/session/session_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/ui.h"
#include "tests/unit/platform/ui/ui_test_support.h"

#include "viewer/commands/helper_launcher.h"
#include "viewer/commands/tool_bar.h"
#include "tests/unit/viewer/session/recording_helper_launcher.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_threads.h"
#include "viewer/windows/session_window_host.h"

namespace {

class IdleHost final : public viewer::ISessionHelpersHost {
 public:
  std::shared_ptr<viewer::ZAVMsgHandler> GetHandler() override { return nullptr; }
  void OnWebSocketClose(int32_t) override {}
  void OnDisconnect() override {}
  int32_t NegotiatedHostOS() override { return 0; }
  int32_t GetHostOSType() override { return 1; }
  std::string GetBestProxy() override { return {}; }
  bool GetClipboardPermission(int32_t, bool) override { return false; }
  void ConnectLauncherPipe() override {}
  std::string DroppedPaths() override { return {}; }
  std::string V2HCopiedFilePaths() override { return {}; }
};

TEST(SessionHelpersTest, TheConsentHelperStartsOnlyWhereTheSystemCanElevateWithTheDescriptionCut) {
  // The helper's command line holds 1023 characters: the program, a space, then the description.
  const std::string long_desc(1100, 'd');
  const std::string cut_desc(1023 - std::string(viewer::kAdminConsentProgram).size() - 1, 'd');
  struct Case {
    const char* name;
    double windows_version;
    std::string desc;
    bool answer;
    bool started;
    std::string argument;  // empty: the helper is not asked for
  } cases[] = {
      {"an elevating system starts it", 10, "Office PC", true, true, "Office PC"},
      {"the first elevating version", 6, "Office PC", true, true, "Office PC"},
      {"a failed start is reported", 10, "Office PC", false, false, "Office PC"},
      {"no elevation prompt up to version 5", 5, "Office PC", true, false, ""},
      {"a long description gives way", 10, long_desc, true, true, cut_desc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer::ToolBar bar;
    viewer::SessionWindowState state;
    viewer::SessionContext ctx(viewer::SessionEnvironment{}, bar, state);
    ctx.facts.local_windows_version = c.windows_version;
    ctx.facts.host_desc = c.desc;
    ctx.facts.exe_folder = "/nonexistent-program-folder";
    IdleHost host;
    viewer::SessionThreads threads;
    viewer::SessionHelpers helpers(ctx, host, threads);
    auto launcher = std::make_shared<viewer::testing::RecordingHelperLauncher>(c.answer);
    helpers.SetHelperLauncher(launcher);

    EXPECT_EQ(helpers.LaunchAdminConsent(), c.started);
    const auto calls = launcher->calls();
    if (c.argument.empty()) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].first, viewer::kAdminConsentProgram);
      EXPECT_EQ(calls[0].second, std::vector<std::string>{c.argument});
    }
  }
}

// The UI thread closes the session and joins its threads while one of them, in the middle of the
// opening exchange, sets the title of a window the UI thread owns (which runs on that thread). The
// close ends, and the title is the one the thread set.
TEST(SessionThreadsTest, TheCloseOnTheUiThreadServesWhatAJoinedThreadSendsIt) {
  ui::HWND frame = uitest::MakeWindow([](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
    return ui::DefWindowProc(h, m, w, l);
  });
  ASSERT_NE(frame, nullptr);
  std::atomic<bool> titled{false};
  viewer::SessionThreads threads;
  ASSERT_TRUE(threads.Start("ConnectionThread", [&] {
    // Only once the join has begun, so that the send meets the joining thread.
    while (!threads.closed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ui::SetWindowText(frame, "Office PC - Zovizuvo");
    titled = true;
  }));
  ASSERT_TRUE(threads.Start("Idle", [] {}));
  threads.JoinAll();
  EXPECT_TRUE(titled.load());
  EXPECT_EQ(ui::GetWindowText(frame), "Office PC - Zovizuvo");
  EXPECT_FALSE(threads.Start("Late", [] {}));
  ui::DestroyWindow(frame);
}

}  // namespace
