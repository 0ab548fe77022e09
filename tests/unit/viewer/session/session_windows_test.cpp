// StartSession on the headless UI backend: the two session windows, their sizes, and the connection
// thread it starts.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/input/fake_local_keys.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <chrono>
#include <thread>

#include "base/event.h"
#include "base/process_exit.h"
#include "tests/unit/host/input/log_capture.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/socket_stream.h"
#include "platform/input/fake_local_keys.h"
#include "platform/ui/fake_clipboard.h"
#include "platform/ui/keyboard_hook.h"
#include "platform/ui/ui.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_constants.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/input/recording_host.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/network_reconnect_popup.h"
#include "viewer/commands/session_timeout_dlg.h"
#include "viewer/render/render_path.h"
#include "viewer/render/view_window_layout.h"
#include "viewer/session/display_string.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/monitor_window_rules.h"
#include "viewer/windows/session_timers.h"
#include "viewer/windows/session_window_host.h"
#include "viewer/windows/session_windows.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using viewer::IRouteSession;
using viewer::ZAVClientConnection;

// Holds every attempt until the viewer closes.
class WaitingRoute final : public viewer::IConnectionRoute {
 public:
  bool ConnectOnce(IRouteSession&, int, base::Event& stop) override {
    attempts.fetch_add(1);
    stop.Wait(-1);
    return false;
  }
  std::atomic<int> attempts{0};
};

class FixedMonitors final : public ui::MonitorSource {
 public:
  explicit FixedMonitors(ui::RECT work) : work_(work) {}
  std::vector<ui::MonitorDesc> Monitors() override {
    return {ui::MonitorDesc{ui::RECT{work_.left, work_.top, work_.right, work_.bottom + 40}, work_, true}};
  }

 private:
  ui::RECT work_;
};

TEST(SessionWindows, StartSessionCreatesTheWindowsAndStartsTheConnectionThread) {
  zvtest::SessionFixture fx;
  auto route = std::make_shared<WaitingRoute>();
  viewer::SessionServices s;
  s.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
  session.StartSession();

  ui::HWND frame = session.GetFrameWindow();
  ui::HWND display = session.GetDisplayWindow();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(ui::GetClassName(frame), "KVTMDI_Window");
  EXPECT_EQ(ui::GetClassName(display), "RodoveVaveroViewerWindow");
  EXPECT_EQ(ui::GetWindowText(display), "ZAV Viewer");
  EXPECT_EQ(ui::GetParent(display), frame);
  EXPECT_EQ(ui::FindWindow("KVTMDI_Window", ""), frame);
  ui::RECT r;
  ui::GetWindowRect(frame, &r);
  EXPECT_EQ(r.Width(), 320);
  EXPECT_EQ(r.Height(), 200);
  EXPECT_EQ(static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE)) & 0x02CF0000u, 0x02CF0000u);
  EXPECT_NE(static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_EXSTYLE)) & ui::WS_EX_ACCEPTFILES, 0u);
  // Both windows find the session as their window host.
  const auto as_host = reinterpret_cast<intptr_t>(static_cast<viewer::ISessionWindowHost*>(&session.window_port()));
  EXPECT_EQ(ui::GetWindowLongPtr(frame, ui::GWLP_USERDATA), as_host);
  EXPECT_EQ(ui::GetWindowLongPtr(display, ui::GWLP_USERDATA), as_host);
  EXPECT_EQ(ui::GetWindowLongPtr(frame, ui::GWLP_WNDPROC), reinterpret_cast<intptr_t>(&viewer::SessionFrameWndProc));
  EXPECT_EQ(ui::GetWindowLongPtr(display, ui::GWLP_WNDPROC), reinterpret_cast<intptr_t>(&viewer::SessionDisplayWndProc));
  // Shown, though the frame itself shows only once it is sized.
  EXPECT_NE(static_cast<ui::DWORD>(ui::GetWindowLongPtr(display, ui::GWL_STYLE)) & ui::WS_VISIBLE, 0u);

  EXPECT_EQ(session.parts().connection_state.connection_threads_started().load(), 1);
  zvtest::WaitUntil([&] { return route->attempts.load() != 0; });
  EXPECT_EQ(route->attempts.load(), 1);
  EXPECT_EQ(session.inactivity_minutes(), 30u);
  EXPECT_EQ(session.GetRenderType(), viewer::kRenderStretchBlt);  // no renderer yet
  // The mouse hook is in place for the session and lets every event through.
  EXPECT_TRUE(ui::HasLowLevelMouseHook());
  EXPECT_FALSE(ui::RunLowLevelMouseHook(ui::WM_LBUTTONDOWN, 0, ui::POINT{10, 10}));
  session.Shutdown();
  EXPECT_FALSE(ui::IsWindow(frame));
  EXPECT_FALSE(ui::HasLowLevelMouseHook());
}

// The clipboard watcher starts with the session unless the session runs over a VPN.
// A renderer made while the window is minimised finds an empty client area; it asks the session,
// which answers the client size the frame kept as it was minimised, never the host's picture size.
TEST(SessionWindows, WhileMinimisedTheSessionAnswersTheClientSizeKeptAtTheMinimise) {
  zvtest::SessionFixture fx;
  viewer::SessionServices s;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
  session.SetRemoteScreenSize(1920, 1080);
  viewer::RenderPath& render = *session.parts().render_path;
  render.SetClientWindowSize(300, 200);
  int32_t w = -1, h = -1;
  render.SetViewState(3);  // normal
  EXPECT_FALSE(session.GetSizeWhileMinimized(w, h));
  EXPECT_EQ(std::pair(w, h), std::pair(-1, -1));
  render.SetViewState(6);  // minimised
  EXPECT_TRUE(session.GetSizeWhileMinimized(w, h));
  EXPECT_EQ(std::pair(w, h), std::pair(300, 200));
}

TEST(SessionWindows, AVpnSessionStartsNoClipboardWatcher) {
  struct Case {
    const char* vpn;
    int watchers;
  } cases[] = {{nullptr, 1}, {"0", 1}, {"yes", 1}, {"1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vpn ? c.vpn : "(absent)");
    zvtest::SessionFixture fx;
    if (c.vpn) fx.Set("General Settings", "VPN", c.vpn);
    viewer::SessionServices s;
    s.route = std::make_shared<WaitingRoute>();
    viewer::SessionEnvironment env = fx.Env(s);
    auto made = std::make_shared<std::atomic<int>>(0);
    env.make_clipboard = [made]() -> std::unique_ptr<ui::Clipboard> {
      ++*made;
      return std::make_unique<ui::FakeClipboard>();
    };
    ZAVClientConnection session(zvtest::SessionFixture::Args(), std::move(env));
    session.StartSession();
    EXPECT_EQ(made->load(), c.watchers);
    session.Shutdown();
  }
}

// A session that ends after the host was given to another viewer stops its timers and empties the
// local clipboard only when what it holds came from the host.
TEST(SessionWindows, TheEndOfASessionStopsItsTimersAndEmptiesTheClipboardOnlyWhenTheHostFilledIt) {
  for (const bool from_host : {true, false}) {
    SCOPED_TRACE(from_host ? "copied on the host" : "copied here");
    zvtest::SessionFixture fx;
    viewer::SessionServices s;
    s.route = std::make_shared<WaitingRoute>();
    viewer::SessionEnvironment env = fx.Env(s);
    ui::FakeClipboard* clipboard = nullptr;
    env.make_clipboard = [&clipboard]() -> std::unique_ptr<ui::Clipboard> {
      auto made = std::make_unique<ui::FakeClipboard>();
      clipboard = made.get();
      return made;
    };
    ZAVClientConnection session(zvtest::SessionFixture::Args(), std::move(env));
    session.StartSession();
    ASSERT_NE(clipboard, nullptr);
    viewer::SessionConnection connection;
    connection.handler = std::make_shared<viewer::ZAVMsgHandler>();
    protocol::FakeByteStream main;
    connection.handler->SetLanSockets(&main, nullptr);
    session.AdoptConnection(std::move(connection));
    const std::string text = from_host ? "from the host" : "typed here";
    if (from_host)
      session.route_port().ClipboardReceiver()->OnHostClipboardText(text);
    else
      clipboard->CopyFromOtherProgram({{ui::ClipFormat::kText, std::vector<uint8_t>(text.begin(), text.end())}});
    ui::HWND display = session.GetDisplayWindow();
    ui::SetTimer(display, viewer::kTimerKeepAlive, 600000, nullptr);
    ui::SetTimer(display, viewer::kTimerStartup, 600000, nullptr);
    ui::ScriptedMessageBoxes boxes;
    ui::SetMessageBoxService(&boxes);
    {
      base::ScopedTestExit exit;
      EXPECT_THROW(session.CloseAllExesAndExit(), base::ExitRequested);
    }
    ui::SetMessageBoxService(nullptr);
    EXPECT_EQ(clipboard->Formats().empty(), from_host);
    // The session's timers went with it.
    EXPECT_FALSE(ui::KillTimer(display, viewer::kTimerKeepAlive));
    EXPECT_FALSE(ui::KillTimer(display, viewer::kTimerStartup));
    session.Shutdown();
  }
}

// A lost connection closes the saved-recording notice, forgets that remote sound was on, frees the
// picture's bitmap and leaves the display window disabled until the next connection's first picture.
TEST(SessionWindows, ALostConnectionClosesTheRecordingNoticeAndDisablesTheDisplay) {
  zvtest::SessionFixture fx;
  viewer::SessionServices s;
  s.route = std::make_shared<WaitingRoute>();
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
  session.StartSession();
  viewer::SessionConnection connection;
  connection.handler = std::make_shared<viewer::ZAVMsgHandler>();
  protocol::FakeByteStream main;
  connection.handler->SetLanSockets(&main, nullptr);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  connection.sound_socket = std::make_unique<protocol::SocketStream>(fds[0]);
  session.AdoptConnection(std::move(connection));
  {
    zvtest::LogCapture log;
    session.OnEnableSound();
    ASSERT_TRUE(session.IsSoundResumed());
    // The command's own lines only: the toolbar's tooltip is not logged by it.
    EXPECT_TRUE(log.Contains("m_remoteSoundStatus 0")) << log.Text();
    EXPECT_TRUE(log.Contains("ZAV : SendDataToSoundPlayer, msg : sent 1"));
    EXPECT_FALSE(log.Contains("ToolBar : sound tooltip"));
  }
  ui::HWND notice = ui::CreateWindowEx(0, "EDIT", "Zovizuvo\u2122 - Recording Complete", 0, 0, 0, 100, 20, nullptr,
                                       nullptr, nullptr);
  ASSERT_NE(notice, nullptr);
  ui::HWND display = session.GetDisplayWindow();
  ASSERT_TRUE(ui::IsWindowEnabled(display));
  ASSERT_TRUE(session.parts().video_output.CreateDIBForVideo(64, 32));

  session.OnDisconnect();
  EXPECT_EQ(session.parts().video_output.Snapshot(), nullptr);
  ui::MSG m;
  while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&m);
  EXPECT_FALSE(ui::IsWindow(notice));
  EXPECT_FALSE(session.IsSoundResumed());
  EXPECT_FALSE(ui::IsWindowEnabled(display));
  if (ui::IsWindow(notice)) ui::DestroyWindow(notice);
  session.Shutdown();
  ::close(fds[1]);
}

