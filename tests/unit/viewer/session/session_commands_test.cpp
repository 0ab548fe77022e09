// The session's commands as the host sees them: the bytes each slot writes, per host OS and build
// where the form is gated; the refusal boxes; the per-host toggles; the state getters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "base/clock.h"
#include "base/process_exit.h"
#include "platform/ui/keyboard_hook.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/input/keyboard_hook.h"

namespace viewer {
namespace {

using zvtest::Windows;

using protocol::Bytes;
using zvtest::CommandSession;
using zvtest::HostKind;


struct ByteCase {
  const char* name;
  HostKind host;
  std::function<void(ZAVClientConnection&)> command;
  Bytes expected;
};

TEST(SessionCommands, BytesAtTheHost) {
  const ByteCase cases[] = {
      {"quality 40017 on Windows 7615", Windows("7.6.1.5", "6.1"), [](auto& s) { s.OnQualityMenu(menu::kBetterQuality); }, {30, '6'}},
      {"quality 40017 on Windows 7616 6.1", Windows("7.6.1.6", "6.1"), [](auto& s) { s.OnQualityMenu(menu::kBetterQuality); }, {30, '7'}},
      {"quality 40017 on Windows 7616 6.0", Windows("7.6.1.6", "6.0"), [](auto& s) { s.OnQualityMenu(menu::kBetterQuality); }, {30, '6'}},
      {"quality 40016", Windows("7.7.0.0"), [](auto& s) { s.OnQualityMenu(menu::kBetterSpeed); }, {30, '0'}},
      {"quality auto before any packet sends the level a connection starts with", Windows("7.7.0.0"), [](auto& s) { s.OnQualityMenu(menu::kAutoQuality); }, {30, '4'}},
      {"quality unknown id", Windows("7.7.0.0"), [](auto& s) { s.OnQualityMenu(4242); }, {30, '6'}},
      {"quality 40017 on an old host", Windows("7.2.7"), [](auto& s) { s.OnQualityMenu(menu::kBetterQuality); }, {30, '0'}},
      {"quality 40016 on an old host", Windows("7.2.7"), [](auto& s) { s.OnQualityMenu(menu::kBetterSpeed); }, {30, '1'}},
      {"show remote cursor twice", Windows("7.7.0.0"), [](auto& s) { s.OnShowRemoteCursor(); s.OnShowRemoteCursor(); },
       {0x7F, 0x7F, 0x01, 0x7F, 0x7F, 0x00}},
      {"best fit then original on 7696", Windows("7.6.9.6"), [](auto& s) { s.OnOriginalMenu(); s.OnBestFitMenu(); }, {173, 5, 173, 4}},
      {"best fit then original on 7695", Windows("7.6.9.5"), [](auto& s) { s.OnOriginalMenu(); s.OnBestFitMenu(); }, {}},
      {"best fit when already best fit", Windows("7.7.0.0"), [](auto& s) { s.OnBestFitMenu(); s.OnBestFitMenu(); }, {173, 4}},
      {"lock now is the single byte 81", Windows("7.7.0.0"), [](auto& s) { s.OnLockNow(); }, {0x51}},
      {"ctrl+alt+del", Windows("7.7.0.0"), [](auto& s) { s.OnCtrlAltDel(); }, {80}},
      {"sticky note", Windows("7.7.0.0"), [](auto& s) { s.OnStickyNote(); }, {113}},
      {"sign out, restart, safe mode", Windows("7.7.0.0"),
       [](auto& s) { s.OnSignOut(); s.OnRestart(); s.OnRestartInSafeMode(); }, {121, '0', 121, '1', 121, '3'}},
      {"all monitors in one window", Windows("7.7.0.0"), [](auto& s) { s.OnAllMonitorsinOne(menu::kAllMonitorsOneWindow); },
       {10, 10, 0, 0, 0, 0, 0}},
      {"monitor 3", Windows("7.7.0.0"), [](auto& s) { s.OnAllMonitorsinOne(menu::kMonitor1 + 2); }, {10, 10, 0, 0, 3, 0, 3}},
      {"monitor 2 on Mac 758", {"2", "7.5.8", ""}, [](auto& s) { s.OnAllMonitorsinOne(menu::kMonitor2); }, {10, 10, 0, 0, 2, 0, 2}},
      {"monitor 2 on Mac 757: no switch", {"2", "7.5.7", ""}, [](auto& s) { s.OnAllMonitorsinOne(menu::kMonitor2); }, {}},
      {"monitor 2 on Windows 6.0: no switch", Windows("7.7.0.0", "6.0"), [](auto& s) { s.OnAllMonitorsinOne(menu::kMonitor2); }, {}},
      {"a switch waits for the host's answer", Windows("7.7.0.0"),
       [](auto& s) { s.OnAllMonitorsinOne(menu::kMonitor2); s.OnAllMonitorsinOne(menu::kMonitor1); }, {10, 10, 0, 0, 2, 0, 2}},
      {"multiple windows: value 0, then the raw byte 20", Windows("7.7.0.0"), [](auto& s) { s.OnAllMonitorsMultipleWindow(); },
       {10, 10, 0, 0, 0, 0, 0, 20}},
      {"rdp session: the id in four big-endian bytes", Windows("7.7.0.0"),
       [](auto& s) { s.SetRDPMenuItem({"[11]user (Console)", "[12]rdp-2"}); s.OnRDPSessionSelected(menu::kFirstRdpSession + 1); },
       {145, 0, 0, 0, 12}},
      {"rdp session id that is no number: nothing", Windows("7.7.0.0"),
       [](auto& s) { s.SetRDPMenuItem({"[console]a", "[12x]b", "[99999999999]c"}); s.OnRDPSessionSelected(menu::kFirstRdpSession);
                     s.OnRDPSessionSelected(menu::kFirstRdpSession + 1); s.OnRDPSessionSelected(menu::kFirstRdpSession + 2); },
       {}},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(c.host);
    s.Connect();
    s->SetMultiMonitorHost(3);
    s->GetHandler()->monitors().monitor_count.store(3);
    s.Sent();
    c.command(*s);
    EXPECT_EQ(s.Sent(), c.expected);
  }
}

// The request for the monitors' coordinates follows the multiple-window request even when that failed,
// and its own line says whether it went.
TEST(SessionCommands, MultipleWindowsAsksForTheCoordinatesEvenAfterAFailedRequest) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "writes fail" : "writes go");
    zvtest::LogCapture log;
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    s->SetMultiMonitorHost(3);
    s->GetHandler()->monitors().monitor_count.store(3);
    if (fail) s.route->host.FailAfterSends(0);
    s->OnAllMonitorsMultipleWindow();
    EXPECT_EQ(log.Count("ZAV : send and get all monitor coordinate : 20\r\n"), fail ? 0u : 1u) << log.Text();
    EXPECT_EQ(log.Count("ZAV : send and get all monitor coordinate : 20: failed"), fail ? 1u : 0u) << log.Text();
  }
}

