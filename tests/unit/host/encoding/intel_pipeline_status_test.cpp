// What the pipeline does with the Intel encoder's answers, on the scripted dispatcher and a scripted
// desktop under a fake clock: a session probe that never answers, black frames, failed captures and
// repeated encode failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "host/encoders/vendor_encoder_factory.h"
#include "host/encoding/capture_encoder_choice.h"
#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/capture/fake_screen_capture.h"
#include "platform/gpu/fake_mfx.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/encoding/acknowledging_sink.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using namespace host;
using gpu::FakeMfx;

constexpr int kW = 320, kH = 240;

using gpu::FakeVaDisplay;

using CountingSink = zvtest::AcknowledgingSink;

platform::BgraFrame Picture(bool black) {
  platform::BgraFrame f;
  f.Resize(kW, kH);
  if (!black)
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i * 7 + 40);
  return f;
}

class IntelPipelineStatusTest : public ::testing::Test {
 protected:
  IntelPipelineStatusTest() {
    std::filesystem::create_directories(drm_.File("card0/device"));
    drm_.Write("card0/device/vendor", "0x8086\n");
    drm_.Write("card0/device/boot_vga", "1\n");
    hardware_ = std::make_unique<gpu::DXGIHardwareInfo>(drm_.path());
    duplication_ = std::make_shared<platform::FakeDesktopDuplication>(
        std::vector<platform::DuplicationOutput>{{"Fake-0", {0, 0, kW, kH}, 0}}, &clock_);
    duplication_->SetDesktop(Picture(false));
    factory_ = CreateVendorEncoderFactory([this] {
      IntelEncoderDeps d;
      d.mfx.mfx = mfx_.table();
      d.mfx.open_device = [] { return std::make_unique<FakeVaDisplay>(); };
      d.mfx.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
      d.duplication_owner = duplication_;
      d.capture.duplication = duplication_.get();
      d.capture.clock = &clock_;
      d.clock = &clock_;
      return d;
    });
    mover_ = std::thread([this] {
      while (!stop_.load()) {
        clock_.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    IntelEncoder::set_mismatch_counter(0);
  }
  ~IntelPipelineStatusTest() override {
    if (encoding_) encoding_->Shutdown();
    encoding_.reset();
    stop_ = true;
    mover_.join();
  }

  void Start(const platform::CursorImage* cursor = nullptr) {
    auto capture = std::make_unique<platform::FakeScreenCapture>(kW, kH);
    capture->PushFrame(Picture(false));
    if (cursor) capture->SetCursor(*cursor);
    EncodingDeps deps;
    deps.capture = std::move(capture);
    deps.frame_sink = &sink_;
    deps.settings_path = dir_.File("ZAVSettings.ini");
    deps.clock = &clock_;
    deps.encoder_threads = 1;
    deps.encoders = factory_.get();
    deps.hardware = hardware_.get();
    encoding_ = std::make_unique<ZAVVideoEncoding>(std::move(deps), 11, 1);
    sink_.set_encoding(encoding_.get());
    EncodingInitArgs args;
    args.connection_type = 1;  // every capture delivers, changed or not
    args.viewer_resolution = "320*240";
    ASSERT_TRUE(encoding_->init(args));
  }

  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  }

  zvtest::TempDir drm_, dir_;
  base::FakeClock clock_;
  std::atomic<bool> stop_{false};
  std::thread mover_;
  FakeMfx mfx_;
  std::unique_ptr<gpu::DXGIHardwareInfo> hardware_;
  std::shared_ptr<platform::FakeDesktopDuplication> duplication_;
  std::unique_ptr<IHardwareEncoderFactory> factory_;
  CountingSink sink_;
  std::unique_ptr<ZAVVideoEncoding> encoding_;
};

TEST_F(IntelPipelineStatusTest, HealthyEncoderSendsFramesOnIntel) {
  Start();
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= 5; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
}

TEST_F(IntelPipelineStatusTest, TheStatisticsCountTheIntelEncodersFramesWhileItEncodes) {
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 3; }));
  // The software threads have encoded nothing on this path: every count is the Intel encoder's.
  EXPECT_GE(encoding_->GetEncodedFrameCount(), 3u);
  EXPECT_GE(encoding_->GetCaptureScaleFrameCount(), 3u);
}

// A recording reads the software encoder's pictures: while it runs the session is encoded in software.
TEST_F(IntelPipelineStatusTest, ARecordingMovesTheSessionToTheSoftwareEncoder) {
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  std::atomic<bool> recording{false};
  encoding_->SetRecordingActiveSource([&recording] { return recording.load(); });
  recording = true;
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetEncodeType() == gpu::kEncodeFfmpeg; }));
  int w = 0, h = 0;
  EXPECT_TRUE(WaitFor([&] { return encoding_->SoftwarePictureSize(w, h); }));
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  encoding_->SetRecordingActiveSource({});
}

TEST_F(IntelPipelineStatusTest, ACursorTheViewerAsksForLaterReachesTheIntelCapture) {
  zvtest::LogCapture log;
  // A cursor said to be showing whose image cannot be read: a capture that draws it says so.
  const platform::CursorImage unreadable;
  Start(&unreadable);
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  const char* line = "Exception : ShowRemoteCursor : CURSOR_SHOWING : Failed DrowIconEx";
  EXPECT_FALSE(log.Contains(line));
  encoding_->ShowRemoteCursor(true);
  EXPECT_TRUE(WaitFor([&] { return log.Contains(line); }));
}

TEST_F(IntelPipelineStatusTest, SessionProbeThatNeverAnswersGivesSoftwareAfterSixSeconds) {
  mfx_.SetInitNeverAnswers(true);
  const int64_t before = clock_.NowMs();
  Start();
  EXPECT_GE(clock_.NowMs() - before, CaptureEncoderChooser::kIntelSessionPolls * CaptureEncoderChooser::kIntelSessionPollMs);
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeFfmpeg);
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= 3; }));  // libx264 carries the session
  mfx_.Release();
}

TEST_F(IntelPipelineStatusTest, BlackFramesSwitchToBitBltAtOnce) {
  duplication_->SetDesktop(Picture(true));
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  EXPECT_TRUE(WaitFor([&] { return encoding_->IsBitBltCapture(); }));
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetEncodeType() == gpu::kEncodeFfmpeg; }));
  EXPECT_EQ(encoding_->GetIntelReinitialisations(), 0);
}

TEST_F(IntelPipelineStatusTest, FailedCaptureInitialisesTheEncoderAgain) {
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  duplication_->FailNextAcquire();
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetIntelReinitialisations() == 1; }));
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  EXPECT_FALSE(encoding_->IsBitBltCapture());
}

TEST_F(IntelPipelineStatusTest, SixEncodeFailuresMoveTheSessionToSoftware) {
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  mfx_.Script(FakeMfx::Fn::kEncodeFrame, std::vector<mfxStatus>(6, MFX_ERR_DEVICE_FAILED));
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetEncodeType() == gpu::kEncodeFfmpeg; }));
  EXPECT_FALSE(encoding_->IsBitBltCapture());
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
}

}  // namespace
