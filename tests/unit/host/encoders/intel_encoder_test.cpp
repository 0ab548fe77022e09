// The Intel encoder on the scripted dispatcher: real bitstreams from the stand-in encoder behind it,
// and every status path the grabber relies on.
#include "host/encoders/intel_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/encoders/bitrate_model.h"
#include "tests/unit/host/encoders/scripted_intel_rig.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

using gpu::FakeMfx;
using Fn = FakeMfx::Fn;

constexpr int kW = 1366, kH = 768;

class IntelEncoderTest : public ScriptedIntelRig {
 protected:
  IntelEncoderTest() : ScriptedIntelRig(kW, kH) { comm_.SetMonitorSizes({{kW, kH}}); }

  std::unique_ptr<IntelEncoder> Make() { return Start(Deps()); }
};

TEST(IntelEncoderParamsTest, ParameterTable) {
  struct Case {
    int codec, band;
    uint16_t w, h;
    bool software;
    uint32_t codec_id;
    uint16_t profile, rc, kbps, usage, width, height, iopattern;
  };
  const Case cases[] = {
      {0, 1, 1366, 768, false, MFX_CODEC_AVC, 66, MFX_RATECONTROL_VBR, 4000, 7, 1376, 768, MFX_IOPATTERN_IN_VIDEO_MEMORY},
      {0, 2, 1920, 1080, true, MFX_CODEC_AVC, 66, MFX_RATECONTROL_VBR, 4000, 4, 1920, 1088, MFX_IOPATTERN_IN_SYSTEM_MEMORY},
      {1, 3, 1366, 768, false, MFX_CODEC_HEVC, 1, MFX_RATECONTROL_CBR, 18000, 1, 1376, 768, MFX_IOPATTERN_IN_VIDEO_MEMORY},
      {2, 1, 800, 600, false, MFX_CODEC_HEVC, 2, MFX_RATECONTROL_CBR, 18000, 7, 800, 608, MFX_IOPATTERN_IN_VIDEO_MEMORY},
      {-1, 1, 800, 600, false, 0, 0, 0, 0, 7, 800, 608, MFX_IOPATTERN_IN_VIDEO_MEMORY},  // no codec type known
  };
  mfxExtCodingOption opt{};
  mfxExtBuffer* ext[1] = {&opt.Header};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " band " << c.band);
    const mfxVideoParam p = MakeEncodeParameters(c.codec, c.band, c.w, c.h, 4000, c.software, ext);
    EXPECT_EQ(p.mfx.CodecId, c.codec_id);
    EXPECT_EQ(p.mfx.CodecProfile, c.profile);
    EXPECT_EQ(p.mfx.RateControlMethod, c.rc);
    EXPECT_EQ(p.mfx.TargetKbps, c.kbps);
    EXPECT_EQ(p.mfx.TargetUsage, c.usage);
    EXPECT_EQ(p.mfx.FrameInfo.Width, c.width);
    EXPECT_EQ(p.mfx.FrameInfo.Height, c.height);
    EXPECT_EQ(p.mfx.FrameInfo.CropW, c.w);
    EXPECT_EQ(p.mfx.FrameInfo.CropH, c.h);
    EXPECT_EQ(p.mfx.FrameInfo.FourCC, static_cast<uint32_t>(MFX_FOURCC_NV12));
    EXPECT_EQ(p.mfx.FrameInfo.FrameRateExtN, 60u);
    EXPECT_EQ(p.mfx.GopPicSize, 5000);
    EXPECT_EQ(p.mfx.GopRefDist, 1);
    EXPECT_EQ(p.mfx.NumRefFrame, 1);
    EXPECT_EQ(p.AsyncDepth, 1);
    EXPECT_EQ(p.IOPattern, c.iopattern);
    EXPECT_EQ(p.NumExtParam, 1);
  }
}

