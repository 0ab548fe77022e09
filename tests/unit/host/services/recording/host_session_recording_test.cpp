// The host recorder against a test pipe reader: what it writes must play in ffprobe as the segments say.
#include "host/services/recording/host_session_recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "platform/ipc/linux_ipc.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/support/private_runtime.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

constexpr char kStopEvent[] = "Global\\ZAVtestRecordingStop";
constexpr char kPipe[] = "\\\\.\\pipe\\KVTAQRecordS3";

uint32_t Be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

struct Box {
  std::string type;
  std::string bytes;
};

std::vector<Box> TopLevelBoxes(const std::string& s) {
  std::vector<Box> out;
  for (size_t at = 0; at + 8 <= s.size();) {
    const uint32_t size = Be32(s, at);
    if (size < 8 || at + size > s.size()) break;
    out.push_back({s.substr(at + 4, 4), s.substr(at, size)});
    at += size;
  }
  return out;
}

struct MediaInfo {
  uint32_t tfdt = 0, count = 0, duration = 0;
};

MediaInfo ReadMoof(const std::string& moof) {
  MediaInfo m;
  const size_t tfdt = moof.find("tfdt");
  const size_t trun = moof.find("trun");
  m.tfdt = Be32(moof, tfdt + 4 + 8);
  m.count = Be32(moof, trun + 4 + 4);
  m.duration = Be32(moof, trun + 4 + 16);
  return m;
}

// The picture the software encoder would hand over: a bar that moves every frame.
class PictureSource {
 public:
  PictureSource(int w, int h) : w_(w), h_(h) {}
  bool Size(int& w, int& h) {
    w = w_;
    h = h_;
    return true;
  }
  bool Copy(AVFrame* dst) {
    if (dst->width != w_ || dst->height != h_) return false;
    const int n = frames_++;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) dst->data[0][y * dst->linesize[0] + x] = ((x + n * 8) / 32) % 2 ? 200 : 40;
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < h_ / 2; ++y) std::memset(dst->data[p] + y * dst->linesize[p], 128, static_cast<size_t>(w_ / 2));
    return true;
  }
  int frames() const { return frames_.load(); }

 private:
  int w_, h_;
  std::atomic<int> frames_{0};
};

class HostSessionRecordingTest : public ::testing::Test {
 protected:
  HostRecordingDeps Deps(PictureSource& source) {
    HostRecordingDeps d;
    d.clock = &clock_;
    d.ipc = &ipc_;
    d.stop_event_name = kStopEvent;
    d.picture_size = [&source](int& w, int& h) { return source.Size(w, h); };
    d.copy_picture = [&source](AVFrame* f) { return source.Copy(f); };
    d.send_to_service = [this](const std::string& m) {
      std::lock_guard<std::mutex> g(mu_);
      sent_.push_back(m);
    };
    return d;
  }

  // Reads one connection of the recording pipe to its end.
  void StartReader() {
    server_.reset();
    server_ = ipc_.CreateBytePipeServer(kPipe);
    ASSERT_TRUE(server_);
    reader_ = std::thread([this] {
      auto c = server_->Accept(60000);
      if (!c) return;
      std::string part;
      while (c->Read(part, 60000) == 1) {
        std::lock_guard<std::mutex> g(mu_);
        stream_ += part;
      }
    });
  }

