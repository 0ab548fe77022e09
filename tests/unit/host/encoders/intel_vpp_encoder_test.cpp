// The scaling Intel encoder on the scripted dispatcher: the desktop goes through the resize and I420
// passes (CPU kernels here), the queue, the video-processing stage and the stand-in encoder, so the
// stream is real and has the standard frame size.
#include "host/encoders/intel_vpp_encoder.h"

#include <gtest/gtest.h>

#include "host/encoding/video_encoding_communicator.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/gpu/fake_mfx.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using gpu::FakeMfx;
using Fn = FakeMfx::Fn;

using gpu::FakeVaDisplay;

class VppCommunicator final : public IVideoEncodingCommunicator {
 public:
  bool IsRunning() override { return true; }
  void NotifyFrameEncoded() override { frame_done.Set(); }
  bool SwitchToInputDesktop() override { return true; }
  bool IsDebugLogEnabled() override { return false; }
  void OnIntelCaptureDone() override { capture_done.Set(); }
  void OnNvidiaCaptureDone() override {}
  void SavePreviousScreenSize() override {}
  bool ReturnPacingCredit() override { return false; }
  bool GetSwitchMonitorState() override { return false; }
  bool IsResolutionChanging() override { return false; }
  bool IsCapturePaused() override { return false; }
  bool IsAbove1080p() override { return false; }
  int32_t GetCodecType() override { return codec.load(); }
  void SetCodecType(int32_t c) override { codec = c; }
  void SetBitBltCapture(bool) override {}
  bool GetSignOutState() override { return false; }
  void SetEncWidthAndHeight(int w, int h, bool no_send) override {
    std::lock_guard<std::mutex> g(mutex);
    sizes.push_back({w, h});
    EXPECT_FALSE(no_send);
  }
  std::vector<std::pair<int, int>> GetMonitorSizeList() override { return {}; }

  base::Event frame_done{base::ResetKind::kAuto};
  base::Event capture_done{base::ResetKind::kAuto};
  std::atomic<int32_t> codec{0};
  std::mutex mutex;
  std::vector<std::pair<int, int>> sizes;
};

// Larger than the viewer, so the content (1366x768) is scaled into a 1920x1080 frame.
constexpr int kVppW = 1600, kVppH = 900, kViewerW = 1366, kViewerH = 768;

platform::BgraFrame Desktop(int w, int h) {
  platform::BgraFrame f;
  f.Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[static_cast<size_t>(y) * f.stride + x * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x / 64 + y / 64) % 2 ? 220 : 40);
      p[3] = 255;
    }
  return f;
}

class IntelVppEncoderTest : public ::testing::Test {
 protected:
  IntelVppEncoderTest() : duplication_({{"Fake-0", {0, 0, kVppW, kVppH}, 0}}, &clock_) {
    duplication_.SetDesktop(Desktop(kVppW, kVppH));
  }

  std::unique_ptr<IntelVppEncoder> Make() {
    IntelEncoderDeps deps;
    deps.mfx.mfx = mfx_.table();
    deps.mfx.open_device = [] { return std::make_unique<FakeVaDisplay>(); };
    deps.mfx.make_allocator = [this](gpu::VaDisplay&) {
      auto a = std::make_unique<gpu::MemoryFrameAllocator>();
      if (failing_allocations_ > 0) {
        --failing_allocations_;
        a->fail_alloc = true;
      }
      return a;
    };
    deps.capture.duplication = &duplication_;
    deps.capture.clock = &clock_;
    deps.clock = &clock_;
    auto enc = std::make_unique<IntelVppEncoder>(std::move(deps));
    enc->StartThreads(&comm_);
    return enc;
  }

  int Init(IntelVppEncoder& enc) {
    int adapters = 0;
    return enc.InitializeX(1, "Fake-0", kViewerW, kViewerH, &adapters, false, false, 0, false, 0, 0);
  }

  // One round of the grabber: the first-frame step when needed, then one encode.
  int EncodeFrame(IntelVppEncoder& enc, std::string* out = nullptr) {
    if (!enc.IsFirstFrameDone()) {
      enc.SetFrameCaptured(false);
      enc.SignalCaptureScale();
      if (!comm_.capture_done.Wait(60000)) return 1000;
      enc.SetFirstFrameDone(true);
      enc.SetFrameSkipped(false);
    }
    duplication_.Damage({0, 0, 64, 64});
    enc.RunEncode(nullptr);
    if (!comm_.frame_done.Wait(60000)) return 1001;
    const int status = enc.GetEncodeStatus();
    for (const auto& p : enc.TakeBitstream())
      if (out) out->append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
    return status;
  }

  base::FakeClock clock_{1'000'000, true};
  platform::FakeDesktopDuplication duplication_;
  FakeMfx mfx_;
  VppCommunicator comm_;
  int failing_allocations_ = 0;
};