// The view the user left is remembered for the host as best fit from either view command (a later
// session opens scaled), whether or not the view changed; the remote cursor's choice follows its toggle.
TEST(SessionCommands, ViewCommandsLeaveTheirSettingsForTheHost) {
  struct Case {
    const char* name;
    std::function<void(ZAVClientConnection&)> command;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"original", [](auto& s) { s.OnOriginalMenu(); }, "BestFitView", "1"},
      {"original twice", [](auto& s) { s.OnOriginalMenu(); s.OnOriginalMenu(); }, "BestFitView", "1"},
      {"best fit when already best fit", [](auto& s) { s.OnBestFitMenu(); s.OnBestFitMenu(); }, "BestFitView", "1"},
      {"original then best fit", [](auto& s) { s.OnOriginalMenu(); s.OnBestFitMenu(); }, "BestFitView", "1"},
      {"show remote cursor", [](auto& s) { s.OnShowRemoteCursor(); }, "ShowRemoteCursor", "1"},
      {"show remote cursor twice", [](auto& s) { s.OnShowRemoteCursor(); s.OnShowRemoteCursor(); }, "ShowRemoteCursor", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Windows("7.7.0.0"), [&](zvtest::SessionFixture& fx) { fx.Set(zvtest::kHost, c.key, "x"); });
    s.Connect();
    c.command(*s);
    EXPECT_EQ(s.fx.Get(zvtest::kHost, c.key), c.expected);
  }
}

// Leaving the multiple-window mode remembers the frame's placement from before it: a maximised frame
// marks only that it is maximised, and the edges the user last gave a normal frame stay.
TEST(SessionCommands, LeavingMultipleWindowsKeepsTheNormalEdgesOfAMaximisedFrame) {
  for (const bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "maximised" : "normal");
    CommandSession s(Windows("7.7.0.0"), [](zvtest::SessionFixture& fx) {
      for (const char* edge : {"Left", "Top", "Right", "Bottom"}) fx.Set(zvtest::kHost, std::string("Office PC-") + edge + "-1", "7");
    });
    s.Connect();
    s->SetMultiMonitorHost(3);
    s->GetHandler()->monitors().monitor_count.store(3);
    s->CreateMainWindow();
    ui::HWND frame = s->window_port().WindowState().frame;
    ASSERT_NE(frame, nullptr);
    s->OnAllMonitorsMultipleWindow();
    ASSERT_TRUE(s->IsMultipleWindowMode());
    viewer::PlacementRecord before;
    before.ltrb = {100, 60, 1000, 700};
    s->windows().layout().SetPlacement(2, before);
    ui::ShowWindow(frame, maximised ? ui::SW_MAXIMIZE : ui::SW_SHOWNORMAL);
    ASSERT_EQ(ui::IsZoomed(frame), maximised);
    s->ClearMonitorSwitchInProgress();
    s->OnAllMonitorsinOne(menu::kAllMonitorsOneWindow);
    EXPECT_EQ(s.fx.Get(zvtest::kHost, "Office PC-isMaximized-1"), maximised ? "1" : "0");
    EXPECT_EQ(s.fx.Get(zvtest::kHost, "Office PC-Left-1"), maximised ? "7" : "100");
    EXPECT_EQ(s.fx.Get(zvtest::kHost, "Office PC-Top-1"), maximised ? "7" : "60");
    EXPECT_EQ(s.fx.Get(zvtest::kHost, "Office PC-Right-1"), maximised ? "7" : "1000");
    EXPECT_EQ(s.fx.Get(zvtest::kHost, "Office PC-Bottom-1"), maximised ? "7" : "700");
    ui::DestroyWindow(frame);
  }
}

// After Sign Out the host comes back to its first monitor: the host's next display change puts the
// viewer on monitor 1, whichever view it was in. Restart leaves the view alone.
TEST(SessionCommands, AfterSignOutTheNextDisplayChangeShowsMonitorOne) {
  struct Case {
    const char* name;
    std::function<void(ZAVClientConnection&)> command;
    int32_t after;
  };
  const Case cases[] = {
      {"sign out", [](auto& s) { s.OnSignOut(); }, 1},
      {"restart", [](auto& s) { s.OnRestart(); }, kMonitorTypeSplitView},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    s->GetHandler()->SetCurrentMonitorType(kMonitorTypeSplitView);
    c.command(*s);
    s.route->host.AddInput(protocol::ByteView(std::vector<uint8_t>{18, 0, 0, 0, 0}.data(), 5));
    s->GetHandler()->StartHostMsgListenerThreadFromLAN();
    EXPECT_EQ(s.route->host.Consumed(), 5u);
    EXPECT_EQ(viewer::GetCurrentMonitorType(), c.after);
  }
}

