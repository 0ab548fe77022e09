// The deployment policies in a connected session: what the host receives through the session's own
// writer, what a real launcher pipe hears, the Actions menu's marks and the user's toggles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ipc/linux_ipc.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "tests/support/private_runtime.h"
#include "tests/unit/viewer/session/command_session.h"
#include "tests/unit/viewer/session/launcher_pipe.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_ids.h"

namespace viewer {
namespace {

using zvtest::Checked;
using zvtest::Disabled;
using zvtest::kHost;

using Bytes = protocol::Bytes;

class CountingBoxes final : public ui::MessageBoxService {
 public:
  int Show(ui::HWND, std::string_view text, std::string_view, ui::UINT) override {
    shown.emplace_back(text);
    return ui::IDOK;
  }
  std::vector<std::string> shown;
};


TEST(DeploymentSession, ConnectionStartupTimerAndTogglesReachHostPipeAndMenus) {
  GetUiTextTable().Set(171, u"The option is limited by policy control");
  CountingBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  zvtest::PrivateRuntime runtime;
  platform::ipc::LinuxIpc ipc;
  zvtest::LauncherPipe launcher(ipc, "t36d");
  ASSERT_TRUE(launcher.serving());
  zvtest::CommandSession s({"1", "7.7.0.0", "10.0"}, [](zvtest::SessionFixture& fx) {
    fx.Set("General Settings", "Pipe", "t36d");
    fx.Set(kHost, "bhs_deployment", "3");
    fx.Set(kHost, "bri_deployment", "1");
    fx.Set(kHost, "ls_deployment", "2");
    fx.Set(kHost, "LockOnSessionEnd", "1");
  }, &ipc);
  s.Connect();
  // Connection set-up: block remote input (a new "1": on) and lock on session end (fixed off).
  EXPECT_EQ(s.Sent(), (Bytes{128, 128, 1, 124, 0}));

  // The display window's start-up timer evaluates all three.
  EXPECT_FALSE(s->GetHandler()->IsBlankScreen());
  s->window_port().ApplyStartupDeployments();
  EXPECT_EQ(s.Sent(), (Bytes{9, 9, 1, 0, 0, 128, 128, 1, 124, 0}));
  EXPECT_TRUE(s->GetHandler()->IsBlankScreen());
  const ui::HMENU actions = s->menus().tool_bar().actions_menu();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(Checked(actions, menu::kBlankHostScreen));
  EXPECT_TRUE(Checked(actions, menu::kBlockRemoteInput));
  EXPECT_FALSE(Checked(actions, menu::kLockOnSessionEnd));

  // Fixed settings refuse the user's toggle; the free one follows it.
  s->OnBlankHostScreen();
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{"The option is limited by policy control"}));
  EXPECT_EQ(s.Sent(), Bytes{});
  s->OnBlockRemoteInput();
  EXPECT_EQ(s.Sent(), (Bytes{128, 128, 0}));
  EXPECT_EQ(s.fx.Get(kHost, "BlockRemoteInput"), "0");
  EXPECT_FALSE(Checked(actions, menu::kBlockRemoteInput));
  // The acknowledged deployment does not turn it on again.
  s->window_port().ApplyStartupDeployments();
  EXPECT_EQ(s.Sent(), (Bytes{9, 9, 1, 0, 0, 128, 128, 0, 124, 0}));

  EXPECT_EQ(launcher.Messages(4), (std::vector<std::string>{"3002|Office PC|BRI", "3001|Office PC|BHS",
                                                            "3002|Office PC|BRI", "3001|Office PC|BHS"}));
  ui::SetMessageBoxService(nullptr);
}

TEST(DeploymentSession, PermissionZeroDisablesTheItemAndTheHostHearsNothing) {
  zvtest::CommandSession s({"1", "7.7.0.0", "10.0"}, [](zvtest::SessionFixture& fx) {
    fx.Set("DesktopIconClick", "Username", "alice");
    fx.Set("alice", "BRI", "0");
    fx.Set("alice", "BHS", "0");
    fx.Set(kHost, "BlockRemoteInput", "1");
  });
  s.Connect();
  EXPECT_EQ(s.Sent(), (Bytes{124, 0}));
  s->window_port().ApplyStartupDeployments();
  EXPECT_EQ(s.Sent(), (Bytes{124, 0}));
  EXPECT_TRUE(Disabled(s->menus().tool_bar().actions_menu(), menu::kBlockRemoteInput));
  EXPECT_TRUE(Disabled(s->menus().tool_bar().actions_menu(), menu::kBlankHostScreen));
  EXPECT_EQ(s.fx.Get(kHost, "BlockRemoteInput"), "1");
}

// The host's own reports of its state move the check marks and the stored choice.
TEST(DeploymentSession, HostReportsMoveTheMenusAndTheChoice) {
  zvtest::CommandSession s({"1", "7.7.0.0", "10.0"});
  s.Connect();
  s.Sent();
  // 128 (input blocked), 124 (lock on session end), 9 (screen blanked) as the host sends them.
  const std::vector<uint8_t> reports{128, 128, 1, 124, 1, 9, 9, 1, 0, 0};
  s.route->host.AddInput(protocol::ByteView(reports.data(), reports.size()));
  s->GetHandler()->StartHostMsgListenerThreadFromLAN();
  const ui::HMENU actions = s->menus().tool_bar().actions_menu();
  EXPECT_TRUE(Checked(actions, menu::kBlockRemoteInput));
  EXPECT_TRUE(Checked(actions, menu::kLockOnSessionEnd));
  EXPECT_EQ(s.fx.Get(kHost, "BlockRemoteInput"), "1");
  EXPECT_EQ(s.fx.Get(kHost, "LockOnSessionEnd"), "1");
  EXPECT_TRUE(s->parts().deployments.policies().lock_on_session_end());
}

}  // namespace
}  // namespace viewer
