#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <chrono>
#include <functional>
#include <thread>

#include "common/ffmpeg/ffmpeg_handles.h"
#include "base/ini.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/window_manager.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/windows/recording_session.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/session_menus_ready.h"
#include "viewer/windows/multiple_windows_handler.h"
#include "viewer/windows/window_frame_handler.h"
#include "viewer/windows/window_frame_list.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `done` while serving what other threads send to this one; false after a minute.
bool WaitFor(const std::function<bool()>& done) {
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Clock::now() > limit) return false;
    ui::ServeSentMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Three 64 x 48 monitors side by side in one 4:2:0 picture, each of its own grey.
constexpr int kSide = 64, kHigh = 48;
constexpr uint8_t kLuma[3] = {40, 120, 200};

zvff::FramePtr ThreeMonitorPicture() {
  zvff::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 3 * kSide;
  f->height = kHigh;
  if (av_frame_get_buffer(f.get(), 32) < 0) return nullptr;
  for (int y = 0; y < kHigh; ++y)
    for (int x = 0; x < 3 * kSide; ++x) f->data[0][y * f->linesize[0] + x] = kLuma[x / kSide];
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < kHigh / 2; ++y) memset(f->data[p] + y * f->linesize[p], 128, static_cast<size_t>(3 * kSide / 2));
  return f;
}

MultiWindowLayout ThreeMonitors() {
  MultiWindowLayout l;
  l.host_desc = "Test host";
  l.monitors = {{0, 0, kSide, kHigh, "M-1"}, {kSide, 0, kSide, kHigh, "M-2"}, {2 * kSide, 0, kSide, kHigh, "M-3"}};
  return l;
}

// BT.601 limited range: the grey a luma value shows as.
int GreyOf(uint8_t luma) { return static_cast<int>((luma - 16) * 255 / 219.0 + 0.5); }

TEST(MonitorWindows, EachWindowShowsItsOwnMonitor) {
  RecordingSession session;
  MultipleWindowsHandler windows(session);
  auto picture = ThreeMonitorPicture();
  ASSERT_TRUE(picture);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  EXPECT_EQ(windows.offsets().x, 0);
  EXPECT_EQ(windows.Distribute(*picture, 3), 2);
  std::vector<std::string> titles;
  windows.ForEach([&](WindowFrameHandler& w) {
    titles.push_back(ui::GetWindowText(w.frame()));
    const ui::Surface s = w.SurfaceCopy();
    ASSERT_EQ(s.width(), kSide);
    ASSERT_EQ(s.height(), kHigh);
    const int want = GreyOf(kLuma[w.monitor_number() - 1]);
    for (const auto& [x, y] : {std::pair{0, 0}, {kSide / 2, kHigh / 2}, {kSide - 1, kHigh - 1}}) {
      const uint32_t px = s.Pixel(x, y);
      EXPECT_NEAR(static_cast<int>(px & 0xFF), want, 2) << "monitor " << w.monitor_number() << " at " << x;
    }
  });
  EXPECT_EQ(titles, (std::vector<std::string>{"Test host - Monitor 2 - M-2", "Test host - Monitor 3 - M-3"}));
  // One window short of the host's count: nothing goes out.
  EXPECT_EQ(windows.Distribute(*picture, 4), 0);
  windows.Stop();
  EXPECT_EQ(windows.count(), 0u);
  EXPECT_FALSE(windows.running());
}

// A window shows its kept picture again with each frame of the hardware road, until it is released.
TEST(MonitorWindows, UpdateFrameShowsTheKeptPictureUntilItIsReleased) {
  RecordingSession session;
  MultipleWindowsHandler windows(session);
  auto picture = ThreeMonitorPicture();
  ASSERT_TRUE(picture);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  windows.ForEach([&](WindowFrameHandler& w) {
    w.UpdateFrame();  // nothing kept yet
    EXPECT_EQ(w.pictures(), 0u);
  });
  ASSERT_EQ(windows.Distribute(*picture, 3), 2);
  windows.ForEach([&](WindowFrameHandler& w) {
    w.UpdateFrame();
    EXPECT_EQ(w.pictures(), 2u);
    const ui::Surface s = w.SurfaceCopy();
    EXPECT_NEAR(static_cast<int>(s.Pixel(kSide / 2, kHigh / 2) & 0xFF), GreyOf(kLuma[w.monitor_number() - 1]), 2);
    w.ReleaseFrame();
    w.UpdateFrame();
    EXPECT_EQ(w.pictures(), 2u);
  });
  windows.Stop();
}

