// The viewer's recording writer and finishing step, checked with ffmpeg's own tools.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "base/logger.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "viewer/transfer/recording_finish.h"
#include "viewer/transfer/zav_session_recording.h"

namespace viewer {
namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

struct Probe {
  std::string codec;
  int width = 0, height = 0;
  long frames = -1;
  double duration = -1;
};

Probe FfProbe(const std::string& file) {
  const auto r = zvtest::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                      "stream=codec_name,width,height,nb_read_frames:format=duration", "-of",
                                      "default=noprint_wrappers=1", file});
  Probe p;
  auto value = [&](const std::string& key) {
    const size_t at = r.out.find(key + "=");
    if (at == std::string::npos) return std::string();
    return r.out.substr(at + key.size() + 1, r.out.find('\n', at) - at - key.size() - 1);
  };
  p.codec = value("codec_name");
  if (!value("width").empty()) p.width = std::stoi(value("width"));
  if (!value("height").empty()) p.height = std::stoi(value("height"));
  if (!value("nb_read_frames").empty() && value("nb_read_frames") != "N/A") p.frames = std::stol(value("nb_read_frames"));
  if (!value("duration").empty() && value("duration") != "N/A") p.duration = std::stod(value("duration"));
  return p;
}

// Whether ffprobe's trace of the file reads a box of `type` (it logs every box it parses, to stderr).
bool TraceHasBox(const std::string& file, const std::string& type) {
  const auto all = zvtest::RunCommand({"sh", "-c", "ffprobe -v trace -i \"$0\" 2>&1", file});
  return all.out.find("type:'" + type + "'") != std::string::npos;
}

zvff::FramePtr BgraFrame(int w, int h, const uint8_t* pixels) {
  zvff::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_BGRA;
  f->width = w;
  f->height = h;
  EXPECT_GE(av_frame_get_buffer(f.get(), 32), 0);
  for (int y = 0; y < h; ++y) std::memcpy(f->data[0] + y * f->linesize[0], pixels + static_cast<size_t>(y) * w * 4, w * 4u);
  return f;
}

// Hands one frame over a little over 1/12 s of the clock after the one before (pictures within one
// step of the file's clock wait for a later one) and waits until the writer has encoded it.
void Feed(ZAVSessionRecording& w, const AVFrame& f, base::FakeClock& clock) {
  clock.Advance(84);
  const int64_t before = w.frames_encoded();
  w.SubmitFrame(f, RecordingPath::kCpu);
  while (w.frames_encoded() == before) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

class SessionRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  }
  // A recording of `n` test-pattern frames made by ffmpeg, finished or not.
  std::string Record(const std::string& folder, int n, int64_t* encoded) {
    const auto raw = zvtest::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=12",
                                         "-frames:v", std::to_string(n), "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    EXPECT_EQ(raw.out.size(), static_cast<size_t>(n) * 320 * 180 * 4);
    const std::string file = folder + "Recording_Office_PC -121226_143015.mp4";
    ZAVSessionRecording w(file, 640, 360, &clock_);
    EXPECT_TRUE(w.Open());
    for (int i = 0; i < n; ++i) {
      auto f = BgraFrame(320, 180, reinterpret_cast<const uint8_t*>(raw.out.data()) + static_cast<size_t>(i) * 320 * 180 * 4);
      if (i == 0) first_ms_ = clock_.NowMs() + 84;
      Feed(w, *f, clock_);
    }
    stop_ms_ = clock_.NowMs();
    w.Stop();
    *encoded = w.frames_encoded();
    EXPECT_TRUE(w.data_present());
    return file;
  }
  // The file's length for pictures shown from the first hand-over to the end: the last one lasts a step.
  double ShownSeconds() const { return (stop_ms_ - first_ms_) / 1000.0 + 1.0 / 12; }
  int64_t first_ms_ = 0, stop_ms_ = 0;

  base::FakeClock clock_{1'000'000, true};
  zvtest::TempDir dir_;
};

