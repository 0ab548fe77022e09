// What the pipeline does with the Intel encoder's answers, on the scripted dispatcher and a scripted
// desktop under a fake clock: a session probe that never answers, black frames, failed captures and
// repeated encode failures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ini.h"
#include "host/encoders/vendor_encoder_factory.h"
#include "host/encoding/capture_encoder_choice.h"
#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/capture/fake_screen_capture.h"
#include "platform/gpu/fake_mfx.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/encoding/acknowledging_sink.h"
#include "tests/unit/host/encoding/one_monitor_source.h"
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

// The vendor Intel encoder with a count of the encodes it ran and, for each repeat-frame request,
// how many encodes had run before it and on which thread it came.
struct RepeatRequests {
  std::mutex mu;
  int encodes = 0;
  std::thread::id encoder_thread;  // the one that runs the encodes: the grabber
  std::vector<std::pair<std::thread::id, int>> at;
  // Set: each encode yields one empty packet, as a duplication that delivers nothing does.
  std::atomic<bool> empty_frames{false};
  // Non-zero: the stamp the encoder gives each picture, in place of its own.
  std::atomic<int64_t> stamp{0};
  // The grabber's own requests (not those of init or of key-frame requests from elsewhere).
  std::vector<int> FromTheGrabber() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<int> out;
    for (const auto& [id, encodes_before] : at)
      if (id == encoder_thread) out.push_back(encodes_before);
    return out;
  }
};

class CountingIntelEncoder final : public IntelEnoderInterface {
 public:
  CountingIntelEncoder(std::unique_ptr<IntelEnoderInterface> inner, RepeatRequests& counts)
      : inner_(std::move(inner)), counts_(counts) {}
  int InitializeX(int monitor, const std::string& name, int vw, int vh, int* adapters, bool cursor, bool debug,
                  int connection, bool unused, int x, int y) override {
    return inner_->InitializeX(monitor, name, vw, vh, adapters, cursor, debug, connection, unused, x, y);
  }
  int RunEncode(const CursorRecord* cursor) override {
    {
      std::lock_guard<std::mutex> g(counts_.mu);
      ++counts_.encodes;
      counts_.encoder_thread = std::this_thread::get_id();
    }
    return inner_->RunEncode(cursor);
  }
  void RequestRepeatFrame() override {
    {
      std::lock_guard<std::mutex> g(counts_.mu);
      counts_.at.emplace_back(std::this_thread::get_id(), counts_.encodes);
    }
    inner_->RequestRepeatFrame();
  }
  int FlushEncoder() override { return inner_->FlushEncoder(); }
  void CloseResources() override { inner_->CloseResources(); }
  bool InitSession() override { return inner_->InitSession(); }
  void ForceKeyFrame() override { inner_->ForceKeyFrame(); }
  void SetDrawCursor(bool draw) override { inner_->SetDrawCursor(draw); }
  void UpdateBitrate(int level) override { inner_->UpdateBitrate(level); }
  void ReleaseCapture() override { inner_->ReleaseCapture(); }
  void StartThreads(IVideoEncodingCommunicator* c) override { inner_->StartThreads(c); }
  std::vector<EncodedPacket> GetBitstream() override {
    auto packets = inner_->GetBitstream();
    if (counts_.stamp.load() != 0)
      for (auto& p : packets) p.pts = counts_.stamp.load();
    if (counts_.empty_frames.load()) return std::vector<EncodedPacket>(1);
    return packets;
  }
  DuplicationCapture* GetCapture() override { return inner_->GetCapture(); }
  bool GetEnableSW() const override { return inner_->GetEnableSW(); }
  void SetEnableSW(bool enable) override { inner_->SetEnableSW(enable); }
  base::Event& GetCaptureScaleEvent() override { return inner_->GetCaptureScaleEvent(); }
  base::Event& GetEncodeEvent() override { return inner_->GetEncodeEvent(); }
  int GetEncodeStatus() const override { return inner_->GetEncodeStatus(); }
  int GetCaptureStatus() const override { return inner_->GetCaptureStatus(); }
  void SetFrameCaptured(bool captured) override { inner_->SetFrameCaptured(captured); }
  bool IsFirstFrameDone() const override { return inner_->IsFirstFrameDone(); }
  void SetFirstFrameDone(bool done) override { inner_->SetFirstFrameDone(done); }
  bool IsFrameSkipped() const override { return inner_->IsFrameSkipped(); }
  void SetFrameSkipped(bool skipped) override { inner_->SetFrameSkipped(skipped); }
  uint64_t GetCaptureScaleFrameCount() const override { return inner_->GetCaptureScaleFrameCount(); }
  uint64_t GetTotalCaptureTime() const override { return inner_->GetTotalCaptureTime(); }
  uint64_t GetEncodedFrameCount() const override { return inner_->GetEncodedFrameCount(); }
  uint64_t GetTotalEncodeTime() const override { return inner_->GetTotalEncodeTime(); }
  uint64_t GetTotalScaleTime() const override { return inner_->GetTotalScaleTime(); }

