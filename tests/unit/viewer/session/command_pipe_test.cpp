// The texts the commands hand to the launcher, read from a real launcher pipe this test serves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "base/process_exit.h"
#include "platform/ipc/linux_ipc.h"
#include "platform/ui/message_box.h"
#include "tests/support/private_runtime.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/command_session.h"
#include "tests/unit/viewer/session/launcher_pipe.h"

namespace viewer {
namespace {

using zvtest::LauncherPipe;

TEST(CommandPipeTexts, ChatScreenshotWhiteboardAndReconnectAsAdmin) {
  zvtest::PrivateRuntime runtime;
  platform::ipc::LinuxIpc ipc;
  LauncherPipe launcher(ipc, "t34");
  ASSERT_TRUE(launcher.serving());
  zvtest::CommandSession s({"1", "7.7.0.0", "10.0"}, [](zvtest::SessionFixture& fx) {
    fx.Set("General Settings", "Pipe", "t34");
  }, &ipc);
  s.Connect();

  s->OnChat();
  s->OnTakeScreenshot();
  s->OnWhiteboard();  // the host has not reported its Windows-lock capability: the older whiteboard
  s->OnReconnectAsAdmin();
  // The host reports the capability (message 140 with the flag 1); the newer whiteboard follows.
  s.route->host.AddInput(protocol::ByteView(std::vector<uint8_t>{140, 1, 0, 0, 0, 0, 0, 70}.data(), 8));
  s->GetHandler()->StartHostMsgListenerThreadFromLAN();
  EXPECT_EQ(s.route->host.Consumed(), 8u);
  EXPECT_TRUE(s->GetHandler()->IsWinLockEnabled());
  s->OnWhiteboard();
  s->SendLauncherCode2027();  // the host reported it is not locked

  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(launcher.Messages(6), (std::vector<std::string>{
                                      "2028|Office PC|Toolbar",
                                      "2024|Office PC|2|" + pid,
                                      "1020|Office PC|Viewer Whiteboard|" + pid,
                                      "87983|00-11-22-33-44-55|",
                                      "2025|Office PC",
                                      "2027|Office PC",
                                  }));
  EXPECT_TRUE(s->window_port().IsWhiteboardShortcut());
  EXPECT_TRUE(s->window_port().IsReconnectAsAdminRequested());
}

TEST(CommandPipeTexts, OlderHostsAndInstantSessionsKeepTheLauncherOutOfIt) {
  zvtest::PrivateRuntime runtime;
  platform::ipc::LinuxIpc ipc;
  LauncherPipe launcher(ipc, "t34b");
  zvtest::CommandSession s({"6", "4.1.8.2", "ubuntu"}, [](zvtest::SessionFixture& fx) {
    fx.Set("General Settings", "Pipe", "t34b");
  }, &ipc);
  s.Connect();
  s->OnChat();            // Linux 4182 is below 6106: the old chat dialog
  s->OnTakeScreenshot();  // Linux: a local screenshot
  EXPECT_EQ(s.commands->old_chat_opened.load(), 1);
  EXPECT_TRUE(s->IsScreenshotRequested());
  zvtest::LogCapture log;
  s->OnRodiru();  // a message that does reach the launcher marks the end of what was sent
  const auto messages = launcher.Messages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("2033|", 0), 0u);
  const std::string text = log.Text();
  const size_t entry = text.find("Inside OnRodiru()\r\n"), sending = text.find("ZAV: SendMessageToPipe - Rodiru 2033\r\n");
  ASSERT_NE(sending, std::string::npos) << text;
  EXPECT_LT(entry, sending);
}

// The frame's Chat opens the launcher's chat for an Android host of build 145 and for an attended
// session of a Windows host from 7689, where the toolbar's own command opens the viewer's dialog.
TEST(CommandPipeTexts, TheFramesChatFollowsItsOwnHostRules) {
  struct Case {
    const char* name;
    zvtest::HostKind kind;
    bool instant;
  };
  const Case cases[] = {
      {"Android 145", {"4", "1.4.5", "10"}, false},
      {"attended Windows 7690", {"1", "7.6.9.0", "10.0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::PrivateRuntime runtime;
    platform::ipc::LinuxIpc ipc;
    LauncherPipe launcher(ipc, "t34c");
    ASSERT_TRUE(launcher.serving());
    zvtest::HostKind kind = c.kind;
    kind.instant = c.instant;
    zvtest::CommandSession s(kind, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "Pipe", "t34c"); }, &ipc);
    s.Connect();
    s->OnChat();
    EXPECT_EQ(s.commands->old_chat_opened.load(), 1);
    s->OnFrameCommand(40013);
    EXPECT_EQ(s.commands->old_chat_opened.load(), 1);
    EXPECT_EQ(launcher.Messages(1), (std::vector<std::string>{"2028|Office PC|Toolbar"}));
  }
}

// While the file-transfer window is open the toolbar's Chat opens neither chat: one box on the display
// window asks to close the transfer first, whichever chat the host would get.
TEST(CommandPipeTexts, ChatWaitsForTheFileTransferWindowToClose) {
  struct Case {
    const char* name;
    zvtest::HostKind kind;
  };
  const Case cases[] = {
      {"new chat, Windows 7700", {"1", "7.7.0.0", "10.0"}},
      {"old chat, Linux 4182", {"6", "4.1.8.2", "ubuntu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::PrivateRuntime runtime;
    platform::ipc::LinuxIpc ipc;
    LauncherPipe launcher(ipc, "t34d");
    ASSERT_TRUE(launcher.serving());
    zvtest::CommandSession s(c.kind, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "Pipe", "t34d"); }, &ipc);
    s.Connect();
    ui::ScriptedMessageBoxes boxes;
    ui::SetMessageBoxService(&boxes);
    s->window_port().WindowState().file_transfer_window_open = true;
    s->OnChat();
    s->window_port().WindowState().file_transfer_window_open = false;
    ui::SetMessageBoxService(nullptr);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, s->GetDisplayWindow());
    EXPECT_EQ(shown[0].caption, "Zovizuvo");
    EXPECT_EQ(s.commands->old_chat_opened.load(), 0);
    // The transfer window closed: the next Chat opens the host's chat, and the launcher hears only of it.
    s->OnChat();
    s->OnRodiru();
    const auto messages = launcher.Messages((c.kind.os == "1") ? 2 : 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().rfind((c.kind.os == "1") ? "2028|" : "2033|", 0), 0u) << messages.front();
    EXPECT_EQ(s.commands->old_chat_opened.load(), (c.kind.os == "1") ? 0 : 1);
  }
}

