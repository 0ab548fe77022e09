// The record command of a connected session: the frame's command 40050 starts a recording of the
// decoded pictures at the remote screen's size and, given again, stops it; the file left behind is a
// plain MP4 that ffprobe reads as H.264 at that size, each picture stamped by when it came in 1/12 s steps.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/ini.h"
#include "base/logger.h"
#include "common/ffmpeg/ffmpeg_handles.h"
#include "platform/ui/message_box.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/ports/render_types.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/video_frame_processor.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/transfer/recording_finish.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zvtest {
namespace {

// The user's Documents folder, where a recording goes when no folder is configured.
class DocumentsIn {
 public:
  explicit DocumentsIn(const std::string& folder) {
    const char* old = ::getenv("XDG_CONFIG_HOME");
    if (old) old_ = old;
    had_ = old != nullptr;
    std::ofstream(dir_.File("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << folder << "\"\n";
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  ~DocumentsIn() {
    if (had_) ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }

 private:
  TempDir dir_;
  std::string old_;
  bool had_ = false;
};

// A Documents folder of the test's own and scripted message boxes, for as long as a recording test runs.
struct RecordingDesk {
  RecordingDesk() { ui::SetMessageBoxService(&boxes); }
  ~RecordingDesk() { ui::SetMessageBoxService(nullptr); }
  TempDir docs;
  DocumentsIn documents{docs.path()};
  ui::ScriptedMessageBoxes boxes;
};

zvff::FramePtr Picture(int w, int h, int n) {
  zvff::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f.get(), 32);
  // Noise: every picture costs the encoder real bytes, so the file grows with each fragment.
  uint32_t seed = static_cast<uint32_t>(n) * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(seed >> 24);
    }
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y) std::memset(f->data[p] + y * f->linesize[p], 128, static_cast<size_t>(w / 2));
  return f;
}

std::vector<std::string> Mp4Files(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".mp4") out.push_back(e.path().string());
  return out;
}

TEST(SessionRecording, TheRecordCommandRecordsTheDecodedPicturesUntilGivenAgain) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
  RecordingDesk desk;
  TempDir& docs = desk.docs;
  ui::ScriptedMessageBoxes& boxes = desk.boxes;
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.Connect();
  constexpr int kWidth = 320, kHeight = 240;
  s->OnMonitorChanged(kWidth, kHeight);

  // The monitor windows keep their converted pictures for the recording only once it starts.
  EXPECT_FALSE(s->GetHandler()->IsMonitorInfoValid());
  const auto started = std::chrono::steady_clock::now();
  s->OnFrameCommand(viewer::menu::kStartRecording);
  EXPECT_TRUE(s->GetHandler()->IsMonitorInfoValid());
  const std::string folder = docs.path() + "/Zovizuvo";
  // Pictures arrive as the decoder makes them; the writer keeps the newest. Enough for two fragments.
  int n = 0;
  const bool written = WaitUntil([&] {
    for (int i = 0; i < 5; ++i) s->CopyDataForRecording(*Picture(kWidth, kHeight, n++));
    const auto files = Mp4Files(folder);
    std::error_code ec;
    return files.size() == 1 && std::filesystem::file_size(files[0], ec) > 200'000;
  }, 60'000);
  ASSERT_TRUE(written) << "no recording in " << folder;
  EXPECT_EQ(s.fx.Get("00-11-22-33-44-55", "RememberRecording"), "1");

  s->OnFrameCommand(viewer::menu::kStartRecording);
  ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000));
  const double recorded_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto files = Mp4Files(folder);
  ASSERT_EQ(files.size(), 1u) << "the finished file replaced the original; no temporary file is left";
  EXPECT_TRUE(viewer::IsWholeMp4(files[0]));
  const auto probe = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height,nb_read_frames:format=duration", "-of",
                                 "default=noprint_wrappers=1", files[0]});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=320\nheight=240"), std::string::npos) << probe.out;
  const auto frames_at = probe.out.find("nb_read_frames=");
  const auto duration_at = probe.out.find("duration=");
  ASSERT_NE(frames_at, std::string::npos);
  ASSERT_NE(duration_at, std::string::npos);
  const int frames = std::atoi(probe.out.c_str() + frames_at + 15);
  const double duration = std::atof(probe.out.c_str() + duration_at + 9);
  // Pictures are stamped by when they came, one per 1/12 s step at most: the file lasts at least a step
  // per picture and no longer than the recording ran.
  EXPECT_GE(frames, 12);
  EXPECT_LE(frames, n);
  EXPECT_GE(duration, frames / 12.0 - 0.01) << probe.out;
  EXPECT_LE(duration, recorded_s + 1.0 / 12 + 0.01) << probe.out;
  // The user is told where the recording went.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& b : boxes.shown())
      if (b.caption == "Zovizuvo\u2122 - Recording Complete" && b.text.find(folder) != std::string::npos) return true;
    return false;
  }, 10'000));
}