TEST(IntelVppParamsTest, StageCopiesAtTheFrameSize) {
  struct Case {
    uint16_t w, h;
    bool software;
    uint16_t width, height, pattern;
  };
  const Case cases[] = {{1920, 1080, false, 1920, 1088, 0x11}, {1920, 1080, true, 1920, 1088, 0x22},
                        {1024, 768, false, 1024, 768, 0x11}};
  for (const Case& c : cases) {
    const mfxVideoParam p = MakeVppParameters(c.w, c.h, c.software);
    for (const mfxFrameInfo* fi : {&p.vpp.In, &p.vpp.Out}) {
      EXPECT_EQ(fi->FourCC, static_cast<mfxU32>(MFX_FOURCC_NV12));
      EXPECT_EQ(fi->Width, c.width);
      EXPECT_EQ(fi->Height, c.height);
      EXPECT_EQ(fi->CropW, c.w);
      EXPECT_EQ(fi->CropH, c.h);
      EXPECT_EQ(fi->FrameRateExtN, 60u);
    }
    EXPECT_EQ(p.IOPattern, c.pattern);
    EXPECT_EQ(p.AsyncDepth, 1);
  }
}

TEST_F(IntelVppEncoderTest, EncodesTheStandardFrameWithFourIdrFramesFirst) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  EXPECT_EQ(enc->frame_width(), 1920);
  EXPECT_EQ(enc->frame_height(), 1080);
  {
    std::lock_guard<std::mutex> g(comm_.mutex);
    EXPECT_EQ(comm_.sizes, (std::vector<std::pair<int, int>>{{1920, 1080}}));
  }
  const mfxVideoParam vpp = mfx_.LastVppInit();
  EXPECT_EQ(vpp.IOPattern, MFX_IOPATTERN_IN_VIDEO_MEMORY | MFX_IOPATTERN_OUT_VIDEO_MEMORY);
  uint32_t dnu_size = 0;
  EXPECT_EQ(mfx_.VppDoNotUse(&dnu_size),
            (std::vector<uint32_t>{MFX_EXTBUFF_VPP_DENOISE, MFX_EXTBUFF_VPP_SCENE_ANALYSIS, MFX_EXTBUFF_VPP_DETAIL,
                                   MFX_EXTBUFF_VPP_PROCAMP}));
  EXPECT_EQ(dnu_size, sizeof(mfxExtVPPDoNotUse));
  // The fake suggests two surfaces per request: two in, and the encoder's two plus the stage's two out.
  EXPECT_EQ(enc->vpp_input_surfaces(), 2);
  EXPECT_EQ(enc->vpp_output_surfaces(), 4);
  EXPECT_EQ(mfx_.LastEncodeInit().mfx.FrameInfo.CropW, 1920);

  std::string stream;
  for (int i = 0; i < 6; ++i) ASSERT_EQ(EncodeFrame(*enc, &stream), 0) << i;
  enc->ForceKeyFrame();
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  EXPECT_EQ(mfx_.SubmittedFrameTypes(), (std::vector<uint16_t>{193, 193, 193, 193, 0, 0, 193}));
  EXPECT_EQ(mfx_.VppFrames(), 7);
  EXPECT_EQ(enc->FlushEncoder(), 0);  // both drains end on "more data", which counts as done

  zvtest::TempDir dir;
  dir.Write("s.h264", stream);
  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=profile,width,height", "-of", "default=nw=1", dir.File("s.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("profile=Constrained Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=1920"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=1080"), std::string::npos) << probe.out;
}

TEST_F(IntelVppEncoderTest, H265SurfaceFailureRestartsWithH264AndReportsTheFrameAgain) {
  comm_.codec = 1;
  failing_allocations_ = 1;
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  EXPECT_EQ(comm_.codec.load(), 0);
  EXPECT_EQ(mfx_.LastEncodeInit().mfx.CodecId, static_cast<mfxU32>(MFX_CODEC_AVC));
  std::lock_guard<std::mutex> g(comm_.mutex);
  EXPECT_EQ(comm_.sizes, (std::vector<std::pair<int, int>>{{1920, 1080}, {1920, 1080}}));
}

TEST_F(IntelVppEncoderTest, H264SurfaceFailureIsReturned) {
  failing_allocations_ = 1;
  auto enc = Make();
  EXPECT_EQ(Init(*enc), MFX_ERR_MEMORY_ALLOC);
}

// Failures of a step are the step's status (not 0), and the thread goes on with the next frame.
TEST_F(IntelVppEncoderTest, StepFailuresAreReportedAndTheNextFrameEncodes) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  mfx_.Script(Fn::kVppRun, {MFX_WRN_DEVICE_BUSY, MFX_WRN_DEVICE_BUSY});
  ASSERT_EQ(EncodeFrame(*enc), 0);  // busy is retried
  EXPECT_EQ(mfx_.Calls(Fn::kVppRun), 3);
  mfx_.Script(Fn::kVppRun, {MFX_ERR_DEVICE_FAILED});
  EXPECT_EQ(EncodeFrame(*enc), MFX_ERR_DEVICE_FAILED);
  mfx_.Script(Fn::kSync, {MFX_ERR_ABORTED});
  EXPECT_EQ(EncodeFrame(*enc), MFX_ERR_ABORTED);
  mfx_.Script(Fn::kEncodeFrame, {MFX_WRN_DEVICE_BUSY});
  EXPECT_EQ(EncodeFrame(*enc), 0);
  EXPECT_EQ(enc->GetEncodedFrameCount(), 2u);
}

TEST_F(IntelVppEncoderTest, DestroyedWhileTheWorkerHoldsAFrame) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  enc->SetFrameCaptured(false);
  enc->SignalCaptureScale();
  ASSERT_TRUE(comm_.capture_done.Wait(60000));
  enc.reset();  // joins the threads and the queue's worker, which waits for a copy that never comes
  EXPECT_EQ(mfx_.OpenSessions(), 0);
}

}  // namespace
}  // namespace host