// The host's reader can pass on the host's microphone offer before the route hands the connection over;
// the redirected microphone then starts when the connection with its sound channel arrives.
TEST(SessionCommands, AMicrophoneOfferAheadOfTheSoundChannelStartsTheMicrophoneWhenItArrives) {
  auto count = [](const Bytes& b, Bytes pair) {
    return std::search(b.begin(), b.end(), pair.begin(), pair.end()) != b.end();
  };
  for (const bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "left redirected for this host" : "not redirected");
    CommandSession s(Windows("7.7.0.0"), [&](zvtest::SessionFixture& fx) {
      fx.Set("00-11-22-33-44-55", "ResumeRedirectMic", resume ? "1" : "0");
    });
    s.route->with_sound = true;
    s->SetMicOption(true);
    EXPECT_TRUE(s.Sent().empty());
    s.Connect();
    EXPECT_EQ(count(s.Sent(), Bytes{97, '1'}), resume);
  }
}

// After the screen description: when hardware rendering was not allowed at construction but is now, a
// remote screen not too large for the viewer's monitor (1920 x 1080 here) turns it on, once; this
// build's renderer cannot run, so the check says it skips.
TEST(SessionCommands, TheStretchCheckAfterTheDescriptionTriesHardwareRenderingOnce) {
  struct Case {
    const char* name;
    int32_t width, height;
    const char* at_start;  // [Advanced Settings] ViewerHW at construction and at the check
    const char* at_check;
    bool best_fit;
    int skips;  // "Skip to set DirectX11." after two checks
  } cases[] = {
      {"a 4K host, best fit", 3840, 2160, "0", "1", true, 1},
      {"too large a host", 7680, 4320, "0", "1", true, 0},
      {"hardware rendering still off", 1920, 1080, "0", "0", true, 0},
      {"not best fit", 1920, 1080, "0", "1", false, 0},
      {"allowed at construction", 1920, 1080, "1", "1", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    CommandSession s(Windows("7.7.0.0"), [&](zvtest::SessionFixture& fx) {
      fx.Set("Advanced Settings", "ViewerHW", c.at_start);
    });
    s.fx.Set("Advanced Settings", "ViewerHW", c.at_check);
    CheckItem(s->menus().tool_bar().view_menu(), menu::kBestFit, c.best_fit);
    s->SetRemoteScreenSize(c.width, c.height);
    s->route_port().IsStretchRequired();
    s->route_port().IsStretchRequired();
    EXPECT_EQ(log.Count("ZAV: IsStretchRequired()  fctr-"), 2u) << log.Text();
    EXPECT_TRUE(log.Contains("this->GetRemoteScreenHeight()-" + std::to_string(c.height) + ",this->GetRemoteScreenWidth()-" +
                             std::to_string(c.width)))
        << log.Text();
    EXPECT_EQ(log.Count("DIRECTX : IsStretchRequired : Skip to set DirectX11."), static_cast<size_t>(c.skips)) << log.Text();
    EXPECT_EQ(log.Count(" : SetRenderHardwareType : at IsStretchREquired - 2."), static_cast<size_t>(c.skips));
  }
}

// Turning Send Key Combinations on forgets the modifiers the hook saw held before: a Ctrl+Alt begun
// while it was off does not make the next letter a combination.
TEST(SessionCommands, SendKeyCombinationsForgetsTheModifiersTheHookSawHeld) {
  CommandSession s(Windows("7.7.0.0"), [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "KeyC", "0"); });
  s.Connect();
  ui::WNDCLASS wc;
  wc.lpszClassName = "HookTargetWindow";
  wc.lpfnWndProc = ui::DefWindowProc;
  ui::RegisterClass(wc);
  ui::HWND target = ui::CreateWindowEx(0, "HookTargetWindow", "", ui::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(viewer::InstallKeyboardHook(target), 1);
  ui::RunLowLevelKeyboardHook(ui::WM_KEYDOWN, ui::VK_CONTROL, 0);
  ui::RunLowLevelKeyboardHook(ui::WM_KEYDOWN, ui::VK_MENU, 0);
  s->OnSendKeyCombinations();
  ASSERT_EQ(s.fx.Get("General Settings", "KeyC"), "1");
  EXPECT_FALSE(ui::RunLowLevelKeyboardHook(ui::WM_KEYDOWN, 'A', 0)) << "the letter was taken as Ctrl+Alt+A";
  // Held again under the new option, the combination is the hook's.
  ui::RunLowLevelKeyboardHook(ui::WM_KEYDOWN, ui::VK_CONTROL, 0);
  ui::RunLowLevelKeyboardHook(ui::WM_KEYDOWN, ui::VK_MENU, 0);
  EXPECT_TRUE(ui::RunLowLevelKeyboardHook(ui::WM_KEYDOWN, 'A', 0));
  ui::RunLowLevelKeyboardHook(ui::WM_KEYUP, ui::VK_MENU, 0);
  ui::RunLowLevelKeyboardHook(ui::WM_KEYUP, ui::VK_CONTROL, 0);
  ui::SetLowLevelKeyboardHook({});
  ui::DestroyWindow(target);
}

TEST(SessionCommands, SwitchMonitorGoesToTheNextAndWrapsToTheFirst) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->SetMultiMonitorHost(3);
  s->GetHandler()->monitors().monitor_count.store(3);
  s->menus().tool_bar().SetHostMonitorCount(3);
  s->menus().tool_bar().CreateViewerMenu();
  ui::HMENU view = s->menus().tool_bar().view_menu();
  auto show = [&](int monitor) {
    for (int n = 1; n <= 3; ++n) CheckItem(view, menu::kAllMonitorsOneWindow + n, n == monitor);
    s->ClearMonitorSwitchInProgress();
  };
  s.Sent();
  show(3);
  s->OnSwitchMonitor();
  EXPECT_EQ(s.Sent(), (Bytes{10, 10, 0, 0, 1, 0, 1}));
  show(1);
  s->OnSwitchMonitor();
  EXPECT_EQ(s.Sent(), (Bytes{10, 10, 0, 0, 2, 0, 2}));
}

