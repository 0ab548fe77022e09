// The session frame's commands as the host and the launcher see them: the bytes each command writes,
// monitor stepping by the accelerators, the monitor windows' items posted to a real frame window, and
// the close sequence with its pipe texts read at a real launcher pipe.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include "platform/ipc/linux_ipc.h"
#include "platform/process/fake_process.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/command_session.h"
#include "tests/unit/viewer/session/launcher_pipe.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/helper_launches.h"
#include "viewer/windows/session_windows.h"

namespace viewer {
namespace {

using zvtest::Windows;

using protocol::Bytes;
using zvtest::CommandSession;
using zvtest::HostKind;


TEST(FrameCommandsAtTheHost, BytesPerCommand) {
  struct Case {
    const char* name;
    std::function<void(ZAVClientConnection&)> setup;
    std::vector<int> ids;
    Bytes expected;
  };
  auto two_monitors = [](ZAVClientConnection& s) {
    s.GetHandler()->monitors().monitor_count.store(2);
    s.SetMultiMonitorHost(2);
  };
  const Case cases[] = {
      {"lock now is the single byte 81", {}, {menu::kLockNow}, {0x51}},
      {"ctrl+alt+del", {}, {40025}, {80}},
      {"sticky note", {}, {menu::kStickyNote}, {113}},
      {"show remote cursor", {}, {menu::kShowRemoteCursor}, {127, 127, 1}},
      {"better speed", {}, {menu::kBetterSpeed}, {30, '0'}},
      {"request 125", {}, {40084}, {125}},
      {"Ctrl+Alt+Right from monitor 1 shows monitor 2", two_monitors, {141}, {10, 10, 0, 0, 2, 0, 2}},
      {"Ctrl+Alt+Left from monitor 1 shows the last", two_monitors, {140}, {10, 10, 0, 0, 2, 0, 2}},
      {"the accelerators need two monitors", {}, {141, 140}, {}},
      {"switch monitor steps without the shortcut condition",
       [](ZAVClientConnection& s) { s.GetHandler()->monitors().monitor_count.store(2); s.SetMultiMonitorHost(2); s.OnZAVKeyboardShortcuts(); },
       {141, 40117}, {10, 10, 0, 0, 2, 0, 2}},
      {"exactly 51009 is the multiple-window request", {}, {51011, 51012, 51013, 51014, 51009}, {10, 10, 0, 0, 0, 0, 0, 20}},
      {"an unknown id does nothing", {}, {4242, 51016, 10001, 25001}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    if (c.setup) c.setup(*s);
    s.Sent();
    for (int id : c.ids) s->OnFrameCommand(id);
    EXPECT_EQ(s.Sent(), c.expected);
  }
}

// The view and monitor switches the frame runs log as the frame, not as the toolbar's slots.
TEST(FrameCommandsAtTheHost, ViewAndMonitorSwitchesLogTheFramesLines) {
  struct Case {
    const char* name;
    int monitors;
    int id;
    std::vector<std::string> frame_lines;
    const char* slot_line;
  };
  const Case cases[] = {
      {"best fit", 1, 40024, {"DIRECTX : WndProc : Skip to set DirectX11."}, "OnBestFitMenu"},
      {"original", 1, 40101, {": SetRenderHardwareType : at WindProc - 10."}, "Changed window state to Original Fit"},
      {"all in one window", 2, 51001,
       {"ZAV : EXTENDED VIEW CLICKED", "  thisClass->m_isMonitorSwitching 0 DUAL DISPLAY 1", "ID_SWITCHMONITOR_EXTENDED 11111 ",
        ": SetRenderHardwareType : at WindProc - 4.", "switch monitor", ": SetRenderHardwareType : at WindProc - 6.",
        "ZAV : ID_SWITCHMONITOR SOMEPROBLEM"},
       "MONITOR : Initiated from"},
      {"monitor 1", 2, 51002, {"MonitorNo Sent 1", ": SetRenderHardwareType : at WindProc - 6.", "DEBUG_LOG: ID_SWITCHMONITOR_PRIMARY = 51002"}, "MONITOR : Initiated from"},
      {"a single-monitor host", 1, 51002,
       {"ZAV : EXTENDED VIEW CLICKED", "Switch Monitor Ignored: connected 1, Has dual 0, monitor switching"}, "MONITOR : Initiated from"},
      {"separate windows", 2, 51009, {"0 : SetRenderHardwareType : at WindProc - 4."}, "All_Monitor_Multiple_Window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    if (c.monitors > 1) {
      s->GetHandler()->monitors().monitor_count.store(c.monitors);
      s->SetMultiMonitorHost(c.monitors);
    }
    zvtest::LogCapture log;
    s->OnFrameCommand(c.id);
    for (const std::string& line : c.frame_lines) EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.Text();
    EXPECT_FALSE(log.Contains(c.slot_line)) << log.Text();
    // Every monitor request the frame acts on leaves the picture on the processor road.
    if (c.id >= 51001 && c.monitors > 1) {
      EXPECT_EQ(s->GetRenderType(), 0);
    }
  }
}

// An older host numbers the frame's resolution commands in its per-screen list (the entries its two
// screens count), a newer host in the list of the current monitor; an id beyond the list in use sends
// nothing.
TEST(FrameCommandsAtTheHost, AResolutionIdIsAnEntryOfTheListTheHostsFormUses) {
  struct Case {
    const char* name;
    const char* version;
    int id;
    std::string sent_text;  // empty: nothing sent
    bool wrong_screen_logged;
  };
  const Case cases[] = {
      {"older host, second entry", "7.5.4", 10002, "1024*768*16*3", true},
      {"older host, first entry", "7.5.4", 10001, "1280*720*32*1", false},
      {"older host, past the list", "7.5.4", 10003, "", false},
      {"newer host, an id of the older list only", "7.7.0.0", 10002, "", false},
      {"newer host, its own entry", "7.7.0.0", 10001, "1920*1080*32*1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Windows(c.version));
    s.Connect();
    s->route_port().SetHostResolutionTable({{1080, 1920, 32, 1}});
    s->GetHandler()->SetCurrentMonitorType(1);
    s->parts().host_resolutions.UpdateMonitorResolutionList(1, 1);
    // The per-screen list as the route hands it over: the entries its two screens count, an entry of
    // screen 3 among them.
    s->route_port().SetPerScreenResolutionList({{720, 1280, 32, 1}, {768, 1024, 16, 3}});
    s.Sent();
    zvtest::LogCapture log;
    s->OnFrameCommand(c.id);
    const Bytes sent = s.Sent();
    if (c.sent_text.empty()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_GE(sent.size(), 9u);
    EXPECT_EQ(sent[0], 0xC8);
    const std::string text(sent.begin() + 9, sent.end());
    EXPECT_EQ(text.substr(0, c.sent_text.size()), c.sent_text);
    EXPECT_EQ(log.Contains("Wrong screen Number 3"), c.wrong_screen_logged) << log.Text();
  }
}

// A policy-locked command of the frame asks over the frame, except File Transfer, which asks over the
// toolbar window as the toolbar's own commands do.
TEST(FrameCommandsAtTheHost, PolicyPromptsOfTheFramesCommandsAreOwnedAsEachCommandSays) {
  struct Case {
    const char* policy;
    int id;
    bool over_frame;
  };
  const Case cases[] = {
      {"BLANKHOSTSCREEN", menu::kBlankHostScreen, true},
      {"REMOTESOUND", 40014, true},
      {"LOCKSCREEN_LOCKONEXIT", menu::kLockOnSessionEnd, true},
      {"BLOCKINPUTS", menu::kBlockRemoteInput, true},
      {"FILETRANSFER", 40012, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    s->CreateMainWindow();
    ui::HWND frame = s->window_port().WindowState().frame;
    ASSERT_NE(frame, nullptr);
    s->parts().host_policies.SetPolicyLock(c.policy, true);
    ui::ScriptedMessageBoxes boxes;
    ui::SetMessageBoxService(&boxes);
    s->OnFrameCommand(c.id);
    s->parts().host_policies.SetPolicyLock(c.policy, true);
    ui::SetMessageBoxService(nullptr);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, c.over_frame ? frame : s->menus().tool_bar().window());
    EXPECT_EQ(shown[0].caption, "Virivezaz");
    ui::DestroyWindow(frame);
  }
}

// The frame's Enable Sound asks the host for its sound even on a viewer without an audio device; the
// toolbar's refuses there.
TEST(FrameCommandsAtTheHost, EnableSoundThroughTheFrameDoesNotNeedALocalAudioDevice) {
  for (bool frame_road : {true, false}) {
    SCOPED_TRACE(frame_road ? "frame" : "toolbar");
    CommandSession s(Windows("7.7.0.0"), [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "AudioDevice", "0"); });
    s.Connect();
    ASSERT_FALSE(s->ReadAudioDeviceSetting());
    zvtest::LogCapture log;
    if (frame_road) s->OnFrameCommand(40014);
    else s->OnEnableSound();
    EXPECT_EQ(log.Contains("SOUND:viewer machine doesnot have audio driver installed"), !frame_road) << log.Text();
    EXPECT_EQ(log.Contains("Enable Sound Menu is Disable IsAudioDriverAvailable 0"), frame_road) << log.Text();
  }
}

// In view-only mode the frame's resolution command asks nothing of the host and says why in a box
// over the frame; the toolbar's own choice asks over the toolbar.
TEST(FrameCommandsAtTheHost, AResolutionInViewOnlyModeIsRefusedInABoxOverTheFrame) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->route_port().SetHostResolutionTable({{1080, 1920, 32, 1}});
  s->GetHandler()->SetCurrentMonitorType(1);
  s->parts().host_resolutions.UpdateMonitorResolutionList(1, 1);
  s->CreateMainWindow();
  ui::HWND frame = s->window_port().WindowState().frame;
  ASSERT_NE(frame, nullptr);
  s->OnViewOnly();
  ASSERT_TRUE(s->IsViewOnlyPolicy());
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  s.Sent();
  s->OnFrameCommand(10001);
  s->OnToolbarResolutionSelected(0);
  ui::SetMessageBoxService(nullptr);
  EXPECT_TRUE(s.Sent().empty());
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].owner, frame);
  EXPECT_EQ(shown[0].text, "The selected action is currently unavailable. To proceed, go to 'View' and disable 'View Only'.");
  EXPECT_EQ(shown[0].caption, "View Only Mode Enabled");
  EXPECT_EQ(shown[0].type, ui::MB_OK);
  EXPECT_EQ(shown[1].owner, s->menus().tool_bar().window());
  ui::DestroyWindow(frame);
}

// The hardware renderer is deleted at a change to the original size only when a monitor switch of
// the frame left it to go; a plain change keeps it and says nothing of a deletion.
TEST(FrameCommandsAtTheHost, AChangeToOriginalSizeWithoutAMonitorSwitchDeletesNoRenderer) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->SetRenderType(viewer::kRenderDirectX11);
  zvtest::LogCapture log;
  s->OnFrameCommand(menu::kOriginal);
  EXPECT_TRUE(log.Contains(": SetRenderHardwareType : at WindProc - 10.")) << log.Text();
  EXPECT_FALSE(log.Contains("Delete DirectX11 : Step - 11")) << log.Text();
  EXPECT_EQ(s->GetRenderType(), 0);
}

