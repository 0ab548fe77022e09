// What lives with a session past its first picture: the keyboard-shortcut switches in every Actions
// menu and their stored keys, the connection time reported once per process, the launcher's rename
// of the host, once per signal, and the library pages the start read, given back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/ini.h"
#include "platform/ipc/linux_ipc.h"
#include "platform/process/fake_process.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime.h"
#include "tests/support/resident_pages.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/command_session.h"
#include "tests/unit/viewer/session/launcher_pipe.h"
#include "tests/unit/viewer/session/recording_helper_launcher.h"
#include "tests/x11/support/ui_thread.h"
#include "viewer/commands/helper_launcher.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/session/display_string.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/session_timers.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"

namespace viewer {
namespace {

using zvtest::kHost;

using zvtest::CommandSession;
using zvtest::HostKind;
constexpr char kDesc[] = "Office PC";

TEST(SessionLife, ShortcutSwitchesInEveryActionsMenuAndTheirKeys) {
  struct Case {
    int item;
    const char* key;
    bool initially;
    std::function<void(ZAVClientConnection&)> toggle;
    const char* entry;   // the log's line on entry
    const char* member;  // named in the line that says which way it went
    std::atomic<bool> SessionWindowState::*frame_mirror;  // what the session frame's keys read, if any
    const char* os = "1";  // the Cmd key's item is a Mac host's
  };
  const Case cases[] = {
      {menu::kZavShortcuts, "ZAVKeyboardShortcutEnabled", true, [](auto& s) { s.OnZAVKeyboardShortcuts(); },
       "ToolBar : Inside OnZAVKeyboardShortcuts()", "Inside OnZAVKeyboardShortcuts() making m_ZAVKeyboardShortcutEnabled",
       &SessionWindowState::keyboard_shortcuts_enabled},
      {menu::kInputReleaseShortcuts, "EnableInputReleaseShortcuts", false,
       [](auto& s) { s.OnEnableInputReleaseShortcuts(); }, "ToolBar: Inside OnEnableInputReleaseShortcuts()",
       "Inside OnEnableInputReleaseShortcuts() making m_EnableInputReleaseShortcuts",
       &SessionWindowState::input_release_shortcuts},
      {menu::kRemapCmdShortcuts, "EnableRemapCmdShortcuts", false, [](auto& s) { s.OnEnableRemapCmdShortcuts(); },
       "Toolbar : Inside OnEnableRemapCmdShortcuts()", "Inside OnEnableRemapCmdShortcuts() making m_EnableRemapCmdShortcuts",
       nullptr, "2"},
      {menu::kSystemShortcuts, "EnableSystemShortcuts", false, [](auto& s) { s.OnEnableSystemShortcuts(); },
       "Toolbar : Inside OnEnableSystemShortcuts()", "Inside OnEnableSystemShortcuts() making m_EnableSystemShortcuts",
       nullptr},
  };
  for (const bool instant : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.key) + (instant ? " instant" : " host"));
      HostKind kind;
      kind.instant = instant;
      kind.os = c.os;
      kind.version = "7.8.0.0";
      CommandSession s(kind);
      s.Connect();
      // Two monitor windows' toolbars beside the session's own.
      ToolBar second, third;
      second.InitializeToolBar(nullptr, nullptr, nullptr);
      third.InitializeToolBar(nullptr, nullptr, nullptr);
      s->menus().RegisterMonitorToolBar(&second);
      s->menus().RegisterMonitorToolBar(&third);
      const std::string own = instant ? kDesc : kHost, other = instant ? kHost : kDesc;
      bool on = c.initially;
      for (int turn = 0; turn < 2; ++turn) {
        zvtest::LogCapture log;
        c.toggle(*s);
        on = !on;
        for (ToolBar* bar : {&s->menus().tool_bar(), &second, &third})
          EXPECT_EQ(IsMenuItemChecked(bar->actions_menu(), c.item), on) << "turn " << turn;
        EXPECT_EQ(s.fx.Get(own, c.key), on ? "1" : "0");
        EXPECT_EQ(s.fx.Get(other, c.key), "<none>");
        if (c.item == menu::kSystemShortcuts) {
          EXPECT_EQ(s.fx.Get("General Settings", "SystemShortcuts"), on ? "0" : "1");
        }
        if (c.frame_mirror) {
          EXPECT_EQ((s->window_port().WindowState().*c.frame_mirror).load(), on) << "turn " << turn;
        }
        const std::string text = log.Text();
        const size_t entry = text.find(std::string(c.entry) + "\r\n");
        const size_t way = text.find(std::string(c.member) + (on ? " true!\r\n" : " false!\r\n"));
        EXPECT_NE(entry, std::string::npos) << text;
        EXPECT_NE(way, std::string::npos) << text;
        EXPECT_LT(entry, way);
      }
      s->menus().UnregisterMonitorToolBar(&second);
      s->menus().UnregisterMonitorToolBar(&third);
    }
  }
}

// Reads every page of this process's mappings of files whose path contains `name` that are mapped
// without write access.
void ReadEveryPageOf(const std::string& name) {
  std::ifstream in("/proc/self/maps");
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (line.find(name) == std::string::npos || line.compare(space + 1, 2, "r-") != 0) continue;
    ranges.emplace_back(std::strtoull(line.c_str(), nullptr, 16),
                        std::strtoull(line.c_str() + line.find('-') + 1, nullptr, 16));
  }
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (const auto& [start, end] : ranges)
    for (uintptr_t p = start; p < end; p += page) (void)*reinterpret_cast<volatile const char*>(p);
}

// Much of what the start reads of the libraries (the loader's tables, a TLS handshake's code) a
// running session never reads again; it is given back when the decoders are made for the host's
// screen, before the decoder and the pictures grow to their size (and before the first picture, whose
// decode it would hold up). Here a library the session does not use stands for them.
TEST(SessionLife, TheHostsScreenSizeGivesBackWhatWasReadOfTheLibraries) {
  void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(crypto, nullptr) << dlerror();
  ReadEveryPageOf("libcrypto.so");
  const size_t read = zvtest::ResidentBytesOf("libcrypto.so");
  ASSERT_GT(read, size_t{2} << 20);
  CommandSession s(HostKind{});
  s->parts().watches.SetNetworkProbe([] { return true; });
  s.Connect();
  EXPECT_GT(zvtest::ResidentBytesOf("libcrypto.so"), read / 2) << "given back before the host's screen is known";
  s->InitializeDecoders(1920, 1080);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return zvtest::ResidentBytesOf("libcrypto.so") < read / 4; }))
      << zvtest::ResidentBytesOf("libcrypto.so") << " of " << read << " bytes still resident";
  s->Shutdown();
  dlclose(crypto);
}