// While a large host screen is cropped on the GPU, a view change waits for the listener's
// ApplyPendingViewChange; without the crop it is laid out at once and nothing is left pending.
TEST(SessionCommands, ViewChangesWaitForTheGpuCropPath) {
  for (const bool crop : {false, true}) {
    SCOPED_TRACE(crop ? "GPU crop" : "no crop");
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    auto h = s->GetHandler();
    h->monitors().new_intel_encoder.store(crop);
    h->monitors().remote_width.store(3840);
    h->monitors().remote_height.store(2160);
    h->SetCurrentMonitorType(1);
    ASSERT_EQ(h->video().IsGPUCropRequired(), crop);
    zvtest::LogCapture log;
    s->OnOriginalMenu();
    s->ApplyPendingViewChange();
    s->OnBestFitMenu();
    s->ApplyPendingViewChange();
    EXPECT_EQ(log.Count("CHANGE_VIEW : view changed to state 5,  m_FullScreen = 0"), crop ? 1u : 0u);
    EXPECT_EQ(log.Count("CHANGE_VIEW : view changed to state 4,  m_FullScreen = 0"), crop ? 1u : 0u);
  }
}

// Leaving the all-in-one view (drawn with StretchBlt) for one monitor in a best-fit window tries the
// hardware road again; in original size it stays on StretchBlt.
TEST(SessionCommands, OneMonitorInBestFitReturnsToHardwareRendering) {
  for (const bool best_fit : {true, false}) {
    SCOPED_TRACE(best_fit ? "best fit" : "original size");
    zvtest::LogCapture log;
    CommandSession s(Windows("7.7.0.0"), [](zvtest::SessionFixture& fx) { fx.Set("Advanced Settings", "ViewerHW", "1"); });
    s.Connect();
    s->SetMultiMonitorHost(3);
    s->GetHandler()->monitors().monitor_count.store(3);
    ASSERT_EQ(s->GetRenderType(), kRenderDirectX11);
    s->OnAllMonitorsinOne(menu::kAllMonitorsOneWindow);
    ASSERT_EQ(s->GetRenderType(), kRenderStretchBlt);
    s->ClearMonitorSwitchInProgress();
    CheckItem(s->menus().tool_bar().view_menu(), menu::kBestFit, best_fit);
    s->OnAllMonitorsinOne(menu::kMonitor2);
    // This build's render service has no Direct3D, so the try ends in its skip line.
    EXPECT_EQ(log.Count(" : SetRenderHardwareType : at OnAllMonitorOneWindow - 2."), best_fit ? 1u : 0u) << log.Text();
    EXPECT_EQ(log.Count("DIRECTX : OnAllMonitorsinOne : Skip to set DirectX11."), best_fit ? 1u : 0u);
  }
}

TEST(SessionCommands, AnIdPastTheMonitorsSendsNothingButDeletesTheMonitorWindows) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->SetMultiMonitorHost(3);
  s->GetHandler()->monitors().monitor_count.store(3);
  s.Sent();
  const int before = s.windows->deletes.load();
  s->OnAllMonitorsinOne(menu::kAllMonitorsOneWindow + 4);
  EXPECT_EQ(s.Sent(), Bytes{});
  EXPECT_EQ(s.windows->deletes.load(), before + 1);
}