// The container comes from the file's extension: a name that gives none is asked about twice, then the
// writer gives up with no file and no thread.
TEST(SessionRecordingOpen, ANameWithoutAContainerIsTriedTwiceAndLeavesNoFile) {
  zvtest::TempDir dir;
  zvtest::LogCapture log;
  const std::string file = dir.File("rec.notacontainer");
  ZAVSessionRecording w(file, 320, 240);
  EXPECT_FALSE(w.Open());
  EXPECT_FALSE(w.started());
  EXPECT_EQ(log.Count("ERROR(RECORDING) : Could not deduce output format from file extension"), 2u);
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
}

TEST(SessionRecordingGeometry, LetterboxColumnsOfA1920x1080Writer) {
  struct Case {
    int w, h, x, y, width, height;
  };
  for (const Case& c : {Case{1280, 720, 0, 0, 1920, 1080}, Case{1280, 1024, 285, 0, 1350, 1080},
                        Case{1080, 1920, 656, 0, 607, 1080}, Case{1920, 800, 0, 140, 1920, 800}}) {
    const auto g = ZAVSessionRecording::Geometry(c.w, c.h, 1920, 1080);
    EXPECT_EQ(g.x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(g.y, c.y) << c.w << "x" << c.h;
    EXPECT_EQ(g.width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(g.height, c.height) << c.w << "x" << c.h;
  }
}

TEST_F(SessionRecordingTest, FramesFromFfmpegPlayForTheTimeTheyWereShownAndFinishAsAPlainMp4) {
  int64_t encoded = 0;
  const std::string file = Record(dir_.path() + "/", 30, &encoded);
  EXPECT_GE(encoded, 30);  // and the last picture once more when time passed before the end
  EXPECT_LE(encoded, 31);
  Probe p = FfProbe(file);
  EXPECT_EQ(p.codec, "h264");
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 360);
  EXPECT_EQ(p.frames, encoded);
  EXPECT_NEAR(p.duration, ShownSeconds(), 0.1);
  EXPECT_TRUE(TraceHasBox(file, "moof"));  // fragmented as written

  ASSERT_TRUE(RemuxRecordingFile(file, dir_.path() + "/", FinishNamesFor(0)));
  EXPECT_FALSE(TraceHasBox(file, "moof"));
  EXPECT_TRUE(TraceHasBox(file, "moov"));
  p = FfProbe(file);
  EXPECT_EQ(p.frames, encoded);
  EXPECT_NEAR(p.duration, ShownSeconds(), 0.1);
  EXPECT_EQ(FilesIn(dir_.path()).size(), 1u);
}

// A key frame at least every 30 pictures, as ffprobe reads the file: a player seeks in a long recording
// to within 30 pictures, and each fragment begins at one.
TEST_F(SessionRecordingTest, AKeyFrameComesAtLeastEveryThirtyPictures) {
  int64_t encoded = 0;
  const std::string file = Record(dir_.path() + "/", 75, &encoded);
  const auto r = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "frame=key_frame", "-of", "csv=p=0", file});
  std::vector<int> keys;
  int index = 0;
  for (size_t at = 0; at < r.out.size();) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    if (line.empty()) continue;
    if (line[0] == '1') keys.push_back(index);
    ++index;
  }
  ASSERT_EQ(index, encoded);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), 0);
  keys.push_back(index);  // the gap after the last key frame counts too
  for (size_t k = 1; k < keys.size(); ++k) EXPECT_LE(keys[k] - keys[k - 1], 30) << "after picture " << keys[k - 1];
}