TEST(SessionLife, ConnectionTimeReportedOncePerProcess) {
  base::Clock& clock = base::GetClock();
  CommandSession s(HostKind{});
  s->parts().watches.SetNetworkProbe([] { return true; });
  const int64_t before = clock.NowMs();
  s.Connect();
  s->OnFirstframeReceived();
  const int64_t after = clock.NowMs();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !s.web->reports().empty(); }));
  s->OnFirstframeReceived();  // a reconnection's first picture
  s->Shutdown();
  const auto reports = s.web->reports();
  ASSERT_EQ(reports.size(), 1u);
  // The connection code, a bar and the whole milliseconds from the connection thread's start.
  const std::string prefix = s->connection_code() + "|";
  ASSERT_EQ(reports[0].description.rfind(prefix, 0), 0u) << reports[0].description;
  const std::string ms = reports[0].description.substr(prefix.size());
  ASSERT_FALSE(ms.empty());
  ASSERT_EQ(ms.find_first_not_of("0123456789"), std::string::npos) << ms;
  EXPECT_LE(std::stoll(ms), after - before);
}

// A monitor chosen after the launcher renamed the host retitles the window with the new name.
// The split view asked for with the host's table of one monitor, "FIRST" (800 x 600), in its handler.
// A hidden window on the window thread that runs what UiThread::OnUi hands it.
ui::HWND CommandRunnerWindow() {
  ui::WNDCLASS wc;
  wc.lpszClassName = "ZvTestCommandRunner";
  wc.lpfnWndProc = [](ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
    if (zvtest::UiThread::Run(msg, lp)) return 0;
    return ui::DefWindowProc(h, msg, wp, lp);
  };
  ui::RegisterClass(wc);
  return ui::CreateWindowEx(0, "ZvTestCommandRunner", "", ui::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr);
}

bool EnterSplitViewOfOneMonitor(CommandSession& s) {
  s->OnAllMonitorsMultipleWindow();
  auto h = s->GetHandler();
  const auto table = viewer::ParseMonitorCoordinates("0*0*800*600||FIRST||", 1);
  if (!h || !table) return false;
  h->monitors().monitor_count = 1;
  h->monitors().SetCoordinates(*table);
  return true;
}

TEST(SessionLife, AMonitorChoiceAfterARenameKeepsTheNewTitle) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
  s.Connect();
  // The rename retitles the window on the window's own thread.
  zvtest::UiThread ui_thread;
  ui_thread.Start([&] {
    s->CreateMainWindow();
    return s->GetFrameWindow();
  });
  ui::HWND frame = s->GetFrameWindow();
  ASSERT_NE(frame, nullptr);
  s->parts().launcher_events.StartRenameWindowTitleThread();
  auto event = s.fx.ipc().CreateEvent(std::string("Global\\") + kHost + "_ZVInSessionRename",
                                      platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  ASSERT_TRUE(base::WriteIniStringWide(s.fx.host_desc_ini(), kHost, "RenamedHostDesc", u"Reception"));
  event->Set();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetWindowText(frame).find("Reception") != std::string::npos; }, 20'000));
  s->OnAllMonitorsinOne(menu::kMonitor1);
  EXPECT_NE(ui::GetWindowText(frame).find("Reception"), std::string::npos) << ui::GetWindowText(frame);
  s->Shutdown();
  ui_thread.Stop();
}

// After the launcher's rename the session's small dialogs name the host as the window title does:
// the connection details in their title, the time-out warning in its question.
TEST(SessionLife, TheDialogsAfterARenameNameTheRenamedHost) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
  s.Connect();
  s->parts().launcher_events.StartRenameWindowTitleThread();
  auto event = s.fx.ipc().CreateEvent(std::string("Global\\") + kHost + "_ZVInSessionRename",
                                      platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  ASSERT_TRUE(base::WriteIniStringWide(s.fx.host_desc_ini(), kHost, "RenamedHostDesc", u"Reception"));
  event->Set();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return s->parts().launcher_events.WasRenamed(); }, 20'000));

  std::thread details([&] { s->OnConnectionInfo(); });
  ui::HWND dialog = nullptr;
  const bool shown = zvtest::WaitUntil([&] {
    dialog = ui::FindWindow("", "Reception - Connection Details");
    return dialog != nullptr || ui::FindWindow("", std::string(kDesc) + " - Connection Details") != nullptr;
  }, 20'000);
  s->parts().popups.CloseConnectionInfoDialog();
  details.join();
  ASSERT_TRUE(shown) << "no connection details shown";
  EXPECT_NE(dialog, nullptr) << "the connection details name the host as it was started";

  std::atomic<int> answer{-1};
  std::thread warning([&] { answer = s->window_port().RunSessionTimeoutDlg(); });
  ui::HWND question = nullptr;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    question = ui::FindWindow("", "Zovizuvo Session Timeout");
    return question != nullptr;
  }, 20'000));
  const std::string text = ui::GetWindowText(ui::GetDlgItem(question, 1052));
  ui::PostMessage(question, ui::WM_COMMAND, ui::MAKEWPARAM(11, 0), 0);
  warning.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_NE(text.find("'Reception'"), std::string::npos) << text;
  s->Shutdown();
}

// Every monitor in its own window retitles the session window with the name the launcher renamed
// the host to, not the one it was started with.
TEST(SessionLife, MonitorWindowsTitleTheSessionWindowWithTheRenamedHost) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
  s.Connect();
  zvtest::UiThread ui_thread;
  ui_thread.Start([&] {
    s->CreateMainWindow();
    return s->GetFrameWindow();
  });
  ui::HWND frame = s->GetFrameWindow();
  ASSERT_NE(frame, nullptr);
  s->parts().launcher_events.StartRenameWindowTitleThread();
  auto event = s.fx.ipc().CreateEvent(std::string("Global\\") + kHost + "_ZVInSessionRename",
                                      platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  ASSERT_TRUE(base::WriteIniStringWide(s.fx.host_desc_ini(), kHost, "RenamedHostDesc", u"Reception"));
  event->Set();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return s->parts().launcher_events.WasRenamed(); }, 20'000));
  ASSERT_TRUE(EnterSplitViewOfOneMonitor(s));
  s->CreateMultipleWindowThread();
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ui::GetWindowText(frame) == "Reception - Monitor 1 - FIRST"; }, 20'000))
      << ui::GetWindowText(frame);
  s->Shutdown();
  ui_thread.Stop();
}