// A monitor that changes size gets a surface of the new size, and its crop follows.
TEST(MonitorWindows, ANewMonitorSizeGivesTheWindowANewSurfaceAndCrop) {
  RecordingSession session;
  MultipleWindowsHandler windows(session);
  auto picture = ThreeMonitorPicture();
  ASSERT_TRUE(picture);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  windows.ForEach([&](WindowFrameHandler& w) { w.CreateDIBForVideo(kSide / 2, kHigh / 2); });
  ASSERT_EQ(windows.Distribute(*picture, 3), 2);
  windows.ForEach([&](WindowFrameHandler& w) {
    EXPECT_EQ(w.GetRemoteWidth(), kSide / 2);
    const ui::Surface s = w.SurfaceCopy();
    ASSERT_EQ(s.width(), kSide / 2);
    ASSERT_EQ(s.height(), kHigh / 2);
    EXPECT_EQ(w.pictures(), 1u);
    EXPECT_NEAR(static_cast<int>(s.Pixel(kSide / 4, kHigh / 4) & 0xFF), GreyOf(kLuma[w.monitor_number() - 1]), 2);
  });
  windows.Stop();
}

// Without a recording to copy them, each window lets its converted picture go once it is shown; the
// next picture is converted and shown all the same.
TEST(MonitorWindows, ConvertedPicturesAreLetGoUnlessARecordingMayTakeThem) {
  RecordingSession session;
  MultipleWindowsHandler windows(session);
  auto grey = ThreeMonitorPicture();
  auto white = ThreeMonitorPicture();
  ASSERT_TRUE(grey && white);
  for (int y = 0; y < kHigh; ++y) memset(white->data[0] + y * white->linesize[0], 235, 3 * kSide);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  struct Round {
    const AVFrame* picture;
    bool release;
    bool white;
  };
  for (const Round& r : {Round{grey.get(), false, false}, Round{white.get(), true, true},
                         Round{grey.get(), true, false}, Round{white.get(), false, true}}) {
    SCOPED_TRACE(testing::Message() << "release " << r.release << " white " << r.white);
    ASSERT_EQ(windows.Distribute(*r.picture, 3, r.release), 2);
    windows.ForEach([&](WindowFrameHandler& w) {
      EXPECT_EQ(w.HasConvertedPicture(), !r.release);
      const int want = r.white ? 255 : GreyOf(kLuma[w.monitor_number() - 1]);
      EXPECT_NEAR(static_cast<int>(w.SurfaceCopy().Pixel(kSide / 2, kHigh / 2) & 0xFF), want, 2);
    });
  }
  windows.Stop();
}

// Menus and commands walk the window sets without the handler, so they sit in the one list the
// process holds, and leave it when the handler stops.
TEST(MonitorWindows, WindowSetsLiveInTheProcessWideList) {
  WindowFrameList::Instance().ResetForTests();
  RecordingSession session;
  auto listed = [] {
    std::lock_guard lock(WindowFrameList::Instance().mutex());
    std::vector<int> numbers;
    for (const auto& w : WindowFrameList::Instance().frames()) numbers.push_back(w->monitor_number());
    return numbers;
  };
  {
    MultipleWindowsHandler windows(session);
    windows.Rebuild(ThreeMonitors(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return listed().size() == 2; }));
    EXPECT_EQ(listed(), (std::vector<int>{2, 3}));
    windows.Stop();
    EXPECT_TRUE(listed().empty());
    windows.Rebuild(ThreeMonitors(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return listed().size() == 2; }));
  }
  EXPECT_TRUE(listed().empty());
}