// The frame's resolution command logs the frame's lines for each form, not the toolbar slot's.
TEST(FrameCommandsAtTheHost, ResolutionLogsTheFramesLines) {
  struct Case {
    const char* name;
    const char* version;
    int screen;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"newer form", "7.7.0.0", 1,
       {"ZAV :Resolution string 1920*1080*32*1*abc", "ZAV : Selected Supported Resolution Data type: 200, length: 18.",
        "ZAV : string sent: 1920*1080*32*1*abc", "ZAV : Selected Supported Resolution Data length: 18.",
        "Sent Data: Width = 1920, Height = 1080, length = 18, screen Number 1. \n"}},
      {"older form", "7.5.4", 1,
       {"ZAV : Selected Supported Resolution Data type: 200, length: 14.", "ZAV : Selected Supported Resolution Data length: 14.",
        "Sent Data: Width = 1920, Height = 1080, length = 14. \n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Windows(c.version));
    s.Connect();
    s->parts().host_resolutions.SetEncText("abc");
    s->route_port().SetHostResolutionTable({{1080, 1920, 32, c.screen}});
    s->GetHandler()->SetCurrentMonitorType(1);
    s->parts().host_resolutions.UpdateMonitorResolutionList(1, 1);
    // An older host's entries come from the per-screen list it sent after its screen record.
    s->route_port().SetPerScreenResolutionList({{1080, 1920, 32, c.screen}});
    zvtest::LogCapture log;
    s->OnFrameCommand(10001);
    for (const std::string& line : c.lines) EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.Text();
    EXPECT_FALSE(log.Contains("toolbar")) << log.Text();
    EXPECT_FALSE(log.Contains("ZAV : Resolution sent")) << log.Text();
  }
}

TEST(FrameCommandsAtTheHost, ResolutionBytesStartWithTheirHeader) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->parts().host_resolutions.SetEncText("abc");
  s->route_port().SetHostResolutionTable({{1080, 1920, 32, 1}});
  s->GetHandler()->SetCurrentMonitorType(1);
  s->parts().host_resolutions.UpdateMonitorResolutionList(1, 1);
  s.Sent();
  s->OnFrameCommand(10001);
  const Bytes sent = s.Sent();
  ASSERT_GE(sent.size(), 9u);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 9), (Bytes{0xC8, 0, 0, 0, 0x12, 0xC8, 0, 0, 0}));
  EXPECT_EQ(std::string(sent.begin() + 9, sent.end()), "1920*1080*32*1*abc");
}