// A host table that comes again (as after a reconnection) makes the monitor windows only while the
// mode is on or the host's remembered choice, as it stands now, is every monitor in its own window:
// a session started in that mode whose user has since chosen monitor 2 stays on monitor 2.
TEST(SessionLife, AHostTableMakesMonitorWindowsOnlyByTheChoiceRememberedNow) {
  struct Case {
    const char* name;
    const char* remembered_now;
    bool windows;
  } cases[] = {
      {"still every monitor in its own window", "1920*1080*0*1;-1;", true},
      {"monitor 2 chosen since", "1920*1080*0*1;2;", false},
      {"all in one window chosen since", "1920*1080*0*1;0;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set(kHost, "RemoteResolution", "1920*1080*0*1;-1;"); });
    s.Connect();
    auto h = s->GetHandler();
    ASSERT_TRUE(h);
    const auto table = viewer::ParseMonitorCoordinates("0*0*800*600||FIRST||", 1);
    ASSERT_TRUE(table);
    h->monitors().monitor_count = 1;
    h->monitors().SetCoordinates(*table);
    s.fx.Set(kHost, "RemoteResolution", c.remembered_now);
    zvtest::LogCapture logs;
    s->CreateMultipleWindowThread();
    const char* started = "ALL_MONITOR_MULTIPLE_WINDOW : Started MultipleWindowsHandlerThread";
    if (c.windows) {
      EXPECT_TRUE(zvtest::WaitUntil([&] { return logs.Count(started) == 1; }, 20'000)) << logs.Text();
      EXPECT_TRUE(s->IsMultipleWindowMode());
    } else {
      EXPECT_FALSE(s->IsMultipleWindowMode());
      EXPECT_EQ(logs.Count(started), 0u) << logs.Text();
    }
    EXPECT_EQ(logs.Count("ALL_MONITOR_MULTIPLE_WINDOW : Initiated multiple window."), 1u);
    s->Shutdown();
  }
}

// Entering the mode rebuilds the session toolbar's View menu for the host as it is now: a menu built
// while the host seemed to have one monitor gains the monitor items once the host has two.
TEST(SessionLife, EnteringTheMonitorWindowsRebuildsTheViewMenu) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set(kHost, "RemoteResolution", "1920*1080*0*1;-1;"); });
  s.Connect();
  viewer::ToolBar& bar = s->menus().tool_bar();
  bar.SetHostMonitorCount(1);
  bar.CreateViewerMenu();
  ASSERT_EQ(ui::GetMenuState(bar.view_menu(), viewer::menu::kAllMonitorsMultipleWindow, ui::MF_BYCOMMAND),
            ui::kMenuQueryFailed);
  bar.SetHostMonitorCount(2);
  auto h = s->GetHandler();
  ASSERT_TRUE(h);
  const auto table = viewer::ParseMonitorCoordinates("0*0*800*600||FIRST||", 1);
  ASSERT_TRUE(table);
  h->monitors().monitor_count = 2;
  h->monitors().SetCoordinates(*table);
  zvtest::LogCapture logs;
  s->CreateMultipleWindowThread();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return logs.Count("ALL_MONITOR_MULTIPLE_WINDOW : Total no of monitors") == 1; }, 20'000))
      << logs.Text();
  EXPECT_NE(ui::GetMenuState(bar.view_menu(), viewer::menu::kAllMonitorsMultipleWindow, ui::MF_BYCOMMAND),
            ui::kMenuQueryFailed);
  EXPECT_NE(ui::GetMenuState(bar.view_menu(), viewer::menu::kMonitor1 + 1, ui::MF_BYCOMMAND), ui::kMenuQueryFailed);
  s->Shutdown();
}

// Entering the split view with monitor 1's window remembered maximised: the session window is drawn
// to fit, then maximised, before the thread of the monitor windows goes on to title it (the view it
// then keeps is the user's).
TEST(SessionLife, ARememberedMaximisedSessionWindowIsMaximisedBeforeTheSplitViewGoesOn) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) {
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"FIRST-Left-1", "0"}, {"FIRST-Right-1", "1000"}, {"FIRST-Top-1", "0"}, {"FIRST-Bottom-1", "500"},
             {"FIRST-isMaximized-1", "1"}})
      fx.Set(kHost, key, value);
  });
  s.Connect();
  // The view commands run on the window thread, as the toolbar's do, through a window of the test's own.
  zvtest::UiThread ui_thread;
  ui_thread.Start([&] {
    s->CreateMainWindow();
    s->CreateDisplayView();
    return CommandRunnerWindow();
  });
  ui::HWND frame = s->GetFrameWindow();
  ASSERT_NE(frame, nullptr);
  bool split = false;
  ui_thread.OnUi([&] { split = EnterSplitViewOfOneMonitor(s); });
  ASSERT_TRUE(split);
  // The unscaled view: the only drawing to fit is the one before the maximise.
  ui_thread.OnUi([&] { s->OnOriginalMenu(); });
  zvtest::LogCapture logs;
  s->CreateMultipleWindowThread();
  const char* titled = "InitializeAllMonitorMultipleWindow(): Non Unicode: New/Normal name changed";
  ASSERT_TRUE(zvtest::WaitUntil([&] { return logs.Count(titled) == 1; }, 20'000)) << logs.Text();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return logs.Count("SC_MAXIMIZE Initiated") == 1; }, 20'000)) << logs.Text();
  const std::string text = logs.Text();
  const size_t maximised = text.find("SC_MAXIMIZE Initiated");
  EXPECT_LT(maximised, text.find(titled)) << text;
  EXPECT_NE(text.rfind("BEST_FIT : Drawing best fit.", maximised), std::string::npos) << text;
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ui::IsZoomed(frame); }, 20'000));
  s->Shutdown();
  ui_thread.Stop();
}