// Pictures come as the host's screen changes: each plays from the moment it was handed over, a pause
// is left out, and the last one lasts until the recording ends.
TEST_F(SessionRecordingTest, PicturesKeepTheSessionsTimeAcrossGapsPausesAndAStillEnd) {
  const std::string file = dir_.File("gaps.mp4");
  ZAVSessionRecording w(file, 320, 180, &clock_);
  ASSERT_TRUE(w.Open());
  std::vector<uint8_t> px(320 * 180 * 4);
  std::vector<double> shown;  // seconds of session time at each hand-over
  const int64_t start = clock_.NowMs();
  int64_t paused_ms = 0;
  for (const int64_t gap : {0, 2000, 500}) {
    clock_.Advance(gap - 84);  // Feed adds its own step
    if (gap == 500) {  // a one-second pause before the third picture
      w.SetPaused(true);
      clock_.Advance(1000);
      paused_ms += 1000;
      w.SetPaused(false);
    }
    std::fill(px.begin(), px.end(), static_cast<uint8_t>(40 * shown.size() + 20));
    shown.push_back((clock_.NowMs() + 84 - start - paused_ms) / 1000.0);
    Feed(w, *BgraFrame(320, 180, px.data()), clock_);
  }
  clock_.Advance(3000);  // the screen stays still until the end
  const double ended = (clock_.NowMs() - start - paused_ms) / 1000.0;
  w.Stop();
  const Probe p = FfProbe(file);
  EXPECT_NEAR(p.duration, ended + 1.0 / 12, 1.0 / 12 + 0.01);
  const auto times = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "frame=pts_time", "-of", "csv=p=0", file});
  std::vector<double> got;
  for (size_t at = 0; at < times.out.size();) {
    const size_t end = times.out.find('\n', at);
    const std::string line = times.out.substr(at, end - at);
    if (!line.empty()) got.push_back(std::stod(line));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_EQ(got.size(), 4u) << times.out;  // three pictures and the last one again at the end
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(got[i], shown[i], 1.0 / 12) << "picture " << i;
  EXPECT_NEAR(got[3], ended, 1.0 / 12);
}

// The size seen last starts as the writer's own: a first picture of another size is a change too.
TEST_F(SessionRecordingTest, AChangeOfSizeIsLoggedOnceFromTheWritersOwnSize) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sizes;
    size_t same_shape, other_shape;
  };
  const Case cases[] = {
      {"smaller first", {{320, 180}}, 1, 0},
      {"own size, then smaller", {{640, 360}, {320, 180}, {320, 180}}, 1, 0},
      {"own size twice", {{640, 360}, {640, 360}}, 0, 0},
      {"another shape first", {{480, 360}}, 0, 1},
  };
  for (const Case& c : cases) {
    zvtest::TempDir dir;
    zvtest::LogCapture log;
    ZAVSessionRecording w(dir.File("Recording_size.mp4"), 640, 360, &clock_);
    ASSERT_TRUE(w.Open()) << c.name;
    for (const auto& [width, height] : c.sizes) {
      const std::vector<uint8_t> grey(static_cast<size_t>(width) * height * 4, 100);
      auto f = BgraFrame(width, height, grey.data());
      Feed(w, *f, clock_);
    }
    w.Stop();
    EXPECT_EQ(log.Count("RECORDING : Less Resolution change or switch monitor(CPU)"), c.same_shape) << c.name;
    EXPECT_EQ(log.Count("RECORDING : Resolution change or switch monitor(CPU)"), c.other_shape) << c.name;
  }
}