// Dispatches what is queued for this thread now.
void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

TEST(FrameCommandsFromMonitorWindows, PostedShortcutItemReachesItsSlotThroughTheFrame) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->GetHandler()->monitors().monitor_count.store(2);
  s->SetMultiMonitorHost(2);
  ASSERT_TRUE(RegisterSessionWindowClasses());
  ui::HWND frame = ui::CreateWindowEx(0, kFrameWindowClass, "", ui::WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  ui::SetWindowLongPtr(frame, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<ISessionWindowHost*>(&s->window_port())));
  s.Sent();
  // A monitor window posts 51011 (the product shortcuts): they go off, so Ctrl+Alt+Right no longer switches.
  ASSERT_TRUE(ui::PostMessage(frame, ui::WM_COMMAND, 51011, 0));
  Pump();
  ASSERT_TRUE(ui::PostMessage(frame, ui::WM_COMMAND, 141, 0));
  Pump();
  EXPECT_EQ(s.Sent(), Bytes{});
  ASSERT_TRUE(ui::PostMessage(frame, ui::WM_COMMAND, 51011, 0));
  ASSERT_TRUE(ui::PostMessage(frame, ui::WM_COMMAND, 141, 0));
  Pump();
  EXPECT_EQ(s.Sent(), (Bytes{10, 10, 0, 0, 2, 0, 2}));
  ui::SetWindowLongPtr(frame, ui::GWLP_USERDATA, 0);
  ui::DestroyWindow(frame);
}