 private:
  std::unique_ptr<IntelEnoderInterface> inner_;
  RepeatRequests& counts_;
};

class CountingFactory final : public IHardwareEncoderFactory {
 public:
  CountingFactory(std::unique_ptr<IHardwareEncoderFactory> inner, RepeatRequests& counts)
      : inner_(std::move(inner)), counts_(counts) {}
  std::unique_ptr<IntelEnoderInterface> CreateIntelEncoder(bool vpp) override {
    return std::make_unique<CountingIntelEncoder>(inner_->CreateIntelEncoder(vpp), counts_);
  }
  std::unique_ptr<NvEncoder> CreateNvEncoder() override { return inner_->CreateNvEncoder(); }
  std::unique_ptr<AmdEncoder> CreateAmdEncoder(IVideoEncodingCommunicator* c) override {
    return inner_->CreateAmdEncoder(c);
  }

 private:
  std::unique_ptr<IHardwareEncoderFactory> inner_;
  RepeatRequests& counts_;
};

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
    if (with_monitors_) deps.monitors = &monitors_;
    if (monitors_corner_) deps.monitors = monitors_corner_.get();
    if (sound_) deps.sound_streaming = sound_;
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
  zvtest::OneMonitorSource monitors_{kW, kH};
  bool with_monitors_ = false;
  std::unique_ptr<zvtest::OneMonitorSource> monitors_corner_;
  std::function<bool()> sound_;
  std::unique_ptr<ZAVVideoEncoding> encoding_;
};

TEST_F(IntelPipelineStatusTest, HealthyEncoderSendsFramesOnIntel) {
  Start();
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= 5; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
}

// The grabber's first line carries the Intel set-up's result: 0 when it came up, its failure otherwise.
TEST_F(IntelPipelineStatusTest, TheGrabbersFirstLineCarriesTheIntelSetUpsResult) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    zvtest::LogCapture log;
    if (fails) mfx_.Script(FakeMfx::Fn::kEncodeInit, {MFX_ERR_UNSUPPORTED});
    Start();
    ASSERT_TRUE(WaitFor([&] { return log.Contains("ZAV : Desktop : EncodeHWStartEvent NOT SET"); }));
    ASSERT_EQ(log.Contains("INTEL : HW acceleration failed to Initialize"), fails);
    const std::string expected =
        fails ? "Grab - Initialise for intelEncoder " + std::to_string(static_cast<int>(MFX_ERR_UNSUPPORTED)) +
                    ", HW status: 0, initialised: 0"
              : std::string("Grab - Initialise for intelEncoder 0, HW status: 1, initialised: 1");
    EXPECT_TRUE(log.Contains(expected)) << log.Text();
    // The choice's results are kept as it left them: the status, the adapters and the monitor the
    // encoder was set up for (no NVIDIA or AMD step ran).
    const auto kept = encoding_->GetInitResults();
    EXPECT_EQ(kept.intel_status, fails ? static_cast<int>(MFX_ERR_UNSUPPORTED) : 0);
    EXPECT_EQ(kept.nvidia_status, 0);
    EXPECT_EQ(kept.amd_status, 0);
    EXPECT_EQ(kept.intel_monitor, 1);
    if (!fails) {
      EXPECT_EQ(kept.adapters_used, 1);
    }
    encoding_->Shutdown();
    encoding_.reset();
  }
}

