#pragma once
// An Intel encoder's surroundings in tests: the scripted Media SDK dispatcher with memory surfaces,
// one fake duplicated monitor on a fake clock, and a counting communicator; and the grabber's round
// of one frame, and a look at what it encoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "host/encoders/intel_encoder.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/gpu/fake_mfx.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/encoders/counting_communicator.h"

namespace host {

// A desktop in which every line and column differs, so scaling and encoding have something to do;
// `black` keeps only the alpha.
inline platform::BgraFrame PatternDesktop(int w, int h, bool black = false) {
  platform::BgraFrame f;
  f.Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[static_cast<size_t>(y) * f.stride + x * 4];
      p[0] = black ? 0 : static_cast<uint8_t>(x);
      p[1] = black ? 0 : static_cast<uint8_t>(y);
      p[2] = black ? 0 : static_cast<uint8_t>((x / 64 + y / 64) % 2 ? 220 : 40);
      p[3] = 255;
    }
  return f;
}

// ffprobe on the first video stream of a raw H.264 stream, with `options` (what to show, and how).
inline zvtest::CommandResult ProbeH264(const std::string& stream, std::vector<std::string> options) {
  zvtest::TempDir dir;
  dir.Write("s.h264", stream);
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", "v:0"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(dir.File("s.h264"));
  return zvtest::RunCommand(argv);
}

class ScriptedIntelRig : public ::testing::Test {
 protected:
  ScriptedIntelRig(int w, int h) : duplication_({{"Fake-0", {0, 0, w, h}, 0}}, &clock_) {
    duplication_.SetDesktop(PatternDesktop(w, h));
    IntelEncoder::set_mismatch_counter(0);
  }

  // What either Intel encoder needs; the first `failing_allocations_` allocators refuse surfaces.
  IntelEncoderDeps Deps() {
    IntelEncoderDeps deps;
    deps.mfx.mfx = mfx_.table();
    deps.mfx.open_device = [] { return std::make_unique<gpu::FakeVaDisplay>(); };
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
    return deps;
  }

  template <class Encoder = IntelEncoder>
  std::unique_ptr<Encoder> Start(IntelEncoderDeps deps) {
    auto enc = std::make_unique<Encoder>(std::move(deps));
    enc->StartThreads(&comm_);
    return enc;
  }

  // The grabber's initialisation for the one monitor; a viewer size of 0 x 0 means none known.
  int Init(IntelEnoderInterface& enc, int viewer_w = 0, int viewer_h = 0) {
    int adapters = 0;
    return enc.InitializeX(1, "Fake-0", viewer_w, viewer_h, &adapters, false, false, 0, false, 0, 0);
  }

  // One round of the grabber: the first-frame step when needed, then one encode, its bitstream
  // appended to `out`. 1000 and 1001: the capture or the encode never reported back.
  int EncodeFrame(IntelEnoderInterface& enc, std::string* out = nullptr, bool change_before_encode = false) {
    if (!enc.IsFirstFrameDone()) {
      enc.SetFrameCaptured(false);
      enc.GetCaptureScaleEvent().Set();
      if (!comm_.capture_done.Wait(kReportWaitMs)) return 1000;
      enc.SetFirstFrameDone(true);
      enc.SetFrameSkipped(false);
    }
    if (change_before_encode) ChangeDesktop();
    enc.RunEncode(nullptr);
    if (!comm_.frame_done.Wait(kReportWaitMs)) return 1001;
    const int status = enc.GetEncodeStatus();
    for (const auto& p : enc.GetBitstream())
      if (out) out->append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
    return status;
  }

  void ChangeDesktop() { duplication_.Damage({0, 0, 64, 64}); }

  // Real time: the scaling passes run on the CPU of a loaded machine.
  static constexpr int64_t kReportWaitMs = 60000;

  base::FakeClock clock_{1'000'000, true};
  platform::FakeDesktopDuplication duplication_;
  gpu::FakeMfx mfx_;
  CountingCommunicator comm_;
  int failing_allocations_ = 0;
};

}  // namespace host