// Sound already queued for the device goes whenever remote sound stops: the user turns it off, the
// host refuses it, or the connection is lost.
TEST(SessionWindows, SoundStoppingDropsTheSoundQueuedForTheDevice) {
  zvtest::TempDir dir;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.File("played.raw").c_str(), 1);
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  struct Case {
    const char* name;
    std::function<void(ZAVClientConnection&)> stop;
  } cases[] = {
      {"turned off", [](ZAVClientConnection& s) { s.OnEnableSound(); }},
      {"refused by the host", [](ZAVClientConnection& s) { s.ShowSoundAllowDenyPopup(); }},
      {"connection lost", [](ZAVClientConnection& s) { s.OnDisconnect(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::SessionFixture fx;
    viewer::SessionServices services;
    services.route = std::make_shared<WaitingRoute>();
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
    session.StartSession();
    viewer::SessionConnection connection;
    connection.handler = std::make_shared<viewer::ZAVMsgHandler>();
    protocol::FakeByteStream main;
    connection.handler->SetLanSockets(&main, nullptr);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    connection.sound_socket = std::make_unique<protocol::SocketStream>(fds[0]);
    session.AdoptConnection(std::move(connection));
    session.OnEnableSound();
    ASSERT_TRUE(session.IsSoundResumed());
    ASSERT_TRUE(session.InitializeAudioCodecSession());
    // One packet: fewer than the device starts playing with, so it stays queued until something drops it.
    viewer::MediaPacket packet;
    packet.data = protocol::Bytes(64, 0x21);
    session.QueueAudioPacket(std::move(packet));
    ASSERT_EQ(session.audio_player().QueuedAudioPackets(), 1);
    c.stop(session);
    EXPECT_FALSE(session.IsSoundResumed());
    EXPECT_EQ(session.audio_player().QueuedAudioPackets(), 0);
    session.Shutdown();
    ::close(fds[1]);
  }
  ui::SetMessageBoxService(nullptr);
}

// A host left in view-only mode starts with the display window taking no input; an instant session
// does not read the mode.
TEST(SessionWindows, AHostLeftViewOnlyStartsWithTheDisplayDisabled) {
  struct Case {
    const char* value;
    bool instant, enabled;
  } cases[] = {{"1", false, false}, {"0", false, true}, {nullptr, false, true}, {"1", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value ? c.value : "(absent)") + (c.instant ? ", instant" : ""));
    zvtest::SessionFixture fx;
    if (c.value) fx.Set("00-11-22-33-44-55", "ViewOnly", c.value);
    viewer::SessionServices s;
    s.route = std::make_shared<WaitingRoute>();
    auto args = zvtest::SessionFixture::Args();
    args.IsInstant = c.instant;
    ZAVClientConnection session(args, fx.Env(s));
    session.StartSession();
    EXPECT_EQ(ui::IsWindowEnabled(session.GetDisplayWindow()), c.enabled);
    session.Shutdown();
  }
}

// Scroll Lock on at the start is switched off by one press and release; off, it is left alone.
TEST(SessionWindows, StartSessionSwitchesScrollLockOff) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    auto keys = std::make_shared<platform::input::FakeLocalKeys>();
    keys->SetScrollLock(on);
    platform::input::SetLocalKeySynthesiser(keys);
    zvtest::SessionFixture fx;
    viewer::SessionServices s;
    s.route = std::make_shared<WaitingRoute>();
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    EXPECT_EQ(session.GetScrollLockState(), on);
    session.StartSession();
    using E = platform::input::LocalKeyEvent;
    const std::vector<E> expected = on ? std::vector<E>{{0x91, true}, {0x91, false}} : std::vector<E>{};
    EXPECT_EQ(keys->Events(), expected);
    EXPECT_FALSE(session.GetScrollLockState());
    session.Shutdown();
    platform::input::SetLocalKeySynthesiser(nullptr);
  }
}

TEST(SessionWindows, InactivityTimeoutTable) {
  struct Case {
    const char* name;
    const char* section;  // nullptr: no Inactivity value
    const char* value;
    const char* vpn;
    bool web;
    uint32_t want;
  } cases[] = {
      {"absent", nullptr, "", "", false, 30},
      {"zero", "General Settings", "0", "", false, 30},
      {"no digits", "General Settings", "soon", "", false, 30},
      {"leading digits", "General Settings", "45min", "", false, 45},
      {"a VPN session", "General Settings", "45", "1", false, 10},
      {"a web launch reads the launcher's section", "ZAVAppLauncher", "12", "", true, 12},
      {"a web launch ignores the general one", "General Settings", "12", "", true, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::SessionFixture fx;
    if (c.section) fx.Set(c.section, "Inactivity", c.value);
    if (*c.vpn) fx.Set("General Settings", "VPN", c.vpn);
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    auto args = zvtest::SessionFixture::Args();
    args.IsFromWeb = c.web;
    ZAVClientConnection session(args, fx.Env(s));
    session.StartSession();
    EXPECT_EQ(session.inactivity_minutes(), c.want);
    EXPECT_EQ(session.window_port().WindowState().inactivity_timeout_minutes, c.want);
    session.Shutdown();
  }
}

TEST(SessionWindows, SizeForWindowFitsTheRemoteScreenIntoTheWorkArea) {
  struct Case {
    ui::RECT work;
    int remote_w, remote_h;
  } cases[] = {
      {{0, 0, 1920, 1040}, 1280, 720},
      {{0, 0, 1920, 1040}, 2560, 1440},
      {{0, 0, 1366, 728}, 1920, 1080},
      {{100, 50, 1380, 1010}, 800, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.remote_w) + "x" + std::to_string(c.remote_h));
    ui::SetMonitorSource(std::make_shared<FixedMonitors>(c.work));
    zvtest::SessionFixture fx;
    fx.Set("General Settings", "Inactivity", "0");
    fx.Set("General Settings", "VPN", "1");
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    EXPECT_EQ(session.inactivity_minutes(), 10u);  // VPN sessions time out after 10 minutes
    EXPECT_EQ(session.window_port().WindowState().inactivity_timeout_minutes, 10u);  // and the idle timer counts that
    session.SetRemoteScreenSize(c.remote_w, c.remote_h);
    session.windows().SizeForWindow();

    // The display window is a border-less child: the picture plus three rows, cut to the work area,
    // and then, by the frame's own sizing, to the frame's client area.
    const int W = c.work.Width(), H = c.work.Height();
    ui::RECT fc;
    ui::GetClientRect(session.GetFrameWindow(), &fc);
    const int display_w = std::min({c.remote_w, W, fc.Width()});
    const int display_h = std::min({c.remote_h + 3, H, fc.Height()});
    ui::RECT d;
    ui::GetClientRect(session.GetDisplayWindow(), &d);
    EXPECT_EQ(d.Width(), display_w);
    EXPECT_EQ(d.Height(), display_h);
    // The frame adds its own borders to that, also cut to the work area, and is centred on it.
    ui::RECT frame_r{0, 0, c.remote_w, c.remote_h + 3};
    ui::AdjustWindowRectEx(&frame_r, 0x02CF0000, false, ui::WS_EX_APPWINDOW | ui::WS_EX_ACCEPTFILES);
    const int frame_w = std::min(frame_r.Width(), W), frame_h = std::min(frame_r.Height(), H);
    ui::RECT f;
    ui::GetWindowRect(session.GetFrameWindow(), &f);
    EXPECT_EQ(f.Width(), frame_w);
    EXPECT_EQ(f.Height(), frame_h);
    EXPECT_EQ(f.left, c.work.left + (W - frame_w) / 2);
    EXPECT_EQ(f.top, c.work.top + (H - frame_h) / 2);
    session.Shutdown();
  }
  ui::SetMonitorSource(nullptr);
}