// The grabber's first three rounds each ask the capture for a picture even of a still screen, so the
// first frames carry the cursor; later rounds do not ask.
TEST_F(IntelPipelineStatusTest, TheFirstThreeRoundsAskForACursorRedraw) {
  RepeatRequests counts;
  factory_ = std::make_unique<CountingFactory>(std::move(factory_), counts);
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 8; }));
  EXPECT_EQ(counts.FromTheGrabber(), (std::vector<int>{0, 1, 2}));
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
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  EXPECT_TRUE(WaitFor([&] { return encoding_->IsBitBltCapture(); }));
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetEncodeType() == gpu::kEncodeFfmpeg; }));
  EXPECT_EQ(encoding_->GetIntelReinitialisations(), 0);
  // The grabber's own switch, in its own words; the encoders' SetBitBltCapture is not it.
  EXPECT_EQ(log.Count("INTEL : Switching to BITBLT as Directx Capture module failed."), 1u);
  EXPECT_FALSE(log.Contains("SetBitBltCapture called, m_enableBitBlt = 1"));
  EXPECT_TRUE(encoding_->IsGdiPathInUse());
}

TEST_F(IntelPipelineStatusTest, FailedCaptureInitialisesTheEncoderAgain) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  duplication_->FailNextAcquire();
  EXPECT_TRUE(WaitFor([&] { return encoding_->GetIntelReinitialisations() == 1; }));
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  EXPECT_FALSE(encoding_->IsBitBltCapture());
  // The re-initialisation in its steps' words.
  const std::string text = log.Text();
  size_t at = 0;
  for (const char* line : {"INTEL : RunEncode error : 13", "DIRECTX : releasing intel & directx : case 2",
                           "INTEL : InitializeX step 3", "INTEL_REINIT  SCALING_WIDTH = ",
                           "OLD_INTEL_REINIT   OLD INTEL ENCODER", "ENCODE : Have some issue with ",
                           "IntelEncoder - vpp sts 0"}) {
    at = text.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
    if (at == std::string::npos) break;
  }
}

// Each failed capture sets the encoder up again at once, with a fresh duplication, and counts no retry:
// captures that keep failing never move the session to software.
TEST_F(IntelPipelineStatusTest, CapturesThatKeepFailingAreSetUpAgainWithoutCountingRetries) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  for (int n = 1; n <= 7; ++n) {
    duplication_->FailNextAcquire();
    ASSERT_TRUE(WaitFor([&] { return encoding_->GetIntelReinitialisations() >= n; })) << n;
  }
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  EXPECT_FALSE(encoding_->IsBitBltCapture());
  EXPECT_EQ(log.Count("HW acceleration failed to capture/encode - Retry"), 0u);
}

// A resolution the viewer asked for took effect: the next set-up of the Intel encoder releases the old
// capture and takes the mark and the resolution-changing flag down; without the mark it does neither.
TEST_F(IntelPipelineStatusTest, TheSetUpAfterAViewersResolutionChangeStartsFromAFreshCapture) {
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked);
    zvtest::LogCapture log;
    Start();
    ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
    if (marked) {
      encoding_->SetResolutionChanging(true);
      encoding_->MarkViewerResolutionApplied();
    }
    for (int n = 1; n <= 2; ++n) {
      duplication_->FailNextAcquire();
      ASSERT_TRUE(WaitFor([&] { return encoding_->GetIntelReinitialisations() >= n; })) << n;
    }
    const int frames = sink_.frames();
    EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
    EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
    EXPECT_EQ(log.Count("RESOLUTION_CHANGE : resetting directx here."), marked ? 1u : 0u);  // taken up once
    EXPECT_FALSE(encoding_->IsViewerResolutionApplied());
    EXPECT_FALSE(encoding_->IsResolutionChanging());
    encoding_->Shutdown();
    encoding_.reset();
  }
}

