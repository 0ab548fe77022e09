// The older release's adapter scan and capture/encoder choice over injected adapters and encoder
// doubles: which encoder, the AMD marker, BitBlt, the waits, and the exit when nothing can encode.
#include "host/older/older_encoder_choice.h"

#include <gtest/gtest.h>

#include "base/process_exit.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace host::older {
namespace {

struct Outcome {
  bool session = true;  // Intel hardware check / AMD runtime check
  int init = 0;
};

class StubIntel final : public IntelEnoderInterface {
 public:
  explicit StubIntel(Outcome o) : o_(o) {}
  bool InitSession() override { return o_.session; }
  int InitializeX(int monitor, const std::string&, int, int, int* adapters, bool, bool, int, bool switch_flag, int ox,
                  int oy) override {
    ++inits;
    monitor_seen = monitor;
    switch_seen = switch_flag || ox || oy;
    *adapters = 1;
    return o_.init;
  }
  void ReleaseCapture() override { ++releases; }
  void StartThreads(IVideoEncodingCommunicator*) override {}
  void SetEnableSW(bool) override {}
  bool GetEnableSW() const override { return false; }
  int FlushEncoder() override { return 0; }
  void CloseResources() override {}
  int RunEncode(const CursorRecord*) override { return 0; }
  int GetEncodeStatus() const override { return 0; }
  std::vector<EncodedPacket> GetBitstream() override { return {}; }
  bool IsFrameSkipped() const override { return false; }
  void ForceKeyFrame() override {}
  void UpdateBitrate(int) override {}
  DuplicationCapture* GetCapture() override { return nullptr; }
  base::Event& GetCaptureScaleEvent() override { return capture_scale_event_; }
  base::Event& GetEncodeEvent() override { return encode_event_; }
  base::Event capture_scale_event_{base::ResetKind::kAuto};
  base::Event encode_event_{base::ResetKind::kAuto};
  int GetCaptureStatus() const override { return 0; }
  void SetFrameCaptured(bool) override {}
  bool IsFirstFrameDone() const override { return true; }
  void SetFirstFrameDone(bool) override {}
  void SetFrameSkipped(bool) override {}
  uint64_t GetCaptureScaleFrameCount() const override { return 0; }
  uint64_t GetTotalCaptureTime() const override { return 0; }
  uint64_t GetEncodedFrameCount() const override { return 0; }
  uint64_t GetTotalEncodeTime() const override { return 0; }
  uint64_t GetTotalScaleTime() const override { return 0; }
  int inits = 0, releases = 0, monitor_seen = 0;
  bool switch_seen = false;

 private:
  Outcome o_;
};

class StubAmd final : public AmdEncoder {
 public:
  explicit StubAmd(Outcome o) : o_(o) {}
  bool InitAmfRuntime() override { return o_.session; }
  int InitializeX(int, const std::string&, int, int, int* adapters, bool, bool, int, bool, int, int) override {
    ++inits;
    *adapters = 1;
    return o_.init;
  }
  int RunEncode(const CursorRecord*) override { return 0; }
  int GetEncodeStatus() const override { return 0; }
  std::vector<EncodedPacket> GetBitstream() override { return {}; }
  void RequestKeyFrame() override {}
  void UpdateQuality(int) override {}
  int GetCaptureFailureCount() const override { return 0; }
  void ReleaseCapture() override { ++releases; }
  void Terminate() override {}
  int inits = 0, releases = 0;

