// The scaling Intel encoder on the scripted dispatcher: the desktop goes through the resize and I420
// passes (CPU kernels here), the queue, the video-processing stage and the stand-in encoder, so the
// stream is real and has the standard frame size.
#include "host/encoders/intel_vpp_encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/unit/host/encoders/scripted_intel_rig.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

using gpu::FakeMfx;
using Fn = FakeMfx::Fn;

// Larger than the viewer, so the content (1366x768) is scaled into a 1920x1080 frame.
constexpr int kVppW = 1600, kVppH = 900, kViewerW = 1366, kViewerH = 768;

class IntelVppEncoderTest : public ScriptedIntelRig {
 protected:
  IntelVppEncoderTest() : ScriptedIntelRig(kVppW, kVppH) {}

  // The encoder tells the viewer every frame size it settles on.
  void TearDown() override {
    for (const EncodedSizeReport& r : comm_.EncodedSizes()) EXPECT_FALSE(r.no_send) << r;
  }

  std::unique_ptr<IntelVppEncoder> Make() { return Start<IntelVppEncoder>(Deps()); }

  int Init(IntelVppEncoder& enc) { return ScriptedIntelRig::Init(enc, kViewerW, kViewerH); }

  int EncodeFrame(IntelVppEncoder& enc, std::string* out = nullptr) {
    return ScriptedIntelRig::EncodeFrame(enc, out, true);
  }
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
  EXPECT_EQ(comm_.EncodedSizes(), (std::vector<EncodedSizeReport>{{1920, 1080, false}}));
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

  auto probe = ProbeH264(stream, {"-show_entries", "stream=profile,width,height", "-of", "default=nw=1"});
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
  EXPECT_EQ(comm_.EncodedSizes(), (std::vector<EncodedSizeReport>{{1920, 1080, false}, {1920, 1080, false}}));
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

TEST_F(IntelVppEncoderTest, DuplicationMadeAgainGivesStatus14) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  duplication_.LoseAccess(0);
  // The capture in flight may have finished before the loss: then the frame after reports it.
  int status = EncodeFrame(*enc);
  if (status == 0) status = EncodeFrame(*enc);
  EXPECT_EQ(status, IntelEnoderInterface::kCaptureRecreated);
  EXPECT_EQ(enc->GetCaptureFailureCount(), 1);
}

TEST_F(IntelVppEncoderTest, DestroyedWhileTheWorkerHoldsAFrame) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  enc->SetFrameCaptured(false);
  enc->GetCaptureScaleEvent().Set();
  ASSERT_TRUE(comm_.capture_done.Wait(kReportWaitMs));
  enc.reset();  // joins the threads and the queue's worker, which waits for a copy that never comes
  EXPECT_EQ(mfx_.OpenSessions(), 0);
}

// Going, the encoder lets its capture go before it stops the queue's worker.
TEST_F(IntelVppEncoderTest, DestructionReleasesTheCaptureBeforeTheWorkerStops) {
  zvtest::LogCapture log;
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  enc.reset();
  const std::string text = log.Text();
  const size_t started = text.find("INTEL_VPP_ENCODER_DESTRUCTOR  started");
  ASSERT_NE(started, std::string::npos) << text;
  const size_t released = text.find("DIRECTX : releasing all directx objects using ReleaseDirectXDevice.", started);
  const size_t stopping = text.find("Stopping thread: Mpeg4 Frame Encoder", started);
  const size_t ended = text.find("INTEL_VPP_ENCODER_DESTRUCTOR  set event m_encode_complete_event", started);
  ASSERT_NE(released, std::string::npos) << text;
  ASSERT_NE(stopping, std::string::npos) << text;
  EXPECT_LT(released, stopping);
  EXPECT_LT(stopping, ended);
}

// With the debug log on, each converted frame says how long its resize took, then its colour pass.
TEST_F(IntelVppEncoderTest, DebugLogTimesTheResizeBeforeTheColourPass) {
  zvtest::LogCapture log;
  comm_.debug = true;
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  enc.reset();
  const std::string text = log.Text();
  const size_t resize = text.find("INTEL_VPP LoadRawRGBFrameDDA : ===============runResizeComputeShader  TIME (msec)\t: ");
  const size_t scale =
      text.find("INTEL_VPP LoadRawRGBFrameDDA : runRgbToYuvComputeShader ==================SCALE  TIME (msec)\t: ");
  ASSERT_NE(resize, std::string::npos) << text;
  ASSERT_NE(scale, std::string::npos) << text;
  EXPECT_LT(resize, scale);
}

// The session's end ends the capture thread from inside its loop with its own line. The encoding
// thread says its own line when the end finds it waiting for a frame, and the loop's end line when the
// end finds it between frames (the capture runs free, so either may come first).
TEST_F(IntelVppEncoderTest, TheSessionsEndEndsBothThreadsWithTheirLines) {
  zvtest::LogCapture log;
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  comm_.running = false;
  const char* capture_end = "INTEL_VPP StartDIrectxCaptureAndScalingThread thread exited";
  const char* woken_end = "INTEL_VPP StartIntelEncodingThread thread exited";
  const char* loop_end = "INTEL_VPP StartIntelEncodingThread Exited";
  auto ended = [&] { return log.Contains(capture_end) && (log.Contains(woken_end) || log.Contains(loop_end)); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    enc->GetCaptureScaleEvent().Set();
    enc->GetEncodeEvent().Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(log.Contains(capture_end)) << log.Text();
  EXPECT_TRUE(log.Contains(woken_end) || log.Contains(loop_end)) << log.Text();
  // One end line for the encoding thread, never both.
  EXPECT_FALSE(log.Contains(woken_end) && log.Contains(loop_end)) << log.Text();
  enc.reset();
}

}  // namespace
}  // namespace host
