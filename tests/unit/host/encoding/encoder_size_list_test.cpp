// The vendor encoders' set-ups on a desktop whose duplication size is not what the monitor table says
// (the table is stale or scaled): without the monitor size list they take the duplication's size on
// the first attempt and encode at it, never falling back to BitBlt; with it they hold out for the
// table's size and end on BitBlt. The whole pipeline, on each vendor's scripted runtime. (The AMD
// set-up has no size check in either edition.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "host/encoders/vendor_encoder_factory.h"
#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/capture/fake_screen_capture.h"
#include "platform/gpu/fake_mfx.h"
#include "platform/gpu/fake_nvenc.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/host/encoding/acknowledging_sink.h"

namespace {

using namespace host;

constexpr int kW = 320, kH = 240;

using AcknowledgingSink = zvtest::AcknowledgingSink;

// A monitor table of one 1920x1080 monitor.
class StaleMonitorTable final : public IMonitorSource {
 public:
  bool GetMonitor(int monitor, MonitorEntry& entry) override {
    if (monitor != 1) return false;
    entry = MonitorEntry{0, 0, 1920, 1080, "Fake-0"};
    return true;
  }
  int GetAttachedMonitorCount() override { return 1; }
  bool IsHeadlessMachine() override { return false; }
  bool IsPhysicalMonitorAttached() override { return true; }
  std::string FindPrimaryDisplayDevice() override { return ""; }
  bool OnEncodeSizeChanged(int, int, bool) override { return false; }
};

platform::BgraFrame Picture() {
  platform::BgraFrame f;
  f.Resize(kW, kH);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i * 7 + 40);
  return f;
}

struct Vendor {
  const char* name;
  const char* pci_id;
  int encode_type;
};

TEST(EncoderSizeListTest, WithoutTheListIntelAndNvidiaEncodeAtTheDuplicationSizeAtOnce) {
  const Vendor vendors[] = {{"Intel", "0x8086", gpu::kEncodeIntel},
                            {"NVIDIA", "0x10de", gpu::kEncodeNvidia}};
  struct Case {
    bool size_list;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    for (const Vendor& v : vendors) {
      SCOPED_TRACE(std::string(v.name) + (c.size_list ? " with the size list" : " without the size list"));
      zvtest::LogCapture log;
      zvtest::TempDir drm, dir;
      std::filesystem::create_directories(drm.File("card0/device"));
      drm.Write("card0/device/vendor", std::string(v.pci_id) + "\n");
      drm.Write("card0/device/boot_vga", "1\n");
      gpu::DXGIHardwareInfo hardware(drm.path());
      base::FakeClock clock;
      base::FakeClock encoder_clock;  // the NVIDIA tear-down limit only; stands still
      auto duplication = std::make_shared<platform::FakeDesktopDuplication>(
          std::vector<platform::DuplicationOutput>{{"Fake-0", {0, 0, kW, kH}, 0}}, &clock);
      duplication->SetDesktop(Picture());
      gpu::FakeMfx mfx;
      gpu::FakeNvenc nvenc;
      auto factory = CreateVendorEncoderFactory(
          [&] {
            IntelEncoderDeps d;
            d.mfx.mfx = mfx.table();
            d.mfx.open_device = [] { return std::make_unique<gpu::FakeVaDisplay>(); };
            d.mfx.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
            d.duplication_owner = duplication;
            d.capture.duplication = duplication.get();
            d.capture.clock = &clock;
            d.clock = &clock;
            return d;
          },
          [&] {
            NvencEncoderDeps d;
            d.load_module = [&] { return nvenc.Module(); };
            d.duplication_owner = duplication;
            d.capture.duplication = duplication.get();
            d.capture.clock = &clock;
            d.clock = &encoder_clock;
            return d;
          });
      std::atomic<bool> stop{false};
      std::thread mover([&] {
        while (!stop.load()) {
          clock.Advance(10);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      IntelEncoder::set_mismatch_counter(0);
      NvencEncoder::set_mismatch_counter(0);
      StaleMonitorTable table;
      AcknowledgingSink sink;
      auto capture = std::make_unique<platform::FakeScreenCapture>(kW, kH);
      capture->PushFrame(Picture());
      EncodingDeps deps;
      deps.capture = std::move(capture);
      deps.frame_sink = &sink;
      deps.monitors = &table;
      deps.monitor_size_list = c.size_list;
      deps.settings_path = dir.File("ZAVSettings.ini");
      deps.clock = &clock;
      deps.encoder_threads = 1;
      deps.encoders = factory.get();
      deps.hardware = &hardware;
      auto encoding = std::make_unique<ZAVVideoEncoding>(std::move(deps), 11, 1);
      sink.set_encoding(encoding.get());
      EncodingInitArgs args;
      args.connection_type = 1;
      args.viewer_resolution = "320*240";
      ASSERT_TRUE(encoding->init(args));
      for (int i = 0; i < 20000 && sink.frames() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_GE(sink.frames(), 5);
      EXPECT_EQ(log.Contains("SetBitBltCapture called, m_enableBitBlt = 1"), c.size_list);
      if (!c.size_list) {
        EXPECT_EQ(encoding->GetEncodeType(), v.encode_type);
        // The size the vendor's encoder was opened at.
        int w = 0, h = 0;
        if (v.encode_type == gpu::kEncodeIntel) {
          w = mfx.LastEncodeInit().mfx.FrameInfo.CropW;
          h = mfx.LastEncodeInit().mfx.FrameInfo.CropH;
          EXPECT_EQ(IntelEncoder::mismatch_counter(), 0);
        } else {
          w = static_cast<int>(nvenc.LastInitialize().encodeWidth);
          h = static_cast<int>(nvenc.LastInitialize().encodeHeight);
          EXPECT_EQ(NvencEncoder::mismatch_counter(), 0);
        }
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
      }
      encoding->Shutdown();
      encoding.reset();
      stop = true;
      mover.join();
      mfx.Release();
      nvenc.Release();
    }
  }
}

}  // namespace
