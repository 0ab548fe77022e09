// What the pipeline does with the NVIDIA encoder's answers, on the scripted NVENC library and a
// scripted desktop under a fake clock: failed captures (26 recapture, 27 device lost: both set up again), an NVENC
// call failing inside an encode, and capture failures piling up until BitBlt takes over.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "host/encoders/vendor_encoder_factory.h"
#include "base/ini.h"
#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/capture/fake_screen_capture.h"
#include "platform/gpu/fake_nvenc.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/encoding/acknowledging_sink.h"
#include "tests/unit/host/encoding/one_monitor_source.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using namespace host;
using gpu::FakeNvenc;

constexpr int kW = 320, kH = 240;

using CountingSink = zvtest::AcknowledgingSink;

platform::BgraFrame Picture() {
  platform::BgraFrame f;
  f.Resize(kW, kH);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i * 7 + 40);
  return f;
}

class NvidiaPipelineStatusTest : public ::testing::Test {
 protected:
  NvidiaPipelineStatusTest() {
    std::filesystem::create_directories(drm_.File("card0/device"));
    drm_.Write("card0/device/vendor", "0x10de\n");
    drm_.Write("card0/device/boot_vga", "1\n");
    hardware_ = std::make_unique<gpu::DXGIHardwareInfo>(drm_.path());
    duplication_ = std::make_shared<platform::FakeDesktopDuplication>(
        std::vector<platform::DuplicationOutput>{{"Fake-0", {0, 0, kW, kH}, 0}}, &clock_);
    duplication_->SetDesktop(Picture());
    factory_ = CreateVendorEncoderFactory(nullptr, [this] {
      NvencEncoderDeps d;
      d.load_module = [this] { return nvenc_.Module(); };
      d.duplication_owner = duplication_;
      d.capture.duplication = duplication_.get();
      d.capture.clock = &clock_;
      d.clock = &encoder_clock_;
      return d;
    });
    mover_ = std::thread([this] {
      while (!stop_.load()) {
        clock_.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    NvencEncoder::set_mismatch_counter(0);
  }
  ~NvidiaPipelineStatusTest() override {
    if (encoding_) encoding_->Shutdown();
    encoding_.reset();
    stop_ = true;
    mover_.join();
  }

  void Start() {
    auto capture = std::make_unique<platform::FakeScreenCapture>(kW, kH);
    capture->PushFrame(Picture());
    EncodingDeps deps;
    deps.capture = std::move(capture);
    deps.frame_sink = &sink_;
    deps.settings_path = dir_.File("ZAVSettings.ini");
    deps.clock = &clock_;
    deps.encoder_threads = 1;
    deps.encoders = factory_.get();
    deps.hardware = hardware_.get();
    if (with_monitors_) deps.monitors = &monitors_;
    encoding_ = std::make_unique<ZAVVideoEncoding>(std::move(deps), 11, 1);
    sink_.set_encoding(encoding_.get());
    // The NVIDIA capture delivers changed pictures only: the desktop changes after each frame.
    sink_.set_on_frame([this] { duplication_->Damage({0, 0, 8, 8}); });
    EncodingInitArgs args;
    args.connection_type = 1;  // the LAN route, which the NVIDIA capture does not follow
    args.viewer_resolution = "320*240";
    ASSERT_TRUE(encoding_->init(args));
  }

  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  }

  zvtest::TempDir drm_, dir_;
  base::FakeClock clock_;
  // Times only the encoder's tear-down limit, and stands still: a slow tear-down is not a hung one.
  base::FakeClock encoder_clock_;
  std::atomic<bool> stop_{false};
  std::thread mover_;
  FakeNvenc nvenc_;
  std::unique_ptr<gpu::DXGIHardwareInfo> hardware_;
  std::shared_ptr<platform::FakeDesktopDuplication> duplication_;
  std::unique_ptr<IHardwareEncoderFactory> factory_;
  CountingSink sink_;
  zvtest::OneMonitorSource monitors_{kW, kH};
  bool with_monitors_ = false;
  std::unique_ptr<ZAVVideoEncoding> encoding_;
};

TEST_F(NvidiaPipelineStatusTest, HealthyEncoderSendsFramesOnNvidia) {
  Start();
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= 5; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_EQ(encoding_->GetNvidiaReinitialisations(), 0);
}

// Without a usable software encoder the choice's second pass brings NVIDIA up but leaves it unready; the
// grabber initialises it again before its first frame, and the session encodes on NVIDIA.
TEST_F(NvidiaPipelineStatusTest, WithoutASoftwareEncoderTheGrabberInitialisesTheSecondPassEncoder) {
  ASSERT_TRUE(base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "enablesw", "1"));
  zvtest::LogCapture log;
  Start();
  ASSERT_TRUE(log.Contains("FFMpeg Not Supported in this machine"));
  ASSERT_TRUE(log.Contains("NVIDIA : InitializeNvidia encoder successfull at step : 2"));
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= 3; })) << log.Text();
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_TRUE(log.Contains("NVIDIA : InitializeNvidia encoder successfull at step : 3"));
}

TEST_F(NvidiaPipelineStatusTest, TheEncoderIsInitialisedForNoConnectionTypeOnTheLanRoute) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  EXPECT_TRUE(log.Contains("SetCursor : 0 , connectionType : 0 ,switchMonitor : 0")) << log.Text();
  EXPECT_FALSE(log.Contains("connectionType : 1")) << log.Text();
}