  void WaitFrames(PictureSource& s, int n) {
    while (s.frames() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> g(mu_);
    return sent_;
  }

  zvtest::PrivateRuntime runtime_;
  platform::ipc::LinuxIpc ipc_;
  base::FakeClock clock_{1'000'000, true};
  std::mutex mu_;
  std::vector<std::string> sent_;
  std::string stream_;
  std::unique_ptr<platform::ipc::PipeServer> server_;
  std::thread reader_;
};

TEST(HostRecordingRules, LetterboxAndSampleDurations) {
  struct Geo {
    int cw, ch, rw, rh, left, top, width, height;
  };
  for (const Geo& b : {Geo{1920, 1080, 1024, 768, 0, 96, 1024, 576}, Geo{1280, 1024, 1920, 1080, 285, 0, 1350, 1080}}) {
    const auto g = HostSessionRecording::LetterboxGeometry(b.cw, b.ch, b.rw, b.rh);
    EXPECT_EQ(g.left, b.left);
    EXPECT_EQ(g.top, b.top);
    EXPECT_EQ(g.width, b.width);
    EXPECT_EQ(g.height, b.height);
  }
  struct Dur {
    size_t frames;
    int64_t ms;
    uint32_t want;
  };
  for (const Dur& d : {Dur{57, 2000, 87}, Dur{10, 2000, 240}, Dur{2, 1, 100}, Dur{60, 2100, 87}})
    EXPECT_EQ(HostSessionRecording::SampleDuration(d.frames, d.ms), d.want) << d.frames << " in " << d.ms;
}

TEST_F(HostSessionRecordingTest, SegmentsInThePipePlayAsTheyDescribe) {
  if (!zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  PictureSource source(320, 240);
  StartReader();
  HostSessionRecording rec(Deps(source));
  rec.ProcessRecording(0, 0, 0);
  ASSERT_TRUE(rec.recording());
  WaitFrames(source, 150);
  rec.ProcessRecording(0, 0, 0);  // the second 240 stops; its fields are not used
  EXPECT_FALSE(rec.recording());
  server_->Close();
  reader_.join();

  const auto sent = Sent();
  ASSERT_GE(sent.size(), 2u);
  std::string size_msg(1, '\xF0');
  base::AppendLE32(size_msg, 0);
  base::AppendLE32(size_msg, 320);
  base::AppendLE32(size_msg, 240);
  EXPECT_EQ(sent[0], size_msg);

  // Keep the first initialisation segment and every media segment, as a reader would.
  const auto boxes = TopLevelBoxes(stream_);
  std::string file;
  std::vector<MediaInfo> media;
  for (const auto& b : boxes) {
    if ((b.type == "ftyp" || b.type == "moov") && media.empty() && file.size() < 2 * 1024 * 1024) {
      if (b.type == "ftyp" && !file.empty()) continue;
      if (b.type == "moov" && file.find("moov") != std::string::npos) continue;
      file += b.bytes;
    } else if (b.type == "moof") {
      media.push_back(ReadMoof(b.bytes));
      file += b.bytes;
    } else if (b.type == "mdat") {
      file += b.bytes;
    }
  }
  ASSERT_GE(media.size(), 3u);  // 150 frames at one key frame per 60 make three segments
  uint32_t frames = 0, ticks = 0;
  for (size_t i = 0; i < media.size(); ++i) {
    EXPECT_EQ(media[i].tfdt, ticks) << "segment " << i;  // contiguous in sequence order
    frames += media[i].count;
    ticks += media[i].count * media[i].duration;
    if (i + 1 < media.size()) {
      EXPECT_EQ(media[i].duration, 87u);  // 60 frames 35 ms apart
    }
  }
  EXPECT_EQ(media.back().duration, HostSessionRecording::kLastSegmentDuration);
  // One progress message per segment, each with the decode time reached.
  ASSERT_EQ(sent.size(), 1 + media.size());
  EXPECT_EQ(base::ReadLE32(sent.back().data() + 1), ticks);

  zvtest::TempDir dir;
  dir.Write("rec.mp4", file);
  const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                          "stream=codec_name,profile,width,height,nb_read_frames:format=duration", "-of",
                                          "default=noprint_wrappers=1", dir.File("rec.mp4")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=320\nheight=240"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << probe.out;
  const size_t d = probe.out.find("duration=");
  ASSERT_NE(d, std::string::npos);
  EXPECT_NEAR(std::stod(probe.out.substr(d + 9)), ticks / 2500.0, 0.1) << probe.out;
}

// A start pauses 200 ms once the encoder is set up and again before the encode thread starts; a stop
// that writes the open segment pauses 100 ms before it and 200 ms before the clean-up.
TEST_F(HostSessionRecordingTest, StartAndStopKeepTheirPauses) {
  PictureSource source(160, 120);
  StartReader();
  HostSessionRecording rec(Deps(source));
  rec.ProcessRecording(9000, 320, 240);
  EXPECT_TRUE(rec.recording());
  std::vector<int64_t> sleeps = clock_.Sleeps();
  sleeps.resize(std::min<size_t>(sleeps.size(), 2));
  EXPECT_EQ(sleeps, (std::vector<int64_t>{200, 200}));
  WaitFrames(source, 5);
  rec.ProcessRecording(0, 0, 0);
  EXPECT_FALSE(rec.recording());
  sleeps = clock_.Sleeps();
  sleeps.erase(sleeps.begin(), sleeps.end() - static_cast<long>(std::min<size_t>(sleeps.size(), 2)));
  EXPECT_EQ(sleeps, (std::vector<int64_t>{100, 200}));
  server_->Close();
  reader_.join();
}

// A frame that cannot be given its picture buffers names the frame that failed and starts nothing.
TEST_F(HostSessionRecordingTest, AFailedFrameAllocationNamesTheFrame) {
  zvtest::LogCapture log;
  PictureSource empty(0, 0);  // a capture without pixels: the capture copy gets no buffers
  HostSessionRecording rec(Deps(empty));
  rec.ProcessRecording(9000, 320, 240);
  EXPECT_FALSE(rec.recording());
  EXPECT_EQ(log.Count("RECORDING:::Could not allocate the video frame data"), 1u);
  EXPECT_EQ(log.Count("RECORDING: allocated video frame data for recording"), 0u);
}

TEST_F(HostSessionRecordingTest, TheStopEventEndsARecordingAndTheNextOneRuns) {
  PictureSource source(160, 120);
  StartReader();
  HostSessionRecording rec(Deps(source));
  rec.ProcessRecording(9000, 320, 240);  // a continued recording at the service's size: no size message
  ASSERT_TRUE(rec.recording());
  EXPECT_EQ(rec.record_width(), 320);
  WaitFrames(source, 130);
  auto stop = ipc_.OpenEvent(kStopEvent);
  ASSERT_TRUE(stop);
  stop->Set();
  while (rec.recording()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server_->Close();
  reader_.join();
  const auto boxes = TopLevelBoxes(stream_);
  std::vector<MediaInfo> media;
  for (const auto& b : boxes)
    if (b.type == "moof") media.push_back(ReadMoof(b.bytes));
  ASSERT_GE(media.size(), 1u);
  EXPECT_EQ(media.front().tfdt, 9000u);
  for (const auto& m : media) EXPECT_EQ(m.duration, 87u);  // the open segment was dropped, not flushed

  // The event is still set; the next recording resets it and runs.
  const size_t sent_before = Sent().size();
  StartReader();
  rec.ProcessRecording(0, 0, 0);
  ASSERT_TRUE(rec.recording());
  const int frames = source.frames();
  WaitFrames(source, frames + 70);
  EXPECT_TRUE(rec.recording());
  rec.ProcessRecording(0, 0, 0);
  server_->Close();
  reader_.join();
  EXPECT_GE(Sent().size(), sent_before + 2);  // the size message and at least one progress message
}

// A monitor switch stops a running recording and holds it; the first frame of the new monitor larger
// than 10,000 bytes starts the next one at the capture size, which the service hears again.
TEST_F(HostSessionRecordingTest, AMonitorSwitchStopsTheRecordingUntilALargeFrameIsSent) {
  PictureSource source(160, 120);
  StartReader();
  HostSessionRecording rec(Deps(source));
  rec.OnFrameSent(50'000);  // no switch yet: nothing changes
  EXPECT_FALSE(rec.recording());
  rec.ProcessRecording(0, 0, 0);
  ASSERT_TRUE(rec.recording());
  WaitFrames(source, 20);
  rec.OnMonitorSwitch();
  EXPECT_FALSE(rec.recording());
  server_->Close();
  reader_.join();
  const size_t sent_before = Sent().size();

  StartReader();
  rec.OnFrameSent(HostSessionRecording::kSwitchResumeBytes);  // the switch's small frames do not count
  EXPECT_FALSE(rec.recording());
  rec.OnFrameSent(HostSessionRecording::kSwitchResumeBytes + 1);
  ASSERT_TRUE(rec.recording());
  const auto sent = Sent();
  ASSERT_GT(sent.size(), sent_before);
  EXPECT_EQ(sent[sent_before].size(), 13u);
  EXPECT_EQ(static_cast<uint8_t>(sent[sent_before][0]), HostSessionRecording::kMsgRecording);
  const int frames = source.frames();
  WaitFrames(source, frames + 20);  // the encode thread runs: not left paused
  rec.OnFrameSent(50'000);          // once only
  EXPECT_TRUE(rec.recording());
  rec.ProcessRecording(0, 0, 0);
  EXPECT_FALSE(rec.recording());
  server_->Close();
  reader_.join();
}

}  // namespace
}  // namespace host