TEST(IntelEncoderParamsTest, RateBands) {
  struct Case {
    int kbps, band;
    uint16_t usage;
  };
  const Case cases[] = {{0, 1, 7}, {4000, 1, 7}, {4001, 2, 4}, {8000, 2, 4}, {8001, 3, 1}, {18000, 3, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(QualityBandForRate(c.kbps), c.band) << c.kbps;
    EXPECT_EQ(TargetUsageForBand(c.band), c.usage) << c.kbps;
  }
}

TEST(MfxCommonUtilsTest, StatusLines) {
  struct Case {
    mfxStatus status;
    const char* text;
  };
  const Case cases[] = {
      {MFX_ERR_NONE, "\n No error.\n"},
      {MFX_ERR_UNKNOWN, "\n Unknown error: f.cpp 12\n"},
      {MFX_ERR_NULL_PTR, "\n Null pointer.  Check filename/path + permissions? f.cpp 12\n"},
      {MFX_ERR_UNSUPPORTED, "\n Unsupported feature/library load error. f.cpp 12\n"},
      {MFX_ERR_MEMORY_ALLOC, "\n Could not allocate memory. f.cpp 12\n"},
      {MFX_ERR_NOT_FOUND, "\n Specified object not found. f.cpp 12\n"},
      {MFX_ERR_MORE_DATA, "\n More input data expected. f.cpp 12\n"},
      {MFX_ERR_DEVICE_FAILED, "\n Device operation failure. f.cpp 12\n"},
      {static_cast<mfxStatus>(-20), "\n Invalid audio parameters. f.cpp 12\n"},
      {static_cast<mfxStatus>(-21), "\nError code -21,\tf.cpp\t12\n\n"},
      {MFX_WRN_DEVICE_BUSY, "\nError code 2,\tf.cpp\t12\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(MfxStatusText(c.status, "f.cpp", 12), c.text) << c.status;
}

TEST(MfxCommonUtilsTest, FindFreeSurface) {
  mfxFrameSurface1 s[3] = {};
  mfxFrameSurface1* list[3] = {&s[0], &s[1], &s[2]};
  EXPECT_EQ(FindFreeSurface(list, 3), 0);
  s[0].Data.Locked = 1;
  s[1].Data.Locked = 2;
  EXPECT_EQ(FindFreeSurface(list, 3), 2);
  s[2].Data.Locked = 1;
  EXPECT_EQ(FindFreeSurface(list, 3), MFX_ERR_NOT_FOUND);
  EXPECT_EQ(FindFreeSurface(nullptr, 3), -9);
}

TEST_F(IntelEncoderTest, InitSessionAnswers) {
  auto enc = Make();
  EXPECT_TRUE(enc->InitSession());
  EXPECT_EQ(mfx_.LastInitImplementation(), MFX_IMPL_HARDWARE_ANY);
  EXPECT_EQ(mfx_.OpenSessions(), 0);  // the probe session is closed

  mfx_.SetImplementation(MFX_IMPL_SOFTWARE);
  EXPECT_FALSE(enc->InitSession());
  enc->SetEnableSW(true);
  EXPECT_TRUE(enc->InitSession());
  EXPECT_EQ(mfx_.LastInitImplementation(), MFX_IMPL_AUTO_ANY);

  mfx_.Script(Fn::kInit, {MFX_ERR_UNSUPPORTED});
  EXPECT_FALSE(enc->InitSession());
  mfx_.Script(Fn::kQueryIMPL, {MFX_ERR_UNKNOWN});
  EXPECT_FALSE(enc->InitSession());
}

TEST_F(IntelEncoderTest, EncodesRealBaselineFramesAtTheMonitorSize) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  const mfxVideoParam p = mfx_.LastEncodeInit();
  EXPECT_EQ(p.mfx.FrameInfo.Width, 1376);
  EXPECT_EQ(p.mfx.FrameInfo.CropW, 1366);
  EXPECT_EQ(p.IOPattern, MFX_IOPATTERN_IN_VIDEO_MEMORY);
  EXPECT_EQ(mfx_.LastHandleType(), MFX_HANDLE_VA_DISPLAY);
  EXPECT_EQ(mfx_.LastInitImplementation(), MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI);

  std::string stream;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ChangeDesktop();
    ASSERT_EQ(EncodeFrame(*enc, &stream), 0) << i;
  }
  EXPECT_EQ(enc->GetEncodedFrameCount(), 3u);
  auto probe = ProbeH264(stream, {"-show_entries", "stream=codec_name,profile,width,height", "-of", "default=nw=1"});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("profile=Constrained Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=1366"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=768"), std::string::npos) << probe.out;
}

TEST_F(IntelEncoderTest, FirstRunEncodeAnswersZero) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  EXPECT_EQ(enc->RunEncode(nullptr), 0);  // nothing has been encoded yet
}

TEST_F(IntelEncoderTest, KeyFrameAndQualityRequestsMakeTheNextFrameAnIdr) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc), 0);
  enc->ForceKeyFrame();
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc), 0);
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc), 0);
  enc->UpdateBitrate(7);
  EXPECT_EQ(enc->quality_level(), 6);
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc), 0);
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc), 0);
  // The new rate asks for a key frame again when the capture thread applies it; when that is after
  // the next capture had started, the frame after that is an IDR as well.
  const std::vector<uint16_t> types = mfx_.SubmittedFrameTypes();
  ASSERT_EQ(types.size(), 6u);
  const std::vector<uint16_t> first(types.begin(), types.begin() + 5);
  EXPECT_EQ(first, (std::vector<uint16_t>{0, 0, 193, 0, 193}));
  EXPECT_TRUE(types[5] == 0 || types[5] == 193) << types[5];
  // The new rate reached the session through a reset, with the band it falls in.
  const int rate = GetQualityBitrate(6, kW, kH);
  EXPECT_EQ(mfx_.Calls(Fn::kEncodeReset), 1);
  EXPECT_EQ(mfx_.LastEncodeReset().mfx.TargetKbps, rate);
  EXPECT_EQ(mfx_.LastEncodeReset().mfx.TargetUsage, TargetUsageForBand(QualityBandForRate(rate)));

  enc->UpdateBitrate(-1);
  EXPECT_EQ(enc->quality_level(), 4);
  enc->UpdateBitrate(9);
  EXPECT_EQ(enc->quality_level(), 4);
}