TEST(MonitorWindows, OriginalViewOfALargeMonitorScrollsByTheFramesBars) {
  RecordingSession session;
  MultipleWindowsHandler windows(session);
  MultiWindowLayout l;
  l.host_desc = "Big";
  l.monitors = {{0, 0, 640, 480, "A"}, {640, 0, 3000, 2000, "B"}};
  windows.Rebuild(l, nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 1; }));
  ui::HWND frame = nullptr;
  windows.ForEach([&](WindowFrameHandler& w) { frame = w.frame(); });
  ASSERT_NE(frame, nullptr);
  ui::SendMessage(frame, ui::WM_COMMAND, 40101, 0);  // Original
  EXPECT_NE(ui::GetWindowLongPtr(frame, ui::GWL_STYLE) & ui::WS_HSCROLL, 0);
  ui::SCROLLINFO si;
  si.fMask = ui::SIF_ALL;
  ASSERT_TRUE(ui::GetScrollInfo(frame, ui::SB_HORZ, &si));
  ui::RECT c;
  ui::GetClientRect(frame, &c);
  EXPECT_EQ(si.nMax, 3000);
  EXPECT_EQ(static_cast<int>(si.nPage), c.Width());
  // A page request moves a quarter page; the thumb dragged past the end stops at the last position.
  ui::SendMessage(frame, ui::WM_HSCROLL, ui::SB_PAGEDOWN, 0);
  EXPECT_EQ(ui::GetScrollPos(frame, ui::SB_HORZ), c.Width() / 4);
  ui::SendMessage(frame, ui::WM_HSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, 2990), 0);
  EXPECT_EQ(ui::GetScrollPos(frame, ui::SB_HORZ), 3000 - c.Width());
  ui::SendMessage(frame, ui::WM_VSCROLL, ui::SB_LINEDOWN, 0);
  EXPECT_EQ(ui::GetScrollPos(frame, ui::SB_VERT), 2);
  windows.Stop();
}

TEST(MonitorWindows, SevenHostMonitorsGiveFourWindowsAndStillGetPictures) {
  RecordingSession session;
  MultipleWindowsHandler windows(session);
  MultiWindowLayout l;
  l.host_desc = "Seven";
  for (int i = 0; i < 7; ++i) l.monitors.push_back({i * 16, 0, 16, 16, "S" + std::to_string(i + 1)});
  windows.Rebuild(l, nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 4; }));
  zvff::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 7 * 16;
  f->height = 16;
  ASSERT_GE(av_frame_get_buffer(f.get(), 32), 0);
  EXPECT_EQ(windows.Distribute(*f, 7), 4);
}

TEST(MonitorWindows, MonitorOutsideThePictureIsSkipped) {
  RecordingSession session;
  MultipleWindowsHandler windows(session);
  MultiWindowLayout l = ThreeMonitors();
  l.monitors[2].left = 10 * kSide;  // reaches past the picture the host sends
  windows.Rebuild(l, nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  auto picture = ThreeMonitorPicture();
  EXPECT_EQ(windows.Distribute(*picture, 3), 2);
  std::vector<uint64_t> pictures;
  windows.ForEach([&](WindowFrameHandler& w) { pictures.push_back(w.pictures()); });
  EXPECT_EQ(pictures, (std::vector<uint64_t>{1, 0}));
}

// Sets the session's menus-ready event again when a test ends, whatever happened.
struct MenusReadyAtEnd {
  ~MenusReadyAtEnd() { MenuReadyEvent().Set(); }
};

TEST(MonitorWindows, MenusWaitForTheSessionsThenMatchIt) {
  RecordingSession session;
  MenusReadyAtEnd ready_at_end;
  MenuReadyEvent().Reset();
  MultipleWindowsHandler windows(session);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.running(); }));
  // The first window waits for the session's menus; none is listed meanwhile.
  EXPECT_EQ(windows.count(), 0u);
  MenuReadyEvent().Set();
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  windows.ForEach([&](WindowFrameHandler& w) {
    ui::HMENU actions = w.tool_bar().actions_menu();
    ASSERT_NE(actions, nullptr);
    // Build 7700: Share Screen (from 7713) goes, Redirect Mic stays.
    EXPECT_EQ(ui::GetMenuState(actions, menu::kShareScreen, ui::MF_BYCOMMAND), ui::kMenuQueryFailed);
    EXPECT_NE(ui::GetMenuState(actions, menu::kRedirectMic, ui::MF_BYCOMMAND), ui::kMenuQueryFailed);
    // The View menu is built with the window's toolbar, so its marks are set too.
    ASSERT_NE(w.tool_bar().view_menu(), nullptr);
    EXPECT_TRUE(IsMenuItemChecked(w.tool_bar().view_menu(), menu::kShowRemoteCursor) ==
                session.IsShowRemoteCursor());
  });
}

TEST(MonitorWindows, StopEndsTheWaitForTheSessionsMenus) {
  RecordingSession session;
  MenusReadyAtEnd ready_at_end;
  MenuReadyEvent().Reset();
  MultipleWindowsHandler windows(session);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.running(); }));
  windows.Stop();  // returns although the session's menus never became ready
  EXPECT_FALSE(windows.running());
  EXPECT_EQ(windows.count(), 0u);
}