// The folder is read from the launcher's file when each recording starts: a folder changed between two
// recordings of one session is the next one's.
TEST(SessionRecording, EachRecordingReadsTheFolderConfiguredWhenItStarts) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
  RecordingDesk desk;
  LogCapture log;
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.fx.Set("DesktopIconClick", "Username", "alice");
  TempDir first, second;
  base::WriteIniString(s.fx.host_desc_ini(), "alice", "RecFilePath", first.path() + "/");
  s.Connect();
  s->OnMonitorChanged(320, 240);
  for (const std::string& folder : {first.path(), second.path()}) {
    SCOPED_TRACE(folder);
    base::WriteIniString(s.fx.host_desc_ini(), "alice", "RecFilePath", folder + "/");
    s->OnFrameCommand(viewer::menu::kStartRecording);
    ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "1"; }, 60'000));
    EXPECT_TRUE(log.Contains("RECORDING :  PATH from HostDesc.ini file ---> " + folder + "/")) << log.Text();
    int n = 0;
    ASSERT_TRUE(WaitUntil([&] {
      s->CopyDataForRecording(*Picture(320, 240, n++));
      return Mp4Files(folder).size() == 1;
    }, 60'000));
    s->OnFrameCommand(viewer::menu::kStartRecording);
    ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000));
  }
  EXPECT_EQ(Mp4Files(first.path()).size(), 1u);
  EXPECT_EQ(Mp4Files(second.path()).size(), 1u);
}