TEST_F(IntelEncoderTest, H265SurfaceFailureRestartsWithH264) {
  comm_.codec = 1;
  failing_allocations_ = 1;
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  EXPECT_EQ(comm_.codec.load(), 0);
  EXPECT_EQ(mfx_.LastEncodeInit().mfx.CodecId, static_cast<uint32_t>(MFX_CODEC_AVC));
  ASSERT_EQ(EncodeFrame(*enc), 0);
}

// A failed set-up step's status line names the unit it failed in: the session's or the encoder's.
TEST_F(IntelEncoderTest, FailedSetUpStatusLinesNameTheirSource) {
  struct Case {
    Fn fn;
    const char* line;
  };
  const Case cases[] = {
      {Fn::kInit, "\n Device operation failure. common_utils_windows "},
      {Fn::kSetHandle, "\n Device operation failure. common_utils_windows "},
      {Fn::kSetFrameAllocator, "\n Device operation failure. common_utils_windows "},
      {Fn::kEncodeInit, "\n Device operation failure. intelencoder "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zvtest::LogCapture log;
    auto enc = Make();
    mfx_.Script(c.fn, {MFX_ERR_DEVICE_FAILED});
    EXPECT_EQ(Init(*enc), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
  }
}

TEST_F(IntelEncoderTest, H264SurfaceFailureIsReturned) {
  failing_allocations_ = 1;
  auto enc = Make();
  EXPECT_EQ(Init(*enc), MFX_ERR_MEMORY_ALLOC);
  EXPECT_EQ(mfx_.Calls(Fn::kEncodeInit), 0);
}

TEST_F(IntelEncoderTest, SizeMismatchRetriesFiveTimesThenAsksForBitBlt) {
  comm_.SetMonitorSizes({{1920, 1080}});
  auto enc = Make();
  EXPECT_EQ(Init(*enc), -2);
  EXPECT_TRUE(comm_.bitblt.load());
  EXPECT_EQ(IntelEncoder::mismatch_counter(), 0);
  EXPECT_EQ(mfx_.Calls(Fn::kInit), 0);  // no session was opened
  // The counter is process-wide: a counter already at 5 asks for BitBlt at the first mismatch.
  comm_.bitblt = false;
  IntelEncoder::set_mismatch_counter(5);
  auto other = Make();
  EXPECT_EQ(Init(*other), -2);
  EXPECT_TRUE(comm_.bitblt.load());
}

TEST_F(IntelEncoderTest, BusyDeviceIsRetriedAfterOneMillisecond) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  mfx_.Script(Fn::kEncodeFrame, {MFX_WRN_DEVICE_BUSY, MFX_WRN_DEVICE_BUSY});
  const size_t sleeps_before = clock_.Sleeps().size();
  std::string out;
  ASSERT_EQ(EncodeFrame(*enc, &out), 0);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(mfx_.Calls(Fn::kEncodeFrame), 3);
  const auto sleeps = clock_.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin() + static_cast<long>(sleeps_before), sleeps.end(), 1), 2);
}

