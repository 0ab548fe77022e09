// One recording of the session from start to the finished file, with the folder and disk rules.
#include "viewer/transfer/session_recording_control.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/small_disk.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

std::vector<std::string> RecordingFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

bool IsDir(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class SessionRecordingControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    ::mkdir(dir_.File("Documents").c_str(), 0700);
  }
  RecordingControlDeps Deps(const std::string& configured) {
    RecordingControlDeps d;
    d.configured_folder = [configured] { return configured; };
    d.documents = dir_.File("Documents");
    d.host_description = "Office/PC";
    d.now = [this] {
      std::tm t{};
      t.tm_year = 126;
      t.tm_mon = 11;
      t.tm_mday = 12;
      t.tm_hour = 14;
      t.tm_min = 30;
      t.tm_sec = 15 + starts_++;
      return t;
    };
    d.folder_facts.is_directory = IsDir;
    d.folder_facts.create_directories = [](const std::string& p) {
      return zvtest::RunCommand({"mkdir", "-p", p}).exit_code == 0;
    };
    d.folder_facts.exists = [](const std::string& p) { return ::access(p.c_str(), F_OK) == 0; };
    d.free_bytes = [this](const std::string&) { return free_mib_.load() * 1024 * 1024; };
    d.show_path_box = [this](const std::string& text) { boxes_.push_back(text); };
    d.on_must_stop = [this] { must_stop_ = true; };
    d.clock = &clock_;
    return d;
  }
  zvff::FramePtr Grey(int w, int h, int level) {
    zvff::FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_BGRA;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f.get(), 32);
    for (int y = 0; y < h; ++y) std::memset(f->data[0] + y * f->linesize[0], level, static_cast<size_t>(w) * 4);
    return f;
  }

  base::FakeClock clock_{0, true};
  zvtest::TempDir dir_;
  std::atomic<int64_t> free_mib_{1000};
  std::vector<std::string> boxes_;
  std::atomic<bool> must_stop_{false};
  int starts_ = 0;
};