// Each change of view asked of the host leaves the handler's monitor flags as the host's answer
// expects them; the flags start opposite to what each command should leave.
TEST(SessionCommands, ViewChangesSetTheHandlersMonitorFlags) {
  struct Flags {
    bool display_change, all_monitor_coordinates, all_monitors_known;
    // The request waits for the host's display change: both pending marks set, the old crop table
    // and the blank-screen parse dropped, the recording's resolution event reset.
    bool monitor_change = true, split_view_change = true, coordinates = false, blank = false, resolution_event = false;
    bool operator==(const Flags&) const = default;
  };
  struct Case {
    const char* name;
    std::function<void(ZAVClientConnection&)> command;
    Flags want;
  };
  const Case cases[] = {
      {"all monitors in one window", [](ZAVClientConnection& c) { c.OnAllMonitorsinOne(menu::kAllMonitorsOneWindow); },
       {false, false, true}},
      {"monitor 2", [](ZAVClientConnection& c) { c.OnAllMonitorsinOne(menu::kAllMonitorsOneWindow + 2); },
       {false, false, true}},
      {"switch monitor", [](ZAVClientConnection& c) { c.OnSwitchMonitor(); }, {false, false, true}},
      {"multiple windows", [](ZAVClientConnection& c) { c.OnAllMonitorsMultipleWindow(); }, {true, false, true}},
      {"toolbar resolution", [](ZAVClientConnection& c) { c.OnToolbarResolutionSelected(1); }, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    s->SetMultiMonitorHost(3);
    s->menus().tool_bar().SetHostMonitorCount(3);
    s->menus().tool_bar().CreateViewerMenu();
    auto h = s->GetHandler();
    ASSERT_TRUE(h);
    h->monitors().monitor_count.store(3);
    s->route_port().SetHostResolutionTable({{1080, 1920, 32, 1}, {720, 1280, 32, 1}});
    h->SetCurrentMonitorType(1);
    s->parts().host_resolutions.UpdateMonitorResolutionList(1, 2);
    MonitorState& m = h->monitors();
    m.display_change.store(true);
    m.all_monitor_coordinates.store(true);
    m.all_monitors_known.store(false);
    m.monitor_change_received.store(false);
    m.split_view_change_pending.store(false);
    m.coordinates_received.store(true);
    m.blank_host_enabled.store(true);
    h->resolution_event().Set();
    s.Sent();
    c.command(*s);
    EXPECT_FALSE(s.Sent().empty());  // the request itself went to the host
    EXPECT_EQ((Flags{m.display_change.load(), m.all_monitor_coordinates.load(), m.all_monitors_known.load(),
                     m.monitor_change_received.load(), m.split_view_change_pending.load(), m.coordinates_received.load(),
                     m.blank_host_enabled.load(), h->resolution_event().IsSet()}),
              c.want);
  }
}

// A selection ignored while an earlier switch waits for the host asks nothing, so it must not leave
// the pictures waiting for an answer that will not come.
TEST(SessionCommands, AnIgnoredSelectionLeavesNoRequestPending) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->SetMultiMonitorHost(3);
  auto h = s->GetHandler();
  ASSERT_TRUE(h);
  h->monitors().monitor_count.store(3);
  s->OnAllMonitorsinOne(menu::kAllMonitorsOneWindow + 2);
  ASSERT_TRUE(h->monitors().MonitorRequestUnanswered());
  h->monitors().AnswerMonitorRequest(false);  // the host's display change, ahead of its switch answer
  s.Sent();
  s->OnAllMonitorsinOne(menu::kAllMonitorsOneWindow + 3);
  s->OnToolbarResolutionSelected(1);
  EXPECT_EQ(s.Sent(), Bytes{});
  EXPECT_FALSE(h->monitors().MonitorRequestUnanswered());
}

// The original-size view leaves the hardware road only once the picture being drawn there is done;
// a drawing that never ends holds the command for the wait's limit, then the switch is made.
TEST(SessionCommands, OriginalSizeWaitsForThePictureBeingDrawn) {
  for (const bool drawing_ends : {true, false}) {
    SCOPED_TRACE(drawing_ends ? "the drawing ends" : "the drawing never ends");
    base::FakeClock clock;
    zvtest::SessionFixture fx;
    SessionEnvironment env = fx.Env();
    env.clock = &clock;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), env);
    ASSERT_EQ(session.GetRenderType(), kRenderDirectX11);
    // The render thread's part: it holds the render lock while it draws.
    std::promise<void> held, release;
    std::thread drawer([&] {
      const bool locked = session.LockRenderMutex(true);
      held.set_value();
      release.get_future().wait();
      if (locked) session.LockRenderMutex(false);
    });
    held.get_future().wait();
    const int64_t polls = clock.WaitPolls();
    std::atomic<bool> done{false};
    std::thread command([&] {
      session.OnOriginalMenu();
      done = true;
    });
    // The command is in a timed wait on the session's clock, the render lock's, and not done.
    while (clock.WaitPolls() == polls && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done);
    EXPECT_EQ(session.GetRenderType(), kRenderDirectX11);
    if (drawing_ends) {
      release.set_value();
    } else {
      // Another of the session's threads may have polled the clock first, before the command took its
      // deadline: time goes on until the command gives up.
      while (!done) {
        clock.Advance(ZAVClientConnection::kRenderMutexWaitMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    command.join();
    EXPECT_EQ(session.GetRenderType(), kRenderStretchBlt);
    if (!drawing_ends) release.set_value();
    drawer.join();
    // The command let go of the lock it took: the render thread gets it at once.
    std::thread next([&] {
      EXPECT_TRUE(session.LockRenderMutex(true));
      session.LockRenderMutex(false);
    });
    next.join();
  }
}

Bytes ResolutionMessage(const std::string& text) {
  Bytes b{200, 0, 0, 0, static_cast<uint8_t>(text.size()), 200, 0, 0, 0};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

TEST(SessionCommands, ToolbarResolutionGoesWholeWithItsLength) {
  struct Case {
    const char* name;
    HostKind host;
    std::string expected_text;
    bool host_res_written;
  };
  const std::string enc = "enc-0123456789abcdef0123456789";  // long enough to pass a 30-byte buffer
  const Case cases[] = {
      {"Windows above 7695 gets the enc field", Windows("7.6.9.6"), "1280*720*32*1*" + enc, true},
      {"Windows 7695 does not", Windows("7.6.9.5"), "1280*720*32*1", true},
      {"an old host gets header and text", Windows("7.5.4"), "1280*720*32*1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(c.host);
    s.Connect();
    s->parts().host_resolutions.SetEncText(enc);
    s->route_port().SetHostResolutionTable({{1080, 1920, 32, 1}, {720, 1280, 32, 1}, {900, 1600, 32, 2}});
    s->GetHandler()->SetCurrentMonitorType(1);
    s->SetRemoteScreenSize(1920, 1080);
    s->parts().host_resolutions.UpdateMonitorResolutionList(1, 2);
    s.Sent();
    s->OnToolbarResolutionSelected(1);
    EXPECT_EQ(s.Sent(), ResolutionMessage(c.expected_text));
    EXPECT_EQ(s.fx.Get("00-11-22-33-44-55", "HostRes"), c.host_res_written ? "1280*720" : "<none>");
  }
}

// Without anything set by hand, a newer Windows host's resolution request carries the session's
// "enc" text, the encoding profile the session starts on.
TEST(SessionCommands, ANewerWindowsHostsResolutionRequestCarriesTheSessionsEncText) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s->route_port().SetHostResolutionTable({{1080, 1920, 32, 1}, {720, 1280, 32, 1}});
  s->GetHandler()->SetCurrentMonitorType(1);
  s->SetRemoteScreenSize(1920, 1080);
  s->parts().host_resolutions.UpdateMonitorResolutionList(1, 2);
  s.Sent();
  s->OnToolbarResolutionSelected(1);
  EXPECT_EQ(s.Sent(), ResolutionMessage("1280*720*32*1*0"));
}

// Shows boxes as a modal loop would: while one is open, the user clicks the command again.
class ReenteringBoxes final : public ui::MessageBoxService {
 public:
  int Show(ui::HWND, std::string_view text, std::string_view caption, ui::UINT) override {
    shown.emplace_back(std::string(caption) + ": " + std::string(text));
    if (again) {
      auto run = std::move(again);
      run();
    }
    return ui::IDOK;
  }
  std::vector<std::string> shown;
  std::function<void()> again;
};

TEST(SessionCommands, RefusalBoxesAppearOnceWhileOpenAndOkResetsTheGuard) {
  GetUiTextTable().Set(171, u"The option is limited by policy control");
  ReenteringBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  s.Sent();

  s->parts().host_policies.SetPolicyLock("FILETRANSFER", true);
  boxes.again = [&] { s->OnFileTransfer(); };
  s->OnFileTransfer();
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{"Virivezaz: The option is limited by policy control"}));
  EXPECT_FALSE(s->parts().command_boxes.policy_box_open());
  s->OnBlankHostScreen();  // another policy's command is not refused
  EXPECT_EQ(s.Sent(), (Bytes{9, 9, 1, 0, 0}));
  s->parts().host_policies.SetPolicyLock("BLANKHOSTSCREEN", true);
  s->OnBlankHostScreen();
  EXPECT_EQ(boxes.shown.size(), 2u);

  boxes.shown.clear();
  s->OnViewOnly();
  boxes.again = [&] { s->OnCtrlAltDel(); };
  s->OnCtrlAltDel();
  s->OnToolbarResolutionSelected(0);
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0],
            "View Only Mode Enabled: The selected action is currently unavailable. To proceed, go to 'View' and disable "
            "'View Only'.");
  EXPECT_EQ(s.Sent(), Bytes{});
  ui::SetMessageBoxService(nullptr);
}