// Monitor 1's remembered corner is tried against every local monitor: a corner a few lines above the
// lower of two stacked monitors is on that one, though it lies in the lowest quarter of the upper one,
// which is the one nearest it; a corner in the lowest quarter of both is not taken.
TEST(SessionLife, TheSessionWindowsRememberedCornerIsTriedOnEveryLocalMonitor) {
  class StackedMonitors final : public ui::MonitorSource {
   public:
    std::vector<ui::MonitorDesc> Monitors() override {
      return {ui::MonitorDesc{ui::RECT{0, 0, 1920, 1080}, ui::RECT{0, 0, 1920, 1040}, true},
              ui::MonitorDesc{ui::RECT{0, 1080, 1920, 2160}, ui::RECT{0, 1080, 1920, 2120}}};
    }
  };
  struct Case {
    const char* top;
    bool moved;
  };
  ui::SetMonitorSource(std::make_shared<StackedMonitors>());
  for (const Case& c : {Case{"1070", true}, Case{"1900", false}}) {
    SCOPED_TRACE(c.top);
    CommandSession s(HostKind{}, [&](zvtest::SessionFixture& fx) {
      const std::string bottom = std::to_string(std::atoi(c.top) + 500);
      for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
               {"FIRST-Left-1", "100"}, {"FIRST-Right-1", "900"}, {"FIRST-Top-1", c.top}, {"FIRST-Bottom-1", bottom}})
        fx.Set(kHost, key, value);
    });
    s.Connect();
    zvtest::UiThread ui_thread;
    ui_thread.Start([&] {
      s->CreateMainWindow();
      return s->GetFrameWindow();
    });
    ui::HWND frame = s->GetFrameWindow();
    ASSERT_NE(frame, nullptr);
    ui::RECT before;
    ui::GetWindowRect(frame, &before);
    ASSERT_TRUE(EnterSplitViewOfOneMonitor(s));
    zvtest::LogCapture logs;
    s->CreateMultipleWindowThread();
    const char* titled = "InitializeAllMonitorMultipleWindow(): Non Unicode: New/Normal name changed";
    ASSERT_TRUE(zvtest::WaitUntil([&] { return logs.Count(titled) == 1; }, 20'000)) << logs.Text();
    ui::RECT r;
    ui::GetWindowRect(frame, &r);
    if (c.moved) {
      EXPECT_EQ(r.left, 100);
      EXPECT_EQ(r.top, std::atoi(c.top));
      EXPECT_EQ(r.Width(), 800);
      EXPECT_EQ(r.Height(), 500);
    } else {
      EXPECT_EQ(r.left, before.left);
      EXPECT_EQ(r.top, before.top);
    }
    s->Shutdown();
    ui_thread.Stop();
  }
  ui::SetMonitorSource(nullptr);
}

// The session window told monitor 1's size alone is sized for a window and keeps its view, scale to
// fit or unscaled, drawn again for the new size.
TEST(SessionLife, TheSessionWindowGivenMonitorOnesSizeIsSizedAndKeepsItsView) {
  CommandSession s(HostKind{});
  s.Connect();
  zvtest::UiThread ui_thread;
  ui_thread.Start([&] {
    s->CreateMainWindow();
    s->CreateDisplayView();
    return s->GetFrameWindow();
  });
  ASSERT_NE(s->GetDisplayWindow(), nullptr);
  ASSERT_TRUE(s->IsConnected());
  struct Case {
    bool original;
    size_t auto_scale_lines;
  } cases[] = {{false, 2}, {true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original ? "unscaled" : "scale to fit");
    if (c.original) s->OnOriginalMenu();
    else s->OnBestFitMenu();
    const int state = s->view_state();
    zvtest::LogCapture logs;
    s->OnMonitorChangedForMulti(800, 600);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return logs.Count("m_WindowFrameHandler2->SetAutoScale()") >= 1; }, 20'000))
        << logs.Text();
    // The second line, where there is one, follows on the same thread at once.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return logs.Count("m_WindowFrameHandler2->SetAutoScale()") >= c.auto_scale_lines; }, 20'000));
    EXPECT_EQ(logs.Count("m_WindowFrameHandler->SizeWindow()"), 1u) << logs.Text();
    EXPECT_EQ(logs.Count("m_WindowFrameHandler2->SetAutoScale()"), c.auto_scale_lines);
    EXPECT_EQ(s->view_state(), state);
  }
  s->Shutdown();
  ui_thread.Stop();
}

// The host's drag carried out of a monitor window runs even where file transfer is blocked (the
// session's display cancels it there), and the host is told the drag ended outside the viewer.
TEST(SessionLife, AHostDragLeavesAMonitorWindowWhateverTheFileTransferPolicy) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) {
    fx.Set("Office PC", "FTAllowed", "0");
    fx.Set(kHost, "FTAllowed", "0");
  });
  s.Connect();
  ASSERT_FALSE(s->facts().ft_allowed);
  ui::WNDCLASS wc;
  wc.lpszClassName = "ZvMonitorDragView";
  wc.lpfnWndProc = &ui::DefWindowProc;
  ui::RegisterClass(wc);
  ui::HWND view = ui::CreateWindowEx(0, wc.lpszClassName, "view", ui::WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                     nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  s.Sent();
  zvtest::LogCapture logs;
  EXPECT_TRUE(s->parts().drag_drop.RunMonitorViewDrag(view));
  for (const char* line : {"entering in to WINDOWFRAME WM_MOUSELEAVE ", "entering in to before DoDragDrop WINDOWFRAME",
                           "entering in to after DoDragDrop WINDOWFRAME", "Msg 202 successfully sent"})
    EXPECT_EQ(logs.Count(line), 1u) << line << "\n" << logs.Text();
  EXPECT_EQ(logs.Count("cancelling DoDragDrop"), 0u);
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    const protocol::Bytes sent = s.route->host.Sent();
    return !sent.empty() && sent.back() == 202;
  }, 20'000));
  ui::DestroyWindow(view);
  s->Shutdown();
}

