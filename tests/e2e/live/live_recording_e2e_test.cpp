// Recording in a whole session: the user chooses Record Now! > Start Recording from the toolbar's
// Utilities menu, the host's screen changes while the viewer records, and the same item stops it. The
// file left in Documents/Zovizuvo is a plain MP4 that ffprobe reads as H.264 at the host's screen
// size, as long as the time it recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/ini.h"
#include "peers/demo-desktop/clock_stamp.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace zvtest {
namespace {

// The launcher stand-in's host MAC names the viewer's section for this host.
constexpr char kHostSection[] = "00-00-00-00-00-00";

std::vector<std::string> Mp4Files(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".mp4") out.push_back(e.path().string());
  return out;
}

// The types of the file's top-level boxes, in order; empty when a box runs past the end, unless
// `whole_prefix`: then the boxes before it.
std::vector<std::string> TopLevelBoxes(const std::string& path, bool whole_prefix = false) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> types;
  auto be32 = [&](size_t at) {
    return uint64_t{uint8_t(data[at])} << 24 | uint64_t{uint8_t(data[at + 1])} << 16 |
           uint64_t{uint8_t(data[at + 2])} << 8 | uint8_t(data[at + 3]);
  };
  for (size_t at = 0; at + 8 <= data.size();) {
    uint64_t size = be32(at);
    if (size == 1 && at + 16 <= data.size()) size = be32(at + 8) << 32 | be32(at + 12);
    if (size < 8 || at + size > data.size()) return whole_prefix ? types : std::vector<std::string>{};
    types.push_back(data.substr(at + 4, 4));
    at += size;
  }
  return types;
}

class LiveRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "ffmpeg", "ffprobe"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
  }

  std::string Display() const { return session_->viewer_x().display(); }
  // The viewer's windows, top first, for a failure message.
  std::string WindowTree() const {
    return RunCommand({"xwininfo", "-display", Display(), "-root", "-tree"}).out;
  }
  // Utilities (the bar's third button) > Record Now! (the second-last item) > its first item, Start
  // Recording, which reads Stop Recording while a recording runs.
  // `nth_event`: the record commands seen by then, when some came from the viewer itself.
  void ChooseRecordItem(int nth_time, int nth_event = 0) {
    if (nth_event == 0) nth_event = nth_time;
    // The session may still be laying out its windows (a single window first, then one per monitor):
    // the bar is looked up again for every click, so a click never goes to where the bar used to be.
    const std::string opened = "ToolBar : Utilities button clicked";
    ASSERT_TRUE(WaitUntil([&] {
      std::optional<WindowGeometry> frame;
      const std::optional<WindowGeometry> bar = SessionToolBar(Display(), &frame);
      if (!bar) return false;
      const auto buttons = ChildWindows(Display(), bar->id);
      if (buttons.size() < 3) return false;
      // A monitor window that came up after the session frame can lie over its bar, and no window
      // manager raises a clicked window here: the frame and its bar are brought forward, as a user would.
      Xdotool(Display(), {"windowraise", frame->id});
      Xdotool(Display(), {"windowraise", bar->id});
      const WindowGeometry& utilities = buttons[2];
      Xdotool(Display(), {"mousemove", std::to_string(utilities.x + utilities.width / 2),
                          std::to_string(utilities.y + utilities.height / 2), "click", "1"});
      return WaitUntil([&] { return Count(session_->ViewerLog(), opened) >= nth_time; }, 10'000);
    }, 40'000)) << WindowTree() << session_->LogsForFailure();
    // The menu takes the keyboard once it is up; keys before that go nowhere, so the choice is
    // repeated until the command arrives.
    const std::string chosen = "Recording event recieved";
    ASSERT_TRUE(WaitUntil([&] {
      Xdotool(Display(), {"key", "--delay", "150", "Up", "Up", "Right", "Return"});
      return WaitUntil([&] { return Count(session_->ViewerLog(), chosen) >= nth_event; }, 3'000);
    }, 30'000)) << session_->LogsForFailure();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The host's screen changes: windows come and go, so the viewer decodes new pictures to record.
  void ChangeHostScreen(int times) {
    const std::string host = session_->host_x().display();
    for (int i = 0; i < times; ++i) {
      ChildOptions o;
      o.env = {{"DISPLAY", host}};
      ChildProcess flash({"/usr/bin/xmessage", "-geometry",
                          "+" + std::to_string(100 + 150 * i) + "+" + std::to_string(80 + 60 * i),
                          "recording " + std::to_string(i)},
                         o);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      flash.Stop(2'000);
    }
  }
  // A finished recording: one movie without fragments, H.264 at `width` x `height`.
  void ExpectPlainMp4(const std::string& file, int width, int height) {
    SCOPED_TRACE(file);
    const std::vector<std::string> boxes = TopLevelBoxes(file);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), "ftyp");
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "moov"), boxes.end());
    EXPECT_EQ(std::find(boxes.begin(), boxes.end(), "moof"), boxes.end());
    const auto probe = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,width,height,nb_read_frames:format=duration", "-of",
                                   "default=noprint_wrappers=1", file});
    ASSERT_EQ(probe.exit_code, 0) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=" + std::to_string(width) + "\nheight=" + std::to_string(height)), std::string::npos)
        << probe.out;
    const auto frames_at = probe.out.find("nb_read_frames=");
    const auto duration_at = probe.out.find("duration=");
    ASSERT_NE(frames_at, std::string::npos);
    ASSERT_NE(duration_at, std::string::npos);
    const int frames = std::atoi(probe.out.c_str() + frames_at + 15);
    const double duration = std::atof(probe.out.c_str() + duration_at + 9);
    EXPECT_GE(frames, 1) << probe.out;
    EXPECT_GE(duration, frames / 12.0 - 0.01) << probe.out;  // pictures keep their own times, 1/12 s apart or more
  }

  std::unique_ptr<LiveSession> session_;
};

TEST_F(LiveRecording, StartedAndStoppedFromTheToolbarLeavesAPlainMp4OfTheHostsScreen) {
  // The user's Documents folder, where a recording goes when no folder is configured.
  TempDir config;
  const std::string docs = config.File("Documents");
  std::filesystem::create_directories(docs);
  std::ofstream(config.File("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
  session_->SetViewerEnvironment({{"XDG_CONFIG_HOME", config.path()}});
  ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  ASSERT_TRUE(session_->StartViewer());
  ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();

  ChooseRecordItem(1);
  const std::string folder = docs + "/Zovizuvo";
  ASSERT_TRUE(WaitUntil([&] { return Mp4Files(folder).size() == 1; }, 30'000))
      << "no recording in " << folder << session_->LogsForFailure();
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  EXPECT_TRUE(WaitUntil([&] { return base::ReadIniString(settings, kHostSection, "RememberRecording", "", 8) == "1"; },
                        10'000));
  const auto changes_from = std::chrono::steady_clock::now();
  ChangeHostScreen(6);

  ChooseRecordItem(2);
  // From the first change of the host's screen (the first picture recorded) to the stop command.
  const double recorded_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - changes_from).count();
  ASSERT_TRUE(WaitUntil([&] { return base::ReadIniString(settings, kHostSection, "RememberRecording", "", 8) == "0"; },
                        60'000))
      << session_->LogsForFailure();
  const auto files = Mp4Files(folder);
  ASSERT_EQ(files.size(), 1u) << "the finished file replaced the original; no temporary file is left";
  EXPECT_TRUE(std::regex_search(files[0], std::regex(R"(/Recording_Live host -\d{6}_\d{6}\.mp4$)"))) << files[0];
  // Finished: no fragment left, the file is one movie.
  const std::vector<std::string> boxes = TopLevelBoxes(files[0]);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front(), "ftyp");
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "moov"), boxes.end());
  EXPECT_EQ(std::find(boxes.begin(), boxes.end(), "moof"), boxes.end());
  const auto probe = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height,nb_read_frames:format=duration", "-of",
                                 "default=noprint_wrappers=1", files[0]});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=" + std::to_string(LiveSession::kHostWidth) + "\nheight=" +
                           std::to_string(LiveSession::kHostHeight)),
            std::string::npos)
      << probe.out;
  const auto frames_at = probe.out.find("nb_read_frames=");
  const auto duration_at = probe.out.find("duration=");
  ASSERT_NE(frames_at, std::string::npos);
  ASSERT_NE(duration_at, std::string::npos);
  const int frames = std::atoi(probe.out.c_str() + frames_at + 15);
  const double duration = std::atof(probe.out.c_str() + duration_at + 9);
  EXPECT_GE(frames, 2) << probe.out;
  // The file plays as long as the session was recorded, whatever the number of pictures; the slack is
  // the first picture's and the stop command's way through the session.
  EXPECT_NEAR(duration, recorded_s, 0.01 * recorded_s + 0.5) << probe.out;
  RecordProperty("recorded_frames", std::to_string(frames));
  RecordProperty("recorded_seconds", std::to_string(recorded_s));
}

// The host's desktop draws its clock's stamp into every frame (20 a second). The recording's length,
// as ffprobe reads it, is the time the host's clock moved between its first and last pictures, within
// 1 %: the file keeps the session's time, not a picture count.
TEST_F(LiveRecording, TheFileLastsAsLongAsTheHostsClockRanWithinOnePercent) {
  TempDir config;
  const std::string docs = config.File("Documents");
  std::filesystem::create_directories(docs);
  std::ofstream(config.File("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
  session_->SetViewerEnvironment({{"XDG_CONFIG_HOME", config.path()}});
  const std::string events = config.File("events.txt");
  ChildProcess desktop({ZV_DEMO_DESKTOP, "--display", session_->host_x().display(), "--scene", "static", "--stamp",
                        "--fps", "20", "--events", events});
  ASSERT_TRUE(WaitForFileText(events, "ready ", 10'000));
  ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  ASSERT_TRUE(session_->StartViewer());
  ASSERT_TRUE(WaitUntil([&] { return Count(session_->ViewerLog(), "FIRSTFRAME : Received first Frame on viewer") > 0; },
                        60'000))
      << session_->LogsForFailure();

  ChooseRecordItem(1);
  const std::string folder = docs + "/Zovizuvo";
  ASSERT_TRUE(WaitUntil([&] { return Mp4Files(folder).size() == 1; }, 30'000))
      << "no recording in " << folder << session_->LogsForFailure();
  // Long enough that 1 % is more than a step of the file's 1/12 s time base and the pictures' way
  // through the session.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() - started >= std::chrono::seconds(40); },
                        60'000));
  ChooseRecordItem(2);
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  ASSERT_TRUE(WaitUntil([&] { return base::ReadIniString(settings, kHostSection, "RememberRecording", "", 8) == "0"; },
                        60'000))
      << session_->LogsForFailure();
  const auto files = Mp4Files(folder);
  ASSERT_EQ(files.size(), 1u);

  const auto probe = RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                 "default=noprint_wrappers=1:nokey=1", files[0]});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  const double duration = std::atof(probe.out.c_str());
  // Every picture's stamp corner, as decoded, in order.
  const std::string raw = config.File("stamps.bgra");
  constexpr int kW = zvstamp::kStampWidthPx, kH = zvstamp::kStampHeightPx;
  ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-i", files[0], "-vf",
                        "crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":0:0", "-fps_mode", "passthrough",
                        "-f", "rawvideo", "-pix_fmt", "bgra", raw})
                .exit_code,
            0);
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frame_size = static_cast<size_t>(kW) * kH * 4;
  ASSERT_GE(bytes.size(), 2 * frame_size);
  const size_t frames = bytes.size() / frame_size;
  auto stamp_of = [&](size_t i) {
    return zvstamp::ReadStamp(reinterpret_cast<const uint8_t*>(bytes.data()) + i * frame_size, kW, kH, kW * 4);
  };
  const auto first = stamp_of(0), last = stamp_of(frames - 1);
  ASSERT_TRUE(first && last) << "the clock cannot be read off the first or the last picture";
  const double clock_s = static_cast<double>((*last - *first) % zvstamp::kStampModulus) / 1e6;
  RecordProperty("recorded_frames", std::to_string(frames));
  RecordProperty("clock_seconds", std::to_string(clock_s));
  RecordProperty("file_seconds", std::to_string(duration));
  std::printf("%zu pictures; the host's clock ran %.3f s, the file lasts %.3f s\n", frames, clock_s, duration);
  EXPECT_GE(clock_s, 35.0);
  // The file also plays its last picture for one picture's time, which the clock between the first and
  // the last stamp does not hold: a few hundredths of a second here, more where the viewer decodes slowly
  // (the sanitizer builds).
  const double last_picture_s = duration / static_cast<double>(frames);
  EXPECT_NEAR(duration, clock_s, 0.01 * clock_s + last_picture_s) << frames << " pictures; " << probe.out;
}

// Closing the viewer while it records ends the recording with the session: the file is finished as a
// plain MP4, the host hears the recording stop, and no "saved" box holds the closing viewer.
TEST_F(LiveRecording, ClosingTheViewerWhileRecordingFinishesTheFile) {
  TempDir config;
  const std::string docs = config.File("Documents");
  std::filesystem::create_directories(docs);
  std::ofstream(config.File("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
  session_->SetViewerEnvironment({{"XDG_CONFIG_HOME", config.path()}});
  ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  ASSERT_TRUE(session_->StartViewer());
  std::optional<WindowGeometry> shown;
  ASSERT_GE(session_->WaitForHostPicture(60'000, &shown), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  ChooseRecordItem(1);
  const std::string folder = docs + "/Zovizuvo";
  ASSERT_TRUE(WaitUntil([&] { return Mp4Files(folder).size() == 1; }, 30'000)) << session_->LogsForFailure();
  ChangeHostScreen(4);

  const auto frame = TopLevelOf(Display(), shown->id);
  ASSERT_TRUE(frame.has_value());
  ASSERT_TRUE(AskWindowToClose(Display(), frame->id));
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  ASSERT_TRUE(WaitUntil([&] { return base::ReadIniString(settings, kHostSection, "RememberRecording", "", 8) == "0"; },
                        60'000))
      << session_->LogsForFailure();
  ASSERT_TRUE(WaitUntil([&] { return session_->HostLog().find("EXIT : Session got close request.") != std::string::npos; },
                        60'000))
      << session_->LogsForFailure();
  const std::string log = session_->ViewerLog();
  EXPECT_NE(log.find("RECORDING: Stopped recording, during reconnection"), std::string::npos);
  EXPECT_EQ(log.find("showing recording saved popup"), std::string::npos);
  const auto files = Mp4Files(folder);
  ASSERT_EQ(files.size(), 1u);
  ExpectPlainMp4(files[0], LiveSession::kHostWidth, LiveSession::kHostHeight);
}

// A host of two XRandR monitors shown with each monitor in a window of its own: the recording started
// and stopped from the toolbar makes one finished file per monitor at that monitor's size.
TEST_F(LiveRecording, SplitViewRecordsAFilePerMonitor) {
  struct HostMonitor {
    const char* name;
    int x, width;
  };
  // Even widths: the encoder's 4:2:0 pictures need them.
  constexpr HostMonitor kMonitors[] = {{"LEFT", 0, 684}, {"RIGHT", 684, 682}};
  constexpr int kHeight = LiveSession::kHostHeight;
  if (!HaveProgram("xrandr")) GTEST_SKIP() << "xrandr is missing";
  const std::string host = session_->host_x().display();
  for (const HostMonitor& m : kMonitors) {
    const std::string geometry =
        std::to_string(m.width) + "/180x" + std::to_string(kHeight) + "/200+" + std::to_string(m.x) + "+0";
    ASSERT_EQ(RunCommand({"xrandr", "-display", host, "--setmonitor", m.name, geometry, m.x == 0 ? "screen" : "none"})
                  .exit_code,
              0);
  }
  TempDir config;
  const std::string docs = config.File("Documents");
  std::filesystem::create_directories(docs);
  std::ofstream(config.File("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
  session_->SetViewerEnvironment({{"XDG_CONFIG_HOME", config.path()}});
  // The host was last shown with all monitors in windows of their own.
  ASSERT_TRUE(session_->SetViewerSetting(kHostSection, "RemoteResolution", "-1;"));
  ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  ASSERT_TRUE(session_->StartViewer());
  const auto title = [](int n) { return std::string(LiveSession::kHostDesc) + " - Monitor " + std::to_string(n) + " - .+"; };
  ASSERT_TRUE(WaitUntil([&] { return FindWindowByName(Display(), title(1)) && FindWindowByName(Display(), title(2)); },
                        60'000))
      << session_->LogsForFailure();

  ChooseRecordItem(1);
  const std::string folder = docs + "/Zovizuvo";
  ASSERT_TRUE(WaitUntil([&] { return Mp4Files(folder).size() == 2; }, 30'000))
      << "no file per monitor in " << folder << session_->LogsForFailure();
  ChangeHostScreen(4);

  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  ChooseRecordItem(2);
  ASSERT_TRUE(WaitUntil([&] { return base::ReadIniString(settings, kHostSection, "RememberRecording", "", 8) == "0"; },
                        60'000))
      << session_->LogsForFailure();
  const auto files = Mp4Files(folder);
  ASSERT_EQ(files.size(), 2u) << "one file per monitor; no temporary file is left";
  for (int n = 1; n <= 2; ++n) {
    const auto it = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
      return std::regex_search(f, std::regex("/Recording_Live host - Monitor " + std::to_string(n) + " -.+\\d{6}_\\d{6}\\.mp4$"));
    });
    ASSERT_NE(it, files.end()) << "monitor " << n;
    ExpectPlainMp4(*it, kMonitors[n - 1].width, kHeight);
  }
}

// Documents lies on a small disk of its own that another program fills while the viewer records: the
// recording stops for lack of space and says so, what stays is a file ffprobe reads cleanly (or
// nothing), and a new start on the full disk is refused with the disk-full reason and makes no file.
TEST_F(LiveRecording, ADiskThatFillsUpStopsTheRecordingAsDiskFullAndLeavesAPlayableFile) {
  SmallDisk disk(48u << 20);
  if (!disk.ok()) GTEST_SKIP() << "no small disk: " << disk.error();
  TempDir config;
  const std::string docs = disk.path() + "/Documents";
  std::filesystem::create_directories(docs);
  std::ofstream(config.File("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
  session_->SetViewerEnvironment({{"XDG_CONFIG_HOME", config.path()}});
  // A picture that changes 20 times a second: fragments keep reaching the disk.
  const std::string events = config.File("events.txt");
  ChildProcess desktop({ZV_DEMO_DESKTOP, "--display", session_->host_x().display(), "--scene", "static", "--stamp",
                        "--fps", "20", "--events", events});
  ASSERT_TRUE(WaitForFileText(events, "ready ", 10'000));
  ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  ASSERT_TRUE(session_->StartViewer());
  ASSERT_TRUE(WaitUntil([&] { return Count(session_->ViewerLog(), "FIRSTFRAME : Received first Frame on viewer") > 0; },
                        60'000))
      << session_->LogsForFailure();

  ChooseRecordItem(1);
  const std::string folder = docs + "/Zovizuvo";
  ASSERT_TRUE(WaitUntil([&] { return Mp4Files(folder).size() == 1; }, 30'000)) << session_->LogsForFailure();
  const std::string file = Mp4Files(folder)[0];
  // Some pictures on the disk first, so that a file is worth keeping.
  const auto holds_media = [&] {
    const auto boxes = TopLevelBoxes(file, true);  // the writer may be inside a fragment
    return std::find(boxes.begin(), boxes.end(), "mdat") != boxes.end();
  };
  ASSERT_TRUE(WaitUntil(holds_media, 60'000)) << [&] {
    std::string types;
    for (const std::string& t : TopLevelBoxes(file, true)) types += t + " ";
    return std::to_string(std::filesystem::file_size(file)) + " bytes: " + types;
  }() << session_->LogsForFailure();
  ASSERT_TRUE(disk.Fill("filler", 16 * 1024));

  const std::string full = "RECORDING : StopRecording, as disk space is full!";
  ASSERT_TRUE(WaitUntil([&] { return Count(session_->ViewerLog(), full) == 1; }, 60'000)) << session_->LogsForFailure();
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  ASSERT_TRUE(WaitUntil([&] { return base::ReadIniString(settings, kHostSection, "RememberRecording", "", 8) == "0"; },
                        60'000))
      << session_->LogsForFailure();
  // The stop's thread finishes the file after the command: until it has said so, the folder moves.
  ASSERT_TRUE(WaitUntil([&] { return session_->ViewerLog().find("RECORDING : Stopped!") != std::string::npos; }, 60'000));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = session_->ViewerLog();
        return log.find("Deleted unicode file!") != std::string::npos || log.find("Could not create file list") != std::string::npos ||
               log.find("file deleted!") != std::string::npos;
      },
      60'000))
      << session_->LogsForFailure();
  EXPECT_EQ(session_->ViewerLog().find("Pendrive ejected"), std::string::npos) << "a full disk is not an ejected medium";
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().string());
  EXPECT_LE(left.size(), 1u) << "only the recording may stay";
  for (const std::string& f : left) {
    SCOPED_TRACE(f);
    EXPECT_EQ(f, file);
    const auto complaints = RunCommand({"sh", "-c", "ffprobe -v error -count_packets -i \"$0\" 2>&1 >/dev/null", f});
    EXPECT_EQ(complaints.out, "");
    const auto packets = RunCommand({"ffprobe", "-v", "quiet", "-count_packets", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", f});
    EXPECT_GE(std::atoi(packets.out.c_str()), 1) << packets.out;
  }

  // Started again on the full disk: refused before any file is made, for the same reason.
  ASSERT_TRUE(disk.Fill("filler", 0));
  ChooseRecordItem(2, 3);  // the stop for lack of space was the second record command
  ASSERT_TRUE(WaitUntil([&] { return Count(session_->ViewerLog(), full) == 2; }, 60'000)) << session_->LogsForFailure();
  const std::string log = session_->ViewerLog();
  EXPECT_NE(log.find("RECORDING: Recording stopped, as space is less than or equal to 40MB"), std::string::npos);
  EXPECT_EQ(log.find("Pendrive ejected"), std::string::npos);
  std::vector<std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(folder)) after.push_back(e.path().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, left) << "the refused start left a file";
}

}  // namespace
}  // namespace zvtest