// The host gave the session to another viewer: the user is told why before the viewer ends.
TEST(SessionCommands, ASessionTakenOverSaysSoAndEndsTheViewer) {
  GetUiTextTable().Set(116, u"Another client is trying to connect to this host, so closing connection.");
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  {
    CommandSession s(Windows("7.7.0.0"));
    s.Connect();
    base::ScopedTestExit exit;
    EXPECT_THROW(s->CloseAllExesAndExit(), base::ExitRequested);
    EXPECT_EQ(exit.code(), 0);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Another client is trying to connect to this host, so closing connection.");
    EXPECT_EQ(shown[0].caption, "Zovizuvo");
    EXPECT_EQ(shown[0].owner, s->GetFrameWindow());
    EXPECT_EQ(shown[0].type, static_cast<ui::UINT>(ui::MB_OK));
  }
  ui::SetMessageBoxService(nullptr);
}

TEST(SessionCommands, HostPolicyTogglesLandInTheirSection) {
  struct Case {
    bool instant;
    const char* section;
  };
  for (const Case c : {Case{false, "00-11-22-33-44-55"}, Case{true, "Office PC"}}) {
    HostKind host = Windows("7.7.0.0");
    host.instant = c.instant;
    CommandSession s(host);
    s.Connect();
    s->OnBlankHostScreen();
    s->OnBlockRemoteInput();
    s->OnLockOnSessionEnd();
    EXPECT_EQ(s.fx.Get(c.section, "BlankHostScreen"), "1") << c.section;
    EXPECT_EQ(s.fx.Get(c.section, "BlockRemoteInput"), "1") << c.section;
    EXPECT_EQ(s.fx.Get(c.section, "LockOnSessionEnd"), "1") << c.section;
    EXPECT_TRUE(s->IsBlankHostScreen());
    s->OnBlankHostScreen();
    EXPECT_EQ(s.fx.Get(c.section, "BlankHostScreen"), "0") << c.section;
    EXPECT_FALSE(s->IsBlankHostScreen());
  }
}

TEST(SessionCommands, SendKeyCombinationsTogglesKeyC) {
  CommandSession s(Windows("7.7.0.0"));
  s.Connect();
  EXPECT_EQ(s.fx.Get("General Settings", "KeyC"), "1");  // written by the menu set-up
  s->OnSendKeyCombinations();
  EXPECT_EQ(s.fx.Get("General Settings", "KeyC"), "0");
  EXPECT_FALSE(s->parts().permissions.send_key_combinations().load());
  s->OnSendKeyCombinations();
  EXPECT_EQ(s.fx.Get("General Settings", "KeyC"), "1");
}

TEST(SessionGetters, OnlyExactlyOneIsTrue) {
  struct Case {
    const char* value;
    bool expected;
  };
  for (const Case c : {Case{"1", true}, Case{"01", false}, Case{"true", false}, Case{"", false}, Case{"0", false}}) {
    CommandSession s(Windows("7.7.0.0"), [&](zvtest::SessionFixture& fx) {
      fx.Set("00-11-22-33-44-55", "ShowRemoteCursor", c.value);
      fx.Set("00-11-22-33-44-55", "ResumeSound", c.value);
    });
    EXPECT_EQ(s->IsShowRemoteCursor(), c.expected) << c.value;
    EXPECT_EQ(s->IsResumeSound(), c.expected) << c.value;
  }
  CommandSession missing(Windows("7.7.0.0"));
  EXPECT_FALSE(missing->IsShowRemoteCursor());
  EXPECT_FALSE(missing->IsBlockRemoteInput());
}