// The display is the picture in the views that scale it (best fit, normal); three rows more only
// where the picture is drawn unscaled (Original): a 768-line host shown 1:1 in best fit gets a
// 768-line display, with no strip below the picture.
TEST(SessionWindows, TheDisplayIsThePictureWhereTheViewScalesItAndThreeRowsMoreInOriginal) {
  ui::SetMonitorSource(std::make_shared<FixedMonitors>(ui::RECT{0, 0, 1600, 860}));
  struct Case {
    int mode;
    int extra_rows;
  } cases[] = {{viewer::kViewBestFit, 0}, {viewer::kViewNormal, 0}, {viewer::kViewOriginal, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    zvtest::SessionFixture fx;
    viewer::SessionServices s;
    s.route = std::make_shared<WaitingRoute>();
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    session.SetRemoteScreenSize(1366, 768);
    session.parts().video_output.OnMonitorChanged(1366, 768);
    session.SetSelectedViewState(c.mode);
    session.windows().DrawFrameForViewMode(session.GetDisplayWindow(), c.mode);
    session.windows().SizeForWindow();
    const viewer::PictureSize p = viewer::ScaledPicture(1366, 768, session.windows().view_flags());
    ASSERT_EQ(std::pair(p.width, p.height), std::pair(1366, 768));
    ui::RECT d;
    ui::GetClientRect(session.GetDisplayWindow(), &d);
    EXPECT_EQ(d.Width(), 1366);
    EXPECT_EQ(d.Height(), 768 + c.extra_rows);
    session.Shutdown();
  }
  ui::SetMonitorSource(nullptr);
}

// A scaled view keeps the remote monitor's shape inside the frame, and leaves a frame the user has
// placed where it is; the unscaled view, a frame never placed, and the first scaled sizing after an
// unscaled one fit the frame to the picture and centre it on the work area.
TEST(SessionWindows, SizeForWindowFitsThePictureInTheFrameAndMovesTheFrameOnlyWhenItMust) {
  const ui::RECT work{0, 0, 1920, 1040};
  const ui::RECT placed{100, 60, 1100, 760};  // where the user left the frame
  struct Case {
    const char* name;
    bool scaling;
    bool placed_before;  // the frame's rectangle is remembered
    bool unscaled_before;  // the sizing before this one was for the unscaled view
    bool full_screen_before;  // the frame was sized for full screen
    int remote_w, remote_h;
    bool frame_kept;
  } cases[] = {
      {"scaled, placed: the frame stays", true, true, false, false, 1920, 1080, true},
      {"scaled, placed, a tall picture: the frame stays", true, true, false, false, 1080, 1920, true},
      {"scaled, never placed: fitted and centred", true, false, false, false, 1920, 1080, false},
      {"unscaled, placed: fitted and centred", false, true, false, false, 1280, 720, false},
      {"scaled after unscaled, placed: fitted once", true, true, true, false, 1920, 1080, false},
      {"scaled after full screen, placed: fitted", true, true, false, true, 1920, 1080, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::SetMonitorSource(std::make_shared<FixedMonitors>(work));
    zvtest::SessionFixture fx;
    viewer::SessionServices s;
    s.route = std::make_shared<WaitingRoute>();
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    session.SetRemoteScreenSize(c.remote_w, c.remote_h);
    ui::HWND frame = session.GetFrameWindow();
    ui::HWND display = session.GetDisplayWindow();
    viewer::ViewFlags flags;
    flags.auto_scale = c.scaling;
    flags.scale_numerator = c.scaling ? 1 : 100;
    flags.scale_denominator = c.scaling ? 2 : 100;
    if (c.unscaled_before) {
      viewer::ViewFlags unscaled;
      session.windows().SetViewFlags(unscaled);
      session.windows().SizeForWindow();
    }
    if (c.full_screen_before) session.windows().SizeForFullScreenWorkArea();
    ui::SetWindowPos(frame, ui::HWND_TOP, placed.left, placed.top, placed.Width(), placed.Height(), ui::SWP_SHOWWINDOW);
    if (c.placed_before) {
      viewer::PlacementRecord record;
      record.ltrb = {placed.left, placed.top, placed.right, placed.bottom};
      session.windows().layout().SetPlacement(2, record);
    }
    session.windows().SetViewFlags(flags);
    session.windows().SizeForWindow();

    ui::RECT f, fc, d;
    ui::GetWindowRect(frame, &f);
    ui::GetClientRect(frame, &fc);
    ui::GetWindowRect(display, &d);
    ui::POINT origin{0, 0};
    ui::ClientToScreen(frame, &origin);
    const ui::RECT dr{d.left - origin.x, d.top - origin.y, d.right - origin.x, d.bottom - origin.y};
    if (c.frame_kept) {
      EXPECT_EQ(std::tuple(f.left, f.top, f.right, f.bottom),
                std::tuple(placed.left, placed.top, placed.right, placed.bottom));
    } else {
      const int pw = c.scaling ? c.remote_w / 2 : c.remote_w;
      const int ph = c.scaling ? c.remote_h / 2 : c.remote_h + 3;
      EXPECT_EQ(std::pair(fc.Width(), fc.Height()), std::pair(pw, ph));
      EXPECT_EQ(f.left, work.left + (work.Width() - f.Width()) / 2);
      EXPECT_EQ(f.top, work.top + (work.Height() - f.Height()) / 2);
    }
    if (c.scaling) {
      // The picture's shape, as wide or as tall as the client area, centred across the other axis.
      const double aspect = static_cast<double>(c.remote_w) / c.remote_h;
      if (static_cast<double>(fc.Width()) / fc.Height() > aspect) {
        const int w = static_cast<int>(fc.Height() * aspect);
        EXPECT_EQ(std::tuple(dr.left, dr.top, dr.Width(), dr.Height()),
                  std::tuple((fc.Width() - w) / 2, 0, w, fc.Height()));
      } else {
        const int h = static_cast<int>(fc.Width() / aspect);
        EXPECT_EQ(std::tuple(dr.left, dr.top, dr.Width(), dr.Height()),
                  std::tuple(0, (fc.Height() - h) / 2, fc.Width(), h));
      }
    } else {
      EXPECT_EQ(std::tuple(dr.left, dr.top, dr.Width(), dr.Height()), std::tuple(0, 0, c.remote_w, c.remote_h + 3));
    }
    session.Shutdown();
  }
  ui::SetMonitorSource(nullptr);
}

// Full screen measures the picture as a window size as the windowed sizing does: a scaled picture
// smaller than the work area is cut to it with three rows of margin, a larger one taken as scaled, an
// unscaled one 1:1 with the margin; the frame's own edges are added.
TEST(SessionWindows, FullScreenSizingMeasuresThePictureAsAWindowSize) {
  const ui::RECT work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    int selected;
    int remote_w, remote_h;
  } cases[] = {
      {"best fit, smaller than the screen", viewer::kViewBestFit, 1280, 720},
      {"best fit, larger than the screen", viewer::kViewBestFit, 2560, 1440},
      {"original, larger than the screen", viewer::kViewOriginal, 2560, 1440},
      {"original, smaller than the screen", viewer::kViewOriginal, 1600, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::SetMonitorSource(std::make_shared<FixedMonitors>(work));
    zvtest::SessionFixture fx;
    viewer::SessionServices s;
    s.route = std::make_shared<WaitingRoute>();
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    session.SetRemoteScreenSize(c.remote_w, c.remote_h);
    session.parts().video_output.OnMonitorChanged(c.remote_w, c.remote_h);
    // A windowed sizing first: its measure must not stand for the full screen's.
    session.windows().SizeForWindow();
    session.SetSelectedViewState(c.selected);
    session.windows().DrawFrameForViewMode(session.GetDisplayWindow(), viewer::kViewFullScreen);
    ASSERT_TRUE(session.IsFullScreen());

    const viewer::ViewFlags f = session.windows().view_flags();
    const viewer::PictureSize p = viewer::ScaledPicture(c.remote_w, c.remote_h, f);
    ui::RECT r{0, 0, c.remote_w, c.remote_h + 3};
    if (f.auto_scale && c.remote_w < work.Width() && c.remote_h < work.Height())
      r = {0, 0, std::min(p.width, work.Width()), std::min(p.height, work.Height()) + 3};
    else if (f.auto_scale)
      r = {0, 0, p.width, p.height};
    ui::HWND frame = session.GetFrameWindow();
    const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE)) &
                       ~(ui::WS_HSCROLL | ui::WS_VSCROLL);
    ui::AdjustWindowRectEx(&r, style, false, static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_EXSTYLE)));
    EXPECT_EQ(session.windows().adjusted_size(), std::pair(r.Width(), r.Height()));
    session.Shutdown();
  }
  ui::SetMonitorSource(nullptr);
}

// Runs the thread's message loop until its quit message; false if it never came.
bool RunLoopUntilQuit() {
  ui::MSG msg;
  for (int i = 0; i < 100000; ++i) {
    const int got = ui::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) return true;
    if (got < 0) return false;
    ui::DispatchMessage(&msg);
  }
  return false;
}

// What start-up's loop does with the session: a close request to its frame, or the session giving up
// on its connection, runs the close sequence, joins the session's threads and ends the loop.
TEST(SessionWindows, ClosingTheFrameOrGivingUpEndsTheLoopWithTheThreadsJoined) {
  for (bool give_up : {false, true}) {
    SCOPED_TRACE(give_up ? "no connection" : "close request");
    zvtest::SessionFixture fx;
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    viewer::IViewerSession& as_started = session;
    as_started.StartSession();
    ui::HWND frame = as_started.FrameWindow();
    ASSERT_NE(frame, nullptr);
    zvtest::WaitUntil([&] { return route->attempts.load() != 0; });
    if (give_up) {
      session.OnDisconnectViewer();
    } else {
      ASSERT_TRUE(ui::PostMessage(frame, ui::WM_CLOSE, 0, 0));
    }
    ASSERT_TRUE(RunLoopUntilQuit());
    EXPECT_FALSE(ui::IsWindow(frame));
    EXPECT_EQ(as_started.FrameWindow(), nullptr);
    EXPECT_FALSE(as_started.RecordingStoppedOnClose());
    EXPECT_TRUE(session.stop_event().IsSet());
  }
}

