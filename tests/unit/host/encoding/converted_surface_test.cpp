// The duplication road hands the encoder the capture's converted surface itself. The capture must then
// never convert into that surface while an encode holds it: the test holds an encode step (inside it,
// through the recording's picture observer) while the screen changes, and watches the converter.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/capture/fake_screen_capture.h"
#include "platform/gpu/gpu_device.h"
#include "tests/unit/host/input/log_capture.h"
#include "platform/gpu/yuv_converter.h"
#include "platform/ipc/ipc.h"
#include "tests/support/private_runtime.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/encoding/acknowledging_sink.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using namespace host;

constexpr int kW = 64, kH = 48;

platform::BgraFrame Flat(uint8_t grey) {
  platform::BgraFrame f;
  f.Resize(kW, kH);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = (i % 4 == 3) ? 0xFF : grey;
  return f;
}

uint8_t LumaOf(uint8_t grey) {
  const platform::BgraFrame block = Flat(grey);
  uint8_t surface[6] = {};
  gpu::ConvertBgraRectToYuvSurface(block.pixels.data(), block.stride, {0, 0, 2, 2}, surface, 2, 2, 2);
  return surface[0];
}

// Conversions are told to the test before they write the surface.
class WatchedConverter final : public gpu::YuvConverter {
 public:
  WatchedConverter(std::unique_ptr<gpu::YuvConverter> inner, std::function<void()> on_convert)
      : inner_(std::move(inner)), on_convert_(std::move(on_convert)) {}
  const char* Name() const override { return inner_->Name(); }
  bool Create(int width, int height) override {
    width_ = width;
    height_ = height;
    return inner_->Create(width, height);
  }
  bool Convert(const uint8_t* bgra, int stride, const std::vector<gpu::PixelRect>& rects) override {
    on_convert_();
    return inner_->Convert(bgra, stride, rects);
  }
  bool Map(const uint8_t** data, int* pitch) override { return inner_->Map(data, pitch); }
  void Unmap() override { inner_->Unmap(); }

 private:
  std::unique_ptr<gpu::YuvConverter> inner_;
  std::function<void()> on_convert_;
};

// The memory device, with the watched converter.
class WatchedDevice final : public gpu::Device {
 public:
  explicit WatchedDevice(std::function<void()> on_convert)
      : inner_(gpu::MakeMemoryDevice()), on_convert_(std::move(on_convert)) {}
  bool is_gl() const override { return inner_->is_gl(); }
  std::string renderer() const override { return inner_->renderer(); }
  std::shared_ptr<gpu::DeviceBuffer> CreateBuffer(const gpu::BufferDesc& d, const void* initial) override {
    return inner_->CreateBuffer(d, initial);
  }
  bool WriteBuffer(gpu::DeviceBuffer& b, const void* data, size_t size) override {
    return inner_->WriteBuffer(b, data, size);
  }
  bool ReadBuffer(gpu::DeviceBuffer& b, void* out, size_t size) override { return inner_->ReadBuffer(b, out, size); }
  std::shared_ptr<gpu::DeviceSampler> CreateSampler(const gpu::SamplerDesc& d) override {
    return inner_->CreateSampler(d);
  }
  std::shared_ptr<gpu::DeviceShader> CreateComputeShader(const std::string& source, std::string* log) override {
    return inner_->CreateComputeShader(source, log);
  }
  std::shared_ptr<gpu::DeviceView> CreateUnorderedAccessView(const std::shared_ptr<gpu::DeviceBuffer>& b,
                                                             const gpu::UavDesc& d) override {
    return inner_->CreateUnorderedAccessView(b, d);
  }
  std::shared_ptr<gpu::DeviceTexture> CreateTexture(const uint8_t* bgra, int w, int h, int stride) override {
    return inner_->CreateTexture(bgra, w, h, stride);
  }
  bool Dispatch(gpu::DeviceShader& s, const std::vector<gpu::DeviceView*>& views, gpu::DeviceBuffer* constants,
                const gpu::DeviceTexture* texture, uint32_t gx, uint32_t gy) override {
    return inner_->Dispatch(s, views, constants, texture, gx, gy);
  }
  std::shared_ptr<gpu::DeviceTexture> CreateOutputTexture(int w, int h) override {
    return inner_->CreateOutputTexture(w, h);
  }
  bool DispatchWithImage(gpu::DeviceShader& s, const std::vector<gpu::DeviceView*>& views,
                         gpu::DeviceBuffer* constants, const gpu::DeviceTexture* texture,
                         const gpu::DeviceTexture* image, uint32_t gx, uint32_t gy) override {
    return inner_->DispatchWithImage(s, views, constants, texture, image, gx, gy);
  }
  bool ReadTexture(const gpu::DeviceTexture& t, uint8_t* bgra) override { return inner_->ReadTexture(t, bgra); }
  std::unique_ptr<gpu::YuvConverter> CreateYuvConverter() override {
    return std::make_unique<WatchedConverter>(inner_->CreateYuvConverter(), on_convert_);
  }

