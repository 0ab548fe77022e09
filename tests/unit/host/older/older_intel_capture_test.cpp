// The older release's Intel encoder on the scripted Media SDK and the fake duplication: black
// desktops are encoded, lost duplications answer 14 (rebuilt) or 13 (not rebuilt), and a still
// screen is forced to deliver after 11,000 ms on the fake clock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/encoders/intel_encoder.h"
#include "host/older/older_pipeline_rules.h"
#include "tests/unit/host/encoders/scripted_intel_rig.h"
#include "tests/unit/host/input/log_capture.h"

namespace host::older_intel_capture {
namespace {

using gpu::FakeMfx;
using Fn = FakeMfx::Fn;

constexpr int kW = 320, kH = 240;

// What one capture step of the live encoder did: its answer, its passes and, when it forced a
// still screen, how long after the step's start.
struct StepRecord {
  int result = 0;
  int passes = 0;
  int64_t forced_after_ms = -1;
};

class OlderIntelCapture : public ScriptedIntelRig {
 protected:
  OlderIntelCapture() : ScriptedIntelRig(kW, kH) { comm_.SetMonitorSizes({{kW, kH}}); }

  std::unique_ptr<IntelEncoder> Make(bool black) {
    duplication_.SetDesktop(PatternDesktop(kW, kH, black));
    IntelEncoderDeps deps = Deps();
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
    auto enc = Start(std::move(deps));
    EXPECT_EQ(Init(*enc), 0);
    return enc;
  }

  std::vector<StepRecord> Steps() {
    std::lock_guard<std::mutex> g(mu_);
    return steps_;
  }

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
  auto probe =
      ProbeH264(stream, {"-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1"});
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

// What a monitor switch does to the older encoder: it keeps its capture object and initialises it
// again for the new monitor; where that cannot be done the set-up answers -1.
TEST_F(OlderIntelCapture, MonitorSwitchKeepsTheCaptureObjectOrAnswersMinusOne) {
  struct Case {
    const char* name;
    bool initialised_first;
    int monitor;
    int want;
    std::vector<std::string> lines;
  } cases[] = {
      {"the kept capture moves", true, 1, 0, {"INTEL : processing Switch monitor : Monitor No : 1"}},
      {"a monitor that cannot be captured", true, 5, -1,
       {"INTEL : processing Switch monitor : Monitor No : 5",
        "DIRECTX : Reintialized YUV objects failed during Switch monitor.",
        "DIRECTX : Duplication Manager couldn't be initialized."}},
      {"no capture object yet", false, 1, -1,
       {"INTEL : processing Switch monitor : Monitor No : 1", "INTEL : processing Switch monitor.. D3D class NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture logs;
    IntelEncoderDeps deps = Deps();
    older::UseOlderIntelCapture(deps);
    auto enc = Start(std::move(deps));
    if (c.initialised_first) {
      ASSERT_EQ(Init(*enc), 0);
      ASSERT_EQ(EncodeFrame(*enc), 0);
      enc->FlushEncoder();
      enc->CloseResources();
    }
    const std::string before = logs.Text();
    int adapters = 0;
    EXPECT_EQ(enc->InitializeX(c.monitor, "Fake-0", 0, 0, &adapters, false, false, 0, true, 0, 0), c.want);
    const std::string after = logs.Text().substr(before.size());
    size_t at = 0;
    for (const auto& line : c.lines) {
      const size_t found = after.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << after;
      at = found + line.size();
    }
    // The capture object is kept: none is deleted or made afresh.
    EXPECT_EQ(after.find("INTEL : deleted directx capture module."), std::string::npos) << after;
    EXPECT_EQ(after.find("INTEL : Fresh initialization D3D"), std::string::npos) << after;
    if (c.want == 0) {
      enc->SetFirstFrameDone(false);
      std::string stream;
      EXPECT_EQ(EncodeFrame(*enc, &stream, true), 0);
      EXPECT_FALSE(stream.empty());
    }
  }
}

}  // namespace
}  // namespace host::older_intel_capture