// A monitor window's own command that ends the mode (here Switch Monitor on its bar, which the session
// answers by freeing the windows) runs on the windows' thread: the sets go as soon as that thread has
// left its loop, their windows with them, not when some later command of another thread comes by.
TEST(MonitorWindows, AStopFromAWindowsOwnCommandFreesTheSetsWhenItsThreadEnds) {
  RecordingSession session;
  MultipleWindowsHandler windows(session);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  std::vector<ui::HWND> frames, bars;
  windows.ForEach([&](WindowFrameHandler& w) {
    frames.push_back(w.frame());
    bars.push_back(w.tool_bar().main_bar());
  });
  ASSERT_EQ(bars.size(), 2u);
  ASSERT_NE(bars[0], nullptr);
  session.on_switch_monitor = [&] { windows.Stop(false); };
  ui::PostMessage(bars[0], ui::WM_COMMAND, 538, 0);
  // The list is emptied first, then each set goes with its windows.
  EXPECT_TRUE(WaitFor([&] {
    bool gone = windows.count() == 0;
    for (ui::HWND f : frames) gone = gone && !ui::IsWindow(f);
    return gone;
  }));
  const std::vector<std::string> calls = session.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnSwitchMonitor"), 1);
}

TEST(MonitorWindows, TheOverlayGoesWithEachWindowsFirstPicture) {
  RecordingSession session;
  session.overlay = true;
  MultipleWindowsHandler windows(session);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  std::vector<ui::HWND> overlays;
  windows.ForEach([&](WindowFrameHandler& w) {
    EXPECT_TRUE(w.connecting_shown());
    overlays.push_back(w.connecting_overlay());
  });
  ASSERT_EQ(overlays.size(), 2u);
  for (ui::HWND o : overlays) EXPECT_TRUE(o && ui::IsWindowVisible(o));
  auto picture = ThreeMonitorPicture();
  ASSERT_TRUE(picture);
  ASSERT_EQ(windows.Distribute(*picture, 3), 2);
  // Hidden and destroyed on the windows' own thread, once (the handle is let go just before the
  // window is destroyed, so the wait covers both).
  ASSERT_TRUE(WaitFor([&] {
    bool gone = true;
    windows.ForEach([&](WindowFrameHandler& w) { gone = gone && !w.connecting_shown() && !w.connecting_overlay(); });
    for (ui::HWND o : overlays) gone = gone && !ui::IsWindow(o);
    return gone;
  }));
  EXPECT_EQ(windows.Distribute(*picture, 3), 2);
  windows.ForEach([&](WindowFrameHandler& w) { EXPECT_EQ(w.pictures(), 2u); });
}

// Pictures that arrive before the window has taken its overlay down ask for that once, with the
// first; the later ones only show.
TEST(MonitorWindows, PicturesBeforeTheOverlayWentAskForItsRemovalOnce) {
  RecordingSession session;
  session.overlay = true;
  MenuReadyEvent().Set();
  zvtest::LogCapture logs;
  WindowFrameHandler w(session, "Test host", 2, MonitorArea{kSide, 0, kSide, kHigh, "M-2"}, 0, 0, ui::POINT{0, 0});
  ASSERT_TRUE(w.CreateMonitorWindows());
  auto picture = ThreeMonitorPicture();
  ASSERT_TRUE(picture);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(w.AllMonitorMultipleWindow(*picture), 1);
  EXPECT_FALSE(w.connecting_shown());
  // This thread is the window's: what the pictures posted is handled now.
  ui::MSG m;
  for (int n = 0; n < 1000 && ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE); ++n) ui::DispatchMessage(&m);
  EXPECT_EQ(logs.Count("CONNECTING : Goiung to Disable gif loader in split view window."), 1u) << logs.Text();
  EXPECT_EQ(w.connecting_overlay(), nullptr);
  EXPECT_EQ(w.pictures(), 3u);
}

// A session that puts no overlay over its windows leaves the flag alone: nothing to take down.
TEST(MonitorWindows, WithoutTheOverlayAPictureLeavesTheOverlayFlagAlone) {
  RecordingSession session;
  session.overlay = false;
  MultipleWindowsHandler windows(session);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  auto picture = ThreeMonitorPicture();
  ASSERT_TRUE(picture);
  ASSERT_EQ(windows.Distribute(*picture, 3), 2);
  windows.ForEach([&](WindowFrameHandler& w) {
    EXPECT_EQ(w.pictures(), 1u);
    EXPECT_TRUE(w.connecting_shown());
    EXPECT_EQ(w.connecting_overlay(), nullptr);
  });
}