// The host's drag carried out of the session's display where file transfer is blocked is cancelled,
// and its lines are the display's own, byte for byte (the line's end included).
TEST(SessionLife, AHostDragLeavingTheDisplayIsCancelledWhereFileTransferIsBlocked) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) {
    fx.Set("Office PC", "FTAllowed", "0");
    fx.Set(kHost, "FTAllowed", "0");
  });
  s.Connect();
  ASSERT_FALSE(s->facts().ft_allowed);
  ui::WNDCLASS wc;
  wc.lpszClassName = "ZvDisplayDragView";
  wc.lpfnWndProc = &ui::DefWindowProc;
  ui::RegisterClass(wc);
  ui::HWND display = ui::CreateWindowEx(0, wc.lpszClassName, "display", ui::WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                        nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  zvtest::LogCapture logs;
  EXPECT_TRUE(s->parts().drag_drop.RunOutgoingDrag(display));
  for (const char* line : {" : entering in to WM_MOUSELEAVE KVTCLIENTCONNECTION \r\n",
                           " : entering in to before DoDragDrop CLIENTCONECTION 0\r\n",
                           " : cancelling DoDragDrop CLIENTCONECTION\r\n"})
    EXPECT_EQ(logs.Count(line), 1u) << line << "\n" << logs.Text();
  EXPECT_EQ(logs.Count("entering in to after DoDragDrop CLIENTCONECTION"), 0u);
  ui::DestroyWindow(display);
  s->Shutdown();
}

TEST(SessionLife, RenameEventGivesTheNewNameOncePerSignal) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
  s.Connect();
  s->parts().launcher_events.StartRenameWindowTitleThread();
  auto event = s.fx.ipc().CreateEvent(std::string("Global\\") + kHost + "_ZVInSessionRename",
                                      platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  const std::u16string seventy(70, u'r');
  struct Case {
    std::u16string stored;
    std::string want;
  };
  const Case cases[] = {
      {seventy, std::string(63, 'r')},
      {u"Reception", "Reception"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base::WriteIniStringWide(s.fx.host_desc_ini(), kHost, "RenamedHostDesc", c.stored));
    event->Set();
    // The waiter resets the event once the name is taken.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return event->Wait(0) == platform::ipc::WaitResult::kTimeout; }, 20'000));
    EXPECT_EQ(s->GetHostDescription(), c.want);
    EXPECT_EQ(s->GetHostDescriptionW().size(), c.want.size());
  }
  EXPECT_TRUE(s->parts().launcher_events.WasRenamed());
}

TEST(SessionLife, TheRenameLogsTheNewNameAsGivenAndInItsNarrowForm) {
  zvtest::LogCapture log;
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
  s.Connect();
  s->parts().launcher_events.StartRenameWindowTitleThread();
  auto event = s.fx.ipc().CreateEvent(std::string("Global\\") + kHost + "_ZVInSessionRename",
                                      platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  ASSERT_TRUE(base::WriteIniStringWide(s.fx.host_desc_ini(), kHost, "RenamedHostDesc", u"R\u00e9ception"));
  event->Set();
  EXPECT_TRUE(log.Contains(std::string("EventToRenameWindowTitle(): Event Name: Global\\") + kHost + "_ZVInSessionRename\r\n"));
  EXPECT_TRUE(log.Contains("ZAV :  Created Event from EventToRenameWindowTitle\r\n"));
  const std::string prefix = "WaitingForEventFromSuiteToRenameWindowTitle: New Title Name for the window ";
  ASSERT_TRUE(zvtest::WaitUntil([&] { return log.Contains(prefix + "(Non Unicode) is : R\u00e9ception\r\n"); }, 20'000))
      << log.Text();
  EXPECT_TRUE(log.Contains(prefix + "is : R\u00e9ception\r\n"));
}

// The item's state: absent, grey or enabled.
std::string ItemState(ui::HMENU menu, int id) {
  const ui::UINT state = MenuItemState(menu, id);
  if (state == static_cast<ui::UINT>(-1)) return "absent";
  return (state & ui::MF_GRAYED) ? "grey" : "enabled";
}

TEST(SessionLife, HidingTheAdministratorNotice) {
  struct Case {
    const char* name;
    bool admin_from_host, view_only;
    bool changes;  // lock items enabled and the reconnect item gone, or all as they were
  };
  const Case cases[] = {
      {"administrator mode", true, false, true},
      {"not administrator", false, false, false},
      {"view-only", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(HostKind{});
    s.Connect();
    if (c.view_only) s->OnViewOnly();
    ui::HMENU actions = s->menus().tool_bar().actions_menu();
    EnableItem(actions, menu::kLockNow, false);
    EnableItem(actions, menu::kLockOnSessionEnd, false);
    const std::string reconnect_before = ItemState(actions, menu::kReconnectAsAdmin);
    ASSERT_NE(reconnect_before, "absent");
    if (c.admin_from_host) s->SetAdminPopupFlag(true);
    s->UpdateAdminPopup(0);
    s->UpdateAdminPopup(6);
    EXPECT_TRUE(s->route_port().IsUacYesClicked());
    s->UpdateAdminPopup(1);
    EXPECT_FALSE(s->route_port().IsUacYesClicked());
    EXPECT_EQ(ItemState(actions, menu::kLockNow), c.changes ? "enabled" : "grey");
    EXPECT_EQ(ItemState(actions, menu::kLockOnSessionEnd), c.changes ? "enabled" : "grey");
    EXPECT_EQ(ItemState(actions, menu::kReconnectAsAdmin), c.changes ? "absent" : reconnect_before);
  }
}

TEST(SessionLife, ReconnectAsAdministratorHoldsTheNoticeUntilItIsHidden) {
  CommandSession s(HostKind{});
  s.Connect();
  EXPECT_TRUE(s->IsAdminPopupPending());  // not reconnecting as administrator
  s->OnReconnectAsAdmin();
  EXPECT_FALSE(s->IsAdminPopupPending());
  s->UpdateAdminPopup(1);  // the new connection's first picture
  EXPECT_TRUE(s->IsAdminPopupPending());
}

// Ends the session while `clock` keeps moving, so that waits begun on it come to their end.
void ShutdownOnFakeClock(CommandSession& s, base::FakeClock& clock) {
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) {
      clock.Advance(EventWaiter::kPollMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  s->Shutdown();
  done = true;
  ticker.join();
}

TEST(SessionLife, ReconnectAsAdministratorFromTheWebStartsTheConsentHelperForThisHost) {
  for (const bool starts : {true, false}) {
    HostKind web;
    web.web = true;
    CommandSession s(web);
    auto helpers = std::make_shared<viewer::testing::RecordingHelperLauncher>(starts);
    s->parts().helpers.SetHelperLauncher(helpers);
    s->OnReconnectAsAdmin();
    EXPECT_EQ(s->parts().helpers.LaunchAdminConsent(), starts);
    const std::vector<std::pair<std::string, std::vector<std::string>>> once{
        {"ZAVAdminConsent.exe", {kDesc}}};
    const auto calls = helpers->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], once[0]);
    EXPECT_EQ(calls[1], once[0]);
    EXPECT_TRUE(s->window_port().IsReconnectAsAdminRequested());
  }
}

TEST(SessionLife, HostNoticeEndsTheViewerAfterTwoMinutesOnce) {
  CommandSession s(HostKind{});
  s.Connect();
  // Connected on the real clock; the time-out runs on this one.
  base::FakeClock clock;
  base::ScopedClockOverride use(clock);
  s->UpdateAdminPopup(5);
  s->UpdateAdminPopup(5);  // a second notice starts nothing
  clock.AdvanceInSteps(119'000, 1'000);
  EXPECT_EQ(s.fx.Get(kHost, "IsVisible"), "<none>");
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    clock.Advance(1'000);
    return s.fx.Get(kHost, "IsVisible") != "<none>";
  }));
  ShutdownOnFakeClock(s, clock);
}

TEST(SessionLife, ScheduledEndClosesTheViewerInItsMinuteOnly) {
  struct Case {
    const char* end_time;
    bool ends;
  };
  const Case cases[] = {{"18:05", true}, {"not a time", false}, {"25:05", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end_time);
    CommandSession s(HostKind{});
    std::atomic<int> minute{18 * 60 + 4};
    std::atomic<int> asked{0};
    s->parts().watches.SetLocalMinuteSource([&] { return asked.fetch_add(1), minute.load(); });
    s.Connect();
    // Connected on the real clock; the end is watched on this one.
    base::FakeClock clock;
    base::ScopedClockOverride use(clock);
    s->parts().watches.StartScheduledEndThread(c.end_time);
    // Three seconds in 18:04, then 18:05 (and, for an unreadable time, midnight too).
    if (c.ends) ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.Advance(100), asked.load() >= 3; }));
    else clock.AdvanceInSteps(3'000, 100);
    EXPECT_EQ(s.fx.Get(kHost, "IsVisible"), "<none>");
    minute = 18 * 60 + 5;
    if (c.ends) {
      ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.Advance(100), s.fx.Get(kHost, "IsVisible") != "<none>"; }));
      const int at_end = asked.load();
      clock.AdvanceInSteps(3'000, 100);
      EXPECT_EQ(asked.load(), at_end);  // the thread ended with its one report
    } else {
      clock.AdvanceInSteps(3'000, 100);
      minute = 0;
      clock.AdvanceInSteps(3'000, 100);
      EXPECT_EQ(asked.load(), 0);
      EXPECT_EQ(s.fx.Get(kHost, "IsVisible"), "<none>");
    }
    ShutdownOnFakeClock(s, clock);
  }
}

