// Toolbar commands whose work lies outside the two programs, in a whole session: each answers on
// screen. Sticky Note is the session service's (its notice shows on the host's screen, in the session
// picture), Share Screen the launcher's (its notice shows beside the viewer), Restart the host's popup
// (on the host's screen), and Redirect USB opens the viewer's USB Redirection dialog on screen, with
// the USB helper the launcher started as the viewer service does. Lock Now, Lock On Session End, Blank
// Host Screen, Enable Remote Stylus and Ctrl+Alt+Del reach the host, which has nothing to show for them
// on a virtual display without a pen (or no equivalent): the service that passed them on says why on
// the host's screen.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

// The process that owns a window, by its _NET_WM_PID; 0 when it has none.
int WindowPid(const std::string& display, const std::string& window) {
  const std::string p = RunCommand({"xprop", "-display", display, "-id", window, "_NET_WM_PID"}).out;
  const size_t eq = p.find("= ");
  return eq == std::string::npos ? 0 : std::atoi(p.c_str() + eq + 2);
}

std::string CommandName(int pid) {
  std::string comm = ReadFileBytes("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

class LiveToolBarCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xprop"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
  }

  std::string Display() const { return session_->viewer_x().display(); }
  void Choose(size_t button, const std::vector<std::string>& keys, const std::string& chosen) {
    ASSERT_TRUE(ChooseFromToolBar(Display(), button, keys, chosen, [&] { return session_->ViewerLog(); }))
        << chosen << session_->LogsForFailure();
  }

  std::unique_ptr<LiveSession> session_;
};