 private:
  std::unique_ptr<gpu::Device> inner_;
  std::function<void()> on_convert_;
};

// The test's fake stays reachable while the encoding owns its duplication.
class SharedDuplication final : public platform::IDesktopDuplication {
 public:
  SharedDuplication(std::shared_ptr<platform::FakeDesktopDuplication> fake, std::function<void()> on_read)
      : fake_(std::move(fake)), on_read_(std::move(on_read)) {}
  bool GetOutputs(std::vector<platform::DuplicationOutput>& o) override { return fake_->GetOutputs(o); }
  platform::AcquireStatus AcquireNextFrame(int index, int timeout_ms, std::vector<platform::CaptureRect>& d) override {
    return fake_->AcquireNextFrame(index, timeout_ms, d);
  }
  bool ResetOutput(int index) override { return fake_->ResetOutput(index); }
  platform::CaptureResult Read(const platform::CaptureRect& r, uint8_t* dst, int stride) override {
    if (on_read_) on_read_();
    return fake_->Read(r, dst, stride);
  }

 private:
  std::shared_ptr<platform::FakeDesktopDuplication> fake_;
  std::function<void()> on_read_;
};

using AckingSink = zvtest::AcknowledgingSink;

class ConvertedSurfaceTest : public ::testing::Test {
 protected:
  ConvertedSurfaceTest()
      : duplication_(std::make_shared<platform::FakeDesktopDuplication>(
            std::vector<platform::DuplicationOutput>{{"Fake-0", {0, 0, kW, kH}, 0}}, &clock_)) {
    duplication_->SetDesktop(Flat(0x20));
    mover_ = std::thread([this] {
      while (!stop_.load()) {
        clock_.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~ConvertedSurfaceTest() override {
    Release();
    if (encoding_) encoding_->Shutdown();
    encoding_.reset();
    stop_ = true;
    mover_.join();
  }

  // `lan`: a LAN session, whose capture hands the last image on at every time-out.
  void Start(int viewer_type = 11, bool lan = false, uint32_t os_major = 10, uint32_t os_minor = 0) {
    EncodingDeps deps;
    deps.os_major = os_major;
    deps.os_minor = os_minor;
    deps.capture = std::make_unique<platform::FakeScreenCapture>(kW, kH);
    deps.duplication = std::make_unique<SharedDuplication>(duplication_, on_read_);
    deps.open_regular_lock = open_regular_lock_;
    deps.make_capture_device = [this] { return std::make_unique<WatchedDevice>([this] { OnConvert(); }); };
    deps.frame_sink = &sink_;
    deps.settings_path = dir_.File("ZAVSettings.ini");
    deps.clock = &clock_;
    deps.encoder_threads = 1;
    encoding_ = std::make_unique<ZAVVideoEncoding>(std::move(deps), viewer_type, 1);
    sink_.set_encoding(encoding_.get());
    encoding_->SetRecordingObservers({}, [this] { OnPictureEncoded(); });
    EncodingInitArgs args;
    args.viewer_resolution = std::to_string(kW) + "*" + std::to_string(kH);
    if (lan) args.connection_type = 1;
    ASSERT_TRUE(encoding_->init(args));
  }

  // Runs on the capture thread, before the surface is written.
  void OnConvert() {
    std::lock_guard<std::mutex> g(mu_);
    ++conversions_;
    if (held_) ++conversions_while_held_;
  }
  // Runs on the encode thread inside the encode step; holds it while the test asks.
  void OnPictureEncoded() {
    std::unique_lock<std::mutex> g(mu_);
    if (!hold_next_) return;
    hold_next_ = false;
    held_ = true;
    cv_.notify_all();
    cv_.wait(g, [this] { return !held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(mu_);
    hold_next_ = false;
    held_ = false;
    cv_.notify_all();
  }
  bool WaitFor(const std::function<bool()>& done, int real_ms = 20000) {
    for (int i = 0; i < real_ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  }
  void ChangeScreen(uint8_t grey) {
    duplication_->SetDesktop(Flat(grey));
    duplication_->Damage({0, 0, kW, kH});
  }
  // The first luma sample of the picture the encoder takes next (the recording's copy of it).
  int PictureLuma() {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kW;
    f->height = kH;
    int luma = -1;
    if (av_frame_get_buffer(f, 0) >= 0 && encoding_->CopySoftwarePicture(f)) luma = f->data[0][0];
    av_frame_free(&f);
    return luma;
  }

  std::function<void()> on_read_;  // runs on the capture thread as the duplication reads the screen
  std::function<std::unique_ptr<platform::ipc::NamedMutex>()> open_regular_lock_;
  zvtest::TempDir dir_;
  base::FakeClock clock_;
  std::atomic<bool> stop_{false};
  std::thread mover_;
  std::shared_ptr<platform::FakeDesktopDuplication> duplication_;
  AckingSink sink_;
  std::unique_ptr<ZAVVideoEncoding> encoding_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_next_ = false, held_ = false;
  int conversions_ = 0, conversions_while_held_ = 0;
};

class ConvertedSurfaceTestRunner : public ConvertedSurfaceTest {
 public:
  void TestBody() override {}
  using ConvertedSurfaceTest::clock_;
  using ConvertedSurfaceTest::sink_;
  using ConvertedSurfaceTest::Start;
  using ConvertedSurfaceTest::WaitFor;
};

// Desktop duplication came with Windows 8: on an older system the software path grabs the screen whole.
TEST_F(ConvertedSurfaceTest, BeforeWindows8TheSoftwarePathNeverDuplicates) {
  Start(11, false, 6, 1);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 3; }));
  EXPECT_EQ(duplication_->reads(), 0);
}

// On a Windows 7 class system (code 2) every grabber round rests 20 ms first; others do not (both
// grab the screen whole, so no duplication time-out sleeps besides).
TEST(GrabberRest, OnlyAWindows7ClassSystemRestsTwentyMsEachRound) {
  struct Case {
    uint32_t major, minor;
    bool rests;
  };
  for (const Case& c : {Case{6, 1, true}, Case{6, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    ConvertedSurfaceTestRunner run;
    run.Start(11, false, c.major, c.minor);
    ASSERT_TRUE(run.WaitFor([&] { return run.sink_.frames() >= 4; }));
    const int frames = run.sink_.frames();
    int rests = 0;
    for (int64_t ms : run.clock_.Sleeps()) rests += ms == 20;
    if (c.rests)
      EXPECT_GE(rests, frames);  // one round at least for each frame sent
    else
      EXPECT_EQ(rests, 0);
  }
}

TEST_F(ConvertedSurfaceTest, FromWindows8TheSoftwarePathDuplicates) {
  Start(11, false, 6, 2);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 3 && duplication_->reads() > 0; }));
}

TEST_F(ConvertedSurfaceTest, TheCaptureConvertsOnlyWhileNoEncodeHoldsTheSurface) {
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), 0);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 1; }));
  ASSERT_TRUE(WaitFor([&] { return PictureLuma() == LumaOf(0x20); }));
  ASSERT_FALSE(encoding_->IsGdiPathInUse());
  // The grabber's first three rounds ask for a picture even of a still screen (for the cursor); a
  // capture so asked reads nothing. Past them, through a round for each change, every capture waits
  // for a change and reads it.
  for (const uint8_t grey : {0x30, 0x40, 0x50, 0x60}) {
    ChangeScreen(grey);
    ASSERT_TRUE(WaitFor([&] { return PictureLuma() == LumaOf(grey); })) << int{grey};
  }

  // The next encode is held; the capture of the picture after it is then under way.
  {
    std::lock_guard<std::mutex> g(mu_);
    hold_next_ = true;
  }
  ChangeScreen(0x80);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(mu_);
    return held_;
  }));
  const int reads = duplication_->reads();
  ChangeScreen(0xE0);
  // The capture has read the change; a capture that did not wait for the encode converts it at once.
  // Holding on only gives such a capture the time to show itself: the one under test never converts.
  ASSERT_TRUE(WaitFor([&] { return duplication_->reads() > reads; }));
  WaitFor(
      [&] {
        std::lock_guard<std::mutex> g(mu_);
        return conversions_while_held_ > 0;
      },
      500);
  int before_release;
  {
    std::lock_guard<std::mutex> g(mu_);
    EXPECT_EQ(conversions_while_held_, 0) << "the capture wrote the picture the encoder holds";
    before_release = conversions_;
  }
  Release();
  // Once the encode has let go, the change is converted and reaches the encoder.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(mu_);
    return conversions_ > before_release;
  }));
  EXPECT_TRUE(WaitFor([&] { return PictureLuma() == LumaOf(0xE0); }));
  const int sent = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() > sent; }));
  EXPECT_FALSE(encoding_->IsGdiPathInUse());
}