// The switch back to Best Fit that the connection set-up makes moves the View menu's check marks.
TEST(FrameViewSwitch, BestFitViewChecksBestFitAndClearsOriginal) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->OnOriginalMenu();
  ui::HMENU view = s->menus().tool_bar().view_menu();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(ui::GetMenuState(view, menu::kOriginal, ui::MF_BYCOMMAND) & ui::MF_CHECKED);
  s->windows().SetBestFitView();
  EXPECT_TRUE(ui::GetMenuState(view, menu::kBestFit, ui::MF_BYCOMMAND) & ui::MF_CHECKED);
  EXPECT_FALSE(ui::GetMenuState(view, menu::kOriginal, ui::MF_BYCOMMAND) & ui::MF_CHECKED);
}

// The frame's microphone command tells the launcher (3003) when the microphone goes off; the
// toolbar's slot tells it when it goes on. The whiteboard command's pipe message marks the moment.
TEST(FrameMicrophone, TheFrameReportsTheMicrophoneGoingOffTheToolbarItGoingOn) {
  for (bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "frame command" : "toolbar slot");
    zvtest::PrivateRuntime runtime;
    platform::ipc::LinuxIpc ipc;
    zvtest::LauncherPipe launcher(ipc, "t32m");
    ASSERT_TRUE(launcher.serving());
    CommandSession s(Windows("7.7.0.0"), [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "Pipe", "t32m"); },
                     &ipc);
    s.Connect();
    const auto toggle = [&] {
      if (frame) s->OnFrameCommand(menu::kRedirectMic);
      else s->OnRedirectMic();
    };
    toggle();  // on
    s->OnFrameCommand(menu::kWhiteboard);
    toggle();  // off
    const std::vector<std::string> got = launcher.Messages(2);
    ASSERT_EQ(got.size(), 2u);
    const size_t mic = frame ? 1 : 0;
    EXPECT_EQ(got[mic].rfind("3003|", 0), 0u) << got[mic];
    EXPECT_EQ(got[1 - mic].rfind("1020|", 0), 0u) << got[1 - mic];
  }
}