// The host's monitor answer can reach a reader just as the user closes the viewer: the reader sets the
// frame's title, which goes to the frame's thread, while that thread, closing, frees the connection and
// waits for the reader to end. The close step that frees the connection lets the reader go first.
TEST(SessionWindows, ClosingWhileAReaderSetsTheFrameTitleEndsTheLoop) {
  struct Scene {
    zvtest::SessionFixture fx;
    std::shared_ptr<WaitingRoute> route = std::make_shared<WaitingRoute>();
    std::unique_ptr<ZAVClientConnection> session;
    base::Event reader_go{base::ResetKind::kManual}, reader_sending{base::ResetKind::kManual};
    std::atomic<bool> reader_ran{false}, loop_ended{false}, frame_gone{false}, finished{false};
  };
  auto scene = std::make_unique<Scene>();
  std::thread frame_thread([&s = *scene] {
    [&s] {
      viewer::SessionServices services;
      services.route = s.route;
      s.session = std::make_unique<ZAVClientConnection>(zvtest::SessionFixture::Args(), s.fx.Env(services));
      s.session->StartSession();
      ui::HWND frame = s.session->FrameWindow();
      if (!frame || !zvtest::WaitUntil([&] { return s.route->attempts.load() != 0; })) return;
      s.session->SetFirstFrameReceivedForTesting();
      viewer::SessionConnection c;
      c.StartListener([&s] {
        s.reader_go.Wait(-1);
        s.reader_sending.Set();
        s.session->SwitchMonitorIfStarted();  // what the host's display string leads the reader to
        s.reader_ran = true;
      });
      s.session->AdoptConnection(std::move(c));
      s.session->parts().close.SetCloseStepObserver([&s](viewer::CloseStep step) {
        if (step != viewer::CloseStep::kCleanup) return;
        s.reader_go.Set();
        s.reader_sending.Wait(-1);
      });
      if (!ui::PostMessage(frame, ui::WM_CLOSE, 0, 0)) return;
      s.loop_ended = RunLoopUntilQuit();
      s.frame_gone = !ui::IsWindow(frame);
      s.session.reset();
    }();
    s.finished = true;
  });
  // Bounded only so that a deadlock fails here instead of holding the whole run.
  if (!zvtest::WaitUntil([&] { return scene->finished.load(); }, 60'000)) {
    frame_thread.detach();
    (void)scene.release();  // its threads still wait on each other
    FAIL() << "the close never ended: the frame's thread and the reader wait for each other";
  }
  frame_thread.join();
  EXPECT_TRUE(scene->loop_ended.load());
  EXPECT_TRUE(scene->reader_ran.load());
  EXPECT_TRUE(scene->frame_gone.load());
}

// Connects once, and once more for each further connection a test allows; other attempts wait until
// then or until the viewer closes.
class ConnectingRoute final : public viewer::IConnectionRoute {
 public:
  bool ConnectOnce(IRouteSession& session, int, base::Event& stop) override {
    attempts.fetch_add(1);
    while (made.load() >= allowed.load())
      if (stop.Wait(10)) return false;
    made.fetch_add(1);
    viewer::SessionConnection c;
    c.handler = std::make_shared<viewer::ZAVMsgHandler>();
    // The connection tells the host its deployment states at once: they need somewhere to go.
    c.handler->SetLanSockets(&host, nullptr);
    if (before_hand_over && !before_hand_over(session, *c.handler)) return false;
    session.AdoptConnection(std::move(c));
    return true;
  }
  std::atomic<int> attempts{0}, allowed{1}, made{0};
  protocol::FakeByteStream host;
  // What the connection's reader does before the connection is handed to the session.
  std::function<bool(IRouteSession&, viewer::ZAVMsgHandler&)> before_hand_over;
};

// Dispatches what is queued for this thread now.
void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

bool PumpUntil(const std::function<bool()>& done) {
  return zvtest::WaitUntil([&] {
    Pump();
    return done();
  });
}

// Waits on a thread of its own for the idle warning, which runs modally on the caller's, and
// answers it as its user or its countdown would.
std::thread AnswerTimeoutWarning(std::function<void(ui::HWND)> answer) {
  return std::thread([answer = std::move(answer)] {
    ui::HWND warning = nullptr;
    // Shown only once its text is set: found before that, it can still be empty.
    if (zvtest::WaitUntil([&] {
          warning = ui::FindWindow("", viewer::SessionTimeoutDlg::kTitle);
          return warning && ui::IsWindowVisible(warning);
        }))
      answer(warning);
  });
}

// The connection reaches the windows on their own thread: up (handler taken, timers on), the first
// frame (overlay off), lost (timers off, handler let go); and the inactivity exit closes the session
// the normal way, ending the loop.
TEST(SessionWindows, ConnectionFirstFrameLossAndInactivityReachTheWindows) {
  zvtest::SessionFixture fx;
  auto route = std::make_shared<ConnectingRoute>();
  viewer::SessionServices services;
  services.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
  session.StartSession();
  viewer::SessionWindowState& s = session.window_port().WindowState();
  EXPECT_EQ(s.frame, session.GetFrameWindow());
  EXPECT_EQ(s.display, session.GetDisplayWindow());
  EXPECT_EQ(s.host_description, "Office PC");

  ASSERT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return s.connected;
  }));
  EXPECT_FALSE(s.relay_route);
  ASSERT_NE(session.window_port().MsgHandler(), nullptr);
  EXPECT_EQ(session.window_port().MsgHandler(), session.GetHandler().get());
  EXPECT_NE(s.startup_timer_id, 0u);  // the timers run

  EXPECT_TRUE(s.connecting_overlay_shown);
  session.OnFirstframeReceived();
  Pump();
  EXPECT_TRUE(s.first_frame_received);
  EXPECT_FALSE(s.connecting_overlay_shown);

  session.OnDisconnect();
  Pump();
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(session.window_port().MsgHandler(), nullptr);
  EXPECT_FALSE(ui::KillTimer(session.GetDisplayWindow(), viewer::kTimerKeepAlive));  // already stopped

  // Idle past the time-out: the warning names the host. Staying keeps the session and counts the
  // idle time anew.
  ui::HWND frame = session.GetFrameWindow();
  s.last_input_time = 0;
  std::string question;
  std::thread stay = AnswerTimeoutWarning([&](ui::HWND warning) {
    question = ui::GetDlgItemText(warning, viewer::SessionTimeoutDlg::kQuestion);
    ui::PostMessage(warning, ui::WM_COMMAND, ui::MAKEWPARAM(viewer::SessionTimeoutDlg::kContinue, 0), 0);
  });
  viewer::OnInactivityTick(session.window_port(), 31u * 60000u, 0);
  stay.join();
  EXPECT_NE(question.find("'Office PC'"), std::string::npos) << question;
  EXPECT_TRUE(ui::IsWindow(frame));
  EXPECT_NE(s.last_input_time, 0u);

  // Idle again, and nobody answers: the countdown runs out and the session closes.
  s.last_input_time = 0;
  std::thread run_out = AnswerTimeoutWarning([](ui::HWND warning) {
    for (int i = 0; i < viewer::SessionTimeoutDlg::kSeconds; ++i)
      ui::PostMessage(warning, ui::WM_TIMER, viewer::SessionTimeoutDlg::kTimerId, 0);
  });
  viewer::OnInactivityTick(session.window_port(), 31u * 60000u, 0);
  run_out.join();
  EXPECT_FALSE(ui::IsWindow(frame));
  EXPECT_TRUE(RunLoopUntilQuit());
  EXPECT_TRUE(session.stop_event().IsSet());
}

// The route's word that the host's user is being asked reaches the display's connecting animation,
// which shows it until the first picture.
TEST(SessionWindows, TheHostUsersAnswerAwaitedShowsUnderTheConnectingBannerUntilThePicture) {
  zvtest::SessionFixture fx;
  auto route = std::make_shared<ConnectingRoute>();
  route->before_hand_over = [](IRouteSession& session, viewer::ZAVMsgHandler&) {
    session.ShowWaitingForHostUser();
    return true;
  };
  viewer::SessionServices services;
  services.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
  session.StartSession();
  viewer::SessionWindowState& s = session.window_port().WindowState();
  ASSERT_TRUE(PumpUntil([&] { return s.connected; }));
  EXPECT_TRUE(s.connecting_status_set);
  EXPECT_EQ(s.connecting_status_text, viewer::kWaitingForHostUserDefault);
  session.OnFirstframeReceived();
  Pump();
  EXPECT_FALSE(s.connecting_status_set);
  session.Shutdown();
}

// Each loss shows its countdown over the frame, once, counting from the loss; the picture's return
// takes it away.
// While the connection is gone, the toolbar, whose commands need it, is gone too; its View menu is
// built again for the next connection.
TEST(SessionWindows, EachLossShowsTheCountdownAndHidesTheToolBarUntilThePictureIsBack) {
  zvtest::SessionFixture fx;
  auto route = std::make_shared<ConnectingRoute>();
  // The bar is placed once the host's monitors are known.
  route->before_hand_over = [](IRouteSession&, viewer::ZAVMsgHandler& handler) {
    handler.monitors().monitor_count = 1;
    return true;
  };
  viewer::SessionServices services;
  services.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
  session.StartSession();
  viewer::SessionWindowState& s = session.window_port().WindowState();
  const auto countdown = [] { return ui::FindWindow("", "Zovizuvo\u2122"); };
  const auto bar_shown = [&] {
    const ui::HWND bar = session.menus().tool_bar().main_bar();
    return bar && ui::IsWindowVisible(bar);
  };
  ASSERT_TRUE(PumpUntil([&] { return s.connected; }));
  session.OnFirstframeReceived();
  ASSERT_TRUE(PumpUntil(bar_shown));
  EXPECT_EQ(countdown(), nullptr);
  for (int loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE(loss);
    const ui::HMENU view_before = session.menus().tool_bar().view_menu();
    session.OnDisconnect();
    ASSERT_TRUE(PumpUntil([&] { return countdown() != nullptr; }));
    EXPECT_EQ(ui::GetParent(countdown()), session.GetFrameWindow());
    EXPECT_EQ(ui::GetDlgItemText(countdown(), viewer::NetworkReconnectPopup::kEndSession), "End Session (200)");
    EXPECT_FALSE(bar_shown());
    EXPECT_FALSE(session.menus().tool_bar().view_menu_built());
    ui::InvalidateRect(session.GetDisplayWindow(), nullptr, false);
    Pump();
    const ui::HWND shown = countdown();
    EXPECT_NE(shown, nullptr);
    EXPECT_FALSE(bar_shown());
    // The connection comes back; its first picture ends the countdown and brings the bar back.
    route->allowed.fetch_add(1);
    ASSERT_TRUE(PumpUntil([&] { return s.connected; }));
    EXPECT_FALSE(bar_shown());
    session.OnFirstframeReceived();
    ASSERT_TRUE(PumpUntil([&] { return countdown() == nullptr; }));
    EXPECT_FALSE(ui::IsWindow(shown));
    EXPECT_TRUE(PumpUntil(bar_shown));
    EXPECT_TRUE(session.menus().tool_bar().view_menu_built());
    EXPECT_NE(session.menus().tool_bar().view_menu(), view_before);
  }
  session.OnDisconnectViewer();
  EXPECT_TRUE(RunLoopUntilQuit());
}

// The display's paint takes a stray collapsed bar away unless the toolbar is collapsed, also after the
// first paints, which place the whole bar.
TEST(SessionWindows, APaintHidesTheCollapsedBarWhileTheToolBarIsNotCollapsed) {
  zvtest::SessionFixture fx;
  auto route = std::make_shared<ConnectingRoute>();
  route->before_hand_over = [](IRouteSession&, viewer::ZAVMsgHandler& handler) {
    handler.monitors().monitor_count = 1;
    return true;
  };
  viewer::SessionServices services;
  services.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
  session.StartSession();
  viewer::SessionWindowState& s = session.window_port().WindowState();
  ASSERT_TRUE(PumpUntil([&] { return s.connected; }));
  session.OnFirstframeReceived();
  viewer::ToolBar& bar = session.menus().tool_bar();
  ASSERT_TRUE(PumpUntil([&] { return bar.main_bar() && ui::IsWindowVisible(bar.main_bar()); }));
  const ui::HWND collapsed = bar.collapsed_bar();
  ASSERT_NE(collapsed, nullptr);
  for (const bool state : {false, true}) {
    SCOPED_TRACE(state);
    bar.collapsed.store(state);
    s.toolbar_placements = 10;  // past the paints that place the bar themselves
    ui::ShowWindow(collapsed, ui::SW_SHOWNA);
    ui::InvalidateRect(session.GetDisplayWindow(), nullptr, false);
    ui::UpdateWindow(session.GetDisplayWindow());
    Pump();
    EXPECT_EQ(ui::IsWindowVisible(collapsed), state);
  }
  session.OnDisconnectViewer();
  EXPECT_TRUE(RunLoopUntilQuit());
}

// A connection's reader runs before the connection is handed to the session, and the host sends its
// monitor table straight after the handshake: the table is read here before the hand-over, as the
// reader does with message 20.
std::shared_ptr<ConnectingRoute> EarlyMonitorTableRoute() {
  auto route = std::make_shared<ConnectingRoute>();
  route->before_hand_over = [](IRouteSession& session, viewer::ZAVMsgHandler& handler) {
    viewer::MonitorState& m = handler.monitors();
    m.monitor_count = 3;
    const auto table =
        viewer::ParseMonitorCoordinates("0*0*456*768||456*0*456*768||912*0*454*768||LEFT||MID||RIGHT||", 3);
    if (!table) return false;
    m.SetCoordinates(*table);
    m.coordinates_received = true;
    m.all_monitor_coordinates = true;
    session.ScreenUpdateListener()->CreateMultipleWindowThread();
    return true;
  };
  return route;
}

