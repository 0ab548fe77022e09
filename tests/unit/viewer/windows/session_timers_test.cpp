#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "base/clock.h"
#include "platform/ui/ui.h"
#include "tests/unit/viewer/windows/fake_session_window_host.h"
#include "viewer/windows/session_timers.h"
#include "viewer/windows/session_windows.h"

namespace {

using zvtest::FakeSessionWindowHost;
using Msgs = std::vector<std::string>;

TEST(SessionTimersTest, KeepAliveGoesToOldHostsOnly) {
  struct Case {
    int32_t os, build;
    bool connected;
    bool sends;
  };
  const Case cases[] = {{1, 7677, true, true},  {1, 7678, true, false}, {2, 7728, true, true},
                        {2, 7729, true, false}, {4, 114, true, true},   {4, 115, true, false},
                        {3, 788, true, true},   {6, 4175, true, true},  {6, 4176, true, false},
                        {5, 99999, true, true}, {1, 7000, false, false}};
  for (const Case& c : cases) {
    FakeSessionWindowHost host;
    host.SetHost(c.os, c.build);
    host.state.connected = c.connected;
    viewer::OnKeepAliveTick(host);
    const Msgs m = host.link.Messages();
    if (!c.sends) {
      EXPECT_TRUE(m.empty()) << c.os << "/" << c.build;
    } else {
      ASSERT_EQ(m.size(), 1u) << c.os << "/" << c.build;
      EXPECT_EQ(m[0].substr(0, 2), "3C") << c.os << "/" << c.build;
    }
  }
}

TEST(SessionTimersTest, StartupPoliciesTable) {
  struct Case {
    const char* name;
    int32_t os, build;
    bool quality, speed, instant, first_frame;
    Msgs bytes;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"new Windows host, better quality, first frame in", 1, 7800, true, true, false, true, {"1E 36 83"},
       {"ApplyStartupDeployments", "StartPrintScreenWatcher", "SendViewerPairInfoToHost", "SetStartupEvent",
        "StartViewerProxyPingThread"}},
      {"old Windows host, better speed", 1, 700, false, true, false, false, {"1E 31 83"},
       {"ApplyStartupDeployments", "StartPrintScreenWatcher", "SetStartupEvent"}},
      {"old host, better quality", 1, 727, true, false, false, false, {"1E 30 83"},
       {"ApplyStartupDeployments", "StartPrintScreenWatcher", "SetStartupEvent"}},
      {"Mac 727 is not old; instant session skips the deployments", 2, 727, true, false, true, false, {"1E 36 83"},
       {"SetStartupEvent"}},
      {"no wish: only the session id request", 6, 4176, false, false, false, false, {"83"},
       {"ApplyStartupDeployments", "StartPrintScreenWatcher", "SetStartupEvent", "StartViewerProxyPingThread"}},
      {"OS code 5 never gets the ping thread", 5, 9000, false, false, false, false, {"83"},
       {"ApplyStartupDeployments", "StartPrintScreenWatcher", "SetStartupEvent"}},
  };
  for (const Case& c : cases) {
    FakeSessionWindowHost host;
    host.SetHost(c.os, c.build);
    host.state.startup_better_quality = c.quality;
    host.state.startup_better_speed = c.speed;
    host.state.is_instant = c.instant;
    host.first_frame = c.first_frame;
    viewer::OnStartupTick(host, nullptr);
    EXPECT_EQ(host.link.Messages(), c.bytes) << c.name;
    EXPECT_EQ(host.calls, c.calls) << c.name;
    EXPECT_TRUE(host.state.timer_8888_ran) << c.name;
  }
}

// The session id is asked for once: a later tick, or the first tick after a reconnection reset the
// renderer, asks no more.
TEST(SessionTimersTest, TheSessionIdIsAskedForOnlyWhileTheSessionHasNotAskedYet) {
  const std::pair<const char*, bool> cases[] = {{"first tick", false}, {"after a renderer reset", true}};
  for (const auto& [name, reset] : cases) {
    FakeSessionWindowHost host;
    host.SetHost(1, 7800);
    host.renderer_reset = reset;
    viewer::OnStartupTick(host, nullptr);
    const Msgs first = reset ? Msgs{} : Msgs{"83"};
    EXPECT_EQ(host.link.Messages(), first) << name;
    viewer::OnStartupTick(host, nullptr);
    EXPECT_EQ(host.link.Messages(), first) << name << ", second tick";
  }
}

TEST(SessionTimersTest, InactivityExitStopsRecordingThenClosesNormally) {
  FakeSessionWindowHost host;
  host.state.recording_when_closed = true;
  host.state.last_input_time = 1000;
  host.timeout_dialog_result = 2;
  viewer::OnInactivityTick(host, 1000 + 30 * 60000 - 1, 0);  // a millisecond short: nothing
  EXPECT_TRUE(host.calls.empty());
  viewer::OnInactivityTick(host, 1000 + 30 * 60000, 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"RunSessionTimeoutDlg", "CloseSession"}));
  EXPECT_EQ(host.link.Messages(), Msgs{"F0 00"});
  // The close sequence stops a recording the flag still names; this one is stopped already.
  EXPECT_FALSE(host.state.recording_when_closed);
}