TEST(SessionLife, HostRefusingSoundTurnsItOffAndSaysSo) {
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  {
    CommandSession s(HostKind{});
    s.Connect();
    s.Sent();
    s->ShowSoundAllowDenyPopup();
    EXPECT_EQ(s.Sent(), (protocol::Bytes{66, '0'}));
    EXPECT_EQ(s.fx.Get(kHost, "ResumeSound"), "0");
    ASSERT_TRUE(zvtest::WaitUntil([&] { return boxes.shown().size() == 1; }));
    EXPECT_EQ(boxes.shown()[0].text, "Microphone access is not enabled at the remote host end.");
    EXPECT_EQ(boxes.shown()[0].caption, "Permission Denied");
  }
  ui::SetMessageBoxService(nullptr);
}

TEST(SessionLife, QualityLevelsGoOnlyWhileTheViewerChoosesThemAndViewOnlyHostsSayEachTime) {
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  struct Case {
    const char* name;
    bool users_choice;  // the user picked Better Speed
    int32_t major, minor;
    protocol::Bytes want;
    size_t boxes_after;
  };
  // The cases without a notice come first: a stray box of theirs shows in the later counts.
  const Case cases[] = {
      {"automatic", false, 7, 38, {30, '4'}, 0},
      {"user's choice", true, 7, 38, {}, 0},
      {"view-only host", false, 4, 37, {30, '4'}, 1},
      {"view-only host, user's choice", true, 4, 37, {}, 2},
  };
  for (const Case& c : cases) {
    CommandSession s(HostKind{});
    s.Connect();
    s->route_port().SetProtocolMajorVersion(c.major);
    s->route_port().SetProtocolMinorVersion(c.minor);
    if (c.users_choice) s->OnQualityMenu(menu::kBetterSpeed);
    s.Sent();
    s->SendQualityMessage('4');
    EXPECT_EQ(s.Sent(), c.want) << c.name;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return boxes.shown().size() >= c.boxes_after; })) << c.name;
    EXPECT_EQ(boxes.shown().size(), c.boxes_after) << c.name;
  }
  for (const auto& box : boxes.shown()) {
    EXPECT_EQ(box.text, " Remote device supports view-only access and does not allow remote control");
    EXPECT_EQ(box.caption, "Virivezaz");
  }
  ui::SetMessageBoxService(nullptr);
}

TEST(SessionLife, OnlyInstantSessionsAndHostsOtherThanWindowsOrMacCountAsOtherHosts) {
  struct Case {
    const char* os;  // HostOS of the host description's section
    bool instant;
    bool want;
  };
  // The value counts as a decimal number, not as a text.
  const Case cases[] = {{"1", false, false}, {"2", false, false}, {"6", false, true}, {"4", false, true},
                        {"1", true, true},   {"01", false, false}, {"2x", false, false}, {"", false, true}};
  for (const Case& c : cases) {
    HostKind kind;
    kind.os = c.os;
    kind.instant = c.instant;
    CommandSession s(kind);
    EXPECT_EQ(s->IsInstantOrNonDesktopHost(), c.want) << "HostOS " << c.os << (c.instant ? ", instant" : "");
  }
}

