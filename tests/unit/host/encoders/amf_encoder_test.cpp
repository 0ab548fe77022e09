// The AMD encoder on the scripted AMF runtime and a scripted desktop under a fake clock: the property
// table and its failures, the rate change at the next frame, the quiet-desktop forcing, and the
// capture and output failures the grabber relies on.
#include "host/encoders/amf_encoder.h"

#include <gtest/gtest.h>

#include "host/encoders/bitrate_model.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/gpu/fake_amf.h"
#include "tests/unit/host/encoders/counting_communicator.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

using gpu::FakeAmf;

using AmfCommunicator = CountingCommunicator;

constexpr int kAmfW = 640, kAmfH = 480;

platform::BgraFrame Desktop() {
  platform::BgraFrame f;
  f.Resize(kAmfW, kAmfH);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i * 13 + 7);
  return f;
}

class AmfEncoderTest : public ::testing::Test {
 protected:
  AmfEncoderTest() : duplication_({{"Fake-0", {0, 0, kAmfW, kAmfH}, 0}}, &clock_) { duplication_.SetDesktop(Desktop()); }

  std::unique_ptr<AmfEncoder> Make() {
    AmfEncoderDeps deps;
    deps.make_runtime = [this] { return amf_.Runtime(); };
    deps.capture.duplication = &duplication_;
    deps.capture.clock = &clock_;
    deps.communicator = &comm_;
    deps.clock = &clock_;
    return std::make_unique<AmfEncoder>(std::move(deps));
  }
  int Init(AmfEncoder& enc, int width = 0, int height = 0) {
    int adapters = 0;
    return enc.InitializeX(1, "Fake-0", width, height, &adapters, false, false, 0, false, 0, 0);
  }
  std::string Names() {
    std::string s;
    for (const auto& [name, value] : amf_.Properties()) s += name + " ";
    return s;
  }

  base::FakeClock clock_{1'000'000, true};
  platform::FakeDesktopDuplication duplication_;
  FakeAmf amf_;
  AmfCommunicator comm_;
};

TEST_F(AmfEncoderTest, PropertiesInOrderAtTheCaptureSize) {
  auto enc = Make();
  ASSERT_TRUE(enc->InitAmfRuntime());
  ASSERT_EQ(Init(*enc, 1920, 1080), 0);  // the size asked for is not the encode size
  EXPECT_EQ(enc->width(), static_cast<uint32_t>(kAmfW));
  EXPECT_EQ(Names(), "Usage TargetBitrate FrameSize FrameRate Profile IDRPeriod RateControlMethod MinQP MaxQP ");
  const auto props = amf_.Properties();
  EXPECT_EQ(props[0].second.value, 2);
  EXPECT_EQ(props[1].second.value, 8'000'000);
  EXPECT_EQ(props[2].second.width, kAmfW);
  EXPECT_EQ(props[2].second.height, kAmfH);
  EXPECT_EQ(props[3].second.num, 60u);
  EXPECT_EQ(props[3].second.den, 1u);
  EXPECT_EQ(props[4].second.value, 66);
  EXPECT_EQ(props[5].second.value, 100);
  EXPECT_EQ(props[6].second.value, 0);
  EXPECT_EQ(props[7].second.value, 10);
  EXPECT_EQ(props[8].second.value, 40);
  EXPECT_EQ(amf_.ComponentInits(), 1);
  enc->Terminate();
  EXPECT_EQ(amf_.RuntimeUses(), 0);
}

TEST_F(AmfEncoderTest, AnySetUpFailureFailsTheInitialisation) {
  const char* steps[] = {"CreateContext", "CreateComponent", "Usage", "TargetBitrate", "FrameSize", "FrameRate",
                         "Profile", "IDRPeriod", "RateControlMethod", "MinQP", "MaxQP", "ComponentInit"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    FakeAmf amf;
    amf.Script(step, {gpu::kAmfFail});
    AmfEncoderDeps deps;
    deps.make_runtime = [&amf] { return amf.Runtime(); };
    deps.capture.duplication = &duplication_;
    deps.capture.clock = &clock_;
    deps.clock = &clock_;
    AmfEncoder enc(std::move(deps));
    EXPECT_EQ(Init(enc), -1);
    EXPECT_EQ(amf.ComponentInits(), 0);
    // Nothing after the failing step was set.
    const auto props = amf.Properties();
    const std::string s = step;
    if (s == "CreateContext" || s == "CreateComponent") {
      EXPECT_TRUE(props.empty());
    } else if (s == "ComponentInit") {
      EXPECT_EQ(props.size(), 9u);
    } else {
      ASSERT_FALSE(props.empty());
      EXPECT_EQ(props.back().first, s);
    }
  }
}

