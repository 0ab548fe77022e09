// A recording that goes on across changes of view, in a live session with the real host on a display of
// two XRandR monitors of different widths: switching to monitor 2 finishes the file of monitor 1 and,
// once the host has answered, records monitor 2 into a new file; all monitors in one window likewise.
// Every file is a finished MP4 at its view's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/logger.h"
#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/session_service.h"
#include "tests/support/host_run_folder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/connection/lan_route.h"
#include "viewer/session/zav_client_connection.h"
// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kViewKey[] = "recording-view-key";
constexpr int kViewLeftW = 1280, kViewRightW = 1024, kViewH = 720, kViewScreenW = kViewLeftW + kViewRightW;

bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end && !done();)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return done();
}

// The recordings in `folder`, oldest first (each is finished before the next one starts).
std::vector<std::string> Recordings(const std::string& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".mp4") found.push_back(e.path());
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    std::error_code e1, e2;
    return std::filesystem::last_write_time(a, e1) < std::filesystem::last_write_time(b, e2);
  });
  return std::vector<std::string>(found.begin(), found.end());
}

// Every file in `folder` (temporary files of the finishing step included).
size_t FileCount(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

bool Finished(const std::string& file) {
  const auto trace = zvtest::RunCommand({"sh", "-c", "ffprobe -v trace -i \"$0\" 2>&1", file});
  return trace.out.find("type:'moov'") != std::string::npos && trace.out.find("type:'moof'") == std::string::npos;
}

TEST(RecordingLive, AChangeOfViewFinishesTheFileAndRecordsTheNewViewIntoAnother) {
  for (const char* tool : {"Xvfb", "xrandr", "ffmpeg", "ffprobe"})
    if (!zvtest::HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  zvtest::XvfbServer xvfb(kViewScreenW, kViewH);
  ASSERT_TRUE(xvfb.ok());
  // Our connection keeps the server from resetting (which would drop the monitors) between xrandr runs.
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  auto xrandr = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"xrandr", "-display", xvfb.display()});
    return zvtest::RunCommand(args).exit_code;
  };
  ASSERT_EQ(xrandr({"--setmonitor", "LEFT", "1280/338x720/190+0+0", "none"}), 0);
  ASSERT_EQ(xrandr({"--setmonitor", "RIGHT", "1024/270x720/190+1280+0", "none"}), 0);
  // The host's screen keeps changing on both monitors, so every view has pictures to record.
  std::atomic<bool> painting{true};
  std::thread painter([&, display = xvfb.display()] {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    const Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    for (unsigned long step = 0; painting.load(); ++step) {
      XSetForeground(d, gc, (step * 0x3F1F7) & 0xFFFFFF);
      XFillRectangle(d, root, gc, static_cast<int>(100 + step % 200), 100, 300, 200);
      XFillRectangle(d, root, gc, static_cast<int>(kViewLeftW + 100 + step % 200), 300, 300, 200);
      XFlush(d);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    XFreeGC(d, gc);
    XCloseDisplay(d);
  });
  // A failed assertion returns early: the painter must be joined then too, or its thread ends the run.
  struct JoinPainter {
    std::atomic<bool>& painting;
    std::thread& painter;
    ~JoinPainter() {
      painting = false;
      if (painter.joinable()) painter.join();
    }
  } join_painter{painting, painter};

  zvtest::HostRunFolder host_run(ZV_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  base::CreateLoggerAt(dir.File("viewer-log.txt"));
  std::fprintf(stderr, "viewer log: %s\n", dir.File("viewer-log.txt").c_str());
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  // The user's Documents folder, where a recording goes when no folder is configured.
  zvtest::TempDir config;
  const std::string docs = config.File("Documents");
  std::filesystem::create_directories(docs);
  std::ofstream(config.File("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const std::string folder = docs + "/Zovizuvo";

  session_service::ServiceOptions options;
  options.ports = {0, 0, 0};
  options.handshake.key = kViewKey;
  session_service::LoopbackHostStarter starter({host_run.binary()});
  session_service::SessionService service(options, starter);
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();
  {
    zvtest::SessionFixture fx;
    fx.Set("Network Settings", "EnableLan", "1");
    viewer::LanRouteOptions route_options;
    route_options.ports = {ports.data, ports.sound, ports.usb};
    viewer::SessionServices services;
    services.route = std::make_shared<viewer::LanRoute>(route_options);
    auto args = zvtest::SessionFixture::Args();
    args.IsLANorTCP = "GO_LAN:DIRECT";
    args.HostIp = "127.0.0.1";
    args.HostKey = kViewKey;
    viewer::ZAVClientConnection session(args, fx.Env(services));
    session.menus().tool_bar().InitializeToolBar(nullptr, nullptr, nullptr);
    session.StartConnectionThread();
    // What a failed wait saw, and the recording's and monitors' last lines in the viewer's log.
    auto state = [&] {
      std::string out = "\nrecording " + std::to_string(session.GetRecordingState()) + ", switching " +
                        std::to_string(session.parts().view_commands.IsMonitorSwitchInProgress()) + ", pictures " +
                        std::to_string(session.parts().recording.RecordedPictures()) + "\nfiles:";
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        out += "\n  " + e.path().filename().string() + " " + std::to_string(e.is_regular_file() ? e.file_size() : 0);
      std::ifstream log(dir.File("viewer-log.txt"));
      std::vector<std::string> lines;
      for (std::string line; std::getline(log, line);)
        if (line.find("RECORDING") != std::string::npos || line.find("MONITOR") != std::string::npos ||
            line.find("Recording") != std::string::npos)
          lines.push_back(line);
      out += "\nlog:";
      for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) out += "\n  " + lines[i];
      return out;
    };
    ASSERT_TRUE(WaitUntil([&] {
      auto h = session.GetHandler();
      return session.IsConnected() && session.IsMultiMonitorHost() && h && h->monitors().monitor_count.load() >= 2;
    }, 60'000)) << state();
    // Monitor 1 alone first.
    session.OnAllMonitorsinOne(viewer::menu::kMonitor1);
    ASSERT_TRUE(WaitUntil(
        [&] {
          auto shown = session.parts().video_output.Snapshot();
          return !session.parts().view_commands.IsMonitorSwitchInProgress() && shown && shown->width() == kViewLeftW;
        },
        60'000)) << state();

    session.OnRecordNow();
    ASSERT_TRUE(WaitUntil([&] { return Recordings(folder).size() == 1; }, 30'000)) << "no recording" << state();
    ASSERT_TRUE(WaitUntil([&] { return session.GetRecordingState(); }, 10'000)) << state();
    // A recording of some length: one without pictures is deleted when its view ends.
    ASSERT_TRUE(WaitUntil([&] { return session.parts().recording.RecordedPictures() >= 3; }, 60'000))
        << "no pictures recorded" << state();

    session.OnAllMonitorsinOne(viewer::menu::kMonitor2);
    ASSERT_TRUE(WaitUntil([&] { return Recordings(folder).size() == 2 && session.GetRecordingState(); }, 60'000))
        << "no recording of monitor 2" << state();
    EXPECT_TRUE(Finished(Recordings(folder)[0])) << "the first view's file is finished before the next starts" << state();
    ASSERT_TRUE(WaitUntil([&] { return !session.parts().view_commands.IsMonitorSwitchInProgress(); }, 60'000)) << state();
    // A recording of some length: one without pictures is deleted when its view ends.
    ASSERT_TRUE(WaitUntil([&] { return session.parts().recording.RecordedPictures() >= 3; }, 60'000))
        << "no pictures recorded" << state();

    session.OnAllMonitorsinOne(viewer::menu::kAllMonitorsOneWindow);
    ASSERT_TRUE(WaitUntil([&] { return Recordings(folder).size() == 3 && session.GetRecordingState(); }, 60'000))
        << "no recording of all monitors" << state();
    ASSERT_TRUE(WaitUntil([&] { return !session.parts().view_commands.IsMonitorSwitchInProgress(); }, 60'000)) << state();
    // A recording of some length: one without pictures is deleted when its view ends.
    ASSERT_TRUE(WaitUntil([&] { return session.parts().recording.RecordedPictures() >= 3; }, 60'000))
        << "no pictures recorded" << state();

    session.OnRecordNow();  // stops
    EXPECT_FALSE(session.GetRecordingState());
    ASSERT_TRUE(WaitUntil([&] {
      const auto files = Recordings(folder);
      return files.size() == 3 && FileCount(folder) == 3 && Finished(files.back());
    }, 120'000)) << "three finished files and nothing else" << state();

    const auto files = Recordings(folder);
    const int widths[] = {kViewLeftW, kViewRightW, kViewScreenW};
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      EXPECT_TRUE(Finished(files[i]));
      const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                             "csv=p=0", files[i]});
      int w = 0, h = 0, frames = 0;
      char codec[16] = {};
      ASSERT_EQ(std::sscanf(probe.out.c_str(), "%15[^,],%d,%d,%d", codec, &w, &h, &frames), 4) << probe.out;
      EXPECT_STREQ(codec, "h264");
      EXPECT_EQ(w, widths[i]);
      EXPECT_EQ(h, kViewH);
      EXPECT_GE(frames, 1);
    }

    session.CloseSession();
    for (int i = 0; i < 6000 && starter.hosts_running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    session.Shutdown();
  }
  service.Stop();
  for (int i = 0; i < 3000 && starter.hosts_running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  painting = false;
  painter.join();
  XCloseDisplay(dpy);
  ::unsetenv("DISPLAY");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
