// One recording of the session from start to the finished file, with the folder and disk rules.
#include "viewer/transfer/session_recording_control.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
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
    d.configured_folder = configured;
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
    c.SubmitFrame(*f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string saved = c.Stop();
  EXPECT_EQ(saved, folder + "Recording_Office_PC -121226_143015.mp4");
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"Recording_Office_PC -121226_143015.mp4"});
  const auto trace = zvtest::RunCommand({"sh", "-c", "ffprobe -v trace -i \"$0\" 2>&1", saved});
  EXPECT_NE(trace.out.find("type:'moov'"), std::string::npos);
  EXPECT_EQ(trace.out.find("type:'moof'"), std::string::npos) << "not finished";
  EXPECT_TRUE(boxes_.empty());

  ASSERT_TRUE(c.Start(320, 240));
  EXPECT_EQ(c.Stop(), "");  // no frame: no file
  EXPECT_EQ(FilesIn(folder).size(), 1u);
}

TEST_F(SessionRecordingControlTest, AnUnusableFolderFallsBackToDocumentsWithOneBoxAndIsWatchedThere) {
  SessionRecordingControl c(Deps("/usr/Rec/"));
  ASSERT_TRUE(c.Start(160, 120));
  EXPECT_EQ(c.saved_folder(), dir_.File("Documents") + "/Zovizuvo/");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Documents/Zovizuvo/"), std::string::npos);
  auto f = Grey(160, 120, 90);
  c.SubmitFrame(*f);
  // The free-space watch runs on the folder actually used: 40 MiB there stops the recording.
  free_mib_ = 40;
  for (int i = 0; i < 2000 && !must_stop_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(must_stop_.load());
  EXPECT_TRUE(c.disk_full());
  c.Stop();
  ASSERT_TRUE(c.Start(160, 120));
  EXPECT_EQ(boxes_.size(), 1u) << "the box is shown once per session";
  c.Stop();
}

}  // namespace
}  // namespace viewer