TEST_F(AmfEncoderTest, QualityRequestChangesTheRateAtTheNextFrameAndMakesItAnIdr) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  for (int i = 0; i < 3; ++i) {
    duplication_.Damage({0, 0, 32, 32});
    ASSERT_EQ(enc->RunEncode(nullptr), 0) << i;
    ASSERT_EQ(enc->GetBitstream().size(), 1u);
  }
  enc->UpdateQuality(7);
  const size_t before = amf_.Properties().size();
  EXPECT_EQ(amf_.Properties().size(), before);  // nothing changes until the frame
  duplication_.Damage({0, 0, 32, 32});
  ASSERT_EQ(enc->RunEncode(nullptr), 0);
  const auto props = amf_.Properties();
  ASSERT_EQ(props.size(), before + 1);
  EXPECT_EQ(props.back().first, "TargetBitrate");
  EXPECT_EQ(props.back().second.value, static_cast<int64_t>(GetQualityBitrate(6, kAmfW, kAmfH)) * 1000);
  duplication_.Damage({0, 0, 32, 32});
  ASSERT_EQ(enc->RunEncode(nullptr), 0);
  EXPECT_EQ(amf_.PictureIdr(), (std::vector<bool>{true, false, false, true, false}));
  EXPECT_EQ(comm_.frames_done, 5);
  EXPECT_EQ(enc->GetEncodeStatus(), 0);
}

// A stepped level says the two limits it steps between; the top and the default level step nowhere.
TEST_F(AmfEncoderTest, ASteppedQualityLevelLogsItsLimits) {
  char limits[64];
  std::snprintf(limits, sizeof(limits), " MaxBitrate:->%d  MinBitrate %d",
                ComputeModelBitrate(kBitrateMaximum, kAmfW, kAmfH), ComputeModelBitrate(kBitrateMinimum, kAmfW, kAmfH));
  struct Case {
    int level;
    size_t lines;
  };
  for (const Case& c : {Case{2, 1}, Case{4, 1}, Case{5, 1}, Case{6, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.level);
    zvtest::LogCapture log;
    auto enc = Make();
    ASSERT_EQ(Init(*enc), 0);
    enc->UpdateQuality(c.level);
    duplication_.Damage({0, 0, 32, 32});
    ASSERT_EQ(enc->RunEncode(nullptr), 0);
    EXPECT_EQ(log.Count("MaxBitrate:->"), c.lines) << log.Text();
    EXPECT_EQ(log.Count(limits), c.lines) << log.Text();
  }
}

TEST_F(AmfEncoderTest, QuietDesktopYieldsAFrameAfterElevenSeconds) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(enc->RunEncode(nullptr), 0);  // the first picture is always delivered
  const int64_t start = clock_.NowMs();
  ASSERT_EQ(enc->RunEncode(nullptr), 0);  // nothing changed
  EXPECT_GE(clock_.NowMs() - start, AmfEncoder::kForceAfterMs);
  EXPECT_LT(clock_.NowMs() - start, AmfEncoder::kForceAfterMs + 1000);
  EXPECT_EQ(enc->GetBitstream().size(), 1u);
}

TEST_F(AmfEncoderTest, ACursorTurnedOnDuringTheSessionIsDrawnAtTheNextCapture) {
  // Set up without the cursor; the viewer then asks for it. A pointer that moves over a still
  // desktop is a change of the picture only while the capture draws it.
  for (const bool turned_on : {false, true}) {
    auto enc = Make();
    ASSERT_EQ(Init(*enc), 0);
    CursorRecord cursor;  // hidden: the arrow is drawn at the position
    cursor.image.x = 10;
    cursor.image.y = 10;
    ASSERT_EQ(enc->RunEncode(&cursor), 0);
    if (turned_on) enc->SetDrawCursor(true);
    cursor.image.x = 40;
    const int64_t start = clock_.NowMs();
    ASSERT_EQ(enc->RunEncode(&cursor), 0) << turned_on;
    if (turned_on)
      EXPECT_LT(clock_.NowMs() - start, AmfEncoder::kForceAfterMs);
    else
      EXPECT_GE(clock_.NowMs() - start, AmfEncoder::kForceAfterMs);  // only the forced frame comes
  }
}

TEST_F(AmfEncoderTest, CaptureFailureGivesOneAndFrameDone) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(enc->RunEncode(nullptr), 0);
  duplication_.FailNextAcquire();
  duplication_.Damage({0, 0, 32, 32});
  EXPECT_EQ(enc->RunEncode(nullptr), 1);
  EXPECT_EQ(enc->GetEncodeStatus(), 1);
  EXPECT_EQ(comm_.frames_done, 2);
  EXPECT_EQ(enc->GetCaptureFailureCount(), 1);
}

TEST_F(AmfEncoderTest, StalledOutputEndsAtTheLimit) {
  auto enc = Make();
  ASSERT_EQ(Init(*enc), 0);
  amf_.SetOutputStalls(true);
  const int64_t start = clock_.NowMs();
  EXPECT_EQ(enc->RunEncode(nullptr), gpu::kAmfFail);
  EXPECT_GE(clock_.NowMs() - start, AmfEncoder::kOutputLimitMs);
  EXPECT_LT(clock_.NowMs() - start, AmfEncoder::kOutputLimitMs + 100);
  EXPECT_EQ(enc->GetEncodeStatus(), gpu::kAmfFail);
  EXPECT_EQ(comm_.frames_done, 1);
  EXPECT_TRUE(enc->GetBitstream().empty());
}

TEST(AmfRuntimeTest, NoRuntimeOnThisMachine) {
  AmfEncoder enc(AmfEncoderDeps{});
  EXPECT_FALSE(enc.InitAmfRuntime());
}

}  // namespace
}  // namespace host