 private:
  Outcome o_;
};

const OlderAdapter kBasic{"Microsoft Basic Render Driver", 0x1414};
const OlderAdapter kBasicOtherVendor{"Microsoft Basic Render Driver", 0x1234};
const OlderAdapter kIntel{"Intel(R) UHD Graphics 620", 0x8086};
const OlderAdapter kIntelById{"Mesa DRI device", 0x8086};
const OlderAdapter kNvidia{"NVIDIA GeForce GTX 1050", 0x10DE};
const OlderAdapter kRadeon{"AMD Radeon RX 580", 0x1002};

TEST(OlderEncoderChoice, ChoiceTableOverInjectedAdapters) {
  struct Case {
    const char* name;
    std::vector<OlderAdapter> adapters;
    bool software = true;
    int viewer_type = 11;
    int width = 1920, height = 1080;
    std::string host_hw;
    std::string bitblt;
    int hardware_allowed = 1;
    bool monitor_attached = true;
    Outcome intel, amd;
    int type;
    int marker;
    bool bitblt_out;
    int exit_code;  // -1: no exit
    std::vector<int64_t> waits;
    const char* line;
  };
  const Case cases[] = {
      {"only the basic render driver", {kBasic}, true, 11, 1920, 1080, "", "", 1, true, {}, {}, 0, 0, false, -1, {},
       "HARDWARE : EnumerateHardwareAdapters : HARDWARE TYPE : 0 "},
      {"basic render description with another vendor decides", {kBasicOtherVendor, kIntel}, true, 11, 1920, 1080, "",
       "", 1, true, {}, {}, 0, 0, false, -1, {}, "HARDWARE : FFMPEG."},
      {"intel after the skipped basic driver", {kBasic, kIntel}, true, 11, 1920, 1080, "", "", 1, true, {}, {}, 1, 0,
       false, -1, {100}, "INTEL : No Of Adapters Used 1"},
      {"intel by vendor id", {kIntelById}, true, 11, 1920, 1080, "", "", 1, true, {}, {}, 1, 0, false, -1, {100},
       "HARDWARE : INTEL."},
      {"hybrid, intel first", {kIntel, kNvidia}, true, 11, 1920, 1080, "", "", 1, true, {}, {}, 1, 0, false, -1, {100},
       "INTEL : InitializeX step 1"},
      {"hybrid, nvidia first", {kNvidia, kIntel}, true, 11, 1920, 1080, "", "", 1, true, {}, {}, 0, 0, false, -1, {},
       "HARDWARE : FFMPEG."},
      {"radeon with software keeps the marker", {kRadeon}, true, 11, 1920, 1080, "", "", 1, true, {}, {}, 0, 2, false,
       -1, {}, "HARDWARE : Encode AMD Disabled, going with FFMPEG."},
      {"radeon without software", {kRadeon}, false, 11, 1920, 1080, "", "", 1, true, {}, {}, 2, 2, false, -1, {1000},
       "AMD : No Of Adapters Used 1"},
      {"radeon without software, viewer 15", {kRadeon}, false, 15, 1920, 1080, "", "", 1, true, {}, {}, 0, 2, false,
       1, {}, "None of the methods Initialised"},
      {"1366x768 in software for any viewer", {kIntel}, true, 11, 1366, 768, "", "", 1, true, {}, {}, 0, 0, false, -1,
       {}, "viewer type is WEB, so encode will happen via ffmpeg"},
      {"web viewer", {kIntel}, true, 5, 1920, 1080, "", "", 1, true, {}, {}, 0, 0, false, -1, {},
       "viewer type is WEB, so encode will happen via ffmpeg"},
      {"web viewer without software goes to hardware", {kIntel}, false, 5, 1920, 1080, "", "", 1, true, {}, {}, 1, 0,
       false, -1, {1000}, "INTEL : InitializeX step 2"},
      {"HostHW 0 with software", {kIntel}, true, 11, 1920, 1080, "0", "", 1, true, {}, {}, 0, 0, false, -1, {},
       "HARDWARE : acceleration disabled by user from ini file:0:0"},
      {"HostHW 0 ignored without software", {kIntel}, false, 11, 1920, 1080, "0", "", 1, true, {}, {}, 1, 0, false,
       -1, {1000}, "Hardware Acceleration : 1"},
      {"relaunch without hardware", {kIntel}, true, 11, 1920, 1080, "", "", 0, true, {}, {}, 0, 0, false, -1, {},
       "HARDWARE : EnumerateHardwareAdapters : HARDWARE TYPE : 0 "},
      {"no monitor attached: BitBlt", {kIntel}, true, 11, 1920, 1080, "", "", 1, false, {}, {}, 0, 0, true, -1, {},
       "MONITOR : Monitors are not attached to machine, support software capture and encode."},
      {"bitblt setting", {kIntel}, true, 11, 1920, 1080, "", "1", 1, true, {}, {}, 0, 0, true, -1, {},
       "since capture is via BITBLT, so encode type will be ffmpeg"},
      {"intel fails to initialise", {kIntel}, true, 11, 1920, 1080, "", "", 1, true, {true, -1}, {}, 0, 0, false, -1,
       {100, 1000}, "INTEL : HW acceleration failed to Initialize"},
      {"intel check fails, no software: exit 1", {kIntel}, false, 11, 1920, 1080, "", "", 1, true, {false, 0}, {}, 0,
       0, false, 1, {}, "None of the methods Initialised"},
      {"no adapter, no software: exit 1", {}, false, 11, 1920, 1080, "", "", 1, true, {}, {}, 0, 0, false, 1, {},
       "None of the methods Initialised"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    base::FakeClock clock(0, true);
    StubIntel intel(c.intel);
    StubAmd amd(c.amd);
    OlderChoiceInputs in;
    in.base.viewer_type = c.viewer_type;
    in.base.software_usable = c.software;
    in.base.host_hw_setting = c.host_hw;
    in.base.bitblt_setting = c.bitblt;
    in.base.hardware_allowed = c.hardware_allowed;
    in.base.physical_monitor_attached = c.monitor_attached;
    in.base.current_monitor = 2;
    in.screen_width = c.width;
    in.screen_height = c.height;
    in.adapters = c.adapters;
    OlderEncoderChooser chooser(clock);
    base::ScopedTestExit exit;
    OlderChoice out;
    try {
      out = chooser.SelectCaptureAndEncoder(in, &intel, &amd, 0);
    } catch (const base::ExitRequested&) {
    }
    EXPECT_EQ(exit.exited() ? exit.code() : -1, c.exit_code);
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_EQ(clock.Sleeps(), c.waits);
    if (exit.exited()) continue;
    EXPECT_EQ(out.choice.encode_type, c.type);
    EXPECT_EQ(out.amd_marker, c.marker);
    EXPECT_EQ(out.choice.enable_bitblt, c.bitblt_out);
    EXPECT_EQ(out.choice.hw_encoder_ready, c.type != 0);
    EXPECT_FALSE(log.Contains("NVIDIA"));
    if (intel.inits) {
      EXPECT_EQ(intel.monitor_seen, 2);
      EXPECT_FALSE(intel.switch_seen);  // fresh set-up, zero offsets
    }
    EXPECT_EQ(intel.releases, c.intel.init != 0 ? 1 : 0);
  }
}

TEST(OlderEncoderChoice, SupportedHardwareListsEveryVendorWordOfEveryAdapter) {
  zvtest::LogCapture log;
  const auto list = ListSupportedHardware({kNvidia, kBasic, {"Intel AMD Radeon combo", 0}, kIntel});
  EXPECT_EQ(list, (std::vector<int>{3, 0, 1, 2, 1}));
  EXPECT_TRUE(log.Contains("HARDWARE : Machine support : 3 ) intel amd radeon combo"));
  int marker = 0;
  // The AMD marker is kept even where the hardware is not allowed.
  EXPECT_EQ(EnumerateHardwareAdapters({kRadeon}, 0, marker), 0);
  EXPECT_EQ(marker, 2);
}

TEST(OlderEncoderChoice, TheGpuSourceHereGivesSoftware) {
  // No DRM device and a software rasterizer as the GL renderer: the basic render driver, skipped.
  zvtest::TempDir drm;
  struct Llvmpipe final : gpu::GlRendererSource {
    std::optional<gpu::GlRendererInfo> Query(gpu::GlQueryError*) override {
      return gpu::GlRendererInfo{"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", 4};
    }
  };
  gpu::DXGIHardwareInfo hw(drm.path(), std::make_shared<Llvmpipe>());
  const auto adapters = GetDisplayAdapters(hw);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].vendor_id, 0x1414u);
  int marker = 0;
  EXPECT_EQ(EnumerateHardwareAdapters(adapters, 1, marker), 0);
}

}  // namespace
}  // namespace host::older
