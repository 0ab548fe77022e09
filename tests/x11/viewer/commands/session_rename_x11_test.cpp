// The launcher renames the host during a session: the session window's X title follows, cut to 63
// characters, as xprop reads it from the X server.
#include <gtest/gtest.h>

#include <string>

#include "base/ini.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/viewer/session/command_session.h"
#include "tests/x11/support/ui_thread.h"

namespace {

std::string Property(const std::string& display, uint64_t window, const char* name) {
  return zvtest::RunCommand({"xprop", "-display", display, "-id", std::to_string(window), name}).out;
}

TEST(SessionRenameX11, SeventyCharacterRenameGivesA63CharacterTitle) {
  if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xprop")) GTEST_SKIP() << "Xvfb or xprop missing";
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  ui::SetBackendFactory(ui::X11Backend::Factory(xvfb.display()));
  {
    zvtest::CommandSession s(zvtest::HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
    s.Connect();
    zvtest::UiThread ui_thread;
    ui_thread.Start([&] {
      s->CreateMainWindow();
      return s->GetFrameWindow();
    });
    ASSERT_NE(s->GetFrameWindow(), nullptr);
    const uint64_t native = ui::GetNativeWindow(s->GetFrameWindow());
    ASSERT_NE(native, 0u);
    s->parts().launcher_events.StartRenameWindowTitleThread();

    const std::string seventy(70, 'n');
    ASSERT_TRUE(base::WriteIniStringWide(s.fx.host_desc_ini(), "00-11-22-33-44-55", "RenamedHostDesc",
                                         std::u16string(seventy.begin(), seventy.end())));
    auto event = s.fx.ipc().CreateEvent("Global\\00-11-22-33-44-55_ZVInSessionRename",
                                        platform::ipc::ResetKind::kManual, false);
    ASSERT_TRUE(event);
    event->Set();
    const std::string want = std::string(63, 'n') + " - Zovizuvo\u2122";
    std::string net_name, wm_name;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
      net_name = Property(xvfb.display(), native, "_NET_WM_NAME");
      wm_name = Property(xvfb.display(), native, "WM_NAME");
      return net_name.find('"' + want + '"') != std::string::npos;
    })) << net_name;
    // WM_NAME holds the same bytes; xprop shows the trade mark's as escapes, so only the text before.
    EXPECT_NE(wm_name.find('"' + std::string(63, 'n') + " - Zovizuvo"), std::string::npos) << wm_name;
    EXPECT_EQ(wm_name.find(std::string(64, 'n')), std::string::npos) << wm_name;
    s->Shutdown();
    ui_thread.Stop();
  }
  ui::SetBackendFactory(nullptr);
}

}  // namespace