TEST(MonitorWindows, UserPoliciesTakeRestartAndRecordingOnlyForExactlyZero) {
  struct Case {
    MonitorWindowPolicy policy;
    bool restart_greyed, recording_greyed;
  } cases[] = {
      {{"0", "0"}, true, true},
      {{"0", "1"}, true, false},
      {{"", "0"}, false, true},
      {{"0 ", "false"}, false, false},
  };
  auto greyed = [](ui::HMENU m, int id) {
    const ui::UINT state = ui::GetMenuState(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND);
    return state != ui::kMenuQueryFailed && (state & (ui::MF_GRAYED | ui::MF_DISABLED)) != 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("RemoteReboot '" + c.policy.remote_reboot + "' session_recording '" + c.policy.session_recording + "'");
    RecordingSession session;
    session.policy = c.policy;
    MultipleWindowsHandler windows(session);
    windows.Rebuild(ThreeMonitors(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
    // The policies come after the last window, before the thread serves its queue: a message it
    // answers comes after them.
    std::vector<ui::HWND> frames;
    windows.ForEach([&](WindowFrameHandler& w) { frames.push_back(w.frame()); });
    for (ui::HWND f : frames) ui::SendMessage(f, ui::WM_NULL, 0, 0);
    EXPECT_EQ(session.recording_disallowed.load(), c.recording_greyed);
    windows.ForEach([&](WindowFrameHandler& w) {
      EXPECT_EQ(greyed(w.tool_bar().actions_menu(), menu::kRestart), c.restart_greyed);
      EXPECT_EQ(greyed(w.tool_bar().actions_menu(), menu::kRestartSafeMode), c.restart_greyed);
      EXPECT_EQ(greyed(w.tool_bar().utilities_menu(), menu::kStartRecording), c.recording_greyed);
      // Pause Recording is greyed anyway while nothing records.
    });
  }
}

// A monitor window's remembered corner is tried against every local monitor: a few lines above the
// lower of two stacked monitors is on that one, though the upper one is nearest; the lowest quarter of
// both is not taken.
TEST(MonitorWindows, ARememberedCornerIsTriedOnEveryLocalMonitor) {
  class StackedMonitors final : public ui::MonitorSource {
   public:
    std::vector<ui::MonitorDesc> Monitors() override {
      return {ui::MonitorDesc{ui::RECT{0, 0, 1920, 1080}, ui::RECT{0, 0, 1920, 1040}, true},
              ui::MonitorDesc{ui::RECT{0, 1080, 1920, 2160}, ui::RECT{0, 1080, 1920, 2120}}};
    }
  };
  ui::SetMonitorSource(std::make_shared<StackedMonitors>());
  struct Case {
    int top;
    bool placed;
  };
  for (const Case& c : {Case{1070, true}, Case{1900, false}}) {
    SCOPED_TRACE(c.top);
    const std::string path = ::testing::TempDir() + "corner-" + std::to_string(::getpid()) + "-" +
                             std::to_string(c.top) + ".ini";
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"M-2-Left-2", "100"}, {"M-2-Right-2", "900"}, {"M-2-Top-2", std::to_string(c.top)},
             {"M-2-Bottom-2", std::to_string(c.top + 500)}})
      ASSERT_TRUE(base::WriteIniString(path, "HostSection", key, value));
    RecordingSession session;
    session.settings_path = path;
    MultipleWindowsHandler windows(session);
    windows.Rebuild(ThreeMonitors(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
    windows.ForEach([&](WindowFrameHandler& w) {
      if (w.monitor_number() != 2) return;
      ui::SendMessage(w.frame(), ui::WM_NULL, 0, 0);
      EXPECT_EQ(w.placement_restored(), c.placed);
      if (!c.placed) return;
      ui::RECT r;
      ui::GetWindowRect(w.frame(), &r);
      EXPECT_EQ(r.left, 100);
      EXPECT_EQ(r.top, c.top);
      EXPECT_EQ(r.Width(), 800);
      EXPECT_EQ(r.Height(), 500);
    });
    windows.Stop();
    std::remove(path.c_str());
  }
  ui::SetMonitorSource(nullptr);
}

// Frames at full rate while message 20 rebuilds the set on one thread, the mode is left and entered
// again on another, and the whole thing ends: run under the sanitizers, no race, use after free,
// deadlock or thread left behind.
TEST(MonitorWindows, RebuildsStopsAndFramesAtOnce) {
  RecordingSession session;
  auto picture = ThreeMonitorPicture();
  ASSERT_TRUE(picture);
  for (int round = 0; round < 3; ++round) {
    auto windows = std::make_unique<MultipleWindowsHandler>(session);
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::thread frames([&] {
      while (!stop.load()) served += windows->Distribute(*picture, 3);
    });
    std::atomic<int> rebuilds{0};
    std::thread listener([&] {
      for (int i = 0; i < 15; ++i) {
        windows->Rebuild(ThreeMonitors(), nullptr);
        ++rebuilds;
      }
    });
    for (int i = 0; i < 15; ++i) {
      windows->Stop();
      std::this_thread::yield();
    }
    listener.join();
    windows->Rebuild(ThreeMonitors(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return served.load() > 0 && windows->count() == 2; }));
    uint64_t shown = 0;
    ASSERT_TRUE(WaitFor([&] {
      shown = 0;
      windows->ForEach([&](WindowFrameHandler& w) { shown += w.pictures() > 0 ? 1 : 0; });
      return shown == 2;
    }));
    stop = true;
    frames.join();
    windows.reset();  // the session closes
    EXPECT_EQ(rebuilds.load(), 15);
  }
}