TEST_F(SessionRecordingControlTest, ARecordingIsFinishedInItsFolderAndAnEmptyOneLeavesNoFile) {
  const std::string folder = dir_.File("Rec") + "/";
  SessionRecordingControl c(Deps(folder));
  ASSERT_TRUE(c.Start(320, 240));
  EXPECT_TRUE(IsDir(folder));  // created with its parents
  for (int i = 0; i < 12; ++i) {
    auto f = Grey(320, 240, i * 20);
    c.SubmitFrame(*f, viewer::RecordingPath::kCpu);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::vector<std::string> stopped = c.Stop();
  ASSERT_EQ(stopped, std::vector<std::string>{folder + "Recording_Office_PC -121226_143015.mp4"});
  const std::string& saved = stopped[0];
  EXPECT_EQ(RecordingFilesIn(folder), std::vector<std::string>{"Recording_Office_PC -121226_143015.mp4"});
  const auto trace = zvtest::RunCommand({"sh", "-c", "ffprobe -v trace -i \"$0\" 2>&1", saved});
  EXPECT_NE(trace.out.find("type:'moov'"), std::string::npos);
  EXPECT_EQ(trace.out.find("type:'moof'"), std::string::npos) << "not finished";
  EXPECT_TRUE(boxes_.empty());

  ASSERT_TRUE(c.Start(320, 240));
  EXPECT_TRUE(c.Stop().empty());  // no frame: no file
  EXPECT_EQ(RecordingFilesIn(folder).size(), 1u);

  // Started again within the same second (a quick change of view): the finished file stays.
  RecordingControlDeps same_second = Deps(folder);
  same_second.now = [] {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 12, t.tm_hour = 14, t.tm_min = 30, t.tm_sec = 15;
    return t;
  };
  SessionRecordingControl again(std::move(same_second));
  ASSERT_TRUE(again.Start(320, 240));
  auto f = Grey(320, 240, 70);
  again.SubmitFrame(*f, viewer::RecordingPath::kCpu);
  while (again.frames_encoded().at(0) < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(again.Stop(), std::vector<std::string>{folder + "Recording_Office_PC -121226_143015 (2).mp4"});
  EXPECT_EQ(RecordingFilesIn(folder).size(), 2u);
}

// The folder is the one configured when each recording starts: a change between two recordings of one
// session is followed.
TEST_F(SessionRecordingControlTest, EachRecordingGoesToTheFolderConfiguredWhenItStarts) {
  std::string configured = dir_.File("First") + "/";
  RecordingControlDeps d = Deps("");
  d.configured_folder = [&configured] { return configured; };
  SessionRecordingControl c(std::move(d));
  ASSERT_TRUE(c.Start(320, 240));
  EXPECT_EQ(c.saved_folder(), dir_.File("First") + "/");
  c.Stop();
  configured = dir_.File("Second") + "/";
  ASSERT_TRUE(c.Start(320, 240));
  EXPECT_EQ(c.saved_folder(), dir_.File("Second") + "/");
  EXPECT_TRUE(IsDir(dir_.File("Second")));
  c.Stop();
}

// Each way a recording ends says so in the log; the files are finished alike.
TEST_F(SessionRecordingControlTest, TheLogTellsHowTheRecordingEnded) {
  struct Case {
    RecordingStopReason reason;
    std::vector<std::string> present, absent;
  };
  const std::string normal = "RECORDING : Stopped!", switching = "RECORDING : Stopped m_isMonitorSwitching!",
                    closing = "ND: RECORDING: SetEvent m_RecordingDuringCloseConnection!";
  const Case cases[] = {
      {RecordingStopReason::kNormal,
       {normal, "RECORDING: Calling Seek() for single monitor!",
        "RECORDING : ALL_MONITOR_SINGLE _WINDOW  width = 320,  height = 240",
        "RECORDING : Closing Session Recording thread 1 datapresent 1", "zero m_RecMonitorNum: 0"},
       {switching, closing}},
      {RecordingStopReason::kClosing, {normal, closing}, {switching}},
      {RecordingStopReason::kMonitorSwitch,
       {switching, "RECORDING :m_data_present 1,splitview 0", "RECORDING: Calling Seek() for single monitor!"},
       {normal, closing}},
  };
  const std::string folder = dir_.File("Rec") + "/";
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    SessionRecordingControl control(Deps(folder));
    ASSERT_TRUE(control.Start(320, 240));
    auto f = Grey(320, 240, 90);
    control.SubmitFrame(*f, viewer::RecordingPath::kCpu);
    while (control.frames_encoded().at(0) < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(control.Stop(c.reason).size(), 1u);
    for (const std::string& line : c.present) EXPECT_TRUE(log.Contains(line)) << static_cast<int>(c.reason) << ": " << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(log.Contains(line)) << static_cast<int>(c.reason) << ": " << line;
  }
}

TEST_F(SessionRecordingControlTest, AnUnusableFolderFallsBackToDocumentsWithOneBoxAndIsWatchedThere) {
  SessionRecordingControl c(Deps("/usr/Rec/"));
  ASSERT_TRUE(c.Start(160, 120));
  EXPECT_EQ(c.saved_folder(), dir_.File("Documents") + "/Zovizuvo/");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Documents/Zovizuvo/"), std::string::npos);
  auto f = Grey(160, 120, 90);
  c.SubmitFrame(*f, viewer::RecordingPath::kCpu);
  // The free-space watch runs on the folder actually used: 40 MiB there stops the recording.
  free_mib_ = 40;
  for (int i = 0; i < 2000 && !must_stop_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(must_stop_.load());
  EXPECT_TRUE(c.disk_full());
  c.Stop();
  free_mib_ = 41;
  ASSERT_TRUE(c.Start(160, 120));
  EXPECT_EQ(boxes_.size(), 1u) << "the box is shown once per session";
  c.Stop();
}

// A recording asked for with 40 MiB or less free is not begun at all: no writer, no file, and the
// disk-full answer; one more MiB and it begins.
TEST_F(SessionRecordingControlTest, ARecordingDoesNotBeginWithFortyMebibytesFree) {
  const std::string folder = dir_.File("Rec") + "/";
  SessionRecordingControl c(Deps(folder));
  for (int64_t mib : {0, 40}) {
    free_mib_ = mib;
    EXPECT_FALSE(c.Start(160, 120)) << mib;
    EXPECT_TRUE(c.disk_full()) << mib;
    EXPECT_FALSE(c.recording()) << mib;
    EXPECT_TRUE(RecordingFilesIn(folder).empty()) << mib;
  }
  free_mib_ = 41;
  ASSERT_TRUE(c.Start(160, 120));
  EXPECT_FALSE(c.disk_full());
  EXPECT_TRUE(c.recording());
  c.Stop();
}

// The session has five writer threads: of six monitors the first five are recorded, and the log says the
// sixth is not; it leaves no file.
TEST_F(SessionRecordingControlTest, OfSixMonitorsTheFirstFiveAreRecorded) {
  const std::string folder = dir_.File("Rec") + "/";
  zvtest::LogCapture log;
  SessionRecordingControl c(Deps(folder));
  std::vector<RecordedMonitor> monitors;
  for (int k = 0; k < 6; ++k) monitors.push_back({k * 64, 0, 64, 48, "M" + std::to_string(k + 1)});
  ASSERT_TRUE(c.StartSplit(monitors));
  EXPECT_EQ(c.frames_encoded().size(), 5u);
  EXPECT_TRUE(log.Contains("ERROR(RECORDING) : no writer index left for " + folder +
                           "Recording_Office_PC - Monitor 6 -M6121226_143015.mp4"));
  EXPECT_TRUE(log.Contains("RECORDING : monitor 6 is not recorded"));
  std::vector<std::string> files = RecordingFilesIn(folder);
  EXPECT_EQ(files.size(), 5u);
  for (const std::string& f : files) EXPECT_EQ(f.find("Monitor 6"), std::string::npos) << f;
  c.Stop();
}

// The one-window-per-monitor view: each monitor's area of the decoded picture goes to a file of its own,
// named with the monitor's number and name; a monitor that got no picture leaves no file.
TEST_F(SessionRecordingControlTest, SplitViewRecordsEachMonitorIntoAFileOfItsOwn) {
  const std::string folder = dir_.File("Rec") + "/";
  zvtest::LogCapture log;
  SessionRecordingControl c(Deps(folder));
  // Side by side in a 640 x 240 picture; the third lies outside it.
  ASSERT_TRUE(c.StartSplit({{0, 0, 320, 240, "LEFT"}, {320, 0, 320, 240, "RIGHT/A"}, {640, 0, 160, 240, "GONE"}}));
  struct Area {
    const char* file;
    int luma;
  };
  const Area areas[] = {{"Recording_Office_PC - Monitor 1 -LEFT121226_143015.mp4", 60},
                        {"Recording_Office_PC - Monitor 2 -RIGHT_A121226_143015.mp4", 200}};
  zvff::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 640;
  f->height = 240;
  ASSERT_GE(av_frame_get_buffer(f.get(), 32), 0);
  for (int y = 0; y < 240; ++y) {
    std::memset(f->data[0] + y * f->linesize[0], areas[0].luma, 320);
    std::memset(f->data[0] + y * f->linesize[0] + 320, areas[1].luma, 320);
  }
  for (int p = 1; p < 3; ++p) std::memset(f->data[p], 128, static_cast<size_t>(f->linesize[p]) * 120);
  // Until both monitors' writers have encoded pictures (the third's area lies outside: it gets none).
  for (;;) {
    c.SubmitFrame(*f, viewer::RecordingPath::kGpu);
    const std::vector<int64_t> n = c.frames_encoded();
    ASSERT_EQ(n.size(), 3u);
    if (n[0] >= 3 && n[1] >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(c.frames_encoded()[2], 0);
  EXPECT_EQ(log.Count("ERROR(RECORDING) : RecordingDataf3 is NULL"), 1u) << "once, as it went missing";
  EXPECT_EQ(log.Count("RecordingDataf1 is NULL") + log.Count("RecordingDataf2 is NULL"), 0u);
  const std::vector<std::string> saved = c.Stop();
  ASSERT_EQ(saved, (std::vector<std::string>{folder + areas[0].file, folder + areas[1].file}));
  std::vector<std::string> left = RecordingFilesIn(folder);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{areas[0].file, areas[1].file})) << "no temporary or empty file";
  for (const Area& a : areas) {
    SCOPED_TRACE(a.file);
    const std::string file = folder + a.file;
    const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=codec_name,width,height", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.out, "h264,320,240\n");
    const auto trace = zvtest::RunCommand({"sh", "-c", "ffprobe -v trace -i \"$0\" 2>&1", file});
    EXPECT_EQ(trace.out.find("type:'moof'"), std::string::npos) << "not finished";
    // The decoded luma plane as stored (no range conversion).
    const auto yuv = zvtest::RunCommand(
        {"ffmpeg", "-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(yuv.out.size(), 320u * 240u * 3 / 2);
    double sum = 0;
    for (size_t i = 0; i < 320u * 240u; ++i) sum += static_cast<unsigned char>(yuv.out[i]);
    EXPECT_NEAR(sum / (320.0 * 240.0), a.luma, 4);
  }
}

// A recording on a disk that fills up: the stop says it was the space, what was written stays as a file
// ffprobe reads without complaint (or goes), nothing else is left, and on the full disk the next start
// is refused without creating a file.
TEST_F(SessionRecordingControlTest, ADiskThatFillsUpEndsTheRecordingForLackOfSpaceWithAPlayableFile) {
  zvtest::SmallDisk disk(48u << 20);
  if (!disk.ok()) GTEST_SKIP() << "no small disk: " << disk.error();
  zvtest::LogCapture log;
  const std::string folder = disk.path() + "/Rec/";
  RecordingControlDeps d = Deps(folder);
  d.free_bytes = [](const std::string& path) {
    struct statvfs s{};
    return ::statvfs(path.c_str(), &s) == 0 ? static_cast<int64_t>(s.f_bavail * s.f_frsize) : int64_t{-1};
  };
  SessionRecordingControl c(std::move(d));
  ASSERT_TRUE(c.Start(320, 240));
  const std::string file = folder + "Recording_Office_PC -121226_143015.mp4";
  std::vector<uint8_t> noise(320u * 240u * 4);
  uint32_t seed = 7;
  const auto next = [&] {
    for (uint8_t& p : noise) {
      seed = seed * 1664525u + 1013904223u;
      p = static_cast<uint8_t>(seed >> 24);
    }
    zvff::FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_BGRA;
    f->width = 320;
    f->height = 240;
    av_frame_get_buffer(f.get(), 32);
    for (int y = 0; y < 240; ++y) std::memcpy(f->data[0] + y * f->linesize[0], noise.data() + y * 320u * 4, 320u * 4);
    const int64_t before = c.frames_encoded().at(0);
    clock_.Advance(84);  // a picture within one step of the file's clock would wait for the next
    c.SubmitFrame(*f, viewer::RecordingPath::kCpu);
    return zvtest::WaitUntil([&] { return c.frames_encoded().at(0) > before || must_stop_.load(); }, 20'000);
  };
  for (int i = 0; i < 300 && !WholePartOfFragmentedMp4(file).media; ++i) ASSERT_TRUE(next());
  ASSERT_TRUE(WholePartOfFragmentedMp4(file).media) << "no fragment reached the disk";
  // Another program takes the disk between two checks.
  ASSERT_TRUE(disk.Fill("filler", 16 * 1024));
  for (int i = 0; i < 300 && !must_stop_.load(); ++i) ASSERT_TRUE(next());
  ASSERT_TRUE(must_stop_.load());
  const std::vector<std::string> saved = c.Stop();
  EXPECT_TRUE(c.disk_full());
  EXPECT_FALSE(c.encode_failed()) << "a full disk is not a failed medium";
  std::vector<std::string> left = RecordingFilesIn(folder);
  for (const std::string& name : left) {
    SCOPED_TRACE(name);
    EXPECT_EQ(saved, std::vector<std::string>{file}) << "an unlisted file was left";
    const auto complaints =
        zvtest::RunCommand({"sh", "-c", "ffprobe -v error -count_packets -i \"$0\" 2>&1 >/dev/null", folder + name});
    EXPECT_EQ(complaints.out, "");
    const auto packets = zvtest::RunCommand({"ffprobe", "-v", "quiet", "-count_packets", "-select_streams", "v:0",
                                             "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", folder + name});
    EXPECT_NE(packets.out, "0\n");
    EXPECT_NE(packets.out, "");
  }
  EXPECT_LE(left.size(), 1u);

  // On the full disk the next start is refused before anything is made.
  ASSERT_TRUE(disk.Fill("filler", 0));
  must_stop_ = false;
  const std::string low = "RECORDING: Recording stopped, as space is less than or equal to 40MB";
  const size_t low_before = log.Count(low);
  EXPECT_FALSE(c.Start(320, 240));
  EXPECT_TRUE(c.disk_full());
  EXPECT_FALSE(c.encode_failed());
  EXPECT_EQ(RecordingFilesIn(folder), left);
  EXPECT_EQ(log.Count(low), low_before + 1);
  EXPECT_FALSE(log.Contains("ERROR(RECORDING) : Encode fail"));
}

}  // namespace
}  // namespace viewer
