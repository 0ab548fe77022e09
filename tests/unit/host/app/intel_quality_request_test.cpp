// The quality request with the Intel encoder on the scripted Media SDK: a single monitor's level goes
// to the encoder alone (7 stored as 6); all monitors in one picture take the software encoder's
// settings and leave the Intel encoder as it was. A monitor switch is told to the Intel capture.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "host/app/video_encoding_control.h"
#include "host/encoders/vendor_encoder_factory.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/capture/fake_screen_capture.h"
#include "platform/display/fake_display.h"
#include "platform/gpu/fake_mfx.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/encoding/acknowledging_sink.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

constexpr int kW = 320, kH = 240;

platform::BgraFrame Picture() {
  platform::BgraFrame f;
  f.Resize(kW, kH);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i * 7 + 40);
  return f;
}

class WatchedFactory final : public IHardwareEncoderFactory {
 public:
  explicit WatchedFactory(std::unique_ptr<IHardwareEncoderFactory> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<IntelEnoderInterface> CreateIntelEncoder(bool vpp) override {
    auto e = inner_->CreateIntelEncoder(vpp);
    intel_ = dynamic_cast<IntelEncoder*>(e.get());
    return e;
  }
  std::unique_ptr<NvEncoder> CreateNvEncoder() override { return inner_->CreateNvEncoder(); }
  std::unique_ptr<AmdEncoder> CreateAmdEncoder(IVideoEncodingCommunicator* c) override {
    return inner_->CreateAmdEncoder(c);
  }
  IntelEncoder* intel() const { return intel_.load(); }

 private:
  std::unique_ptr<IHardwareEncoderFactory> inner_;
  std::atomic<IntelEncoder*> intel_{nullptr};
};

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(IntelQualityRequest, ASingleMonitorsLevelAndASwitchReachTheEncoderAndAllMonitorsTakeTheSoftwareSettings) {
  zvtest::LogCapture logs;
  zvtest::TempDir drm, dir;
  std::filesystem::create_directories(drm.File("card0/device"));
  drm.Write("card0/device/vendor", "0x8086\n");
  drm.Write("card0/device/boot_vga", "1\n");
  gpu::DXGIHardwareInfo hardware(drm.path());
  base::FakeClock clock;
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    while (!stop.load()) {
      clock.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  gpu::FakeMfx mfx;
  auto duplication = std::make_shared<platform::FakeDesktopDuplication>(
      std::vector<platform::DuplicationOutput>{{"Fake-0", {0, 0, kW, kH}, 0}}, &clock);
  duplication->SetDesktop(Picture());
  WatchedFactory factory(CreateVendorEncoderFactory([&] {
    IntelEncoderDeps d;
    d.mfx.mfx = mfx.table();
    d.mfx.open_device = [] { return std::make_unique<gpu::FakeVaDisplay>(); };
    d.mfx.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
    d.duplication_owner = duplication;
    d.capture.duplication = duplication.get();
    d.capture.clock = &clock;
    d.clock = &clock;
    return d;
  }));
  IntelEncoder::set_mismatch_counter(0);

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ServiceSocket socket(fds[0]);
  ServiceSender sender(&socket);
  display::FakeDisplaySystem fake;
  fake.SetMonitors({display::FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, kW, kH, {{kW, kH}})});
  AdapterStore store(&fake);
  HostDisplays displays(store, &fake, dir.File("ZAVSettings.ini"), &sender);

  zvtest::AcknowledgingSink sink;
  auto capture = std::make_unique<platform::FakeScreenCapture>(kW, kH);
  capture->PushFrame(Picture());
  EncodingDeps deps;
  deps.capture = std::move(capture);
  deps.frame_sink = &sink;
  deps.settings_path = dir.File("ZAVSettings.ini");
  deps.clock = &clock;
  deps.encoder_threads = 1;
  deps.encoders = &factory;
  deps.hardware = &hardware;
  {
    ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    sink.set_encoding(&encoding);
    VideoEncodingControl control(encoding, displays, &sender, dir.File("ZAVSettings.ini"), 11, 7800);
    EncodingInitArgs args;
    args.connection_type = 1;
    args.viewer_resolution = "320*240";
    ASSERT_TRUE(encoding.init(args));
    ASSERT_EQ(encoding.GetEncodeType(), gpu::kEncodeIntel);
    ASSERT_EQ(encoding.GetCurrentMonitor(), 1);
    ASSERT_NE(factory.intel(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return sink.frames() >= 2; }));
    IntelEncoder& intel = *factory.intel();

    control.ProcessQualityRequest(7, 0);
    EXPECT_EQ(intel.quality_level(), 6);
    EXPECT_EQ(encoding.GetQualityLevel(), 4);  // the software settings stay
    EXPECT_TRUE(logs.Contains("Update Bitrate received 7"));
    EXPECT_FALSE(logs.Contains("QUALITY_REQUEST : Quality request for 7"));
    EXPECT_FALSE(logs.Contains("QUALITY_REQUEST : Desktop : Set best quality 8"));

    // A switch names the encoder whose capture it tells.
    encoding.NotifyMonitorSwitch(0);
    ASSERT_TRUE(encoding.SwitchCaptureArea(0, MonitorEntry{0, 0, kW, kH, "screen"}));
    EXPECT_TRUE(logs.Contains("SWITCH_MONITOR : INTEL : SwitchMonitor Initiated ( Switch from monitor 1 to 0 )"));
    EXPECT_FALSE(logs.Contains("SWITCH_MONITOR : FFMPEG : SwitchMonitor Initiated"));
    control.ProcessQualityRequest(3, 0);
    EXPECT_EQ(encoding.GetQualityLevel(), 3);
    EXPECT_EQ(intel.quality_level(), 6);
    EXPECT_EQ(logs.Count("Update Bitrate received"), 1u);
    EXPECT_TRUE(logs.Contains("QUALITY_REQUEST : Quality request for 3, S 0"));
    EXPECT_TRUE(logs.Contains("QUALITY_REQUEST : Desktop : Set best quality 30"));
    encoding.Shutdown();
  }
  ::close(fds[1]);
  stop = true;
  mover.join();
}

}  // namespace
}  // namespace host