TEST_F(IntelEncoderTest, FailedSubmissionOrSyncIsTheEncodeStatus) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  mfx_.Script(Fn::kEncodeFrame, {MFX_ERR_DEVICE_LOST});
  EXPECT_EQ(EncodeFrame(*enc), MFX_ERR_DEVICE_LOST);
  ChangeDesktop();
  mfx_.Script(Fn::kSync, {MFX_ERR_ABORTED});
  EXPECT_EQ(EncodeFrame(*enc), MFX_ERR_ABORTED);
  ChangeDesktop();
  EXPECT_EQ(EncodeFrame(*enc), 0);
}

TEST_F(IntelEncoderTest, FlushCountsMoreDataAsSuccess) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  EXPECT_EQ(enc->FlushEncoder(), 0);  // the drain ends with MFX_ERR_MORE_DATA
  enc->CloseResources();
  // A flushed encoder initialises again and encodes.
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  mfx_.Script(Fn::kEncodeDrain, {MFX_ERR_DEVICE_FAILED});
  EXPECT_EQ(enc->FlushEncoder(), MFX_ERR_DEVICE_FAILED);
}

TEST_F(IntelEncoderTest, BlackDesktopGivesStatus15) {
  duplication_.SetDesktop(PatternDesktop(kW, kH, true));
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  int status = 0;
  for (int i = 0; i < 12 && status == 0; ++i) {
    ChangeDesktop();
    status = EncodeFrame(*enc);
  }
  EXPECT_EQ(status, IntelEnoderInterface::kCaptureBlack);
}

// A duplication that lost its access and was made again gives no frame: the encode reports 14 and the
// capture counts one failure, as for the other encoders.
TEST_F(IntelEncoderTest, DuplicationMadeAgainGivesStatus14) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  duplication_.LoseAccess(0);
  ChangeDesktop();
  // The capture in flight may have finished before the loss: then the frame after reports it.
  int status = EncodeFrame(*enc);
  if (status == 0) {
    ChangeDesktop();
    status = EncodeFrame(*enc);
  }
  EXPECT_EQ(status, IntelEnoderInterface::kCaptureRecreated);
  EXPECT_EQ(enc->GetCaptureFailureCount(), 1);
}

TEST_F(IntelEncoderTest, PausedCaptureSkipsTheFrame) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  comm_.paused = true;
  EXPECT_EQ(EncodeFrame(*enc), 0);
  EXPECT_TRUE(enc->IsFrameSkipped());
  EXPECT_EQ(mfx_.Calls(Fn::kEncodeFrame), 0);
}

TEST_F(IntelEncoderTest, DuplicationOpensOnlyAtInitialisation) {
  int opened = 0;
  IntelEncoderDeps deps = Deps();
  deps.capture.duplication = nullptr;
  deps.open_duplication = [&]() -> std::shared_ptr<platform::IDesktopDuplication> {
    ++opened;
    return std::shared_ptr<platform::IDesktopDuplication>(&duplication_, [](platform::IDesktopDuplication*) {});
  };
  IntelEncoder enc(std::move(deps));
  enc.StartThreads(&comm_);
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(Init(enc), 0);
  ASSERT_EQ(Init(enc), 0);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(EncodeFrame(enc), 0);
}

TEST_F(IntelEncoderTest, DestroyingWaitingThreadsEndsThem) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  enc.reset();  // both threads wait on their events; the destructor wakes and joins them
  EXPECT_EQ(mfx_.OpenSessions(), 0);
  EXPECT_EQ(mfx_.Calls(Fn::kEncodeFrame), 0);
}

}  // namespace
}  // namespace host