// Each road hands over one format: the CPU's BGRA, the GPU's YUV 4:2:0. A source in another format is
// refused with its road's text and encodes nothing.
TEST_F(SessionRecordingTest, ASourceOfAnotherPixelFormatIsRefusedWithItsRoadsText) {
  struct Case {
    RecordingPath path;
    AVPixelFormat format;
    const char* refused;
  };
  const Case cases[] = {
      {RecordingPath::kCpu, AV_PIX_FMT_YUV420P, "ERROR(RECORDING) : Pixel format mismatch rbg(CPU)"},
      {RecordingPath::kCpu, AV_PIX_FMT_YUV444P, "ERROR(RECORDING) : Pixel format mismatch rbg(CPU)"},
      {RecordingPath::kGpu, AV_PIX_FMT_BGRA, "ERROR(RECORDING) : Pixel format mismatch yuv(GPU)"},
      {RecordingPath::kGpu, AV_PIX_FMT_YUV444P, "ERROR(RECORDING) : Pixel format mismatch yuv(GPU)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused + std::string(" for ") + av_get_pix_fmt_name(c.format));
    zvtest::TempDir dir;
    zvtest::LogCapture log;
    ZAVSessionRecording w(dir.File("Recording_format.mp4"), 320, 240, &clock_);
    ASSERT_TRUE(w.Open());
    zvff::FramePtr f(av_frame_alloc());
    f->format = c.format;
    f->width = 320;
    f->height = 240;
    ASSERT_GE(av_frame_get_buffer(f.get(), 32), 0);
    clock_.Advance(84);
    w.SubmitFrame(*f, c.path);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return log.Contains(c.refused); }, 20'000));
    w.Stop();
    EXPECT_EQ(w.frames_encoded(), 0);
    EXPECT_FALSE(w.data_present());
  }
}