// Duplication reads the screen under the named lock that the user's hosts share, as the full grab does,
// so no two hosts capture at once whichever road each takes.
TEST_F(ConvertedSurfaceTest, EachDuplicationCaptureHoldsTheSharedRegularLock) {
  zvtest::PrivateRuntime runtime;
  std::atomic<int> reads{0}, held{0};
  on_read_ = [&] {
    platform::ipc::WaitResult probe = platform::ipc::WaitResult::kFailed;
    std::thread([&probe] {
      auto lock = platform::ipc::GetIpc().CreateMutex("ZAVRegularLock");
      if (!lock) return;
      probe = lock->Lock(0);
      if (probe == platform::ipc::WaitResult::kSignaled) lock->Unlock();
    }).join();
    ++reads;
    if (probe == platform::ipc::WaitResult::kTimeout) ++held;
  };
  open_regular_lock_ = [] { return platform::ipc::GetIpc().CreateMutex("ZAVRegularLock"); };
  Start();
  ASSERT_EQ(encoding_->GetEncodeType(), 0);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 1 && reads.load() >= 1; }));
  for (const uint8_t grey : {0x30, 0x40, 0x50}) {
    const int before = reads.load();
    ChangeScreen(grey);
    ASSERT_TRUE(WaitFor([&] { return reads.load() > before; })) << int{grey};
  }
  encoding_->Shutdown();
  EXPECT_FALSE(encoding_->IsGdiPathInUse());
  EXPECT_GE(reads.load(), 4);
  EXPECT_EQ(held.load(), reads.load());
}