// Ending the mode for a display change names each freed window set; leaving it by the monitor
// commands frees them without a line.
TEST(MonitorWindows, FreeingTheSetsLogsEachMonitorOnlyWhenAsked) {
  RecordingSession session;
  MultiWindowLayout four = ThreeMonitors();
  four.monitors.push_back({3 * kSide, 0, kSide, kHigh, "M-4"});
  for (const bool log_deletes : {true, false}) {
    SCOPED_TRACE(log_deletes ? "display change" : "monitor command");
    zvtest::LogCapture logs;
    MultipleWindowsHandler windows(session);
    windows.Rebuild(four, nullptr);
    ASSERT_TRUE(WaitFor([&] { return windows.count() == 3; }));
    windows.Stop(log_deletes);
    EXPECT_EQ(windows.count(), 0u);
    for (int m : {2, 3, 4})
      EXPECT_EQ(logs.Count("ALL_MONITOR_MULTIPLE_WINDOW : Deleted monitor " + std::to_string(m) + " object."),
                log_deletes ? 1u : 0u);
    EXPECT_EQ(logs.Count("ALL_MONITOR_MULTIPLE_WINDOW : Deleted monitor"), log_deletes ? 3u : 0u);
  }
}

// Leaving the mode from one of the monitor windows' own menus stops their thread from within: the sets
// go once its loop has ended, so no walk of the list (the session's Original-view question, the
// monitor menu's renaming) still finds the windows that were closed.
TEST(MonitorWindows, AStopOnTheWindowsOwnThreadFreesTheSetsOnceItsLoopEnds) {
  RecordingSession session;
  zvtest::LogCapture logs;
  MultipleWindowsHandler windows(session);
  windows.Rebuild(ThreeMonitors(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return windows.count() == 2; }));
  ui::HWND frame = nullptr;
  windows.ForEach([&](WindowFrameHandler& w) {
    if (!frame) frame = w.frame();
  });
  ASSERT_NE(frame, nullptr);
  ui::internal::RunOnOwnerLater(frame, [&] { windows.Stop(false); });
  EXPECT_TRUE(WaitFor([&] { return windows.count() == 0; })) << windows.count() << " sets left";
  EXPECT_TRUE(WaitFor([&] { return logs.Count("ALL_MONITOR_MULTIPLE_WINDOW : Loop Exit.") == 1; }));
  size_t walked = 0;
  windows.ForEach([&](WindowFrameHandler&) { ++walked; });
  EXPECT_EQ(walked, 0u);
  // The next stop from elsewhere finds an ended thread: its quit cannot be posted, and it joins at once.
  windows.Stop();
  EXPECT_EQ(logs.Count("ALL_MONITOR_MULTIPLE_WINDOW : Deleted monitor"), 0u);
  // And a new set starts as usual.
  windows.Rebuild(ThreeMonitors(), nullptr);
  EXPECT_TRUE(WaitFor([&] { return windows.count() == 2; }));
}

// ---- the command slots ----