// An RDP session chosen through the frame is sent as the toolbar's choice is, but the toolbar's
// check marks stay as they were.
TEST(FrameRdpSession, TheFramesChoiceSendsTheSessionAndLeavesTheCheckMarks) {
  for (bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "frame command" : "toolbar slot");
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    s->SetRDPMenuItem({"[11]user (Console)", "[12]rdp-2"});
    ui::HMENU actions = s->menus().tool_bar().actions_menu();
    ui::HMENU list = actions ? ui::GetSubMenu(actions, 0) : nullptr;
    ASSERT_NE(list, nullptr);
    s.Sent();
    if (frame) s->OnFrameCommand(menu::kFirstRdpSession + 1);
    else s->OnRDPSessionSelected(menu::kFirstRdpSession + 1);
    EXPECT_EQ(s.Sent(), (Bytes{145, 0, 0, 0, 12}));
    EXPECT_EQ((ui::GetMenuState(list, menu::kFirstRdpSession + 1, ui::MF_BYCOMMAND) & ui::MF_CHECKED) != 0, !frame);
  }
}

// A chosen RDP session the host cannot be told of gives the connection up as a closed channel does:
// the loss goes to the reconnection thread, from the toolbar as from the frame, so the window thread
// that chose it never waits for the tear-down.
TEST(FrameRdpSession, AFailedWriteHandsTheLossToTheReconnectionThread) {
  for (bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "frame command" : "toolbar slot");
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    s->SetRDPMenuItem({"[11]user (Console)", "[12]rdp-2"});
    zvtest::LogCapture log;
    s.route->host.FailAfterSends(0);
    if (frame) s->OnFrameCommand(menu::kFirstRdpSession + 1);
    else s->OnRDPSessionSelected(menu::kFirstRdpSession + 1);
    EXPECT_TRUE(zvtest::WaitUntil(
        [&] { return log.Contains("ZAV: Calling StartViewerReconnectionThread after websocket closed"); }))
        << log.Text();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return s->parts().connection_state.teardowns().load() == 1; }));
    EXPECT_TRUE(log.Contains("ZAV :Sent Selected RDP session id"));
  }
}

// Full screen from the frame, on or off, draws on the processor path.
TEST(FrameViewSwitch, FullScreenFromTheFrameTakesTheProcessorPath) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  for (const char* step : {"on", "off"}) {
    SCOPED_TRACE(step);
    s->SetRenderType(kRenderDirectX11);
    ASSERT_EQ(s->GetRenderType(), kRenderDirectX11);
    s->OnFrameCommand(40022);
    EXPECT_EQ(s->GetRenderType(), kRenderStretchBlt);
  }
}