// A recording stopped before any picture came leaves no file, and so no box says it was saved.
TEST(SessionRecording, ARecordingThatSavedNoFileShowsNoSavedBox) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
  RecordingDesk desk;
  LogCapture log;
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.Connect();
  s->OnMonitorChanged(320, 240);
  const auto remembered = [&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording"); };
  s->OnRecordNow();
  ASSERT_TRUE(WaitUntil([&] { return remembered() == "1"; }, 60'000));
  s->OnRecordNow();
  // Written by the stop as it decides on its box: a recording started after it waits for that stop.
  ASSERT_TRUE(WaitUntil([&] { return remembered() == "0"; }, 60'000));
  EXPECT_TRUE(Mp4Files(desk.docs.path() + "/Zovizuvo").empty());
  s->OnRecordNow();
  ASSERT_TRUE(WaitUntil([&] { return remembered() == "1"; }, 60'000));
  EXPECT_FALSE(log.Contains("RECORDING: showing recording saved popup!")) << log.Text();
  s->OnRecordNow();
  ASSERT_TRUE(WaitUntil([&] { return remembered() == "0"; }, 60'000));
}

// A connection whose account forbids recording ends one that runs from before: its file is finished,
// running and paused are off and both recording items grey in every Utilities menu.
TEST(SessionRecording, AConnectionThatForbidsRecordingEndsARunningOne) {
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  struct Restore {
    ~Restore() { ui::SetMessageBoxService(nullptr); }
  } restore;
  TempDir docs;
  DocumentsIn documents(docs.path());
  CommandSession s({"1", "7.8.0.0", "10.0"}, [&](SessionFixture& fx) { fx.Set("DesktopIconClick", "Username", "alice"); });
  s.Connect();
  viewer::ToolBar monitor;
  monitor.InitializeToolBar(nullptr, nullptr, nullptr);
  s->menus().RegisterMonitorToolBar(&monitor);
  s->OnMonitorChanged(320, 240);
  s->OnRecordNow();
  ASSERT_TRUE(s->GetRecordingState());
  ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "1"; }, 60'000));

  s.fx.Set("alice", "session_recording", "0");
  s->SetInitialMenuItems(false);
  EXPECT_FALSE(s->GetRecordingState());
  EXPECT_FALSE(s->parts().recording.IsPaused());
  EXPECT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000))
      << "the running recording's file was never finished";
  const auto grey = [](ui::HMENU m, int id) {
    return (ui::GetMenuState(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND) & (ui::MF_GRAYED | ui::MF_DISABLED)) != 0;
  };
  for (viewer::ToolBar* bar : {&s->menus().tool_bar(), &monitor}) {
    EXPECT_TRUE(grey(bar->utilities_menu(), viewer::menu::kStartRecording));
    EXPECT_TRUE(grey(bar->utilities_menu(), viewer::menu::kPauseRecording));
  }
  s->menus().UnregisterMonitorToolBar(&monitor);
}

// The frame's record command has its own lines and leaves the toolbar's stop policy alone; the
// toolbar's slot keeps its own.
TEST(SessionRecording, TheFramesRecordCommandLogsItsOwnLinesAndSkipsTheStopPolicy) {
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  struct Restore {
    ~Restore() { ui::SetMessageBoxService(nullptr); }
  } restore;
  for (bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "frame command" : "toolbar slot");
    zvtest::LogCapture log;
    TempDir docs;
    DocumentsIn documents(docs.path());
    CommandSession s({"1", "7.8.0.0", "10.0"}, [&](SessionFixture& fx) {
      fx.Set("DesktopIconClick", "Username", "alice");
      fx.Set("alice", "stop_pause_session_recording", "0");
    });
    s.Connect();
    s->OnMonitorChanged(320, 240);
    const auto record = [&] {
      if (frame) s->OnFrameCommand(viewer::menu::kStartRecording);
      else s->OnRecordNow();
    };
    record();
    ASSERT_TRUE(s->GetRecordingState());
    EXPECT_TRUE(log.Contains("RECORDING :start recording\r\n"));
    EXPECT_EQ(log.Contains("WEB SETTINGS : Pause Recording : policy_pauserecord"), !frame);
    EXPECT_EQ(s.fx.Get("General Settings", "PauseRecordPolicy"), frame ? "<none>" : "1");
    EXPECT_EQ(Disabled(s->menus().tool_bar().utilities_menu(), viewer::menu::kStartRecording), !frame);
    record();
    EXPECT_FALSE(s->GetRecordingState());
    EXPECT_EQ(log.Count("Recording event recieved"), 2u);
    EXPECT_EQ(log.Contains("RECORDING : Stop recording...\r\n"), frame);
    EXPECT_EQ(log.Contains("RECORDING :stop recording..\r\n"), !frame);
    ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000));
  }
}

// The record item says what it will do in the session's Utilities menu and in each monitor window's
// alike: Stop Recording while a recording runs, Start Recording (unchecked) once it ended.
TEST(SessionRecording, TheRecordItemReadsTheSameInEveryUtilitiesMenu) {
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  viewer::GetUiTextTable().Set(102, u"Stop Recording");
  viewer::GetUiTextTable().Set(178, u"Start Recording");
  struct Restore {
    ~Restore() {
      ui::SetMessageBoxService(nullptr);
      viewer::GetUiTextTable().Clear();
    }
  } restore;
  TempDir docs;
  DocumentsIn documents(docs.path());
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.Connect();
  viewer::ToolBar first, second;
  for (viewer::ToolBar* bar : {&first, &second}) {
    bar->InitializeToolBar(nullptr, nullptr, nullptr);
    s->menus().RegisterMonitorToolBar(bar);
  }
  s->OnMonitorChanged(320, 240);
  const auto texts = [&] {
    std::vector<std::string> out;
    for (viewer::ToolBar* bar : {&s->menus().tool_bar(), &first, &second}) {
      ui::HMENU m = bar->utilities_menu();
      const bool checked =
          (ui::GetMenuState(m, static_cast<ui::UINT>(viewer::menu::kStartRecording), ui::MF_BYCOMMAND) & ui::MF_CHECKED) != 0;
      out.push_back(ui::GetMenuString(m, viewer::menu::kStartRecording, ui::MF_BYCOMMAND) + (checked ? " [x]" : ""));
    }
    return out;
  };
  s->OnRecordNow();
  ASSERT_TRUE(s->GetRecordingState());
  EXPECT_EQ(texts(), std::vector<std::string>(3, "Stop Recording"));
  for (viewer::ToolBar* bar : {&s->menus().tool_bar(), &first, &second})
    ui::CheckMenuItem(bar->utilities_menu(), viewer::menu::kStartRecording, ui::MF_BYCOMMAND | ui::MF_CHECKED);
  s->OnRecordNow();
  EXPECT_EQ(texts(), std::vector<std::string>(3, "Start Recording"));
  ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000));
  for (viewer::ToolBar* bar : {&first, &second}) s->menus().UnregisterMonitorToolBar(bar);
}