struct Forwarded {
  const char* call;
  std::function<void(WindowFrameHandler&)> invoke;
};

TEST(WindowFrameHandlerSlots, SixtyReachTheSessionWithTheCallersArguments) {
  RecordingSession session;
  WindowFrameHandler w(session, "Host", 2, MonitorArea{1366, 0, 1024, 768, "B"}, 0, 0, {0, 0});
  const Forwarded table[] = {
      {"OnDisconnectViewer", [](auto& h) { h.OnDisconnectViewer(); }},
      {"OnCtrlAltDel", [](auto& h) { h.OnCtrlAltDel(); }},
      {"OnSwitchMonitor", [](auto& h) { h.OnSwitchMonitor(); }},
      {"OnEnableSound", [](auto& h) { h.OnEnableSound(); }},
      {"AddToolTip(null,tip)", [](auto& h) { h.AddToolTip(nullptr, "tip"); }},
      {"UpdateResolutionMenu", [](auto& h) { h.UpdateResolutionMenu(); }},
      {"GetResolutionList", [](auto& h) { EXPECT_EQ(h.GetResolutionList().size(), 1u); }},
      {"GetCurrentMonitorType", [](auto& h) { EXPECT_EQ(h.GetCurrentMonitorType(), 7); }},
      {"GetCurrentResolution", [](auto& h) { EXPECT_EQ(h.GetCurrentResolution(), "1366*768"); }},
      {"OnToolbarResolutionSelected(4)", [](auto& h) { h.OnToolbarResolutionSelected(4); }},
      {"IsMultipleWindowMode", [](auto& h) { EXPECT_TRUE(h.IsMultipleWindowMode()); }},
      {"GetRDPSessionCount", [](auto& h) { h.GetRDPSessionCount(); }},
      {"OnShowRemoteCursor", [](auto& h) { h.OnShowRemoteCursor(); }},
      {"OnViewOnly", [](auto& h) { h.OnViewOnly(); }},
      {"IsViewOnly", [](auto& h) { h.IsViewOnly(); }},
      {"IsInstantSession", [](auto& h) { h.IsInstantSession(); }},
      {"OnQualityMenu(40017)", [](auto& h) { h.OnQualityMenu(40017); }},
      {"OnAllMonitorsinOne(51003)", [](auto& h) { h.OnAllMonitorsinOne(51003); }},
      {"OnAllMonitorsMultipleWindow", [](auto& h) { h.OnAllMonitorsMultipleWindow(); }},
      {"OnFileTransfer", [](auto& h) { h.OnFileTransfer(); }},
      {"OnWhiteboard", [](auto& h) { h.OnWhiteboard(); }},
      {"OnPauseRecording", [](auto& h) { h.OnPauseRecording(); }},
      {"OnRecordNow", [](auto& h) { h.OnRecordNow(); }},
      {"OnStickyNote", [](auto& h) { h.OnStickyNote(); }},
      {"OnLockNow", [](auto& h) { h.OnLockNow(); }},
      {"OnLockOnSessionEnd", [](auto& h) { h.OnLockOnSessionEnd(); }},
      {"OnSignOut", [](auto& h) { h.OnSignOut(); }},
      {"OnBlankHostScreen", [](auto& h) { h.OnBlankHostScreen(); }},
      {"OnEnableRemoteStylus(1)", [](auto& h) { h.OnEnableRemoteStylus(true); }},
      {"IsUSBRedirectRequested", [](auto& h) { h.IsUSBRedirectRequested(); }},
      {"OnSendKeyCombinations", [](auto& h) { h.OnSendKeyCombinations(); }},
      {"OnRodiru", [](auto& h) { h.OnRodiru(); }},
      {"OnZAVKeyboardShortcuts", [](auto& h) { h.OnZAVKeyboardShortcuts(); }},
      {"OnEnableInputReleaseShortcuts", [](auto& h) { h.OnEnableInputReleaseShortcuts(); }},
      {"OnEnableRemapCmdShortcuts", [](auto& h) { h.OnEnableRemapCmdShortcuts(); }},
      {"OnEnableSystemShortcuts", [](auto& h) { h.OnEnableSystemShortcuts(); }},
      {"OnTakeScreenshot", [](auto& h) { h.OnTakeScreenshot(); }},
      {"OnRestart", [](auto& h) { h.OnRestart(); }},
      {"OnRestartInSafeMode", [](auto& h) { h.OnRestartInSafeMode(); }},
      {"OnBlockRemoteInput", [](auto& h) { h.OnBlockRemoteInput(); }},
      {"OnBlockH2VClipboard", [](auto& h) { h.OnBlockH2VClipboard(); }},
      {"OnBlockV2HClipboard", [](auto& h) { h.OnBlockV2HClipboard(); }},
      {"OnSendClipboardAsKeystrokes", [](auto& h) { h.OnSendClipboardAsKeystrokes(); }},
      {"OnRedirectMic", [](auto& h) { h.OnRedirectMic(); }},
      {"OnReconnectAsAdmin", [](auto& h) { h.OnReconnectAsAdmin(); }},
      {"OnConnectionInfo", [](auto& h) { h.OnConnectionInfo(); }},
      {"OnRDPSessionSelected(25002)", [](auto& h) { h.OnRDPSessionSelected(25002); }},
      {"IsInAdminMode", [](auto& h) { h.IsInAdminMode(); }},
      {"IsShowRemoteCursor", [](auto& h) { h.IsShowRemoteCursor(); }},
      {"IsCliHost", [](auto& h) { h.IsCliHost(); }},
      {"IsWaylandHost", [](auto& h) { h.IsWaylandHost(); }},
      {"IsBlankHostScreen", [](auto& h) { h.IsBlankHostScreen(); }},
      {"IsResumeSound", [](auto& h) { h.IsResumeSound(); }},
      {"IsBlockRemoteInput", [](auto& h) { h.IsBlockRemoteInput(); }},
      {"IsLockOnSessionEnd", [](auto& h) { h.IsLockOnSessionEnd(); }},
      {"IsMicRedirected", [](auto& h) { h.IsMicRedirected(); }},
      {"IsBetterSpeed", [](auto& h) { h.IsBetterSpeed(); }},
      {"IsBetterQuality", [](auto& h) { h.IsBetterQuality(); }},
      {"IsAutoQuality", [](auto& h) { h.IsAutoQuality(); }},
  };
  for (const Forwarded& f : table) {
    session.Clear();
    f.invoke(w);
    EXPECT_EQ(session.calls(), (std::vector<std::string>{f.call})) << f.call;
  }
  // The redirection always arrives as started from the menu.
  session.Clear();
  w.OnRedirectUSB(1);
  EXPECT_EQ(session.calls(), (std::vector<std::string>{"OnRedirectUSB(0)"}));
}

