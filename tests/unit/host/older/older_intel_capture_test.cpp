// The older release's Intel encoder on the scripted Media SDK and the fake duplication: black
// desktops are encoded, lost duplications answer 14 (rebuilt) or 13 (not rebuilt), and a still
// screen is forced to deliver after 11,000 ms on the fake clock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/encoders/intel_encoder.h"
#include "host/encoding/video_encoding_communicator.h"
#include "host/older/older_pipeline_rules.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/gpu/fake_mfx.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace host::older_intel_capture {
namespace {

using gpu::FakeMfx;
using Fn = FakeMfx::Fn;

class Communicator final : public IVideoEncodingCommunicator {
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
  int32_t GetCodecType() override { return 0; }
  void SetCodecType(int32_t) override {}
  void SetBitBltCapture(bool) override {}
  bool GetSignOutState() override { return false; }
  void SetEncWidthAndHeight(int, int, bool) override {}
  std::vector<std::pair<int, int>> GetMonitorSizeList() override { return {{kW, kH}}; }

  static constexpr int kW = 320, kH = 240;
  base::Event frame_done{base::ResetKind::kAuto};
  base::Event capture_done{base::ResetKind::kAuto};
};

constexpr int kW = Communicator::kW, kH = Communicator::kH;

platform::BgraFrame Desktop(bool black) {
  platform::BgraFrame f;
  f.Resize(kW, kH);
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    const bool alpha = i % 4 == 3;
    f.pixels[i] = black ? static_cast<uint8_t>(alpha ? 255 : 0) : static_cast<uint8_t>(i * 7);
  }
  return f;
}

// What one capture step of the live encoder did: its answer, its passes and, when it forced a
// still screen, how long after the step's start.
struct StepRecord {
  int result = 0;
  int passes = 0;
  int64_t forced_after_ms = -1;
};

class OlderIntelCapture : public ::testing::Test {
 protected:
  OlderIntelCapture() : duplication_({{"Fake-0", {0, 0, kW, kH}, 0}}, &clock_) {
    IntelEncoder::set_mismatch_counter(0);
  }

  std::unique_ptr<IntelEncoder> Make(bool black) {
    duplication_.SetDesktop(Desktop(black));
    IntelEncoderDeps deps;
    deps.mfx.mfx = mfx_.table();
    deps.mfx.open_device = [] { return std::make_unique<gpu::FakeVaDisplay>(); };
    deps.mfx.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
    deps.capture.duplication = &duplication_;
    deps.capture.clock = &clock_;
    deps.clock = &clock_;
    older::UseOlderIntelCapture(deps);
    // Watches the step the older program sets, without changing what it does.
    deps.capture_step = [this, step = deps.capture_step](const std::function<IntelCapturePass(bool)>& pass,
                                                           std::atomic<int>& failures) {
      StepRecord rec;
      const int64_t start = clock_.NowMs();
      rec.result = step(
          [&](bool force) {
            ++rec.passes;
            if (force && rec.forced_after_ms < 0) rec.forced_after_ms = clock_.NowMs() - start;
            return pass(force);
          },
          failures);
      std::lock_guard<std::mutex> g(mu_);
      steps_.push_back(rec);
      return rec.result;
    };
    auto enc = std::make_unique<IntelEncoder>(std::move(deps));
    enc->StartThreads(&comm_);
    int adapters = 0;
    EXPECT_EQ(enc->InitializeX(1, "Fake-0", 0, 0, &adapters, false, false, 0, false, 0, 0), 0);
    return enc;
  }

  // One round of the grabber: the first-frame step when needed, then one encode.
  int EncodeFrame(IntelEncoder& enc, std::string* out = nullptr) {
    if (!enc.IsFirstFrameDone()) {
      enc.SetFrameCaptured(false);
      enc.SignalCaptureScale();
      if (!comm_.capture_done.Wait(20000)) return 1000;
      enc.SetFirstFrameDone(true);
      enc.SetFrameSkipped(false);
    }
    enc.RunEncode(nullptr);
    if (!comm_.frame_done.Wait(20000)) return 1001;
    const int status = enc.GetEncodeStatus();
    for (const auto& p : enc.TakeBitstream())
      if (out) out->append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
    return status;
  }