TEST(FrameCloseSequence, HostBytesLauncherTextAndSettings) {
  struct Case {
    const char* name;
    HostKind host;
    bool recording_when_closed;
    bool ft_viewer_launched;  // not running: variant D, else E
    Bytes expected;
  };
  const Case cases[] = {
      // 123 when the close starts, then the variant's exit report; 7696 and above hear the view go back to best fit.
      {"E on Windows 7700", Windows("7.7.0.0"), false, false, {123, 173, 4, 123}},
      {"E on Windows 7695", Windows("7.6.9.5"), false, false, {123, 123}},
      {"E with the recording stopped at the host", Windows("7.6.9.5"), true, false, {123, 240, 0, 123}},
      {"D on Linux", {"6", "7.7.0.0", "ubuntu"}, false, true, {123, 123}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::PrivateRuntime runtime;
    // The variant depends on helper programs running anywhere on the machine; other tests start them.
    platform::process::FakeProcessControl processes;
    platform::process::ScopedProcessesOverride processes_override(processes);
    platform::ipc::LinuxIpc ipc;
    zvtest::LauncherPipe launcher(ipc, "t32");
    ASSERT_TRUE(launcher.serving());
    CommandSession s(c.host, [](zvtest::SessionFixture& fx) {
      fx.Set("General Settings", "Pipe", "t32");
      fx.Set("General Settings", "ViewOnlyWeb", "1");
      fx.Set("Printer Preference", "Duplex", "1");
    }, &ipc);
    s.Connect();
    s->OnOriginalMenu();
    s->window_port().WindowState().recording_when_closed = c.recording_when_closed;
    s->parts().helpers.helper_launches().set_ft_viewer_started(c.ft_viewer_launched);
    std::vector<CloseStep> steps;
    s->parts().close.SetCloseStepObserver([&](CloseStep step) { steps.push_back(step); });
    // A remote-desktop session chosen just before: its "Connecting..." notice goes with the frame.
    s->menus().SendSelectedRDPSession("3");
    ASSERT_TRUE(zvtest::WaitUntil([&] { return s->menus().rdp_connect_dialog().IsRDPConnectDlgOpen(); }));
    s.Sent();
    const CloseVariant variant = s->parts().close.CurrentCloseVariant();
    EXPECT_EQ(variant, c.ft_viewer_launched ? CloseVariant::kD : CloseVariant::kE);
    s.Sent();
    const auto handler = s->GetHandler();
    ASSERT_NE(handler, nullptr);
    handler->SetMonitorInfoValid(true);
    s->CloseSession();
    // Every variant but E says the monitor information is no longer valid.
    EXPECT_EQ(handler->IsMonitorInfoValid(), variant == CloseVariant::kE);
    EXPECT_EQ(s.Sent(), c.expected);
    EXPECT_EQ(steps, CloseSteps(variant));
    EXPECT_FALSE(s->menus().rdp_connect_dialog().IsRDPConnectDlgOpen());
    EXPECT_EQ(launcher.Messages(1), (std::vector<std::string>{"1018|Office PC|Connection Disconnected"}));
    EXPECT_EQ(s.fx.Get("General Settings", "ViewOnlyWeb"), "0");
    EXPECT_EQ(s.fx.Get("Printer Preference", "Duplex"), "");
    EXPECT_EQ(s.fx.Get("00-11-22-33-44-55", "IsConnected"), "0");
    s->CloseSession();  // a second close does nothing
    EXPECT_EQ(s.Sent(), Bytes{});
  }
}

// Both drag-and-drop consoles end with the last viewer, however it was launched: a viewer run from
// the launcher's temporary copy starts the second console without being a web launch.
TEST(FrameCloseSequence, BothDragAndDropConsolesEndWithTheLastViewer) {
  for (const bool web : {false, true}) {
    SCOPED_TRACE(web ? "web launch" : "desktop launch");
    platform::process::FakeProcessControl processes;
    platform::process::ScopedProcessesOverride processes_override(processes);
    HostKind host = Windows("7.7.0.0");
    host.web = web;
    CommandSession s(host);
    s.Connect();
    const int console = processes.Start("/opt/zv/ZavDND_Console.exe", {}, {}).pid;
    const int app_console = processes.Start("/opt/zv/ZavAppDND_Console.exe", {}, {}).pid;
    s->CloseSession();
    auto ended = processes.ended();
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<int>{console, app_console}));
  }
}