TEST(SessionGetters, HostKindMarkersOnlyForLinuxHosts) {
  struct Case {
    HostKind host;
    bool cli, wayland;
  };
  const Case cases[] = {
      {{"6", "4.1.8.2", "ubuntu-cli"}, true, false},
      {{"6", "4.1.8.2", "ubuntu-wayland-22"}, false, true},
      {{"6", "4.1.8.2", "ubuntu"}, false, false},
      {{"1", "7.7.0.0", "10.0-cli-wayland"}, false, false},
  };
  for (const Case& c : cases) {
    CommandSession s(c.host);
    EXPECT_EQ(s->IsCliHost(), c.cli) << c.host.os_detail;
    EXPECT_EQ(s->IsWaylandHost(), c.wayland) << c.host.os_detail;
  }
}

TEST(SessionGetters, InstantSessionsReadThePoliciesUnderTheHostDescription) {
  HostKind host = Windows("7.7.0.0");
  host.instant = true;
  CommandSession s(host, [](zvtest::SessionFixture& fx) {
    fx.Set("Office PC", "BlankHostScreen", "1");
    fx.Set("00-11-22-33-44-55", "BlankHostScreen", "0");
    fx.Set("Office PC", "ResumeSound", "0");
    fx.Set("00-11-22-33-44-55", "ResumeSound", "1");
    fx.Set("00-11-22-33-44-55", "ShowRemoteCursor", "1");
  });
  EXPECT_TRUE(s->IsBlankHostScreen());
  EXPECT_TRUE(s->IsResumeSound());
  EXPECT_TRUE(s->IsShowRemoteCursor());
}

}  // namespace
}  // namespace viewer

namespace {
// The microphone's capture module, present or not, and what the session asked of it.
class RecordingMedia final : public viewer::IMediaServices {
 public:
  explicit RecordingMedia(bool module) : module_(module) {}
  void SetMicCaptureEnabled(viewer::ZAVClientConnection&, bool enabled) override { calls.push_back(enabled); }
  bool HasMicCaptureModule() override { return module_; }
  std::vector<bool> calls;

 private:
  bool module_;
};
}  // namespace

// The sound channel's clean-up: a session handed to another viewer keeps everything as it is; any
// other clears the sound and the microphone, ends the sound socket and tells the sound player after
// its pause.
TEST(SessionCommands, SoundChannelCleanUp) {
  struct Case {
    const char* name;
    bool overridden, mic_module;
  } cases[] = {{"after a disconnect", false, false}, {"with the microphone captured", false, true},
               {"after the session went to another viewer", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    zvtest::SessionFixture fx;
    const std::string slot = "\\\\.\\mailslot\\ZAVSoundPlayer";
    auto player = fx.ipc().CreateMailslot(slot);
    ASSERT_NE(player, nullptr);
    base::FakeClock clock(1'000'000, true);
    auto media = std::make_shared<RecordingMedia>(c.mic_module);
    viewer::SessionServices services;
    services.media = media;
    auto env = fx.Env(services);
    env.clock = &clock;
    viewer::ZAVClientConnection session(zvtest::SessionFixture::Args(), env);
    session.parts().sound.SetSoundPlayerSlot(slot);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    protocol::FakeByteStream main;
    viewer::SessionConnection connection;
    connection.handler = std::make_shared<viewer::ZAVMsgHandler>();
    connection.handler->Init(nullptr);
    connection.handler->SetLanSockets(&main, nullptr);
    connection.sound_socket = std::make_unique<protocol::SocketStream>(fds[0]);
    session.AdoptConnection(std::move(connection));
    ASSERT_TRUE(session.IsSoundChannelEstablished());
    session.OnRedirectMic();
    ASSERT_TRUE(session.IsMicRedirected());
    if (c.overridden) {
      // The session-taken-over path tells the user and ends the process: both are caught here.
      ui::ScriptedMessageBoxes boxes;
      ui::SetMessageBoxService(&boxes);
      base::ScopedTestExit exit;
      EXPECT_THROW(session.CloseAllExesAndExit(), base::ExitRequested);
      ui::SetMessageBoxService(nullptr);
      std::string taken_over_notice;
      player->Read(taken_over_notice, 0);  // the tear-down's own
    }
    const size_t sleeps_before = clock.Sleeps().size();
    const size_t mic_calls_before = media->calls.size();
    session.CleanupSoundChannel();

    char byte = 0;
    const bool socket_ended = ::recv(fds[1], &byte, 1, MSG_DONTWAIT) == 0;
    std::string notice;
    const bool player_told = player->Read(notice, 0) == 1;
    const auto sleeps = clock.Sleeps();
    const bool paused = std::find(sleeps.begin() + static_cast<std::ptrdiff_t>(sleeps_before), sleeps.end(), 1000) !=
                        sleeps.end();
    EXPECT_EQ(log.Contains("ZAV : Session : Overridden"), c.overridden) << log.Text();
    EXPECT_EQ(log.Contains("Sound channel clean up...disconnect"), !c.overridden) << log.Text();
    EXPECT_EQ(paused, !c.overridden);
    EXPECT_EQ(player_told, !c.overridden);
    if (c.overridden) {
      EXPECT_EQ(media->calls.size(), mic_calls_before);
    } else {
      EXPECT_FALSE(session.IsSoundChannelEstablished());
      EXPECT_TRUE(socket_ended);
      EXPECT_EQ(log.Contains("mic to mic sound disabled"), c.mic_module) << log.Text();
      EXPECT_EQ(media->calls.size() > mic_calls_before && !media->calls.back(), c.mic_module);
      EXPECT_EQ(session.IsMicRedirected(), !c.mic_module);
    }
    ::close(fds[1]);
    session.Shutdown();
  }
}

// Redirecting the microphone on the relay route starts the sound channel before the choice is kept
// for the host.
TEST(SessionCommands, RedirectingTheMicrophoneStartsTheSoundChannelBeforeKeepingTheChoice) {
  zvtest::SessionFixture fx;
  fx.Set("00-11-22-33-44-55", "ResumeRedirectMic", "0");
  viewer::SessionServices services;
  services.media = std::make_shared<RecordingMedia>(true);
  viewer::ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
  protocol::FakeByteStream main;
  viewer::SessionConnection connection;
  connection.handler = std::make_shared<viewer::ZAVMsgHandler>();
  connection.handler->Init(nullptr);
  connection.handler->SetLanSockets(&main, nullptr);
  connection.relay = true;
  std::vector<std::string> kept_when_started;
  connection.start_sound_channel = [&] {
    kept_when_started.push_back(fx.Get("00-11-22-33-44-55", "ResumeRedirectMic"));
    return true;
  };
  session.AdoptConnection(std::move(connection));
  session.OnRedirectMic();
  ASSERT_TRUE(session.IsMicRedirected());
  EXPECT_EQ(kept_when_started, std::vector<std::string>{"0"});
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "ResumeRedirectMic"), "1");
  session.Shutdown();
}