// A large screen from the host's new Intel encoder is cropped on the GPU to an even size: the writer
// takes that size (an odd one the encoder would refuse), and a view change seen before it was made is
// not the one a later restart waits for.
TEST(SessionRecording, APolicyAgainstStoppingDisablesStopInEveryUtilitiesMenu) {
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  struct Restore {
    ~Restore() { ui::SetMessageBoxService(nullptr); }
  } restore;
  for (const char* policy : {"0", "1"}) {
    SCOPED_TRACE(policy);
    TempDir docs;
    DocumentsIn documents(docs.path());
    CommandSession s({"1", "7.8.0.0", "10.0"}, [&](SessionFixture& fx) {
      fx.Set("DesktopIconClick", "Username", "alice");
      fx.Set("alice", "stop_pause_session_recording", policy);
    });
    s.Connect();
    viewer::ToolBar monitor;
    monitor.InitializeToolBar(nullptr, nullptr, nullptr);
    s->menus().RegisterMonitorToolBar(&monitor);
    s->OnMonitorChanged(320, 240);
    s->OnRecordNow();
    const bool forbidden = std::string(policy) == "0";
    // The toolbar reads the policy whenever it shows the menu, and keeps Pause Recording grey then.
    EXPECT_EQ(s.fx.Get("General Settings", "PauseRecordPolicy"), forbidden ? "1" : "<none>");
    for (viewer::ToolBar* bar : {&s->menus().tool_bar(), &monitor})
      EXPECT_EQ(Disabled(bar->utilities_menu(), viewer::menu::kStartRecording), forbidden);
    if (s->GetRecordingState()) s->OnRecordNow();
    ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000));
    s->menus().UnregisterMonitorToolBar(&monitor);
  }
}

TEST(SessionRecording, UnderTheGpuCropTheWriterTakesTheCroppedSize) {
  TempDir docs, logs;
  DocumentsIn documents(docs.path());
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(logs.File("viewer.txt"), {.echo_stdout = false});
  struct Restore {
    ~Restore() {
      viewer::SetCurrentMonitorTypeValue(1);
      base::DestroyLoggerForTesting();
      ui::SetMessageBoxService(nullptr);
    }
  } restore;
  auto log = [&] {
    base::GetLogger()->Flush();
    return ReadFileBytes(logs.File("viewer.txt"));
  };
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.Connect();
  constexpr int kWidth = 3841, kHeight = 1081;
  s->OnMonitorChanged(kWidth, kHeight);
  auto h = s->GetHandler();
  ASSERT_TRUE(h);
  h->monitors().new_intel_encoder = true;
  h->monitors().remote_width = kWidth;
  h->monitors().remote_height = kHeight;
  viewer::SetCurrentMonitorTypeValue(1);
  ASSERT_TRUE(h->video().IsGPUCropRequired());
  h->monitor_change_event().Set();

  s->OnFrameCommand(viewer::menu::kStartRecording);
  ASSERT_TRUE(WaitUntil([&] {
    const std::string t = log();
    return t.find("RECORDING : started!") != std::string::npos ||
           t.find("ERROR(RECORDING : Intialization failed") != std::string::npos;
  }, 60'000)) << log();
  const std::string t = log();
  EXPECT_NE(t.find("RECORDING : width = 3840,  height = 1080"), std::string::npos) << t;
  EXPECT_EQ(t.find("ERROR(RECORDING : Intialization failed"), std::string::npos) << t;
  EXPECT_FALSE(h->monitor_change_event().Wait(0));
  ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "1"; }, 60'000));
  s->OnFrameCommand(viewer::menu::kStartRecording);
  ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000));
}