// A session remembered with every monitor in its own window, started on a route that brings the host's
// table of three monitors before the hand-over.
struct SplitViewSession {
  SplitViewSession() {
    fx.Set(args.HostDesc, "HostOS", "1");
    fx.Set(args.HostMacID, "RemoteResolution", "-1;");
    viewer::SetCurrentMonitorTypeValue(1);
    viewer::SessionServices services;
    services.route = EarlyMonitorTableRoute();
    session = std::make_unique<ZAVClientConnection>(args, fx.Env(services));
    session->StartSession();
  }
  zvtest::SessionFixture fx;
  const viewer::ZAVClientConnectionArgs args = zvtest::SessionFixture::Args();
  std::unique_ptr<ZAVClientConnection> session;
};

// A session remembered with every monitor in its own window opens the monitor windows from a table
// that came before the hand-over, rather than waiting to ask the host again at the first picture.
TEST(SessionWindows, AMonitorTableReadBeforeTheHandOverOpensTheMonitorWindows) {
  SplitViewSession split;
  ZAVClientConnection& session = *split.session;
  const viewer::ZAVClientConnectionArgs& args = split.args;
  viewer::SessionWindowState& s = session.window_port().WindowState();
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return s.connected;
  }));
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return session.IsMultipleWindowMode() &&
           ui::FindWindow({}, viewer::MonitorWindowTitle(args.HostDesc, 3, viewer::SanitiseMonitorName("RIGHT")));
  }, 10'000));
  EXPECT_EQ(viewer::GetCurrentMonitorType(), viewer::kMonitorTypeSplitView);
  EXPECT_NE(ui::FindWindow({}, viewer::MonitorWindowTitle(args.HostDesc, 2, viewer::SanitiseMonitorName("MID"))),
            nullptr);

  ASSERT_TRUE(ui::PostMessage(session.GetFrameWindow(), ui::WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunLoopUntilQuit());
  viewer::SetCurrentMonitorTypeValue(1);
}

// The "Original" view is the session's as soon as one monitor window has it checked, whatever the
// session's own menu shows.
TEST(SessionWindows, OriginalCheckedInOneMonitorWindowIsTheOriginalView) {
  SplitViewSession split;
  ZAVClientConnection& session = *split.session;
  const viewer::ZAVClientConnectionArgs& args = split.args;
  ui::HWND mid{};
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    mid = ui::FindWindow({}, viewer::MonitorWindowTitle(args.HostDesc, 2, viewer::SanitiseMonitorName("MID")));
    return mid != nullptr;
  }, 10'000));
  EXPECT_FALSE(session.IsOriginalView());
  ASSERT_TRUE(ui::PostMessage(mid, ui::WM_COMMAND, ui::MAKEWPARAM(viewer::kMenuOriginal, 0), 0));
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return session.IsOriginalView();
  }, 10'000));
  EXPECT_FALSE(session.window_port().IsViewMenuItemChecked(viewer::kMenuOriginal));
  // The session window's pointer is mapped for that view too.
  EXPECT_TRUE(viewer::BuildPointerView(session.window_port(), session.GetDisplayWindow()).original_view);

  ASSERT_TRUE(ui::PostMessage(session.GetFrameWindow(), ui::WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunLoopUntilQuit());
  viewer::SetCurrentMonitorTypeValue(1);
}

// The host sends its table after the handshake and again when asked. A session remembered with every
// monitor in its own window asks at the first picture only when no table came, and a table that comes
// again with the same monitors leaves the windows (and any menu open in them) as they are.
TEST(SessionWindows, ATableThatCameOrComesAgainKeepsTheMonitorWindows) {
  zvtest::SessionFixture fx;
  const viewer::ZAVClientConnectionArgs args = zvtest::SessionFixture::Args();
  fx.Set(args.HostDesc, "HostOS", "1");
  fx.Set(args.HostMacID, "RemoteResolution", "-1;");
  viewer::SetCurrentMonitorTypeValue(1);
  auto route = std::make_shared<ConnectingRoute>();
  viewer::SessionServices services;
  services.route = route;
  ZAVClientConnection session(args, fx.Env(services));
  session.StartSession();
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return session.window_port().WindowState().connected;
  }));
  auto h = session.GetHandler();
  ASSERT_TRUE(h);
  viewer::MonitorState& m = h->monitors();
  const auto set_table = [&](const char* text) {
    const auto table = viewer::ParseMonitorCoordinates(text, 3);
    ASSERT_TRUE(table);
    m.monitor_count = 3;
    m.SetCoordinates(*table);
    m.coordinates_received = true;
    m.all_monitor_coordinates = true;
  };
  const auto window = [&](int n, const char* name) {
    return ui::FindWindow({}, viewer::MonitorWindowTitle(args.HostDesc, n, viewer::SanitiseMonitorName(name)));
  };
  // The table is read, and its windows not yet made, when the first picture comes: nothing is asked.
  set_table("0*0*456*768||456*0*456*768||912*0*454*768||LEFT||MID||RIGHT||");
  session.OnFirstframeReceived();
  Pump();
  EXPECT_FALSE(session.IsMultipleWindowMode());
  session.CreateMultipleWindowThread();
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return window(3, "RIGHT") != nullptr;
  }, 10'000));
  ui::HWND right = window(3, "RIGHT");

  session.CreateMultipleWindowThread();
  Pump();
  EXPECT_TRUE(ui::IsWindow(right));
  EXPECT_EQ(window(3, "RIGHT"), right);

  // Other monitors: the windows are made again.
  set_table("0*0*456*768||456*0*456*768||912*0*454*768||LEFT||MID||WIDE||");
  session.CreateMultipleWindowThread();
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return window(3, "WIDE") != nullptr;
  }, 10'000));
  EXPECT_FALSE(ui::IsWindow(right));

  ASSERT_TRUE(ui::PostMessage(session.GetFrameWindow(), ui::WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunLoopUntilQuit());
  viewer::SetCurrentMonitorTypeValue(1);
}

// The set-up of a session remembered with every monitor in its own window turns that mode on at once;
// with no table from the host yet, the first picture still enters it and asks the host for one.
TEST(SessionWindows, TheRememberedSplitViewIsOnFromTheSetUpAndEnteredAtTheFirstPicture) {
  zvtest::SessionFixture fx;
  const viewer::ZAVClientConnectionArgs args = zvtest::SessionFixture::Args();
  fx.Set(args.HostDesc, "HostOS", "1");
  fx.Set(args.HostMacID, "RemoteResolution", "-1;");
  viewer::SetCurrentMonitorTypeValue(1);
  auto route = std::make_shared<ConnectingRoute>();
  std::atomic<bool> mode_at_set_up{false};
  route->before_hand_over = [&](IRouteSession& session, viewer::ZAVMsgHandler&) {
    session.SelectRememberedMonitor();
    mode_at_set_up = static_cast<ZAVClientConnection*>(session.ScreenUpdateListener())->IsMultipleWindowMode();
    return true;
  };
  viewer::SessionServices services;
  services.route = route;
  ZAVClientConnection session(args, fx.Env(services));
  session.StartSession();
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return session.window_port().WindowState().connected;
  }));
  EXPECT_TRUE(mode_at_set_up.load());
  EXPECT_EQ(viewer::GetCurrentMonitorType(), viewer::kMonitorTypeSplitView);
  const protocol::Bytes before = route->host.Sent();
  session.OnFirstframeReceived();
  const protocol::Bytes all = route->host.Sent();
  const protocol::Bytes asked(all.begin() + static_cast<std::ptrdiff_t>(before.size()), all.end());
  const protocol::Bytes request{10, 0, 0, 0, 0, 0, 20};
  EXPECT_NE(std::search(asked.begin(), asked.end(), request.begin(), request.end()), asked.end())
      << "the host is asked for every monitor and its table";
  EXPECT_TRUE(session.IsMultipleWindowMode());
  // A second first picture (a reconnection's) does not ask again.
  const size_t sent = route->host.Sent().size();
  session.OnFirstframeReceived();
  EXPECT_EQ(route->host.Sent().size(), sent);

  ASSERT_TRUE(ui::PostMessage(session.GetFrameWindow(), ui::WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunLoopUntilQuit());
  viewer::SetCurrentMonitorTypeValue(1);
}

// Records the size each renderer is set up for.
struct RendererSetups {
  struct Setup {
    int width, height;
    bool crop;
    bool operator==(const Setup&) const = default;
  };
  std::mutex mu;
  std::vector<Setup> setups;
  base::Event initialised{base::ResetKind::kManual};
};
class SizeRecordingRenderer final : public viewer::HardwareRenderer {
 public:
  explicit SizeRecordingRenderer(RendererSetups& log) : log_(log) {}
  bool IsAvailable() override { return true; }
  long Initialize(int width, int height, bool crop) override {
    {
      std::lock_guard lock(log_.mu);
      log_.setups.push_back({width, height, crop});
    }
    log_.initialised.Set();
    return 0;
  }
  long ConvertYUVToRGBA(const AVFrame&, bool) override { return 0; }
  long PresentFrame() override { return 0; }
  long Reinitalize(int width, int height, bool crop) override { return Initialize(width, height, crop); }
  void FrameSize(int* width, int* height) override {
    std::lock_guard lock(log_.mu);
    *width = log_.setups.empty() ? 0 : log_.setups.back().width;
    *height = log_.setups.empty() ? 0 : log_.setups.back().height;
  }

 private:
  RendererSetups& log_;
};

