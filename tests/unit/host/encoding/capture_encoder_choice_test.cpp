#include "host/encoding/capture_encoder_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using namespace host;

struct Outcomes {
  int intel_session = 1;   // 1 true, 0 false, -1 never answers
  int intel_init = 0;
  bool nv_load = true;
  int nv_init = 0;
};

struct Calls {
  std::atomic<int> intel_sessions{0};
  std::atomic<bool> intel_session_returned{false};
  int intel_inits = 0;
  int intel_releases = 0;
  int nv_created = 0;
  int nv_inits = 0;
  int nv_destroys = 0;
};

class FakeIntel final : public IntelEnoderInterface {
 public:
  FakeIntel(const Outcomes& o, Calls& c, std::shared_future<void> never) : o_(o), c_(c), never_(std::move(never)) {}
  void StartThreads(IVideoEncodingCommunicator*) override {}
  void SetEnableSW(bool) override {}
  bool GetEnableSW() const override { return false; }
  bool InitSession() override {
    ++c_.intel_sessions;
    if (o_.intel_session < 0) never_.wait();
    c_.intel_session_returned = true;
    return o_.intel_session == 1;
  }
  int InitializeX(int, const std::string&, int, int, int* adapters, bool, bool, int, bool, int, int) override {
    ++c_.intel_inits;
    *adapters = 1;
    return o_.intel_init;
  }
  void ReleaseCapture() override { ++c_.intel_releases; }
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

 private:
  Outcomes o_;
  Calls& c_;
  std::shared_future<void> never_;
};

class FakeNv final : public NvEncoder {
 public:
  FakeNv(const Outcomes& o, Calls& c) : o_(o), c_(c) {}
  void StartThreads(IVideoEncodingCommunicator*) override {}
  bool LoadNvEncApi() override { return o_.nv_load; }
  int InitializeX(int, const std::string&, int, int, int*, bool, bool, int, bool, int*, int, int) override {
    ++c_.nv_inits;
    return o_.nv_init;
  }
  void DestroyEncoder() override { ++c_.nv_destroys; }
  void ReleaseDevice() override {}
  int RunEncode(const CursorRecord*) override { return 0; }
  int GetEncodeStatus() const override { return 0; }
  std::vector<EncodedPacket> GetBitstream() override { return {}; }
  bool IsFrameSkipped() const override { return false; }
  void SetFrameSkipped(bool) override {}
  bool IsFirstFrameDone() const override { return true; }
  void SetFirstFrameDone(bool) override {}
  void SetFrameReady(bool) override {}
  void SignalCapture() override {}
  int GetCaptureFailureCount() const override { return 0; }
  void ResetCaptureFailureCount() override {}
  void RequestKeyFrame() override {}
  void UpdateQuality(int) override {}

 private:
  Outcomes o_;
  Calls& c_;
};

class FakeFactory final : public IHardwareEncoderFactory {
 public:
  FakeFactory(const Outcomes& o, Calls& c) : o_(o), c_(c) {}
  std::unique_ptr<IntelEnoderInterface> CreateIntelEncoder(bool) override { return nullptr; }
  std::unique_ptr<NvEncoder> CreateNvEncoder() override {
    ++c_.nv_created;
    return std::make_unique<FakeNv>(o_, c_);
  }
  std::unique_ptr<AmdEncoder> CreateAmdEncoder(IVideoEncodingCommunicator*) override { return nullptr; }

 private:
  Outcomes o_;
  Calls& c_;
};

void AddCard(const zvtest::TempDir& dir, const std::string& card, const std::string& vendor) {
  std::filesystem::create_directories(dir.File(card + "/device"));
  dir.Write(card + "/device/vendor", vendor + "\n");
  dir.Write(card + "/device/boot_vga", "1\n");
}

