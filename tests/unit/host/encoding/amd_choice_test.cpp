// The older release's AMD step of the encoder choice with the vendor factory's AMF encoder on the scripted AMF runtime
// and a scripted desktop: what it brings up, what it falls back to, its waits and its log lines.
#include <gtest/gtest.h>

#include "host/encoders/vendor_encoder_factory.h"
#include "host/older/older_encoder_choice.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/gpu/fake_amf.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/encoders/counting_communicator.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

using Communicator = CountingCommunicator;

TEST(AmdChoiceTest, TheAmdStepBringsUpTheAmfEncoderOrFallsBackToSoftware) {
  struct Case {
    const char* name;
    const char* failing_step;  // scripted to fail once; null: a working runtime
    int type;
    bool ready;
    std::vector<int64_t> waits;
    const char* line;
  };
  const Case cases[] = {
      {"working runtime", nullptr, gpu::kEncodeAmd, true, {1000}, "AMD : No Of Adapters Used 1"},
      {"runtime missing", "Init", gpu::kEncodeFfmpeg, false, {}, "AMF Failed to initialize"},
      {"encoder refused", "ComponentInit", gpu::kEncodeFfmpeg, false, {1000, 1000},
       "AMD : HW acceleration failed to Initialize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    base::FakeClock capture_clock(1'000'000, true);
    platform::FakeDesktopDuplication duplication({{"Fake-0", {0, 0, 320, 240}, 0}}, &capture_clock);
    platform::BgraFrame desktop;
    desktop.Resize(320, 240);
    for (size_t i = 0; i < desktop.pixels.size(); ++i) desktop.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    duplication.SetDesktop(desktop);
    gpu::FakeAmf amf;
    if (c.failing_step) amf.Script(c.failing_step, {gpu::kAmfFail});
    auto factory = CreateVendorEncoderFactory(nullptr, nullptr, [&] {
      AmfEncoderDeps d;
      d.make_runtime = [&amf] { return amf.Runtime(); };
      d.capture.duplication = &duplication;
      d.capture.clock = &capture_clock;
      d.clock = &capture_clock;
      return d;
    });
    Communicator comm;
    std::unique_ptr<AmdEncoder> amd = factory->CreateAmdEncoder(&comm);
    base::FakeClock clock(0, /*auto_advance=*/true);
    older::OlderEncoderChooser chooser(clock);
    older::OlderChoiceInputs in;
    in.base.current_monitor = 1;
    in.base.monitor_name = "Fake-0";
    in.screen_width = 320;
    in.screen_height = 240;
    EncoderChoice out;
    out.encode_type = gpu::kEncodeAmd;
    chooser.AmdStep(in, amd.get(), out);
    EXPECT_EQ(out.encode_type, c.type);
    EXPECT_EQ(out.hw_encoder_ready, c.ready);
    EXPECT_EQ(clock.Sleeps(), c.waits);
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_EQ(log.Contains("AMD : InitializeX step 2"), !c.waits.empty());
    if (!c.ready) continue;
    // What was brought up encodes: one picture and the frame-done report.
    EXPECT_EQ(out.adapters_used, 1);
    EXPECT_EQ(amd->RunEncode(nullptr), 0);
    EXPECT_EQ(comm.frames_done, 1);
    const auto packets = amd->GetBitstream();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_GT(packets[0].data.size(), 0u);
    EXPECT_EQ(amf.PictureIdr(), std::vector<bool>{true});
    amd->Terminate();
  }
}

// The system's runtime loader (no usable AMF runtime on this machine), and a factory without an AMD
// maker: both fall back at once, without the settling wait.
TEST(AmdChoiceTest, WithoutAUsableRuntimeTheStepFallsBackAtOnce) {
  for (bool system_runtime : {true, false}) {
    SCOPED_TRACE(system_runtime);
    zvtest::LogCapture log;
    auto factory = system_runtime ? CreateVendorEncoderFactory(nullptr, nullptr, [] { return AmfEncoderDeps{}; })
                                  : CreateVendorEncoderFactory(nullptr);
    Communicator comm;
    std::unique_ptr<AmdEncoder> amd = factory->CreateAmdEncoder(&comm);
    base::FakeClock clock(0, true);
    older::OlderEncoderChooser chooser(clock);
    EncoderChoice out;
    out.encode_type = gpu::kEncodeAmd;
    chooser.AmdStep(older::OlderChoiceInputs{}, amd.get(), out);
    EXPECT_EQ(out.encode_type, gpu::kEncodeFfmpeg);
    EXPECT_FALSE(out.hw_encoder_ready);
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_TRUE(log.Contains("AMF Failed to initialize"));
    EXPECT_FALSE(log.Contains("AMD : InitializeX step"));
  }
}

}  // namespace
}  // namespace host