// A picture of a very large host screen that the decode step crops: the renderer is set up for the
// viewer's content area, which the placement measured, not for the host's whole screen.
TEST(SessionWindows, UnderGpuCropTheRendererIsSetUpForTheContentArea) {
  for (const bool new_intel_encoder : {true, false}) {
    SCOPED_TRACE(new_intel_encoder ? "cropped" : "whole screen");
    zvtest::SessionFixture fx;
    auto route = std::make_shared<ConnectingRoute>();
    viewer::SessionServices services;
    services.route = route;
    viewer::SessionEnvironment env = fx.Env(services);
    RendererSetups log;
    env.make_hardware_renderer = [&log] { return std::make_unique<SizeRecordingRenderer>(log); };
    ZAVClientConnection session(zvtest::SessionFixture::Args(), env);
    session.StartSession();
    viewer::SessionWindowState& s = session.window_port().WindowState();
    for (int i = 0; i < 5000 && !(s.connected && session.windows().layout().content_width() > 0); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(s.connected);
    ASSERT_GT(session.windows().layout().content_width(), 0);
    auto h = session.GetHandler();
    ASSERT_TRUE(h);
    h->SetHostVersionInfo({protocol::HostOs::kWindows, 7700, 10, 0, 0});
    viewer::MonitorState& m = h->monitors();
    m.new_intel_encoder = new_intel_encoder;
    m.remote_width = 3840;
    m.remote_height = 2160;
    viewer::SetCurrentMonitorTypeValue(1);
    session.SetRemoteScreenSize(3840, 2160);
    // The hardware road, as on a machine whose GL device the connection found usable.
    session.SetRenderType(viewer::kRenderDirectX11);
    // The decode step's decision for this picture, then the picture to the renderer.
    ASSERT_EQ(h->video().IsGPUCropRequired(), new_intel_encoder);
    AVFrame* frame = av_frame_alloc();
    frame->width = 64;
    frame->height = 32;
    frame->format = 0;  // yuv420p
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    EXPECT_TRUE(session.RenderFrame(frame, 64 * 32 * 4, false));
    av_frame_free(&frame);
    ASSERT_TRUE(log.initialised.Wait(20000));
    const RendererSetups::Setup want = new_intel_encoder
        ? RendererSetups::Setup{session.windows().layout().content_width(), session.windows().layout().content_height(), true}
        : RendererSetups::Setup{3840, 2160, false};
    {
      std::lock_guard lock(log.mu);
      ASSERT_FALSE(log.setups.empty());
      EXPECT_EQ(log.setups.back(), want);
    }
    session.Shutdown();
  }
}

// Each connection hands the session a handler that writes to its own recorded socket.
class RecordedRoute final : public viewer::IConnectionRoute {
 public:
  bool ConnectOnce(IRouteSession& session, int, base::Event& stop) override {
    const int n = attempts.fetch_add(1);
    if (n >= 2) {
      stop.Wait(-1);
      return false;
    }
    // The second connection waits until the test has seen the loss: one pump could otherwise
    // dispatch the loss and the new connection together.
    if (n == 1 && !second_may_connect.Wait(10000)) return false;
    viewer::SessionConnection c;
    c.handler = std::make_shared<viewer::ZAVMsgHandler>();
    c.handler->Init(nullptr);
    c.handler->SetLanSockets(&sockets[n], nullptr);
    session.AdoptConnection(std::move(c));
    return true;
  }
  std::atomic<int> attempts{0};
  protocol::FakeByteStream sockets[2];
  base::Event second_may_connect{base::ResetKind::kManual};
};

// Every connection gets its own key and pointer sender over its handler, with the local layout; the
// frame's keys and the display's clicks reach that connection's socket, and a loss drops the sender.
TEST(SessionWindows, KeysAndClicksGoThroughEachConnectionsOwnSender) {
  zvtest::SessionFixture fx;
  auto route = std::make_shared<RecordedRoute>();
  viewer::SessionServices services;
  services.route = route;
  auto env = fx.Env(services);
  env.keyboard_layout = "de";
  ZAVClientConnection session(zvtest::SessionFixture::Args(), env);
  // The host's screen as the handshake reports it, before the windows take their size from it.
  session.SetRemoteScreenSize(800, 600);
  session.StartSession();
  viewer::SessionWindowState& s = session.window_port().WindowState();

  const auto first_bytes = [](const protocol::FakeByteStream& lan) {
    std::string kinds;
    for (uint8_t b : lan.Sent()) kinds += std::to_string(b) + ' ';
    return kinds;
  };
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    ASSERT_TRUE(PumpUntil([&] { return s.connected && session.window_port().InputSender() != nullptr; }));
    protocol::FakeByteStream& lan = route->sockets[connection];
    // The connection's opening policy messages go out from its own start-up; the input comes after them.
    ASSERT_TRUE(PumpUntil([&] { return lan.Sent().size() >= 5; })) << first_bytes(lan);
    // The key right of L: 'ö' on the German layout the session was given (';' on US).
    ui::SendMessage(session.GetFrameWindow(), ui::WM_KEYDOWN, 0xBA, 0x00270001);
    ui::SendMessage(session.GetDisplayWindow(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(100, 50));
    const protocol::Bytes all = lan.Sent();
    ASSERT_GE(all.size(), 14u) << first_bytes(lan);
    // The connection first told the host block remote input and lock on session end, both off.
    EXPECT_EQ(protocol::Bytes(all.begin(), all.begin() + 5), (protocol::Bytes{128, 128, 0, 124, 0}));
    const protocol::Bytes sent(all.begin() + 5, all.end());
    EXPECT_EQ(sent[0], 4) << first_bytes(lan);  // the key record first, naming U+00F6
    const protocol::Bytes keysym{0x00, 0x00, 0x00, 0xF6};
    EXPECT_NE(std::search(sent.begin(), sent.begin() + 9, keysym.begin(), keysym.end()), sent.begin() + 9)
        << first_bytes(lan);
    bool pointer = false;
    for (size_t i = 0; i < sent.size(); i += sent[i] == 4 ? 9 : 7) pointer |= sent[i] == 5;
    EXPECT_TRUE(pointer) << first_bytes(lan);
    if (connection == 0) {
      EXPECT_TRUE(route->sockets[1].Sent().empty());
      session.OnDisconnect();
      ASSERT_TRUE(PumpUntil([&] { return !s.connected; }));
      EXPECT_EQ(session.window_port().InputSender(), nullptr);
      route->second_may_connect.Set();
    }
  }
  session.Shutdown();
}

// A route that hands its connection over, then holds on before it returns, as the starter's pauses do.
class SlowToFinishRoute final : public viewer::IConnectionRoute {
 public:
  bool ConnectOnce(IRouteSession& session, int, base::Event& stop) override {
    if (attempts.fetch_add(1) > 0) {
      stop.Wait(-1);
      return false;
    }
    viewer::SessionConnection c;
    c.handler = std::make_shared<viewer::ZAVMsgHandler>();
    c.handler->Init(nullptr);
    c.handler->SetLanSockets(&socket, nullptr);
    session.AdoptConnection(std::move(c));
    return may_finish.Wait(10000);
  }
  std::atomic<int> attempts{0};
  protocol::FakeByteStream socket;
  base::Event may_finish{base::ResetKind::kManual};
};

// The picture can show while the route still runs its last steps: keys and clicks made then reach
// the host, and the route's end keeps the sender they went through.
TEST(SessionWindows, InputMadeBeforeTheRouteEndsReachesTheHost) {
  zvtest::SessionFixture fx;
  auto route = std::make_shared<SlowToFinishRoute>();
  viewer::SessionServices services;
  services.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
  session.SetRemoteScreenSize(800, 600);
  session.StartSession();
  viewer::SessionWindowState& s = session.window_port().WindowState();
  ASSERT_TRUE(PumpUntil([&] { return session.window_port().InputSender() != nullptr; }));
  const size_t before = route->socket.Sent().size();
  ui::SendMessage(session.GetDisplayWindow(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(100, 50));
  const protocol::Bytes sent = route->socket.Sent();
  ASSERT_GT(sent.size(), before);
  EXPECT_EQ(sent[before], 5);  // a pointer record
  const auto pointer = session.window_port().InputSender()->GetLastPointerPos();
  ASSERT_NE(pointer, decltype(pointer){});
  route->may_finish.Set();
  ASSERT_TRUE(PumpUntil([&] { return ui::KillTimer(session.GetDisplayWindow(), viewer::kTimerKeepAlive); }));
  EXPECT_TRUE(s.connected);
  // The same sender: it still knows where the pointer is.
  ASSERT_NE(session.window_port().InputSender(), nullptr);
  EXPECT_EQ(session.window_port().InputSender()->GetLastPointerPos(), pointer);
  session.Shutdown();
}

// A connection that succeeds on the route it names, as the LAN and relay routes do, then no more.
class NamedRoute final : public viewer::IConnectionRoute {
 public:
  explicit NamedRoute(std::string label) : label_(std::move(label)) {}
  bool ConnectOnce(IRouteSession& session, int, base::Event& stop) override {
    if (attempts_++ > 0) {
      stop.Wait(-1);
      return false;
    }
    viewer::SessionConnection c;
    c.handler = std::make_shared<viewer::ZAVMsgHandler>();
    c.handler->Init(nullptr);
    c.handler->SetLanSockets(&main, &sound);
    session.SetConnectionTypeText(label_);
    session.AdoptConnection(std::move(c));
    return true;
  }
  protocol::FakeByteStream main, sound;

 private:
  std::string label_;
  int attempts_ = 0;
};

// The sound channel's keep-alive is for every route but LAN, and the route is the one the connection
// succeeded on, whatever the launcher named.
TEST(SessionWindows, TheSoundKeepAliveFollowsTheRouteTheConnectionIsOn) {
  struct Case {
    const char* launched;  // the launcher's route item
    const char* route;     // the route the connection succeeded on
    bool sound_keep_alive;
  } cases[] = {
      {"GO_LAN", "TCP CONNECTION", true},   // a LAN launch that reached the host through the relay
      {"GO_TCP", "LAN CONNECTION", false},
      {"GO_LAN", "LAN CONNECTION", false},
      {"GO_TCP", "TCP CONNECTION", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.launched) + " on " + c.route);
    zvtest::SessionFixture fx;
    auto route = std::make_shared<NamedRoute>(c.route);
    viewer::SessionServices services;
    services.route = route;
    auto args = zvtest::SessionFixture::Args();
    args.IsLANorTCP = c.launched;
    ZAVClientConnection session(args, fx.Env(services));
    session.SetRemoteScreenSize(800, 600);
    session.StartSession();
    viewer::SessionWindowState& s = session.window_port().WindowState();
    ASSERT_TRUE(PumpUntil([&] { return s.connected; }));
    s.sound_channel_running = true;
    const size_t before = route->sound.Sent().size();
    viewer::OnKeepAliveTick(session.window_port());
    const protocol::Bytes sent = route->sound.Sent();
    const protocol::Bytes tick(sent.begin() + static_cast<long>(before), sent.end());
    if (c.sound_keep_alive) {
      EXPECT_EQ(tick, (protocol::Bytes{60, 60, 'r'}));
    } else {
      EXPECT_TRUE(tick.empty());
    }
    session.Shutdown();
  }
}

// A frame the render thread presents while the connecting animation shows ends it on the display's
// thread: in every monitor window (monitors 2 and 3), by index, and then in the session window, once.
TEST(SessionWindows, APresentedFrameEndsTheConnectingAnimationOfEveryWindowOnce) {
  zvtest::LogCapture log;
  SplitViewSession split;
  ZAVClientConnection& session = *split.session;
  const viewer::ZAVClientConnectionArgs& args = split.args;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    Pump();
    return session.IsMultipleWindowMode() &&
           ui::FindWindow({}, viewer::MonitorWindowTitle(args.HostDesc, 3, viewer::SanitiseMonitorName("RIGHT")));
  }, 10'000));
  // The windows are in the session's list once they are placed.
  ASSERT_TRUE(PumpUntil([&] { return log.Contains("ALL_MONITOR_MULTIPLE_WINDOW : 2 window(s) placed beside"); }));
  EXPECT_EQ(log.Count("Goiung to Disable gif loader in single window."), 0u);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(ui::PostMessage(session.GetDisplayWindow(), viewer::kMsgFramePresented, 0, 0));
  EXPECT_TRUE(PumpUntil([&] { return log.Count("Goiung to Disable gif loader in split view window.") == 2; }));
  for (int n = 0; n < 2; ++n)
    EXPECT_EQ(log.Count("CONNECTING : calling Disable from kvtclientconnection, monitor no : " + std::to_string(n)), 1u);
  EXPECT_EQ(log.Count("CONNECTING :  Goiung to Disable gif loader in single window."), 1u);

  ASSERT_TRUE(ui::PostMessage(session.GetFrameWindow(), ui::WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunLoopUntilQuit());
  viewer::SetCurrentMonitorTypeValue(1);
}

}  // namespace