TEST(WindowFrameHandlerSlots, LocalSlotsActOnTheWindowSetOrAnswerLikeTheSession) {
  RecordingSession session;
  // The session frame: a window of this thread, whose queue shows what the monitor window posted.
  ui::WNDCLASS wc;
  wc.lpszClassName = "ZvMonitorSlotTestFrame";
  wc.lpfnWndProc = &ui::DefWindowProc;
  ui::RegisterClass(wc);
  session.frame = ui::CreateWindowEx(0, wc.lpszClassName, "frame", ui::WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                     nullptr, nullptr);
  ASSERT_NE(session.frame, nullptr);
  WindowFrameHandler w(session, "Host", 3, MonitorArea{0, 0, 800, 600, "C"}, 0, 0, {0, 0});

  // No session call for the view commands and the mouse flag.
  session.Clear();
  w.SetMouseConnected(false);
  w.ChangeView();
  w.ChangeView();
  w.OnBestFitMenu();
  w.OnOriginalMenu();
  EXPECT_FALSE(w.IsFullScreen());
  EXPECT_TRUE(session.calls().empty());

  // Chat opens from the session's own window.
  w.OnChat();
  ui::MSG m;
  ASSERT_TRUE(ui::PeekMessage(&m, session.frame, 0, 0, ui::PM_REMOVE));
  EXPECT_EQ(m.message, ui::WM_COMMAND);
  EXPECT_EQ(m.wParam, 40013u);
  EXPECT_EQ(m.lParam, 0);

  w.OnMinimize();
  EXPECT_TRUE(session.minimise_requested.load());

  // The same answers as the session's own slots.
  EXPECT_EQ(w.GetHostOSType(), session.GetHostOSType());
  EXPECT_EQ(w.GetSettingsIniPath(), session.GetSettingsIniPath());
  EXPECT_EQ(w.GetUSBRedirectString(), session.GetUSBRedirectString());
  EXPECT_EQ(w.IsMouseConnected(), session.IsMouseConnected());
  ui::DestroyWindow(session.frame);
}

}  // namespace
}  // namespace viewer