TEST(SessionTimersTest, StayingResetsTheIdleTimeAndFileTransferSuspendsTheCheck) {
  base::FakeClock clock(5'000'000);
  base::ScopedClockOverride over(clock);
  FakeSessionWindowHost host;
  host.state.inactivity_timeout_minutes = 1;
  host.timeout_dialog_result = 1;
  viewer::OnInactivityTick(host, 70000, 0);
  EXPECT_EQ(host.calls, std::vector<std::string>{"RunSessionTimeoutDlg"});
  EXPECT_EQ(host.state.last_input_time, 5'000'000u);
  host.calls.clear();
  host.state.file_transfer_helper_started = true;
  viewer::OnInactivityTick(host, 5'000'000 + 10 * 60000, 0);
  EXPECT_TRUE(host.calls.empty());
}

TEST(SessionTimersTest, ScheduledEndNoticeOnItsMinute) {
  FakeSessionWindowHost host;
  host.state.host_description = "Desk";
  host.state.schedule_disconnect_at_end = true;
  host.state.schedule_end_time = " 17:30";
  host.state.schedule_notice_minutes = 5;
  host.state.file_transfer_helper_started = true;
  viewer::OnInactivityTick(host, 0, 17 * 60 + 24);
  EXPECT_TRUE(host.calls.empty());
  viewer::OnInactivityTick(host, 0, 17 * 60 + 25);
  EXPECT_EQ(host.calls, std::vector<std::string>{"pipe 2029 Desk|5|END"});
  EXPECT_EQ(viewer::ParseTimeToMinutes("x"), 0);
}

// The end is read as the schedule's start report reads it: an hour, one separator of any kind and a
// minute, a minute that cannot be read counting as 0; only a text without an hour (which would end the
// session at midnight) or a time no clock shows gives no end.
TEST(SessionTimersTest, ScheduledEndOnlyFromAReadableTime) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"18:05", 18 * 60 + 5}, {" 7:5 ", 7 * 60 + 5}, {"0:00", 0}, {"23:59", 23 * 60 + 59},
      {"", std::nullopt}, {"x", std::nullopt}, {"24:00", std::nullopt}, {"18:60", std::nullopt},
      {"18.05", 18 * 60 + 5}, {"18:05pm", 18 * 60 + 5}, {"-1:05", std::nullopt},
      {"18", 18 * 60}, {"18:", 18 * 60}, {"18:xx", 18 * 60}, {":30", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(viewer::ScheduledEndMinutes(text), want) << '"' << text << '"';
}

TEST(SessionTimersTest, ReceiveStallWaitsFiveSecondsThenDisconnects) {
  struct Case {
    const char* name;
    bool main_data, p2p_connected, p2p_data, admin;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"data arrived", true, false, false, false, {}},
      {"main channel quiet", false, false, true, false, {"OnDisconnect"}},
      {"peer-to-peer quiet", true, true, false, false, {"OnDisconnect"}},
      {"admin popup up", false, false, true, true, {"OnAdminPopupCommand 5"}},
  };
  for (const Case& c : cases) {
    base::FakeClock clock(0, true);
    base::ScopedClockOverride over(clock);
    FakeSessionWindowHost host;
    host.main_data = c.main_data;
    host.p2p_connected = c.p2p_connected;
    host.p2p_data = c.p2p_data;
    host.state.admin_popup_shown = c.admin;
    viewer::OnReceiveTimeoutTick(host);
    EXPECT_EQ(host.calls, c.calls) << c.name;
    EXPECT_EQ(clock.Sleeps(), c.calls.empty() ? std::vector<int64_t>{} : std::vector<int64_t>{5000}) << c.name;
    EXPECT_FALSE(host.main_data || host.p2p_data) << c.name;  // both flags taken
  }
}

// The timers themselves, on a display window, under the fake clock.
TEST(SessionTimersTest, TimersOnTheDisplayWindowFireOnSchedule) {
  base::FakeClock clock(10'000'000);
  base::ScopedClockOverride over(clock);
  ASSERT_TRUE(viewer::RegisterSessionWindowClasses());
  FakeSessionWindowHost host;
  host.SetHost(1, 7600);  // an old host: keep-alive on every tick
  host.state.relay_route = true;
  ui::HWND display = ui::CreateWindowEx(0, viewer::kDisplayWindowClass, viewer::kDisplayWindowTitle, 0, 0, 0, 320,
                                        200, nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  ui::SetWindowLongPtr(display, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<viewer::ISessionWindowHost*>(&host)));
  host.state.display = display;
  viewer::StartSessionTimers(host, display);
  auto pump = [] {
    ui::MSG m;
    while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&m);
  };
  clock.Advance(5999);
  pump();
  EXPECT_TRUE(host.link.Messages().empty());
  clock.Advance(1);
  pump();
  EXPECT_EQ(host.link.Messages(), Msgs{"83"});  // the start-up tick: session id request
  clock.Advance(3000);
  pump();
  EXPECT_EQ(host.link.Messages(), (Msgs{"83 3C 3C 72"}));  // 9 s: keep-alive with its body
  clock.Advance(8999);
  pump();
  EXPECT_EQ(host.link.Messages(), (Msgs{"83 3C 3C 72"}));
  clock.Advance(1);
  pump();
  EXPECT_EQ(host.link.Messages(), (Msgs{"83 3C 3C 72 3C 3C 72"}));  // 18 s; 8888 did not repeat
  viewer::KillSessionTimers(display);
  ui::DestroyWindow(display);
}

}  // namespace