TEST(CaptureEncoderChoiceTest, LadderWithInjectedVendorsAndOutcomes) {
  struct Case {
    const char* name;
    std::vector<std::string> vendors;
    EncoderChoiceInputs in;
    Outcomes outcomes;
    int type;
    bool bitblt;
    bool ready;
    bool fatal;
    int intel_sessions;
    int nv_inits;
  };
  auto inputs = [](auto edit) {
    EncoderChoiceInputs in;
    edit(in);
    return in;
  };
  const std::string intel = "0x8086", nvidia = "0x10de", amd = "0x1002";
  const Case cases[] = {
      {"bitblt setting: no probing", {intel}, inputs([](auto& i) { i.bitblt_setting = "1"; }), {}, 0, true, false, false, 0, 0},
      {"web viewer", {intel}, inputs([](auto& i) { i.viewer_type = 5; }), {}, 0, false, false, false, 0, 0},
      {"HostHW 0 honoured", {intel}, inputs([](auto& i) { i.host_hw_setting = "0"; }), {}, 0, false, false, false, 0, 0},
      {"HostHW 0 ignored without software", {intel},
       inputs([](auto& i) { i.host_hw_setting = "0"; i.software_usable = false; }), {}, 1, false, true, false, 1, 0},
      {"headless machine", {intel}, inputs([](auto& i) { i.headless = true; }), {}, 0, true, false, false, 0, 0},
      {"intel comes up", {intel}, {}, {}, 1, false, true, false, 1, 0},
      {"intel session refused", {intel}, {}, {0, 0, true, 0}, 0, false, false, false, 1, 0},
      {"intel session never answers", {intel}, {}, {-1, 0, true, 0}, 0, false, false, false, 1, 0},
      {"intel init fails", {intel}, {}, {1, 5, true, 0}, 0, false, false, false, 1, 0},
      {"nvidia comes up", {nvidia}, {}, {}, 3, false, true, false, 0, 1},
      {"nvidia library missing", {nvidia}, {}, {1, 0, false, 0}, 0, false, false, false, 0, 0},
      {"nvidia init fails", {nvidia}, {}, {1, 0, true, 20}, 0, false, false, false, 0, 1},
      {"nvidia with cursor in frames", {nvidia}, inputs([](auto& i) { i.show_remote_cursor = true; }), {}, 0, false, false, false, 0, 0},
      {"nvidia for viewer 15", {nvidia}, inputs([](auto& i) { i.viewer_type = 15; }), {}, 0, false, false, false, 0, 0},
      {"amd is encoded in software", {amd, nvidia}, {}, {}, 0, false, false, false, 0, 0},
      {"nvidia second pass leaves it to the grabber", {nvidia},
       inputs([](auto& i) { i.software_usable = false; }), {}, 3, false, false, false, 0, 1},
      {"nothing works", {}, inputs([](auto& i) { i.software_usable = false; }), {}, 0, false, false, true, 0, 0},
      {"nothing works, no monitor", {intel},
       inputs([](auto& i) { i.software_usable = false; i.physical_monitor_attached = false; }), {}, 0, true, false, true, 0, 0},
      {"no hardware: software", {}, {}, {}, 0, false, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    for (size_t i = 0; i < c.vendors.size(); ++i) AddCard(dir, "card" + std::to_string(i), c.vendors[i]);
    gpu::DXGIHardwareInfo hw(dir.path());
    hw.SelectActiveHardware();
    Calls calls;
    std::promise<void> release;
    FakeFactory factory(c.outcomes, calls);
    auto intel_encoder = std::make_shared<FakeIntel>(c.outcomes, calls, release.get_future().share());
    base::FakeClock clock(0);
    // Time moves only once the session check has answered (or is known never to), so the wait's
    // outcome does not depend on how fast that thread gets going.
    std::atomic<bool> finished{false};
    std::thread mover([&] {
      while (!finished.load()) {
        if (clock.SleepersWaiting() > 0 && calls.intel_sessions.load() > 0 &&
            (calls.intel_session_returned.load() || c.outcomes.intel_session < 0))
          clock.Advance(CaptureEncoderChooser::kIntelSessionPollMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    CaptureEncoderChooser chooser(hw, factory, nullptr, clock);
    std::unique_ptr<NvEncoder> nv;
    EncoderChoice out = chooser.SelectCaptureAndEncoder(c.in, intel_encoder, nv);
    finished = true;
    mover.join();
    release.set_value();
    EXPECT_EQ(out.encode_type, c.type);
    EXPECT_EQ(out.enable_bitblt, c.bitblt);
    EXPECT_EQ(out.hw_encoder_ready, c.ready);
    EXPECT_EQ(out.fatal, c.fatal);
    EXPECT_EQ(calls.intel_sessions, c.intel_sessions);
    EXPECT_EQ(calls.nv_inits, c.nv_inits);
    if (std::string(c.name) == "intel session never answers") {
      // The wait gives up after 60 polls of 100 ms.
      EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>(60, 100));
    }
    if (std::string(c.name) == "intel init fails") {
      EXPECT_EQ(calls.intel_releases, 1);
    }
    if (std::string(c.name) == "nvidia init fails") {
      EXPECT_EQ(calls.nv_destroys, 1);
      EXPECT_NE(nv, nullptr);  // the object stays allocated
    }
    if (std::string(c.name) == "nvidia library missing") {
      EXPECT_EQ(nv, nullptr);
      EXPECT_FALSE(hw.flags().nvidia);
    }
  }
}

// A session check still blocked when the wait gives up must be over by the time the chooser is gone:
// it reaches into the encoder and into what the encoder uses, which the caller drops next.
TEST(CaptureEncoderChoiceTest, ASessionCheckThatOutlivesTheWaitEndsWithTheChooser) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "the owner takes the check over" : "the chooser keeps it");
    zvtest::TempDir dir;
    AddCard(dir, "card0", "0x8086");
    gpu::DXGIHardwareInfo hw(dir.path());
    hw.SelectActiveHardware();
    Calls calls;
    Outcomes never;
    never.intel_session = -1;
    std::promise<void> release;
    FakeFactory factory(never, calls);
    auto intel_encoder = std::make_shared<FakeIntel>(never, calls, release.get_future().share());
    base::FakeClock clock(0, /*auto_advance=*/true);
    std::thread check;
    {
      CaptureEncoderChooser chooser(hw, factory, nullptr, clock);
      std::unique_ptr<NvEncoder> nv;
      EXPECT_EQ(chooser.SelectCaptureAndEncoder({}, intel_encoder, nv).encode_type, gpu::kEncodeFfmpeg);
      EXPECT_FALSE(calls.intel_session_returned);
      release.set_value();
      if (taken) {
        check = chooser.TakeSessionCheck();
        ASSERT_TRUE(check.joinable());
        check.join();
      }
    }
    EXPECT_TRUE(calls.intel_session_returned);
    EXPECT_EQ(intel_encoder.use_count(), 1);
  }
}

}  // namespace