// The set-up after a failure makes the capture afresh where the all-monitors picture has ended (the
// kept capture covers the old area), and takes the request up.
TEST_F(IntelPipelineStatusTest, LeavingTheAllMonitorsPictureMakesTheNextSetUpStartFromAFreshCapture) {
  zvtest::LogCapture log;
  with_monitors_ = true;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  monitors_.reset = true;
  duplication_->FailNextAcquire();
  EXPECT_TRUE(WaitFor([&] { return !monitors_.reset.load(); })) << "the request is taken up";
  EXPECT_EQ(encoding_->GetIntelReinitialisations(), 1);
  EXPECT_EQ(log.Count("INTEL : Consider its multiple monitor to single window."), 1u);
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
}

// A set-up again gives the capture the captured monitor's corner, which the cursor is placed from, also
// when no monitor switch asked for it (the first set-up, the encoder choice's, passes none).
TEST_F(IntelPipelineStatusTest, ASetUpAfterAFailureKeepsTheMonitorsCorner) {
  zvtest::LogCapture log;
  monitors_corner_ = std::make_unique<zvtest::OneMonitorSource>(kW, kH, 1920, 40);
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  duplication_->FailNextAcquire();
  ASSERT_TRUE(WaitFor([&] { return encoding_->GetIntelReinitialisations() >= 1; }));
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
  EXPECT_EQ(log.Count("DIRECTX : Initialising : OffsetX : 1920 , OffsetY : 40 "), 1u) << log.Text();
}

// A duplication made again (14) while the mode changes is set up again at once, counting no retry,
// and takes the resolution-changing flag down; outside a mode change it is a retry.
TEST_F(IntelPipelineStatusTest, ADuplicationMadeAgainDuringAModeChangeIsSetUpAgainWithoutARetry) {
  for (const bool changing : {true, false}) {
    SCOPED_TRACE(changing);
    zvtest::LogCapture log;
    Start();
    ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
    encoding_->SetResolutionChanging(changing);
    duplication_->LoseAccess(0);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("INTEL : RunEncode error : 14"); })) << log.Text();
    ASSERT_TRUE(WaitFor([&] { return encoding_->GetIntelReinitialisations() >= 1; }));
    const int frames = sink_.frames();
    EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
    EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
    EXPECT_EQ(log.Contains("RESOLUTION_CHANGE : resetting directx here."), changing);
    EXPECT_EQ(log.Contains("HW acceleration failed to capture/encode - Retry"), !changing);
    EXPECT_FALSE(encoding_->IsResolutionChanging());
    encoding_->Shutdown();
    encoding_.reset();
  }
}