TEST(SessionLife, HostMicrophoneAndRecordingStatesMoveTheirItems) {
  struct Case {
    const char* name;
    bool recording_policy_off;
    std::function<void(ZAVClientConnection&)> act;
    int item;
    std::string want;
  };
  const Case cases[] = {
      {"97 \"0\" greys Redirect Mic Input", false, [](auto& s) { s.SetMicOption(false); }, menu::kRedirectMic,
       "grey"},
      {"97 \"1\" enables it", false, [](auto& s) { s.SetMicOption(false); s.SetMicOption(true); },
       menu::kRedirectMic, "enabled"},
      {"240 recording greys Start Recording", false, [](auto& s) { s.OnHostRecordingStatus(true); },
       menu::kStartRecording, "grey"},
      {"240 not recording enables it", false,
       [](auto& s) { s.OnHostRecordingStatus(true); s.OnHostRecordingStatus(false); }, menu::kStartRecording, "enabled"},
      {"240 not recording leaves the account's refusal", true,
       [](auto& s) { s.OnFirstframeReceived(); s.OnHostRecordingStatus(false); }, menu::kStartRecording, "grey"},
      {"no recording: Pause Recording is grey", false, [](auto&) {}, menu::kPauseRecording, "grey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(HostKind{}, [&](zvtest::SessionFixture& fx) {
      if (c.recording_policy_off) {
        fx.Set("DesktopIconClick", "Username", "sub");
        fx.Set("sub", "session_recording", "0");
      }
    });
    s.Connect();
    c.act(*s);
    ui::HMENU menu = c.item == menu::kRedirectMic ? s->menus().tool_bar().actions_menu() : s->menus().tool_bar().utilities_menu();
    EXPECT_EQ(ItemState(menu, c.item), c.want);
  }
}

TEST(SessionLife, DropPathNoticeStartsTheHandOff) {
  CommandSession s(HostKind{});
  s.Connect();
  s->parts().launcher_events.StartDropPathEventThread();
  auto event = s.fx.ipc().CreateEvent("Global\\ZAV_GOT_DROP_PATH_EVENT", platform::ipc::ResetKind::kAuto, false);
  ASSERT_TRUE(event);
  s.Sent();
  event->Set();
  // Message 117 carries the hand-off's number, the first being 1.
  protocol::Bytes sent;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    const protocol::Bytes fresh = s.Sent();
    sent.insert(sent.end(), fresh.begin(), fresh.end());
    return sent.size() >= 2;
  }));
  EXPECT_EQ(sent, (protocol::Bytes{117, 1}));
}

// A viewer launched from the web names itself by its own id only until the process has shown a
// picture: the connections after a loss, like the rest of the first one, send the temporary id.
TEST(SessionLife, AWebLaunchedViewerKeepsItsTemporaryIdAcrossALoss) {
  HostKind kind;
  kind.web = true;
  CommandSession s(kind, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "ID", "VIEWER-1"); });
  s->parts().watches.SetNetworkProbe([] { return true; });
  s.Connect();
  const std::string temporary = s.fx.Get("General Settings", "TEMP_ID");
  ASSERT_EQ(temporary.rfind("VIEWER-1_", 0), 0u) << temporary;
  EXPECT_EQ(s->route_port().GetViewerID(), "VIEWER-1");
  s->OnFirstframeReceived();
  EXPECT_EQ(s->route_port().GetViewerID(), temporary);
  s->OnDisconnect();
  EXPECT_EQ(s->route_port().GetViewerID(), temporary);
}

// A scheduled session without shared access starts with Blank Host Screen and Block Remote Input as
// its schedule says, at the process's first picture only: a reconnection's picture leaves what the
// user chose meanwhile.
TEST(SessionLife, TheSchedulesBlankAndBlockStartTheFirstPictureOnly) {
  for (const bool in_session : {true, false}) {
    SCOPED_TRACE(in_session ? "blank and block in session" : "neither");
    const std::string want = in_session ? "1" : "0", other = in_session ? "0" : "1";
    CommandSession s(HostKind{}, [&](zvtest::SessionFixture& fx) {
      fx.Set(kHost, "is_scheduler_host", "1");
      fx.Set(kHost, "scheduler_settings",
             std::string("{\"concurent_access\":false,\"bhs_bri_insession\":") + (in_session ? "true" : "false") + "}");
      // The stored choices start the other way, so the steps must turn them.
      fx.Set(kHost, "BlankHostScreen", other);
      fx.Set(kHost, "BlockRemoteInput", other);
    });
    s->parts().watches.SetNetworkProbe([] { return true; });
    s.Connect();
    s->OnFirstframeReceived();
    EXPECT_EQ(s.fx.Get(kHost, "BlankHostScreen"), want);
    EXPECT_EQ(s.fx.Get(kHost, "BlockRemoteInput"), want);
    s->OnBlankHostScreen();  // the user's own choice
    s->OnFirstframeReceived();  // a reconnection's first picture
    EXPECT_EQ(s.fx.Get(kHost, "BlankHostScreen"), other);
    EXPECT_EQ(s.fx.Get(kHost, "BlockRemoteInput"), want);
  }
}

// The connecting animation ends, and a scheduled session tells the launcher it has started, when the
// first picture is painted: a picture received but not yet shown leaves the animation up.
TEST(SessionLife, TheConnectingAnimationEndsWithTheFirstPicturePainted) {
  zvtest::PrivateRuntime runtime;
  platform::ipc::LinuxIpc ipc;
  zvtest::LauncherPipe launcher(ipc, "t41");
  ASSERT_TRUE(launcher.serving());
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) {
    fx.Set("General Settings", "Pipe", "t41");
    fx.Set(kHost, "is_scheduler_host", "1");
  }, &ipc);
  s->parts().watches.SetNetworkProbe([] { return true; });
  s.Connect();
  s->parts().popups.SetConnectingOverlayShown();
  const auto started = [&] {
    size_t n = 0;
    for (const std::string& m : launcher.Messages(0)) n += m.rfind("2029|", 0) == 0 && m.find("|START") != std::string::npos;
    return n;
  };
  zvtest::LogCapture log;
  s->OnFirstframeReceived();
  EXPECT_TRUE(s->parts().popups.connecting_overlay_shown());
  EXPECT_FALSE(log.Contains("SCHEDULAR : 2029------------->: At the start of connection"));
  s->StopConnectingAnimation();  // the first paint
  EXPECT_FALSE(s->parts().popups.connecting_overlay_shown());
  EXPECT_TRUE(zvtest::WaitUntil([&] { return started() == 1; })) << log.Text();
  s->StopConnectingAnimation();  // a later paint starts nothing again
  s->OnFirstframeReceived();     // nor does a reconnection's picture
  EXPECT_EQ(log.Count("SCHEDULAR : 2029------------->: At the start of connection"), 1u);
}