namespace {

struct ViewCase {
  const char* name;
  int mode;
  int selected;       // the view the user chose
  bool full_before;   // full screen was already on
  int video_w, video_h;
  bool original_size;  // drawn 1:1 afterwards
};

class ViewModeWindows : public ::testing::TestWithParam<ViewCase> {};

// The view modes on the headless backend: the frame window's style and place, the display window's
// size, and the scroll bars of the original-size view.
TEST_P(ViewModeWindows, StyleAndPlacement) {
  const ViewCase& c = GetParam();
  const ui::RECT work{0, 0, 1920, 1040};  // the monitor is 1920 x 1080
  ui::SetMonitorSource(std::make_shared<FixedMonitors>(work));
  zvtest::SessionFixture fx;
  auto route = std::make_shared<WaitingRoute>();
  viewer::SessionServices s;
  s.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
  session.StartSession();
  ui::HWND frame = session.GetFrameWindow();
  ui::HWND display = session.GetDisplayWindow();
  session.menus().tool_bar().EnsureViewMenu();  // as a connection has it
  session.SetRemoteScreenSize(c.video_w, c.video_h);
  session.parts().video_output.OnMonitorChanged(c.video_w, c.video_h);
  session.SetSelectedViewState(c.selected);
  if (c.full_before) session.windows().DrawFrameForViewMode(display, viewer::kViewFullScreen);
  session.windows().DrawFrameForViewMode(display, c.mode);

  const viewer::ViewFlags f = session.windows().view_flags();
  const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE));
  ui::RECT fr, dc, dw;
  ui::GetWindowRect(frame, &fr);
  ui::GetClientRect(display, &dc);
  ui::GetWindowRect(display, &dw);
  const int border = ui::GetSystemMetrics(ui::SM_CXFRAME);
  const int W = 1920 - 2 * border - 20;
  const int H = 1080 - ui::GetSystemMetrics(ui::SM_CYCAPTION) - 2 * border - 28 - ui::GetSystemMetrics(ui::SM_CYMENU);
  const bool full = c.mode == viewer::kViewFullScreen || c.full_before;
  EXPECT_EQ(f.full_screen, full);
  EXPECT_EQ(session.IsFullScreen(), full);
  EXPECT_EQ(style & (ui::WS_HSCROLL | ui::WS_VSCROLL), 0u);
  if (full) {
    EXPECT_EQ(style & (ui::WS_DLGFRAME | ui::WS_THICKFRAME), 0u);
    // Maximised: this UI layer maximises to the work area.
    EXPECT_EQ(std::tuple(fr.left, fr.top, fr.right, fr.bottom), std::tuple(0, 0, 1920, 1040));
    EXPECT_TRUE(ui::IsZoomed(frame));
  } else {
    EXPECT_EQ(style & (ui::WS_DLGFRAME | ui::WS_THICKFRAME), ui::WS_DLGFRAME | ui::WS_THICKFRAME);
    EXPECT_FALSE(ui::IsZoomed(frame));
    EXPECT_LE(fr.Width(), work.Width());
    EXPECT_LE(fr.Height(), work.Height());
  }
  // The display window shows the picture as scaled (1:1 for original size), cut to the room it has.
  const viewer::PictureSize p = viewer::ScaledPicture(c.video_w, c.video_h, f);
  ui::RECT fc;
  ui::GetClientRect(frame, &fc);
  if (c.mode != viewer::kViewNormal) {  // the normal view only sets the scale
    EXPECT_EQ(dw.Width(), std::min(p.width, fc.Width()));
    EXPECT_LE(dw.Height(), std::min(p.height + 3, fc.Height()));
  }
  EXPECT_EQ(f.original_size, c.original_size);

  switch (c.mode) {
    case viewer::kViewBestFit:
      if (!full && (c.video_w > W || c.video_h > H)) {
        EXPECT_EQ(f.scale_denominator, 1000);
        EXPECT_EQ(f.scale_numerator, std::min(W * 1000 / c.video_w, H * 1000 / c.video_h));
      } else if (full && (c.video_w > W || c.video_h > H)) {
        // Full screen fills the frame on its limiting axis, never more than the frame.
        EXPECT_LE(p.width, fc.Width());
        EXPECT_LE(p.height, fc.Height());
        EXPECT_TRUE((f.scale_numerator == fc.Width() && f.scale_denominator == c.video_w) ||
                    (f.scale_denominator == c.video_h && p.height == f.scale_numerator))
            << f.scale_numerator << "/" << f.scale_denominator;
      }
      EXPECT_FALSE(f.original_size);
      break;
    case viewer::kViewNormal:
      EXPECT_EQ(std::pair(f.scale_numerator, f.scale_denominator), std::pair(100, 100));
      break;
    default:
      break;
  }
  ui::SCROLLINFO h, v;
  h.fMask = v.fMask = ui::SIF_ALL;
  ui::GetScrollInfo(display, ui::SB_HORZ, &h);
  ui::GetScrollInfo(display, ui::SB_VERT, &v);
  if (f.original_size && c.video_w > dc.Width()) {
    EXPECT_EQ(h.nMax, c.video_w);
    EXPECT_EQ(static_cast<int>(h.nPage), dc.Width());
    // The bar moves the picture: a quarter page to the right, at most to the last position.
    ui::SendMessage(display, ui::WM_HSCROLL, ui::SB_PAGEDOWN, 0);
    const int expected = std::min(dc.Width() / 4, c.video_w - dc.Width());
    EXPECT_EQ(ui::GetScrollPos(display, ui::SB_HORZ), expected);
    EXPECT_EQ(session.window_port().WindowState().scroll_x, expected);
  } else {
    EXPECT_EQ(h.nMax, 0);
  }
  if (f.original_size && c.video_h > dc.Height()) {
    EXPECT_EQ(v.nMax, c.video_h);
    EXPECT_EQ(static_cast<int>(v.nPage), dc.Height());
  } else {
    EXPECT_EQ(v.nMax, 0);
  }
  session.Shutdown();
  ui::SetMonitorSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ViewModeWindows,
    ::testing::Values(ViewCase{"best_fit_large", viewer::kViewBestFit, 4, false, 2560, 1440, false},
                      ViewCase{"best_fit_low", viewer::kViewBestFit, 4, false, 640, 480, false},
                      ViewCase{"original_large_scrolls", viewer::kViewOriginal, 5, false, 2560, 1440, true},
                      // Smaller than the room: stretched to the window instead of drawn 1:1.
                      ViewCase{"original_small_stretches", viewer::kViewOriginal, 5, false, 1280, 720, false},
                      ViewCase{"full_screen_fit", viewer::kViewFullScreen, 4, false, 1366, 768, false},
                      ViewCase{"full_screen_best_fit_tall", viewer::kViewBestFit, 4, true, 2560, 1440, false},
                      ViewCase{"full_screen_original", viewer::kViewOriginal, 5, true, 2560, 1440, true},
                      ViewCase{"normal", viewer::kViewNormal, 3, false, 1366, 768, false}),
    [](const ::testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

// Scroll bars where the frame is smaller than the picture needs, with the scaled picture as their
// range: never before the View menu is built, for an Android host (its frame holds the caption bar
// and follows the device), nor for a picture the view fits.
TEST(ViewModeScrollBars, BarsWhereTheFrameCannotHoldThePicture) {
  struct Case {
    const char* name;
    const char* os;
    bool view_menu;
    bool full_screen;
    int mode, video_w, video_h;
    bool bars;
    bool small_placed_frame = false;  // the user's frame, smaller than the picture
    bool made_smaller = false;  // the frame is then made smaller than the picture
  } cases[] = {
      {"original, larger", "1", true, false, viewer::kViewOriginal, 2560, 1440, true},
      {"original, larger, Android host", "4", true, false, viewer::kViewOriginal, 2560, 1440, false},
      {"original, larger, before the View menu", "1", false, false, viewer::kViewOriginal, 2560, 1440, false},
      {"original, smaller", "1", true, false, viewer::kViewOriginal, 1280, 720, false},
      // Smaller than the room, the original view stretches it: drawn whole, it has nothing to scroll.
      {"original, smaller, the frame made smaller", "1", true, false, viewer::kViewOriginal, 1280, 720, false, false,
       true},
      {"original, larger, the frame made smaller", "1", true, false, viewer::kViewOriginal, 2560, 1440, true, false,
       true},
      {"best fit, larger", "1", true, false, viewer::kViewBestFit, 2560, 1440, false},
      {"best fit in a placed frame smaller than the picture", "1", true, false, viewer::kViewBestFit, 1366, 768,
       false, true},
      {"full-screen original, larger", "1", true, true, viewer::kViewOriginal, 2560, 1440, true},
      {"full-screen best fit, larger", "1", true, true, viewer::kViewBestFit, 2560, 1440, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::SetMonitorSource(std::make_shared<FixedMonitors>(ui::RECT{0, 0, 1920, 1040}));
    zvtest::SessionFixture fx;
    fx.Set("Office PC", "HostOS", c.os);
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    if (c.view_menu) session.menus().tool_bar().EnsureViewMenu();
    ui::HWND display = session.GetDisplayWindow();
    session.SetRemoteScreenSize(c.video_w, c.video_h);
    session.parts().video_output.OnMonitorChanged(c.video_w, c.video_h);
    session.SetSelectedViewState(c.mode);
    if (c.full_screen) session.windows().DrawFrameForViewMode(display, viewer::kViewFullScreen);
    if (c.small_placed_frame) {
      const ui::RECT placed{400, 60, 1100, 860};
      ui::SetWindowPos(session.GetFrameWindow(), ui::HWND_TOP, placed.left, placed.top, placed.Width(),
                       placed.Height(), ui::SWP_SHOWWINDOW);
      viewer::PlacementRecord record;
      record.ltrb = {placed.left, placed.top, placed.right, placed.bottom};
      session.windows().layout().SetPlacement(2, record);
    }
    session.windows().DrawFrameForViewMode(display, c.mode);
    if (c.small_placed_frame) {
      ui::RECT f{};
      ui::GetWindowRect(session.GetFrameWindow(), &f);
      ASSERT_EQ(f.Width(), 700);  // the frame was left as the user made it
    }
    if (c.made_smaller) {  // the frame's own sizing measures the bars again in the Original view
      viewer::CheckItem(session.menus().tool_bar().view_menu(), viewer::menu::kBestFit, false);
      viewer::CheckItem(session.menus().tool_bar().view_menu(), viewer::menu::kOriginal, true);
    }
    if (c.made_smaller)
      ui::SetWindowPos(session.GetFrameWindow(), nullptr, 0, 0, 900, 600, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    ui::SCROLLINFO h, v;
    h.fMask = v.fMask = ui::SIF_ALL;
    ui::GetScrollInfo(display, ui::SB_HORZ, &h);
    ui::GetScrollInfo(display, ui::SB_VERT, &v);
    ui::RECT client{};
    ui::GetClientRect(display, &client);
    const viewer::PictureSize p = viewer::ScaledPicture(c.video_w, c.video_h, session.windows().view_flags());
    if (c.bars) {
      EXPECT_EQ(std::pair(h.nMax, v.nMax), std::pair(p.width, p.height));
      EXPECT_EQ(static_cast<int>(h.nPage), std::min(client.Width(), p.width));
      EXPECT_EQ(static_cast<int>(v.nPage), std::min(client.Height(), p.height));
    } else {
      EXPECT_EQ(std::pair(h.nMax, v.nMax), std::pair(0, 0));
    }
    session.Shutdown();
  }
  ui::SetMonitorSource(nullptr);
}

}  // namespace

namespace {

// Runs what the window thread has been posted, as its message loop would.
void PumpPosted() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

TEST(SessionWindows, InitialPlacementRestoresTheWindowWithoutOverridingTheHostsSize) {
  const ui::RECT work{0, 0, 1920, 1040};
  const std::string host = viewer::IniSafeName("00-11-22-33-44-55");
  const std::string desc = viewer::IniSafeName("Office PC");
  struct Case {
    const char* name;
    int known_w, known_h;  // the host's size as the connection told it; 0 when not yet told
    std::vector<std::pair<std::string, std::string>> saved;  // host-section keys
    int remote_w, remote_h;
    std::optional<ui::POINT> corner;  // where the frame's top-left must be; none: centred
    bool maximized, full_screen;
  };
  const std::vector<Case> cases = {
      {"nothing saved: the host's size stands, centred", 1280, 720, {}, 1280, 720, std::nullopt, false, false},
      {"a saved size never replaces the host's", 1280, 720, {{"HostRes", "2560*1440"}}, 1280, 720, std::nullopt,
       false, false},
      {"no size told yet: the saved one stands in", 0, 0, {{"HostRes", "1600*900"}}, 1600, 900, std::nullopt, false,
       false},
      {"no size told nor saved: the default", 0, 0, {}, 3840, 2160, std::nullopt, false, false},
      {"saved corner on the monitor",
       1280,
       720,
       {{desc + "-Left-1", "100"}, {desc + "-Top-1", "60"}, {desc + "-Right-1", "1000"}, {desc + "-Bottom-1", "700"}},
       1280,
       720,
       ui::POINT{100, 60},
       false,
       false},
      {"saved corner off every monitor: centred",
       1280,
       720,
       {{desc + "-Left-1", "-3000"}, {desc + "-Top-1", "60"}, {desc + "-Right-1", "-2000"}, {desc + "-Bottom-1", "700"}},
       1280,
       720,
       std::nullopt,
       false,
       false},
      {"saved maximised",
       1280,
       720,
       {{desc + "-Left-1", "0"},
        {desc + "-Top-1", "0"},
        {desc + "-Right-1", "1000"},
        {desc + "-Bottom-1", "700"},
        {desc + "-isMaximized-1", "1"}},
       1280,
       720,
       std::nullopt,
       true,
       false},
      {"saved full screen", 1280, 720, {{"Remember_Fullscreen", "1"}}, 1280, 720, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::SetMonitorSource(std::make_shared<FixedMonitors>(work));
    zvtest::SessionFixture fx;
    for (const auto& [key, value] : c.saved) fx.Set(host, key, value);
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    session.SetRemoteScreenSize(c.known_w, c.known_h);
    // Posted to the windows' thread, as the connection thread asks for it once connected.
    ui::PostMessage(session.GetDisplayWindow(), viewer::kMsgInitialPlacement, 0, 0);
    PumpPosted();

    EXPECT_EQ(session.GetSelectedResolutionWidth(), c.remote_w);
    EXPECT_EQ(session.GetSelectedResolutionHeight(), c.remote_h);
    ui::HWND frame = session.GetFrameWindow();
    // Full screen is drawn in a maximised frame of its own style.
    if (!c.full_screen) {
      EXPECT_EQ(ui::IsZoomed(frame), c.maximized);
    }
    EXPECT_EQ(session.IsFullScreen(), c.full_screen);
    ui::RECT f;
    ui::GetWindowRect(frame, &f);
    if (c.corner) {
      EXPECT_EQ(f.left, c.corner->x);
      EXPECT_EQ(f.top, c.corner->y);
    } else if (!c.maximized && !c.full_screen) {
      EXPECT_EQ(f.left, work.left + (work.Width() - f.Width()) / 2);
      EXPECT_EQ(f.top, work.top + (work.Height() - f.Height()) / 2);
    }
    ui::RECT d;
    ui::GetClientRect(session.GetDisplayWindow(), &d);
    EXPECT_GT(session.windows().layout().content_width(), 0);
    EXPECT_EQ(session.windows().layout().content_width(), d.Width() & ~1);
    EXPECT_EQ(session.windows().layout().content_height(), d.Height() & ~1);
    session.Shutdown();
  }
  ui::SetMonitorSource(nullptr);
}

// A window restored maximised draws on the hardware road until the user switches monitor: the
// switch leaves it for StretchBlt; a window that is not maximised keeps it.
TEST(SessionWindows, SwitchingMonitorInAMaximisedWindowLeavesTheHardwareRoad) {
  ui::SetMonitorSource(std::make_shared<FixedMonitors>(ui::RECT{0, 0, 1920, 1040}));
  const std::string host = viewer::IniSafeName("00-11-22-33-44-55");
  const std::string desc = viewer::IniSafeName("Office PC");
  for (const bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "maximised" : "not maximised");
    zvtest::SessionFixture fx;
    fx.Set(host, desc + "-isMaximized-1", maximised ? "1" : "0");
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    session.SetRemoteScreenSize(1280, 720);
    ui::PostMessage(session.GetDisplayWindow(), viewer::kMsgInitialPlacement, 0, 0);
    PumpPosted();
    // This build's render service has no Direct3D: the hardware road is taken by hand.
    session.SetRenderType(viewer::kRenderDirectX11);
    session.OnSwitchMonitor();
    EXPECT_EQ(session.GetRenderType(), maximised ? viewer::kRenderStretchBlt : viewer::kRenderDirectX11);
    session.Shutdown();
  }
  ui::SetMonitorSource(nullptr);
}

// A saved corner on a local monitor is announced for every host; an Android host's window, which
// follows the device, is not moved to it.
TEST(SessionWindows, TheSavedPlaceIsAnnouncedForEveryHostAndTakenExceptByAnAndroidHost) {
  for (const char* os : {"1", "4"}) {
    SCOPED_TRACE(os);
    const bool android = std::string(os) == "4";
    ui::SetMonitorSource(std::make_shared<FixedMonitors>(ui::RECT{0, 0, 1920, 1040}));
    zvtest::LogCapture log;
    zvtest::SessionFixture fx;
    fx.Set("Office PC", "HostOS", os);
    const std::string host = viewer::IniSafeName("00-11-22-33-44-55");
    const std::string desc = viewer::IniSafeName("Office PC");
    fx.Set(host, desc + "-Left-1", "100");
    fx.Set(host, desc + "-Top-1", "60");
    fx.Set(host, desc + "-Right-1", "1000");
    fx.Set(host, desc + "-Bottom-1", "700");
    auto route = std::make_shared<WaitingRoute>();
    viewer::SessionServices s;
    s.route = route;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.StartSession();
    session.SetRemoteScreenSize(1280, 720);
    session.window_port().SetInitialWindowPlacement();
    ui::RECT f;
    ui::GetWindowRect(session.GetFrameWindow(), &f);
    EXPECT_EQ(log.Count("setting position for window"), 1u);
    EXPECT_EQ(f.left == 100 && f.top == 60, !android) << f.left << "," << f.top;
    session.Shutdown();
    ui::SetMonitorSource(nullptr);
  }
}

TEST(SessionWindows, AReconnectionLeavesTheWindowWhereTheUserMovedIt) {
  ui::SetMonitorSource(std::make_shared<FixedMonitors>(ui::RECT{0, 0, 1920, 1040}));
  zvtest::SessionFixture fx;
  const std::string host = viewer::IniSafeName("00-11-22-33-44-55");
  const std::string desc = viewer::IniSafeName("Office PC");
  fx.Set(host, desc + "-Left-1", "100");
  fx.Set(host, desc + "-Top-1", "60");
  fx.Set(host, desc + "-Right-1", "1000");
  fx.Set(host, desc + "-Bottom-1", "700");
  auto route = std::make_shared<WaitingRoute>();
  viewer::SessionServices s;
  s.route = route;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
  session.StartSession();
  session.SetRemoteScreenSize(1280, 720);
  session.window_port().SetInitialWindowPlacement();
  ui::HWND frame = session.GetFrameWindow();
  ui::RECT f;
  ui::GetWindowRect(frame, &f);
  EXPECT_EQ(f.left, 100);
  EXPECT_EQ(f.top, 60);
  ui::SetWindowPos(frame, nullptr, 300, 200, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
  session.window_port().SetInitialWindowPlacement();
  ui::GetWindowRect(frame, &f);
  EXPECT_NE(f.left, 100);  // not taken back to the saved corner
  EXPECT_EQ(session.GetSelectedResolutionWidth(), 1280);
  session.Shutdown();
  ui::SetMonitorSource(nullptr);
}

}  // namespace