// A set-up that fails after a failed capture is tried again, 100 ms apart; failed set-ups count as
// retries, and the sixth in a row moves the session to software.
TEST_F(IntelPipelineStatusTest, FailedSetUpsAreTriedAgainAndTheSixthInARowGivesSoftware) {
  for (const int failures : {5, 6}) {
    SCOPED_TRACE(failures);
    zvtest::LogCapture log;
    Start();
    ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
    mfx_.Script(FakeMfx::Fn::kEncodeInit, std::vector<mfxStatus>(failures, MFX_ERR_UNSUPPORTED));
    duplication_->FailNextAcquire();
    const bool gives_up = failures == 6;
    if (gives_up) {
      EXPECT_TRUE(WaitFor([&] { return encoding_->GetEncodeType() == gpu::kEncodeFfmpeg; }));
      EXPECT_TRUE(log.Contains("HW acceleration failed to Initialize - MFX_ERR_NEEDS_RE_INITIALIZATION"));
    } else {
      EXPECT_TRUE(WaitFor([&] { return encoding_->GetIntelReinitialisations() >= failures + 1; }));
    }
    const int frames = sink_.frames();
    EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
    EXPECT_EQ(encoding_->GetEncodeType(), gives_up ? gpu::kEncodeFfmpeg : gpu::kEncodeIntel);
    EXPECT_EQ(encoding_->GetIntelReinitialisations(), gives_up ? 6 : failures + 1);
    EXPECT_EQ(log.Count("HW acceleration failed to Initialize/capture/encode - Retry"), 5u);
    EXPECT_EQ(log.Contains("MFX_ERR_NEEDS_RE_INITIALIZATION"), gives_up);
    encoding_->Shutdown();
    encoding_.reset();
  }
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

namespace {

class BlockedInput final : public IRemoteInputBlock {
 public:
  void BlockRemoteInput(bool block) override {
    std::lock_guard<std::mutex> g(mu_);
    calls_.push_back(block);
  }
  bool IsInputBlocked() override { return true; }
  std::vector<bool> calls() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::vector<bool> calls_;
};

// A hardware capture that fails while remote input is blocked notes the block; the next round that
// encodes blocks the input again.
TEST_F(IntelPipelineStatusTest, AFailedCaptureWhileInputIsBlockedBlocksItAgainAtTheNextEncode) {
  BlockedInput receiver;
  zvtest::LogCapture log;
  Start();
  encoding_->SetMsgReceiverCallback(&receiver);
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  EXPECT_TRUE(receiver.calls().empty());
  duplication_->FailNextAcquire();
  ASSERT_TRUE(WaitFor([&] { return encoding_->GetIntelReinitialisations() == 1; }));
  const int frames = sink_.frames();
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
  EXPECT_EQ(log.Count("BLOCKINPUT : BRI status is : TRUE."), 1u);
  EXPECT_EQ(log.Count("BLOCKINPUT : Initiated from Graber thread"), 1u);
  EXPECT_EQ(receiver.calls(), std::vector<bool>{true});
  EXPECT_FALSE(encoding_->GetBlockInputStatus());
}

}  // namespace

namespace {

// With verbose logging a hardware round tells its encoder's first capture, the encode's result and its
// wait for the sender's go-ahead, in the words of its encoder.
TEST_F(IntelPipelineStatusTest, VerboseLoggingTellsEachHardwareRoundInItsEncodersWords) {
  ASSERT_TRUE(base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "debug_desktop", "1"));
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 3; }));
  for (const char* line : {
           "GRABER_THREAD : INTEL : deirectx capture first frame done",
           "GRABBER THREAD :INTEL : RunEncode completed with return value============================== : 0",
           "GRABBER THREAD: INTEL WaitForSingleObject(_this->m_capture_encode_start_event=====================111111111"
           "===========1",
           "GRABBER THREAD: INTEL WaitForSingleObject(_this->m_capture_encode_start_event====================2222222222222",
       })
    EXPECT_TRUE(log.Contains(line)) << line;
  EXPECT_EQ(log.Count("GRABER_THREAD : INTEL : deirectx capture first frame done"), 1u);
}

}  // namespace