// A still screen is encoded until x264 has settled it, then sent as repeats of the last picture; only
// this system's own viewer gets them.
TEST_F(ConvertedSurfaceTest, AStillScreenIsRepeatedOnlyToThisSystemsViewer) {
  for (const int viewer_type : {11, 5}) {
    SCOPED_TRACE(viewer_type);
    const int repeats_before = sink_.repeats();
    Start(viewer_type, /*lan=*/true);
    ASSERT_EQ(encoding_->GetEncodeType(), 0);
    const int frames_before = sink_.frames();
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() > frames_before; }));
    ChangeScreen(0x90);
    const int after_change = sink_.frames();
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= after_change + 3 * SoftwareEncoder::kSettleEncodes; }));
    if (viewer_type == 11) {
      EXPECT_GT(sink_.repeats(), repeats_before);
      // Repeats stop at the next change: its picture is encoded.
      ChangeScreen(0x40);
      ASSERT_TRUE(WaitFor([&] { return PictureLuma() == LumaOf(0x40); }));
      const int repeats = sink_.repeats(), frames = sink_.frames();
      ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= frames + 2; }));
      EXPECT_LE(sink_.repeats(), repeats + 1);
    } else {
      EXPECT_EQ(sink_.repeats(), repeats_before);
    }
    encoding_->Shutdown();
    encoding_.reset();
  }
}

}  // namespace

