// The launcher's print-screen request on a real X server: the local Print Screen key the viewer makes
// reaches the local desktop as the request's type says, and never reaches the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/x11_local_keys.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/x11/viewer/commands/print_screen_probe.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/viewer/session/command_session.h"
#include "tests/x11/support/ui_thread.h"
#include "viewer/input/keyboard_hook.h"

namespace {

constexpr char kHost[] = "00-11-22-33-44-55";

void Request(zvtest::CommandSession& s, platform::ipc::NamedEvent& event, const char* type) {
  s.fx.Set(kHost, "PrintScreenType", type);
  event.Set();
  // The waiter resets the event once it has acted.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return event.Wait(0) == platform::ipc::WaitResult::kTimeout; }, 20'000));
}

std::unique_ptr<platform::ipc::NamedEvent> PrintScreenEvent(zvtest::CommandSession& s) {
  return s.fx.ipc().CreateEvent(std::string("Global\\") + kHost + "_ZVPrintScreen", platform::ipc::ResetKind::kManual,
                                false);
}

TEST(SessionPrintScreenX11, LocalKeyReachesTheDesktopByRequestType) {
  if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb missing";
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  zvtest::PrintScreenProbe desktop(xvfb.display());
  ASSERT_TRUE(desktop.ok());
  platform::input::SetLocalKeySynthesiser(platform::input::X11LocalKeys::Open(xvfb.display()));
  ASSERT_TRUE(platform::input::GetLocalKeySynthesiser());
  {
    zvtest::CommandSession s(zvtest::HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
    s.Connect();
    s->window_port().OnConnectionChanged(true);
    s->parts().screenshots.StartPrintScreenWatcher();
    auto event = PrintScreenEvent(s);
    ASSERT_TRUE(event);
    s.Sent();

    // The local desktop's own screenshot: press and release there, nothing to the host.
    Request(s, *event, "2");
    EXPECT_EQ(desktop.Take(), (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(s.Sent(), protocol::Bytes{});

    // The host's screenshot while the local user holds Print Screen: only the release is made here, so
    // the key does not stay down on this desktop; the host gets its own Print pressed and released.
    for (const char* type : {"1", "4"}) {
      SCOPED_TRACE(type);
      desktop.UserKey(true);
      Request(s, *event, type);
      EXPECT_EQ(desktop.Take(), (std::vector<std::string>{"down", "up"}));
      EXPECT_EQ(s.Sent(), (protocol::Bytes{4, 5, 1, 0x61, 0xFF, 0, 0, 0xFF, 0x61, 4, 5, 0, 0x61, 0xFF, 0, 0, 0xFF, 0x61}));
    }

    // The viewer's own screenshot and the empty request make no key.
    for (const char* type : {"3", "5"}) {
      Request(s, *event, type);
      EXPECT_EQ(desktop.Take(), std::vector<std::string>{}) << type;
    }
  }
  platform::input::SetLocalKeySynthesiser(nullptr);
}

// With the session's frame active and holding the keyboard, the keys made for the local desktop come
// back through the viewer's own hook: they pass it during the request and the frame sends nothing;
// the user's own Print Screen becomes the viewer's screenshot command and reaches the host.
TEST(SessionPrintScreenX11, HookLetsTheMadeKeyPassWithoutSendingIt) {
  if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb missing";
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  zvtest::PrintScreenProbe desktop(xvfb.display());
  ASSERT_TRUE(desktop.ok());
  platform::input::SetLocalKeySynthesiser(platform::input::X11LocalKeys::Open(xvfb.display()));
  ui::SetBackendFactory(ui::X11Backend::Factory(xvfb.display()));
  {
    // A host that is neither Windows nor Mac: the viewer's screenshot command sends it Print itself.
    zvtest::HostKind other;
    other.os = "3";
    zvtest::CommandSession s(other, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
    s.Connect();
    zvtest::UiThread ui_thread;
    viewer::SetHookSendKeyCombinations(true);
    // Window calls only on the window thread: its X connection is closed with it, while the server runs.
    ui_thread.Start([&] {
      s->CreateMainWindow();
      const ui::HWND frame = s->GetFrameWindow();
      if (!frame) return frame;
      ui::ShowWindow(frame, ui::SW_SHOW);
      viewer::InstallKeyboardHook(frame);
      viewer::SetHookFrameActive(frame, true);
      // The windows' side of connecting, as the display window does on the session's notice.
      s->window_port().WindowState().connected = true;
      s->window_port().OnConnectionChanged(true);
      return frame;
    });
    ASSERT_NE(s->GetFrameWindow(), nullptr);
    ASSERT_TRUE(viewer::HookFrameActive());
    s->parts().screenshots.StartPrintScreenWatcher();
    auto event = PrintScreenEvent(s);
    ASSERT_TRUE(event);
    s.Sent();

    ASSERT_TRUE(zvtest::WaitUntil([&] { return s->window_port().InputSender() != nullptr; }, 20'000));
    s.Sent();

    const uint64_t seen = viewer::SuitePrintScreenKeysSeen();
    Request(s, *event, "2");
    EXPECT_EQ(viewer::SuitePrintScreenKeysSeen(), seen + 2);
    // The frame holds the keyboard: the desktop sees nothing.
    EXPECT_EQ(desktop.Take(), std::vector<std::string>{});

    // The user's own key after it, by the same road: it becomes the viewer's screenshot command and
    // reaches the host as Print pressed and released (message 4, the plain key record, keysym 0xFF61).
    // Keys reach the frame in order, so the host's bytes are this key's alone.
    desktop.UserKey(true);
    desktop.UserKey(false);
    const protocol::Bytes print{4, 4, 1, 0, 0, 0, 0, 0xFF, 0x61, 4, 4, 0, 0, 0, 0, 0, 0xFF, 0x61};
    protocol::Bytes sent;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
      protocol::Bytes more = s.Sent();
      sent.insert(sent.end(), more.begin(), more.end());
      return sent.size() >= print.size();
    }, 20'000));
    EXPECT_EQ(sent, print);
    s->Shutdown();
    ui_thread.Stop();
  }
  ui::SetBackendFactory(nullptr);
  platform::input::SetLocalKeySynthesiser(nullptr);
}

}  // namespace