// A session list the host sends before the toolbar has its Actions menu waits for the menu set-up,
// which builds it once.
TEST(SessionCommands, AnRdpListBeforeTheMenusIsBuiltByTheMenuSetUp) {
  zvtest::SessionFixture fx;
  viewer::ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  protocol::FakeByteStream main;
  viewer::SessionConnection connection;
  connection.handler = std::make_shared<viewer::ZAVMsgHandler>();
  connection.handler->Init(nullptr);
  connection.handler->SetLanSockets(&main, nullptr);
  session.AdoptConnection(std::move(connection));
  ASSERT_EQ(session.menus().tool_bar().actions_menu(), nullptr);
  session.SetRDPMenuItem({"[11]user (Console)", "[12]rdp-2"});
  session.menus().tool_bar().InitializeToolBar(nullptr, nullptr, nullptr);
  ui::HMENU actions = session.menus().tool_bar().actions_menu();
  ASSERT_NE(actions, nullptr);
  ASSERT_NE(ui::GetMenuString(actions, 0, ui::MF_BYPOSITION), "RDP Session List");
  for (int run = 0; run < 2; ++run) {
    session.SetInitialMenuItems(false);
    EXPECT_EQ(ui::GetMenuString(actions, 0, ui::MF_BYPOSITION), "RDP Session List") << run;
    EXPECT_EQ(ui::GetMenuItemCount(ui::GetSubMenu(actions, 0)), 2) << run;
    EXPECT_NE(ui::GetMenuString(actions, 1, ui::MF_BYPOSITION), "RDP Session List") << run;
  }
  session.Shutdown();
}

// Each connection reads whether the machine has an audio device: only "0" says it has none, and then
// the microphone cannot be redirected.
TEST(SessionCommands, TheAudioDeviceSettingIsReadAtEachConnection) {
  struct Case {
    const char* value;  // null: no key
    bool present;
  } cases[] = {{nullptr, true}, {"1", true}, {"yes", true}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    zvtest::LogCapture log;
    zvtest::CommandSession s(zvtest::Windows("7.7.0.0"), [&](zvtest::SessionFixture& fx) {
      if (c.value) fx.Set("General Settings", "AudioDevice", c.value);
    });
    s.Connect();
    EXPECT_EQ(log.Contains("There is no Audio Driver Present in System"), !c.present) << log.Text();
    s->OnRedirectMic();
    EXPECT_EQ(s->IsMicRedirected(), c.present);
    EXPECT_EQ(log.Contains("audio driver not available so returning from redirect mic"), !c.present);
  }
}

namespace viewer {
namespace {

// A display change's resolution list reaches the menus by the same rules as the screen description's:
// numbers are read from their leading digits, and the list ends at the first entry without a size,
// an entry that cannot be read counting as one. A text of ten characters or less keeps the list.
TEST(SessionCommands, ADisplayChangesResolutionListEndsAtTheFirstEntryWithoutASize) {
  struct Case {
    const char* text;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"1920*1080*32*1,1280*720*32*1,800*600*32*1", {"1920*1080*32*1", "1280*720*32*1", "800*600*32*1"}},
      {"1920*1080*32*1,1280*0*32*1,800*600*32*1", {"1920*1080*32*1"}},
      {"1920*1080*32*1,bad,800*600*32*1", {"1920*1080*32*1"}},
      {"1920*1080*60Hz*1,1280*720*32*1", {"1920*1080*60*1", "1280*720*32*1"}},
      {"1280*720*32*2,1920*1080*32*1", {"1920*1080*32*1"}},  // the menu offers its own monitor's
      {"800*600*11", {"1600*900*32*1"}},                      // too short: the list stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zvtest::CommandSession s(zvtest::Windows("7.7.0.0"));
    s.Connect();
    auto h = s->GetHandler();
    ASSERT_TRUE(h);
    h->SetCurrentMonitorType(1);
    s->ParseResolutionList("1600*900*32*1,1024*0*32*1", 1);
    s->ParseResolutionList(c.text, 1);
    s->parts().host_resolutions.UpdateMonitorResolutionList(1, 1);
    EXPECT_EQ(s->parts().host_resolutions.GetLongResolutionList(), c.offered);
  }
}

}  // namespace
}  // namespace viewer