TEST(SessionLife, EachFirstFrameClosesTheReconnectCountdown) {
  CommandSession s(HostKind{});
  s->parts().watches.SetNetworkProbe([] { return true; });
  s.Connect();
  for (int connection = 0; connection < 2; ++connection) {  // the second: a reconnection's first picture
    SCOPED_TRACE(connection);
    ASSERT_TRUE(s->parts().popups.ShowReconnectCountdown());
    ASSERT_NE(s->parts().popups.ReconnectCountdownWindow(), nullptr);
    s->OnFirstframeReceived();
    EXPECT_EQ(s->parts().popups.ReconnectCountdownWindow(), nullptr);
  }
}

// The receive time-out check reads what the connection's readers saw: a connection that brought
// nothing since the last look is a stall, and each look takes the mark.
TEST(SessionLife, TheReceiveCheckSeesOnlyWhatArrivedSinceItsLastLook) {
  CommandSession s(HostKind{});
  s.Connect();
  s->window_port().OnConnectionChanged(true);
  EXPECT_FALSE(s->window_port().TakeMainDataReceived());
  EXPECT_FALSE(s->window_port().TakeP2PDataReceived());
  const uint8_t alive[] = {60};
  s.route->host.AddInput(alive);
  s->GetHandler()->StartHostMsgListenerThreadFromLAN();
  ASSERT_EQ(s.route->host.Consumed(), 1u);
  EXPECT_TRUE(s->window_port().TakeMainDataReceived());
  EXPECT_FALSE(s->window_port().TakeMainDataReceived());
}

// The receive check on the session itself: after a period in which the connection brought something
// it does nothing; after a silent one it drops the connection. (The fake host's stream ends once read,
// which ends the connection as well, so the check's own decision is read from its log line.)
TEST(SessionLife, TheReceiveCheckDropsOnlyAConnectionThatStayedSilent) {
  zvtest::LogCapture log;
  CommandSession s(HostKind{});
  s.Connect();
  viewer::ISessionWindowHost& port = s->window_port();
  port.OnConnectionChanged(true);
  port.WindowState().connected = true;  // as the display window's connected message sets it
  port.TakeMainDataReceived();         // what the connection brought so far is an earlier period's
  const uint8_t alive[] = {60};
  s.route->host.AddInput(alive);
  s->GetHandler()->StartHostMsgListenerThreadFromLAN();
  ASSERT_EQ(s.route->host.Consumed(), 1u);
  auto tick = [&] {
    // The check's pause before it acts passes at once.
    base::FakeClock clock(base::GetClock().NowMs(), true);
    base::ScopedClockOverride over(clock);
    viewer::OnReceiveTimeoutTick(port);
  };
  const std::string dropped = "Calling Disconnect from Recv Timer";
  tick();
  EXPECT_EQ(log.Count(dropped), 0u) << "a connection that spoke was dropped";
  tick();
  EXPECT_EQ(log.Count(dropped), 1u) << "a silent connection was kept";
}

// Files dropped on the display for a host that takes them the older way are not handed over while
// this session's file-transfer viewer runs; once it has gone they are (message 114 starts it).
TEST(SessionLife, AnOlderHostsDropWaitsWhileTheFileTransferViewerRuns) {
  zvtest::LogCapture log;
  platform::process::FakeProcessControl processes;
  platform::process::ScopedProcessesOverride over(processes);
  CommandSession s(zvtest::Windows("7.6.0.0"));
  s.Connect();
  processes.AddRunning("KVTFTViewer.exe", 4242);
  s.fx.Set(kHost, "FtPid", "4242");
  s.Sent();
  EXPECT_FALSE(s->parts().drag_drop.HandOverOlderHostDrop());
  EXPECT_EQ(log.Count("ZAV : File Transfer Running: - Try again after Closing FT"), 1u);
  s.fx.Set(kHost, "FtPid", "1");  // the viewer that runs is not this session's
  EXPECT_TRUE(s->parts().drag_drop.HandOverOlderHostDrop());
  protocol::Bytes sent;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    const protocol::Bytes fresh = s.Sent();
    sent.insert(sent.end(), fresh.begin(), fresh.end());
    return !sent.empty();
  }));
  EXPECT_EQ(sent.front(), 114);
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// The same refusal reached as the user reaches it: files dropped on the session's display, which
// always holds the drop target, for a host that takes them the older way.
TEST(SessionLife, FilesDroppedOnTheDisplayWaitWhileTheFileTransferViewerRuns) {
  zvtest::LogCapture log;
  platform::process::FakeProcessControl processes;
  platform::process::ScopedProcessesOverride over(processes);
  CommandSession s(zvtest::Windows("7.6.0.0"));
  s.Connect();
  zvtest::UiThread ui_thread;
  ui_thread.Start([&] {
    s->CreateMainWindow();
    s->CreateDisplayView();
    return CommandRunnerWindow();
  });
  ui::HWND display = s->GetDisplayWindow();
  ASSERT_NE(display, nullptr);
  ASSERT_NE(ui::DropTargetOf(display), nullptr);
  const auto drop = [&] {
    ui_thread.OnUi([&] {
      ui::DragData data;
      data.files = std::vector<std::string>{"/tmp/report.txt"};
      ui::DWORD effect = ui::DROPEFFECT_COPY;
      ui::POINT at{10, 10};
      ui::ClientToScreen(display, &at);
      ui::DropTargetOf(display)->Drop(data, 0, at, &effect);
    });
  };
  processes.AddRunning("KVTFTViewer.exe", 4242);
  s.fx.Set(kHost, "FtPid", "4242");
  s.Sent();
  drop();
  EXPECT_EQ(log.Count("ZAV : File Transfer Running: - Try again after Closing FT"), 1u);
  s.fx.Set(kHost, "FtPid", "1");  // the viewer that runs is not this session's
  drop();
  protocol::Bytes sent;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    const protocol::Bytes fresh = s.Sent();
    sent.insert(sent.end(), fresh.begin(), fresh.end());
    return std::count(sent.begin(), sent.end(), 114) > 0;
  }));
  EXPECT_EQ(log.Count("3-ZAV : ID_UTILITIES_FILETRANSFER start for DRAG"), 1u) << "the refused drop was handed over";
  s->Shutdown();
  ui_thread.Stop();
}

}  // namespace
}  // namespace viewer