namespace {

// A duplication capture that fails on the software path is reset by the grabber's round, which says
// so in its own words, and the pictures go on.
TEST_F(ConvertedSurfaceTest, AFailedDuplicationCaptureIsResetAndThePicturesGoOn) {
  zvtest::LogCapture log;
  Start(11, /*lan=*/true);
  ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
  duplication_->FailNextAcquire();
  EXPECT_TRUE(WaitFor([&] { return log.Contains("GRABBER THREAD FFMPEG encoding flow:  Directx Capture error"); }));
  EXPECT_TRUE(log.Contains("GRABBER THREAD FFMPEG encoding flow reseting DirectX ResetCaptureReq 0:0"));
  EXPECT_FALSE(log.Contains("GRABER_THREAD : BITBLT :"));
  const int sent = sink_.frames();
  EXPECT_TRUE(WaitFor([&] { return sink_.frames() >= sent + 3; }));
  EXPECT_FALSE(encoding_->IsBitBltCapture());
}

}  // namespace

namespace {

class ScriptedInputBlock final : public IRemoteInputBlock {
 public:
  explicit ScriptedInputBlock(bool blocked) : blocked_(blocked) {}
  void BlockRemoteInput(bool block) override {
    std::lock_guard<std::mutex> g(mu_);
    calls_.push_back(block);
  }
  bool IsInputBlocked() override { return blocked_; }
  std::vector<bool> calls() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
  }

 private:
  const bool blocked_;
  std::mutex mu_;
  std::vector<bool> calls_;
};

// A duplication capture that fails while remote input is blocked notes the block, and the next capture
// that works blocks the input again (the block is lost with the desktop a failure often means); with
// input not blocked the receiver is left alone.
TEST_F(ConvertedSurfaceTest, AFailedCaptureWhileInputIsBlockedBlocksItAgainOnceCaptureWorks) {
  for (const bool blocked : {true, false}) {
    SCOPED_TRACE(blocked);
    ScriptedInputBlock receiver(blocked);
    zvtest::LogCapture log;
    Start(11, /*lan=*/true);
    encoding_->SetMsgReceiverCallback(&receiver);
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
    EXPECT_FALSE(encoding_->GetBlockInputStatus());
    duplication_->FailNextAcquire();
    ASSERT_TRUE(WaitFor([&] { return log.Contains("FFMPEG : Capture failed from DDM."); }));
    const int sent = sink_.frames();
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= sent + 3; }));
    if (blocked) {
      EXPECT_EQ(log.Count("BLOCKINPUT : ffmpeg BRI status is : TRUE."), 1u);
      EXPECT_EQ(log.Count("BLOCKINPUT : Initiated from ffmpeg graber thread."), 1u);
      EXPECT_EQ(receiver.calls(), std::vector<bool>{true});
    } else {
      EXPECT_FALSE(log.Contains("BLOCKINPUT"));
      EXPECT_TRUE(receiver.calls().empty());
    }
    EXPECT_FALSE(encoding_->GetBlockInputStatus());
    encoding_->Shutdown();
    encoding_.reset();
  }
}

// A block the receiver asked for is put back once by the next capture that works, unless the viewer
// lifted it meanwhile.
TEST_F(ConvertedSurfaceTest, TheNextCaptureBlocksAgainOnlyABlockThatStillHolds) {
  for (const bool still_blocked : {true, false}) {
    SCOPED_TRACE(still_blocked);
    ScriptedInputBlock receiver(still_blocked);
    zvtest::LogCapture log;
    Start(11, /*lan=*/true);
    encoding_->SetMsgReceiverCallback(&receiver);
    ASSERT_TRUE(WaitFor([&] { return sink_.frames() >= 2; }));
    encoding_->SetBlockInputStatus(true);
    ASSERT_TRUE(WaitFor([&] { return !encoding_->GetBlockInputStatus(); }));
    EXPECT_EQ(receiver.calls(), still_blocked ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(log.Count("BLOCKINPUT : Initiated from ffmpeg graber thread."), still_blocked ? 1u : 0u);
    encoding_->Shutdown();
    encoding_.reset();
  }
}

}  // namespace