// A connection that comes back while recording: the file so far is finished and kept, a new one starts,
// and the user sees no "saved" box until the recording really ends.
TEST(SessionRecording, AReconnectionRestartsTheRecordingWithoutTheSavedBox) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
  TempDir docs, logs;
  DocumentsIn documents(docs.path());
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(logs.File("viewer.txt"), {.echo_stdout = false});
  struct Restore {
    ~Restore() {
      base::DestroyLoggerForTesting();
      ui::SetMessageBoxService(nullptr);
    }
  } restore;
  auto starts = [&] {
    base::GetLogger()->Flush();
    const std::string t = ReadFileBytes(logs.File("viewer.txt"));
    int n = 0;
    for (size_t at = t.find("RECORDING : started!"); at != std::string::npos; at = t.find("RECORDING : started!", at + 1)) ++n;
    return n;
  };
  auto saved_boxes = [&] {
    int n = 0;
    for (const auto& b : boxes.shown()) n += b.caption == "Zovizuvo\u2122 - Recording Complete";
    return n;
  };
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.Connect();
  constexpr int kWidth = 160, kHeight = 120;
  s->OnMonitorChanged(kWidth, kHeight);
  const std::string folder = docs.path() + "/Zovizuvo";
  int n = 0;
  auto record_until = [&](size_t files) {
    return WaitUntil([&] {
      for (int i = 0; i < 3; ++i) s->CopyDataForRecording(*Picture(kWidth, kHeight, n++));
      return Mp4Files(folder).size() == files && s->parts().recording.RecordedPictures() > 0;
    }, 60'000);
  };
  s->OnFrameCommand(viewer::menu::kStartRecording);
  ASSERT_TRUE(WaitUntil([&] { return starts() == 1; }, 60'000));
  ASSERT_TRUE(record_until(1));

  s->parts().recording.ApplyRecordingPolicyAfterConnect();  // the connection thread, once the connection is back
  // The new writers start only once the old ones are finished, and after any box their end shows.
  ASSERT_TRUE(WaitUntil([&] { return starts() == 2; }, 120'000));
  EXPECT_TRUE(s->GetRecordingState());
  ASSERT_TRUE(record_until(2)) << "a second file beside the first";
  EXPECT_EQ(saved_boxes(), 0) << "a restart is not the end of the recording";

  s->OnFrameCommand(viewer::menu::kStartRecording);
  ASSERT_TRUE(WaitUntil([&] { return saved_boxes() >= 1; }, 120'000));
  EXPECT_EQ(saved_boxes(), 1) << "only the real end says the recording is saved";
  const auto files = Mp4Files(folder);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_TRUE(viewer::IsWholeMp4(f)) << f;
}


// A recording that the frame's close stopped is no longer a close's stop once a connection is made
// again.
TEST(SessionRecording, AConnectionMadeAgainEndsTheStopOfTheClose) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
  RecordingDesk desk;
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.Connect();
  s->OnMonitorChanged(160, 120);
  s->OnFrameCommand(viewer::menu::kStartRecording);
  s->parts().recording.StopOnClose();
  EXPECT_FALSE(s->GetRecordingState());
  EXPECT_TRUE(s->parts().recording.StoppedOnClose());
  s->parts().recording.ApplyRecordingPolicyAfterConnect();
  EXPECT_FALSE(s->parts().recording.StoppedOnClose());
}

// On the CPU road the recording takes what the road draws, BGRA, whatever the decoder's format: the
// decoder's YUV pictures are recorded, not refused.
TEST(SessionRecording, TheCpuRoadRecordsTheDecodersPicturesAsBgra) {
  TempDir docs, logs;
  DocumentsIn documents(docs.path());
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(logs.File("viewer.txt"), {.echo_stdout = false});
  struct Restore {
    ~Restore() {
      base::DestroyLoggerForTesting();
      ui::SetMessageBoxService(nullptr);
    }
  } restore;
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.Connect();
  s->SetRenderType(viewer::kRenderStretchBlt);
  ASSERT_FALSE(s->IsHardwareRendering());
  constexpr int kWidth = 160, kHeight = 120;
  s->OnMonitorChanged(kWidth, kHeight);
  s->OnFrameCommand(viewer::menu::kStartRecording);
  int n = 0;
  EXPECT_TRUE(WaitUntil([&] {
    s->CopyDataForRecording(*Picture(kWidth, kHeight, n++));
    return s->parts().recording.RecordedPictures() >= 3;
  }, 60'000));
  base::GetLogger()->Flush();
  const std::string t = ReadFileBytes(logs.File("viewer.txt"));
  EXPECT_EQ(t.find("Pixel format mismatch"), std::string::npos) << t;
  s->OnFrameCommand(viewer::menu::kStartRecording);
  ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000));
  // The box that says where the file went comes on a thread of its own, after the setting.
  ASSERT_TRUE(WaitUntil([&] { return !boxes.shown().empty(); }, 60'000));
  EXPECT_EQ(boxes.shown().front().caption, "Zovizuvo\u2122 - Recording Complete");
}

// The decoded pictures reach the recording only while the handler's monitor information is valid:
// with it invalid the running recording takes none of them.
TEST(SessionRecording, PicturesReachTheRecordingOnlyWhileTheMonitorInformationIsValid) {
  TempDir docs;
  DocumentsIn documents(docs.path());
  ui::ScriptedMessageBoxes boxes;
  ui::SetMessageBoxService(&boxes);
  struct Restore {
    ~Restore() { ui::SetMessageBoxService(nullptr); }
  } restore;
  CommandSession s({"1", "7.8.0.0", "10.0"});
  s.Connect();
  s->SetRenderType(viewer::kRenderStretchBlt);
  constexpr int kWidth = 160, kHeight = 120;
  s->OnMonitorChanged(kWidth, kHeight);
  s->OnFrameCommand(viewer::menu::kStartRecording);
  int n = 0;
  ASSERT_TRUE(WaitUntil([&] {
    s->CopyDataForRecording(*Picture(kWidth, kHeight, n++));
    return s->parts().recording.RecordedPictures() >= 2;
  }, 60'000));
  // The newest picture may still wait for the next one: one more may be written when it comes.
  const int64_t before = s->parts().recording.RecordedPictures();
  s->GetHandler()->SetMonitorInfoValid(false);
  // Without the gate the writer takes these within milliseconds; with it none can ever arrive.
  EXPECT_FALSE(WaitUntil([&] {
    s->CopyDataForRecording(*Picture(kWidth, kHeight, n++));
    return s->parts().recording.RecordedPictures() > before + 1;
  }, 3'000));
  s->GetHandler()->SetMonitorInfoValid(true);
  EXPECT_TRUE(WaitUntil([&] {
    s->CopyDataForRecording(*Picture(kWidth, kHeight, n++));
    return s->parts().recording.RecordedPictures() > before + 1;
  }, 60'000));
  s->OnFrameCommand(viewer::menu::kStartRecording);
  ASSERT_TRUE(WaitUntil([&] { return s.fx.Get("00-11-22-33-44-55", "RememberRecording") == "0"; }, 60'000));
  // The saved box is shown on a thread of its own: the boxes go only once it has been shown.
  EXPECT_TRUE(WaitUntil([&] { return !boxes.shown().empty(); }, 60'000));
}

}  // namespace
}  // namespace zvtest