TEST_F(SessionRecordingTest, AFailedFinishLeavesTheOriginalAndNoTemporaryFile) {
  const std::string hang = dir_.File("hang.sh");
  dir_.Write("hang.sh", "#!/bin/sh\nexec sleep 60\n");
  ::chmod(hang.c_str(), 0700);
  struct Case {
    const char* name;
    std::string ffmpeg;
    int64_t timeout_ms;
  };
  const Case cases[] = {{"missing", dir_.path() + "/no/ffmpeg", 300'000},
                        {"failing", "/bin/false", 300'000},
                        {"hanging", hang, 300}};
  for (const auto& c : cases) {
    zvtest::TempDir folder;
    int64_t encoded = 0;
    const std::string file = Record(folder.path() + "/", 13, &encoded);
    const std::string before = zvtest::ReadFileBytes(file);
    FinishOptions o;
    o.ffmpeg = c.ffmpeg;
    o.timeout_ms = c.timeout_ms;
    EXPECT_FALSE(RemuxRecordingFile(file, folder.path() + "/", FinishNamesFor(1), o)) << c.name;
    EXPECT_EQ(zvtest::ReadFileBytes(file), before) << c.name;
    EXPECT_EQ(FfProbe(file).frames, encoded) << c.name;
    EXPECT_EQ(FilesIn(folder.path()).size(), 1u) << c.name;
  }
}

// With no ffmpeg beside the viewer, the one the user's PATH names finishes the recording.
TEST_F(SessionRecordingTest, TheFinishFindsFfmpegOnThePath) {
  const std::string bin = dir_.File("bin");
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  const std::string marker = dir_.File("ran");
  dir_.Write("bin/ffmpeg", "#!/bin/sh\ntouch '" + marker + "'\nexec /usr/bin/ffmpeg \"$@\"\n");
  ::chmod((bin + "/ffmpeg").c_str(), 0700);
  zvtest::TempDir folder;
  int64_t encoded = 0;
  const std::string file = Record(folder.path() + "/", 13, &encoded);
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ("relative/bin:" + bin + ":" + saved).c_str(), 1);
  const bool finished = RemuxRecordingFile(file, folder.path() + "/", FinishNamesFor(0));
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(TraceHasBox(file, "moof"));
  EXPECT_EQ(FfProbe(file).frames, encoded);
}

TEST_F(SessionRecordingTest, AFolderWithQuotesInItsNameIsFinished) {
  const std::string folder = dir_.path() + "/O'Brien's/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  int64_t encoded = 0;
  const std::string file = Record(folder, 13, &encoded);
  ASSERT_TRUE(RemuxRecordingFile(file, folder, FinishNamesFor(0)));
  EXPECT_FALSE(TraceHasBox(file, "moof"));
  EXPECT_EQ(FfProbe(file).frames, encoded);
  EXPECT_EQ(FilesIn(folder).size(), 1u);
}

TEST_F(SessionRecordingTest, OtherShapesAreCentredBetweenBlackColumns) {
  struct Case {
    int w, h, columns;
  };
  for (const Case& c : {Case{1280, 720, 0}, Case{1280, 1024, 285}, Case{1080, 1920, 656}}) {
    const std::string file = dir_.File("box" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".mp4");
    {
      ZAVSessionRecording w(file, 1920, 1080, &clock_);
      ASSERT_TRUE(w.Open());
      std::vector<uint8_t> white(static_cast<size_t>(c.w) * c.h * 4, 0xFF);
      auto f = BgraFrame(c.w, c.h, white.data());
      Feed(w, *f, clock_);
      Feed(w, *f, clock_);
      w.Stop();
    }
    const auto gray = zvtest::RunCommand({"ffmpeg", "-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo",
                                          "-pix_fmt", "gray", "-"});
    ASSERT_EQ(gray.out.size(), 1920u * 1080u) << c.w << "x" << c.h;
    const uint8_t* row = reinterpret_cast<const uint8_t*>(gray.out.data()) + 540 * 1920;
    int left = 0, right = 0;
    while (left < 1920 && row[left] < 64) ++left;
    while (right < 1920 && row[1919 - right] < 64) ++right;
    EXPECT_NEAR(left, c.columns, 2) << c.w << "x" << c.h;
    EXPECT_NEAR(right, c.columns, 2) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// Noise, so that each fragment is large and a nearly full disk cuts one short.
zvff::FramePtr NoiseFrame(int w, int h, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (uint8_t& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(seed >> 24);
  }
  return BgraFrame(w, h, pixels.data());
}

// ffprobe's complaints while it reads every packet of the file, and the packets it read.
struct CleanRead {
  std::string complaints;
  long packets = -1;
};
CleanRead ReadWhole(const std::string& file) {
  CleanRead c;
  c.complaints = zvtest::RunCommand({"sh", "-c", "ffprobe -v error -count_packets -i \"$0\" 2>&1 >/dev/null", file}).out;
  const auto n = zvtest::RunCommand({"ffprobe", "-v", "quiet", "-count_packets", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file});
  if (!n.out.empty() && std::isdigit(static_cast<unsigned char>(n.out[0]))) c.packets = std::stol(n.out);
  return c;
}

// A disk that fills up while recording: the writer stops at the first write that finds no room, says
// it was the space, and what stays is the file's whole fragments, read cleanly; on a disk already full
// no writer starts and no empty file is left.
TEST_F(SessionRecordingTest, AFullDiskStopsTheWriterForLackOfSpaceAndLeavesOnlyWholeFragments) {
  zvtest::SmallDisk disk(48u << 20);
  if (!disk.ok()) GTEST_SKIP() << "no small disk: " << disk.error();
  const std::string file = disk.path() + "/Recording_Office_PC -121226_143015.mp4";
  ZAVSessionRecording w(file, 320, 240, &clock_);
  std::atomic<int> gave_up{-1};
  w.SetOnGiveUp([&](bool no_space) { gave_up = no_space ? 1 : 0; });
  ASSERT_TRUE(w.Open());
  uint32_t seed = 1;
  // Hands one picture over and waits until it is encoded or the writer has stopped.
  const auto next = [&] {
    const int64_t before = w.frames_encoded();
    auto f = NoiseFrame(320, 240, seed++);
    clock_.Advance(84);
    w.SubmitFrame(*f, RecordingPath::kCpu);
    return zvtest::WaitUntil([&] { return w.frames_encoded() > before || gave_up.load() >= 0; }, 20'000);
  };
  for (int i = 0; i < 300 && !WholePartOfFragmentedMp4(file).media; ++i) ASSERT_TRUE(next());
  const uint64_t whole_before = WholePartOfFragmentedMp4(file).end;
  ASSERT_GT(whole_before, 0u) << "no fragment reached the disk";
  ASSERT_TRUE(disk.Fill("filler", 16 * 1024));
  for (int i = 0; i < 300 && gave_up.load() < 0; ++i) ASSERT_TRUE(next());
  EXPECT_EQ(gave_up.load(), 1) << "the writer did not stop for lack of space";
  w.Stop();
  EXPECT_TRUE(w.no_space());
  EXPECT_FALSE(w.encode_failed());
  ASSERT_TRUE(w.data_present());
  const CleanRead read = ReadWhole(file);
  EXPECT_EQ(read.complaints, "");
  EXPECT_GT(read.packets, 0);
  const Mp4WholePart part = WholePartOfFragmentedMp4(file);
  EXPECT_EQ(part.end, part.size);
  EXPECT_GE(part.size, whole_before);

  // Started on the full disk: no writer, and no file of it.
  ASSERT_TRUE(disk.Fill("filler", 0));
  const std::string second = disk.path() + "/Recording_Office_PC -121226_143016.mp4";
  ZAVSessionRecording again(second, 320, 240, &clock_);
  EXPECT_FALSE(again.Open());
  struct stat st{};
  EXPECT_NE(::stat(second.c_str(), &st), 0) << "an empty file was left";
}


// Writes that fail (the file may grow no more) are counted: the fourth ends the recording as a failed
// encode, three do not. Run in a child of its own, where the file-size limit cannot reach the rest.
TEST_F(SessionRecordingTest, TheFourthFailedWriteEndsTheRecording) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = dir_.File("Recording_Office_PC -121226_143015.mp4");
  const std::string log_file = dir_.File("writer.log");
  const auto run = [&] {
    base::LoggerConfig config;
    config.echo_stdout = false;
    base::CreateLoggerAt(log_file, config);
    ::signal(SIGXFSZ, SIG_IGN);
    ZAVSessionRecording w(file, 320, 240, &clock_);
    std::atomic<int> gave_up{-1};
    w.SetOnGiveUp([&](bool no_space) { gave_up = no_space ? 1 : 0; });
    if (!w.Open()) std::_Exit(100);
    uint32_t seed = 1;
    const auto next = [&] {
      const int64_t before = w.frames_encoded();
      auto f = NoiseFrame(320, 240, seed++);
      clock_.Advance(84);
      w.SubmitFrame(*f, RecordingPath::kCpu);
      return zvtest::WaitUntil([&] { return w.frames_encoded() > before || gave_up.load() >= 0; }, 20'000);
    };
    for (int i = 0; i < 300 && !WholePartOfFragmentedMp4(file).media; ++i)
      if (!next()) std::_Exit(101);
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) std::_Exit(102);
    // The file may not grow past what it holds; the log stays far below that.
    const rlimit limit{static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(103);
    for (int i = 0; i < 300 && gave_up.load() < 0; ++i)
      if (!next()) std::_Exit(104);
    w.Stop();
    base::GetLogger()->Flush();
    const std::string log = zvtest::ReadFileBytes(log_file);
    int failed = 0;
    for (size_t at = log.find("Unable to write video frame"); at != std::string::npos;
         at = log.find("Unable to write video frame", at + 1))
      ++failed;
    const bool ended = gave_up.load() == 0 && w.encode_failed() && log.find("ERROR(RECORDING) : Encode fail") != std::string::npos;
    base::DestroyLoggerForTesting();
    std::filesystem::remove_all(dir_.path());  // the child's own folder: its end runs no destructor
    std::_Exit(ended ? failed : 50 + failed);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(ZAVSessionRecording::kMaxFailures + 1), "");
}
}  // namespace
}  // namespace viewer