namespace {

// Five encode failures in a row are retried on the hardware encoder, which keeps the session once it
// encodes again; the sixth in a row moves the session to the software encoder.
TEST_F(IntelPipelineStatusTest, FiveEncodeFailuresInARowKeepTheHardwareEncoderAndTheSixthDoesNot) {
  struct Case {
    int failures;
    int encode_type;
    size_t retries;
  } cases[] = {{5, gpu::kEncodeIntel, 5}, {6, gpu::kEncodeFfmpeg, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    zvtest::LogCapture log;
    Start();
    ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
    mfx_.Script(FakeMfx::Fn::kEncodeFrame, std::vector<mfxStatus>(c.failures, MFX_ERR_DEVICE_FAILED));
    ASSERT_TRUE(WaitFor([&] { return log.Count("HW acceleration failed to capture/encode - Retry") >= c.retries; }));
    const int frames = sink_.frames();
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
    EXPECT_EQ(encoding_->GetEncodeType(), c.encode_type);
    EXPECT_EQ(log.Count("HW acceleration failed to capture/encode - Retry"), c.retries);
    EXPECT_EQ(log.Count("HW acceleration failed to capture/encode - error:"), c.failures == 6 ? 1u : 0u);
    // Each retry releases the encoder and sets it up again first; the sixth failure does not.
    EXPECT_EQ(encoding_->GetIntelReinitialisations(), 5);
    EXPECT_EQ(log.Count("DIRECTX : releasing intel & directx : case 3"), 5u);
    encoding_->Shutdown();
    encoding_.reset();
  }
}

}  // namespace

namespace {

// Before the first frame over 10,000 bytes, empty frames are counted: the hundredth, not the one before
// or after, switches the capture to BitBlt.
TEST_F(IntelPipelineStatusTest, TheHundredthEmptyFrameSwitchesTheCaptureToBitBlt) {
  RepeatRequests counts;
  counts.empty_frames = true;
  factory_ = std::make_unique<CountingFactory>(std::move(factory_), counts);
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return encoding_->IsBitBltCapture(); }));
  ASSERT_TRUE(WaitFor([&] { return log.Contains("Switching to BitBlt) Total frames : "); }));
  const std::string text = log.Text();
  const size_t at = text.find("SENDER THREAD :DIRECTX : Getting blank frames (Switching to BitBlt) Total frames : ");
  ASSERT_NE(at, std::string::npos);
  const size_t n = text.find(" : ", at + 60);
  EXPECT_EQ(std::stoi(text.substr(n + 3)), 100);
  // Each of the hundred was told before the switch.
  const std::string before = text.substr(0, at);
  const std::string told = "SENDER THREAD :DIRECTX : other----- : Image size is less than : 0";
  size_t told_count = 0;
  for (size_t pos = before.find(told); pos != std::string::npos; pos = before.find(told, pos + 1)) ++told_count;
  EXPECT_EQ(told_count, 100u);
}

}  // namespace

// A monitor switch, as the host makes it (the state raised first, then the new area), sets the encoder
// up again at once for the new monitor and takes the state down: the frames go on.
TEST_F(IntelPipelineStatusTest, AMonitorSwitchSetsTheEncoderUpAgainAndTheFramesGoOn) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  encoding_->SetSwitchMonitorState(true);
  encoding_->NotifyMonitorSwitch(1);
  ASSERT_TRUE(encoding_->SwitchCaptureArea(1, MonitorEntry{0, 0, kW, kH, "Fake-0"}));
  EXPECT_TRUE(WaitFor([&] { return !encoding_->GetSwitchMonitorState(); })) << "the switch is taken up";
  EXPECT_GE(encoding_->GetIntelReinitialisations(), 1);
  const int frames = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
  EXPECT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  EXPECT_EQ(log.Count("HW acceleration failed to capture/encode - Retry"), 0u) << "a switch is no retry";
}

// While the sound streams, a hardware picture goes with the stamp its encoder gave it as it took it in
// (the sound's clock), not one taken at the send; without sound the stamp is 1.
TEST_F(IntelPipelineStatusTest, AHardwarePictureCarriesItsEncodersStampWhileTheSoundStreams) {
  RepeatRequests counts;
  factory_ = std::make_unique<CountingFactory>(std::move(factory_), counts);
  std::atomic<bool> sound{false};
  sound_ = [&] { return sound.load(); };
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), gpu::kEncodeIntel);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  constexpr int64_t kStamp = 1234567;
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming);
    counts.stamp = kStamp;
    sound = streaming;
    // The frame being sent as the count is read, and the one the grabber may have made while it was
    // sent, can both predate the change; the third after the count was made once the next was taken.
    const int frames = sink_.frames();
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 3; }));
    EXPECT_EQ(sink_.last_pts(), streaming ? kStamp : 1);
  }
  encoding_->Shutdown();  // before the encoder's counts and the sound go
  encoding_.reset();
}