TEST_F(NvidiaPipelineStatusTest, FailedCaptureInitialisesTheEncoderAgain) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  duplication_->FailNextAcquire();  // 27
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetNvidiaReinitialisations() == 1; }));
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_FALSE(encoding_->IsBitBltCapture());
  // The re-initialisation in its steps' words.
  const std::string text = log.Text();
  size_t at = 0;
  for (const char* line : {"NVIDIA : RunEncode error : 27 ", "NVIDIA : Calling DestroyEncoder at step : 2",
                           "NVIDIA : going with reintialize", "NVIDIA : InitializeX step 3",
                           "NVIDIA : InitializeNvidia encoder successfull at step : 3"}) {
    at = text.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
    if (at == std::string::npos) break;
  }
}

TEST_F(NvidiaPipelineStatusTest, EncodeExceptionInitialisesTheEncoderAgain) {
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  nvenc_.Script(FakeNvenc::Fn::kMapInput, {NV_ENC_ERR_MAP_FAILED});
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetNvidiaReinitialisations() == 1; }));
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_EQ(nvenc_.Calls(FakeNvenc::Fn::kInitialize), 2);
  EXPECT_EQ(nvenc_.OpenSessions(), 1);  // the failed session was torn down
}

// A recapture (26) sets the encoder up again at once, on the device it keeps: the duplication's failures
// add up until BitBlt takes over.
TEST_F(NvidiaPipelineStatusTest, RecaptureSetsTheEncoderUpAgainOnItsDeviceAndFiveFailuresGiveBitBlt) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  duplication_->LoseAccess(0);  // 26: the duplication is made again, the next frame recaptures
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetNvidiaReinitialisations() == 1; }));
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_FALSE(encoding_->IsBitBltCapture());
  EXPECT_TRUE(log.Contains("NVIDIA : RunEncode error : 26 "));
  EXPECT_TRUE(log.Contains("NVIDIA : Calling DestroyEncoder at step : 2"));
  EXPECT_FALSE(log.Contains("NVIDIA : going with reintialize")) << "the device is kept";
  // Access keeps getting lost: the failures add up on the same capture until BitBlt takes over.
  EXPECT_TRUE(WaitFor([&] {
    duplication_->LoseAccess(0);
    return encoding_->IsBitBltCapture();
  }));
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetEncodeType() == gpu::kEncodeFfmpeg; }));
  EXPECT_GE(encoding_->GetNvidiaReinitialisations(), 4);
}

TEST_F(NvidiaPipelineStatusTest, ShowingTheCursorLeavesNvidiaForBitBltAndLaterRequestsAreNotItsOwn) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  encoding_->ShowRemoteCursor(false);  // nothing to leave for
  EXPECT_EQ(log.Count("NVIDIA : ShowRemoteCursor status : 0 :: Going with Nvidia"), 1u);
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_FALSE(encoding_->ShowRemoteCursor(true));  // NVIDIA cannot draw the cursor; H.264 stays
  EXPECT_EQ(encoding_->GetCodecType(), 0);
  EXPECT_EQ(log.Count("NVIDIA : ShowRemoteCursor status : 1 :: Going with Nvidia"), 1u);
  EXPECT_TRUE(WaitFor([&] { return encoding_->IsBitBltCapture() && encoding_->IsGdiPathInUse(); }));
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
  // The full grab draws the cursor itself: the NVIDIA path has no say any more.
  encoding_->ShowRemoteCursor(false);
  encoding_->ShowRemoteCursor(true);
  EXPECT_EQ(log.Count("NVIDIA : ShowRemoteCursor status"), 2u);
}

// The set-up after a failure gives the device up, with its capture, where the all-monitors picture has
// ended (its capture covers the old area), and takes the request up; without it a recapture keeps it.
TEST_F(NvidiaPipelineStatusTest, LeavingTheAllMonitorsPictureMakesTheNextSetUpGiveTheDeviceUp) {
  zvtest::LogCapture log;
  with_monitors_ = true;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  monitors_.reset = true;
  duplication_->LoseAccess(0);  // 26
  EXPECT_TRUE(WaitFor([&] { return !monitors_.reset.load(); })) << "the request is taken up";
  EXPECT_EQ(encoding_->GetNvidiaReinitialisations(), 1);
  EXPECT_EQ(log.Count("NVIDIA : Consider its multiple monitor to single window."), 1u);
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
}

// A set-up during a mode change gives the device up too (the capture has the old size), and takes the
// resolution-changing flag down.
TEST_F(NvidiaPipelineStatusTest, ASetUpDuringAModeChangeGivesTheDeviceUp) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  encoding_->SetResolutionChanging(true);
  duplication_->LoseAccess(0);  // 26
  EXPECT_TRUE(WaitFor([&] { return !encoding_->IsResolutionChanging(); }));
  EXPECT_TRUE(WaitFor([&] { return log.Contains("RESOLUTION_CHANGE : NVIDIA : resetting directx here."); }));
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
}

}  // namespace

// A monitor switch, as the host makes it (the state raised first, then the new area), sets the encoder
// up again at once, on the device it keeps, and takes the state down: the frames go on.
TEST_F(NvidiaPipelineStatusTest, AMonitorSwitchSetsTheEncoderUpAgainAndTheFramesGoOn) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  encoding_->SetSwitchMonitorState(true);
  encoding_->NotifyMonitorSwitch(1);
  ASSERT_TRUE(encoding_->SwitchCaptureArea(1, MonitorEntry{0, 0, kW, kH, "Fake-0"}));
  duplication_->Damage({0, 0, 8, 8});
  EXPECT_TRUE(WaitFor([&] { return !encoding_->GetSwitchMonitorState(); })) << "the switch is taken up";
  EXPECT_GE(encoding_->GetNvidiaReinitialisations(), 1);
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeNvidia);
  EXPECT_FALSE(log.Contains("NVIDIA : going with reintialize")) << "the device is kept";
}