TEST_F(LiveToolBarCommands, CommandsServedOutsideTheProgramsAnswerOnScreen) {
  const std::string bin = session_->viewer_data() + "/../bin";
  const std::string helper = CopyProgram(std::string(HELPERS_DIR) + "/ZovizuvoUSB.exe", bin);
  ASSERT_FALSE(helper.empty());
  session_->SetLauncherUsbHelper(helper);
  // The host starts its popup from its own folder for sign-out and restart requests.
  ASSERT_FALSE(CopyProgram(std::string(HELPERS_DIR) + "/KVTYTAViewerHostKeyPopup.exe", session_->host_folder() + "/bin")
                   .empty());
  ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  ASSERT_TRUE(session_->StartViewer());
  ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  // The start-up tick sends the stored host policies once more, and the host's answers are notices that
  // would replace the one a case below waits for: the cases start after it.
  auto startup_ran = [&] { return session_->ViewerLog().find("LOGGER : Requesting session ID") != std::string::npos; };
  ASSERT_TRUE(WaitUntil(startup_ran, 60'000)) << session_->LogsForFailure();

  struct Case {
    const char* command;
    size_t button;                  // 2 Utilities, 3 Actions, 5 Ctrl+Alt+Del
    std::vector<std::string> keys;  // from the opened menu to the item; none for a plain button
    const char* chosen;             // the viewer's log line once the command ran
    bool on_host_screen;            // where the answer shows
    const char* title;              // the window that answers
    const char* text;               // part of its text; "" when it has none to check
    const char* owner;              // the command name of the process that shows it
  };
  const std::vector<Case> cases = {
      {"Sticky Note", 2, {"Up", "Return"}, "Sticky Note Msg Sent", true, "Zovizuvo session service",
       "the product's session service opens sticky notes", "ZAVSessionServi"},
      {"Share Screen", 3, {"Down", "Down", "Down", "Down", "Return"}, "TOOLBAR : Rodiru clicked.", false,
       "Zovizuvo launcher", "sharing this computer's screen with Live host", "ZAVLauncherStan"},
      {"Restart", 3, {"Down", "Down", "Down", "Down", "Down", "Right", "Return"},
       "MENU : Sending restart (121) protocol to host.", true, "Zovizuvo host popup",
       "The viewer asked to restart this computer", "KVTYTAViewerHos"},
      {"Redirect USB", 3, {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"},
       "ToolBar : Redirect USB clicked", false, "USB Redirection", "", "ZAVCoreViewer"},
      // The host carries these out with nothing to see on a virtual display, or has no equivalent: the
      // service that passed them on says so on the host's screen.
      {"Lock Now", 3, {"Down", "Right", "Return"}, "ToolBar : Lock Now clicked", true, "Zovizuvo session service",
       "Lock Now: the host asks logind to lock", "ZAVSessionServi"},
      {"Lock On Session End", 3, {"Down", "Right", "Down", "Return"}, "ToolBar : Lock on session end clicked", true,
       "Zovizuvo session service", "Lock On Session End: at the session's end", "ZAVSessionServi"},
      {"Blank Host Screen", 3, {"Down", "Down", "Return"}, "ToolBar : BHS clicked", true, "Zovizuvo session service",
       "A virtual display (Xvfb) has no monitor power to switch", "ZAVSessionServi"},
      {"Enable Remote Stylus", 3, {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"},
       "ToolBar : Enable Remote Stylus clicked", true, "Zovizuvo session service",
       "Only a pen on the viewer's computer sends strokes", "ZAVSessionServi"},
      {"Ctrl+Alt+Del", 5, {}, "Ctrl-Atl-Del sent", true, "Zovizuvo session service",
       "a Linux host has no secure attention sequence", "ZAVSessionServi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Choose(c.button, c.keys, c.chosen);
    if (HasFatalFailure()) return;
    const std::string display = c.on_host_screen ? session_->host_x().display() : Display();
    // One program may answer several commands, each notice replacing the last: the one wanted has its text.
    auto texts_of = [&](const WindowGeometry& w) {
      std::string texts;
      for (const WindowGeometry& g : ChildWindows(display, w.id)) texts += WindowName(display, g.id) + "\n";
      return texts;
    };
    std::optional<WindowGeometry> answer;
    ASSERT_TRUE(WaitUntil([&] {
      answer = FindWindowByName(display, c.title);
      return answer && (!*c.text || texts_of(*answer).find(c.text) != std::string::npos);
    }, 30'000)) << "no window \"" << c.title << "\" saying \"" << c.text << "\"" << session_->LogsForFailure();
    int pid = 0;
    ASSERT_TRUE(WaitUntil([&] { return (pid = WindowPid(display, answer->id)) > 0; }, 10'000));
    EXPECT_EQ(CommandName(pid), c.owner);
    // Where a user can see it: wholly on its screen.
    const int width = c.on_host_screen ? LiveSession::kHostWidth : 1024;
    const int height = c.on_host_screen ? LiveSession::kHostHeight : 640;
    EXPECT_GE(answer->x, 0);
    EXPECT_GE(answer->y, 0);
    EXPECT_LE(answer->x + answer->width, width);
    EXPECT_LE(answer->y + answer->height, height);
  }

  // The dialog's helper: started by the launcher on the viewer's LaunchUSB, and reached over its pipe.
  const std::string launcher_log = ReadFileBytes(session_->viewer_data() + "/ZAVLauncherStandIn.txt");
  EXPECT_NE(launcher_log.find("LAUNCHER : USB : helper started"), std::string::npos) << launcher_log;
  const std::string usb_log = session_->viewer_data() + "/ZovizuvoUSBViewer_" + LiveSession::kHostDesc + ".txt";
  EXPECT_TRUE(WaitForFileText(usb_log, "connected to ZovizuvoUSB pipe successfully", 30'000)) << ReadFileBytes(usb_log);
  // The helper ends with the launcher, after the viewer.
  const std::vector<pid_t> helpers = GroupMembersNamed(session_->launcher()->pid(), "ZovizuvoUSB.exe");
  ASSERT_EQ(helpers.size(), 1u);
  EXPECT_NE(session_->launcher()->Stop(30'000), 128 + SIGKILL) << "the launcher had to be killed";
  EXPECT_TRUE(WaitUntil([&] { return CommandName(helpers[0]) != "ZovizuvoUSB.exe"; }, 30'000));
}

}  // namespace
}  // namespace zvtest