  std::vector<StepRecord> Steps() {
    std::lock_guard<std::mutex> g(mu_);
    return steps_;
  }

  void ChangeDesktop() { duplication_.Damage({0, 0, 64, 64}); }

  base::FakeClock clock_{1'000'000, true};
  platform::FakeDesktopDuplication duplication_;
  FakeMfx mfx_;
  Communicator comm_;
  std::mutex mu_;
  std::vector<StepRecord> steps_;
};

TEST_F(OlderIntelCapture, BlackDesktopIsEncodedAndNeverReportedBlack) {
  zvtest::LogCapture logs;
  auto enc = Make(true);
  std::string stream;
  // The current host gives up on a black desktop at its tenth capture.
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) {
    if (i > 0) ChangeDesktop();
    ASSERT_EQ(EncodeFrame(*enc, &stream), 0) << i;
  }
  EXPECT_EQ(mfx_.Calls(Fn::kEncodeFrame), kFrames);
  for (const StepRecord& s : Steps()) EXPECT_NE(s.result, IntelEnoderInterface::kCaptureBlack);
  EXPECT_FALSE(logs.Contains("blackscreen"));
  EXPECT_FALSE(logs.Contains("BlackScreen"));
  zvtest::TempDir dir;
  dir.Write("s.h264", stream);
  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames", "-of", "default=nw=1:nk=1", dir.File("s.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_EQ(std::stoi(probe.out), kFrames) << probe.out;
}

TEST_F(OlderIntelCapture, LostDuplicationAnswers14WhenRebuiltAnd13WhenNot) {
  struct Case {
    const char* name;
    bool rebuild_fails;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"rebuilt", false, 14, "INTEL : go for recapture directx failed count: 1"},
      {"not rebuilt", true, 13, "INTEL : Could not get the frame go for reinitialize, Count : [1]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture logs;
    auto enc = Make(false);
    ASSERT_EQ(EncodeFrame(*enc), 0);
    if (c.rebuild_fails) duplication_.SetOutputs({});
    duplication_.LoseAccess(0);
    // The capture after the one already under way meets the lost duplication.
    int status = 0;
    for (int i = 0; i < 3 && status == 0; ++i) {
      ChangeDesktop();
      status = EncodeFrame(*enc);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(logs.Contains(c.line));
    EXPECT_TRUE(logs.Contains("frame captured failed due to error  sts==" + std::to_string(c.status)));
    EXPECT_EQ(enc->GetCaptureFailureCount(), 1);
    enc.reset();
    duplication_.SetOutputs({{"Fake-0", {0, 0, kW, kH}, 0}});
    duplication_.ResetOutput(0);
  }
}

TEST_F(OlderIntelCapture, StillScreenIsForcedAfterElevenSecondsWithoutRetries) {
  zvtest::LogCapture logs;
  auto enc = Make(false);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  // Nothing changes: the next capture waits out the still screen and is then forced.
  ASSERT_EQ(EncodeFrame(*enc), 0);
  EXPECT_EQ(mfx_.Calls(Fn::kEncodeFrame), 2);
  bool forced = false;
  for (const StepRecord& s : Steps()) {
    if (s.forced_after_ms < 0) continue;
    forced = true;
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.forced_after_ms, 11'000);
    EXPECT_EQ(s.passes, 11'000 / DuplicationCapture::kBudgetMs + 1);
  }
  EXPECT_TRUE(forced);
  EXPECT_FALSE(logs.Contains("AcquireNextFrame throw timeout"));
  EXPECT_EQ(enc->GetCaptureFailureCount(), 0);
}

}  // namespace
}  // namespace host::older_intel_capture