TEST(FrameCloseSequence, MultiMonitorNoticeOnceThenNoneAfterTheUserDeclined) {
  {
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    s->CreateMainWindow();
    s->CreateDisplayView();  // which makes the toolbar the notice belongs to
    s->GetHandler()->monitors().monitor_count.store(2);
    s->OnFirstframeReceived();
    EXPECT_EQ(s->parts().monitor_notice.shows(), 1);
    ui::HWND popup = nullptr;
    for (int i = 0; i < 4000 && !(popup = s->parts().monitor_notice.window()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(popup, nullptr);
    ui::CheckDlgButton(popup, kNoticeCheckBox, ui::BST_CHECKED);
    ui::SendMessage(popup, ui::WM_COMMAND, ui::IDOK, 0);
    EXPECT_EQ(s.fx.Get("General Settings", "MonitorMsg"), "<none>");  // written only at close
    s->CloseSession();
    EXPECT_EQ(s.fx.Get("General Settings", "MonitorMsg"), "0");
  }
  CommandSession next(Windows("7.7.0.0"), [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "MonitorMsg", "0"); });
  next.Connect();
  next->CreateMainWindow();
  next->GetHandler()->monitors().monitor_count.store(2);
  next->OnFirstframeReceived();
  EXPECT_EQ(next->parts().monitor_notice.shows(), 0);
}

// The notice is owned by the session's toolbar and points at it: a session without one (an Android
// host's) shows none.
TEST(FrameCloseSequence, NoMultiMonitorNoticeWithoutAToolBar) {
  const struct {
    HostKind host;
    int want_shows;
  } cases[] = {{Windows("7.7.0.0"), 1}, {{"4", "1.2.0"}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.os);
    CommandSession s(c.host);
    s.Connect();
    s->CreateMainWindow();
    s->CreateDisplayView();
    s->GetHandler()->monitors().monitor_count.store(2);
    s->OnFirstframeReceived();
    EXPECT_EQ(s->parts().monitor_notice.shows(), c.want_shows);
    s->parts().monitor_notice.Stop();
  }
}

// A move remembers the frame's rectangle in the record of the view it shows; the all-in-one view
// of a host with several monitors keeps none.
TEST(FrameGeometry, MoveRemembersTheRectangleOfTheViewShown) {
  struct Case {
    const char* name;
    int monitors;
    bool all_in_one_checked;
    bool multiple_windows;
    int expected_record;  // 0: none
  };
  const Case cases[] = {
      {"one remote monitor", 1, true, false, 2},
      {"two monitors in one window", 2, true, false, 0},
      {"separate windows", 2, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    s->GetHandler()->monitors().monitor_count.store(c.monitors);
    s->SetMultiMonitorHost(c.monitors);
    s->CreateMainWindow();
    ui::HWND frame = s->window_port().WindowState().frame;
    ASSERT_NE(frame, nullptr);
    if (c.multiple_windows) s->OnAllMonitorsMultipleWindow();
    CheckItem(s->menus().tool_bar().view_menu(), menu::kAllMonitorsOneWindow, c.all_in_one_checked);
    ASSERT_TRUE(ui::MoveWindow(frame, 40, 30, 640, 480, false));
    ui::SendMessage(frame, ui::WM_MOVE, 0, 0);
    ui::RECT r{};
    ASSERT_TRUE(ui::GetWindowRect(frame, &r));
    const std::array<int32_t, 4> expected{r.left, r.top, r.right, r.bottom};
    for (int index : {1, 2}) {
      SCOPED_TRACE(index);
      const PlacementRecord got = s->windows().layout().placement(index);
      if (index == c.expected_record) EXPECT_EQ(got.ltrb, expected);
      else EXPECT_FALSE(got.AnySet());
    }
    ui::DestroyWindow(frame);
  }
}

TEST(FrameCloseSequence, EndOfTheDesktopSessionIsAllowedAndDestroyReportsTheEndAgain) {
  zvtest::PrivateRuntime runtime;
  platform::ipc::LinuxIpc ipc;
  zvtest::LauncherPipe launcher(ipc, "t32d");
  ASSERT_TRUE(launcher.serving());
  CommandSession s(Windows("7.7.0.0"), [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "Pipe", "t32d"); },
                   &ipc);
  s.Connect();
  s->CreateMainWindow();
  ui::HWND frame = s->window_port().WindowState().frame;
  ASSERT_NE(frame, nullptr);
  // Nothing is bound to unbind: the frame lets the desktop session end at once.
  EXPECT_EQ(ui::SendMessage(frame, ui::WM_QUERYENDSESSION, 0, 0), 1);
  EXPECT_TRUE(ui::IsWindow(frame));
  ui::DestroyWindow(frame);
  EXPECT_EQ(launcher.Messages(1), (std::vector<std::string>{"1018|Office PC|Connection Disconnected"}));
  ui::MSG quit;
  EXPECT_TRUE(ui::PeekMessage(&quit, nullptr, ui::WM_QUIT, ui::WM_QUIT, ui::PM_REMOVE));
}

}  // namespace
}  // namespace viewer