// The host aborts the connection (message 71): the connection is torn down, the launcher hears that the
// computer disconnected, and the viewer ends with code 0; without a launcher it ends all the same.
TEST(CommandPipeTexts, AnAbortedConnectionTellsTheLauncherAndEndsTheViewer) {
  zvtest::PrivateRuntime runtime;
  platform::ipc::LinuxIpc ipc;
  LauncherPipe launcher(ipc, "t71");
  ASSERT_TRUE(launcher.serving());
  {
    zvtest::CommandSession s({"1", "7.7.0.0", "10.0"}, [](zvtest::SessionFixture& fx) {
      fx.Set("General Settings", "Pipe", "t71");
    }, &ipc);
    s.Connect();
    base::ScopedTestExit exit;
    EXPECT_THROW(s->OnAbortConnection(), base::ExitRequested);
    EXPECT_EQ(exit.code(), 0);
  }
  EXPECT_EQ(launcher.Messages(1), (std::vector<std::string>{"1019|Office PC|Computer Disconnected"}));

  zvtest::CommandSession alone({"1", "7.7.0.0", "10.0"});
  alone.Connect();
  base::ScopedTestExit exit;
  EXPECT_THROW(alone->OnAbortConnection(), base::ExitRequested);
  EXPECT_EQ(exit.code(), 0);
}

}  // namespace
}  // namespace viewer
