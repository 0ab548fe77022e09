// The session's decoder manager: which decoders are on, when they are made again, and how the Intel
// decoder's statuses are answered (through a scripted decoder).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <functional>
#include <thread>

#include "common/protocol/fake_channels.h"
#include "platform/gpu/fake_mfx.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/session/monitor_state.h"
#include "viewer/video/mfx_intel_decoder.h"

namespace {

using viewer::ZAVClientConnection;

// Statuses handed out in order; every call is noted.
struct IntelScript {
  bool init_ok = true;
  std::deque<int> statuses;
  int inits = 0, decodes = 0, flushes = 0, closes = 0;
  viewer::IntelCodec last_codec = viewer::IntelCodec::kH264;
  int init_width = 0, init_height = 0;
  AVFrame* deliver = nullptr;  // handed to the sink with each decode when set
  std::function<void()> on_flush;
};

class ScriptedIntelDecoder final : public viewer::IntelDecoder {
 public:
  explicit ScriptedIntelDecoder(IntelScript& s) : s_(s) {}
  bool Init(viewer::IntelCodec codec, std::span<const uint8_t>, int width, int height) override {
    ++s_.inits;
    s_.last_codec = codec;
    s_.init_width = width;
    s_.init_height = height;
    return s_.init_ok;
  }
  int Decode(std::span<const uint8_t>, int* width, int* height, const viewer::DecodeOptions& options,
             const FrameSink& sink) override {
    ++s_.decodes;
    if (s_.deliver) {
      *width = s_.deliver->width;
      *height = s_.deliver->height;
      sink(s_.deliver, options);
    }
    if (s_.statuses.empty()) return 0;
    const int status = s_.statuses.front();
    s_.statuses.pop_front();
    return status;
  }
  void Flush(const viewer::DecodeOptions&, const FrameSink&) override {
    ++s_.flushes;
    if (s_.on_flush) s_.on_flush();
  }
  void Close(bool) override { ++s_.closes; }

 private:
  IntelScript& s_;
};

class IntelAdapter final : public viewer::IRenderService {
 public:
  explicit IntelAdapter(bool intel) : intel_(intel) {}
  void SetHostOSType(int32_t) override {}
  bool HasIntelAdapter() override { return intel_; }
  bool HasNvidiaAdapter() override { return false; }
  bool IsDirectX11Supported() override { return d3d11; }
  bool CreateIntelVideoSession() override { return false; }
  int CreateD3DDeviceAndSwapChain(ui::HWND__*, bool) override { return -1; }
  bool AssignD3DHardwareToIntel(viewer::IOnScreenUpdate&) override { return false; }
  void SetDirectXReconnectionState(uint8_t) override {}

  bool d3d11 = false;

 private:
  bool intel_;
};

// A session with a handler over a recorded socket, an Intel adapter or none, and the scripted decoder.
struct DecoderSession {
  // `make_intel` replaces the scripted decoder when given.
  explicit DecoderSession(bool intel_adapter,
                          std::function<std::unique_ptr<viewer::IntelDecoder>()> make_intel = nullptr,
                          viewer::HardwareRendererFactory make_renderer = nullptr) {
    viewer::SessionServices services;
    adapter = std::make_shared<IntelAdapter>(intel_adapter);
    services.render = adapter;
    auto env = fx.Env(services);
    if (make_renderer) env.make_hardware_renderer = std::move(make_renderer);
    env.make_intel_decoder = make_intel ? std::move(make_intel)
                                        : [this] { return std::make_unique<ScriptedIntelDecoder>(intel); };
    session = std::make_unique<ZAVClientConnection>(zvtest::SessionFixture::Args(), env);
    handler = std::make_shared<viewer::ZAVMsgHandler>();
    handler->Init(nullptr);
    handler->SetLanSockets(&lan, nullptr);
    handler->SetSession(session.get(), session.get(), session.get(), session.get());
    viewer::SessionConnection c;
    c.handler = handler;
    session->AdoptConnection(std::move(c));
  }
  ~DecoderSession() { viewer::SetCurrentMonitorTypeValue(1); }
  int KeyFrameRequests() const {
    int n = 0;
    for (uint8_t b : lan.Sent()) n += b == 126;
    return n;
  }
  const viewer::FFmpegDecoder& decoder() { return handler->video().decoder(); }

  zvtest::SessionFixture fx;
  std::shared_ptr<IntelAdapter> adapter;
  IntelScript intel;
  protocol::FakeByteStream lan;
  std::unique_ptr<ZAVClientConnection> session;
  std::shared_ptr<viewer::ZAVMsgHandler> handler;
};

TEST(DecoderManager, UpdateDecodeTypeStoresOnlyTheFourKnownTypes) {
  DecoderSession d(false);
  for (int type : {-1, 0, 1, 2, 3, 4, 9}) {
    SCOPED_TRACE(type);
    d.session->UpdateDecodeType(type, true);
    EXPECT_EQ(d.session->IsDecoderEnabled(type), type >= 0 && type <= 3);
    d.session->UpdateDecodeType(type, false);
    EXPECT_FALSE(d.session->IsDecoderEnabled(type));
  }
}

TEST(DecoderManager, InitializeDecodersOpensFfmpegForTheHostSize) {
  DecoderSession d(false);
  d.session->InitializeDecoders(640, 360);
  EXPECT_TRUE(d.session->IsDecoderEnabled(0));
  EXPECT_FALSE(d.session->IsDecoderEnabled(1));
  EXPECT_TRUE(d.decoder().is_open());
  EXPECT_EQ(d.decoder().width(), 640);
  EXPECT_EQ(d.decoder().height(), 360);
}

TEST(DecoderManager, ReinitializeMakesTheDecoderAgainOnlyWhenSomethingChanged) {
  DecoderSession d(false);
  d.session->ReinitializeDecoders(320, 240, -1, false);
  ASSERT_TRUE(d.decoder().is_open());
  EXPECT_EQ(d.decoder().width(), 320);
  EXPECT_TRUE(d.session->IsDecoderEnabled(0));
  const AVCodecContext* before = d.decoder().context();

  // Same size, same profile, not forced: nothing is made again and no key frame is asked for.
  d.session->ReinitializeDecoders(320, 240, -1, false);
  EXPECT_EQ(d.decoder().context(), before);
  EXPECT_EQ(d.KeyFrameRequests(), 0);

  // Forced: made again at the same size.
  d.session->ReinitializeDecoders(320, 240, -1, true);
  EXPECT_NE(d.decoder().context(), nullptr);
  EXPECT_EQ(d.KeyFrameRequests(), 0);

  // A new profile at the same size: stored, a key frame asked for, and the decoder made for HEVC.
  d.session->ReinitializeDecoders(320, 240, 1, false);
  EXPECT_TRUE(d.session->IsHEVCProfile());
  EXPECT_EQ(d.KeyFrameRequests(), 1);
  EXPECT_EQ(d.decoder().codec_id(), AV_CODEC_ID_HEVC);
  // The same profile again changes nothing.
  d.session->ReinitializeDecoders(320, 240, 1, false);
  EXPECT_EQ(d.KeyFrameRequests(), 1);

  // A new size.
  d.session->ReinitializeDecoders(1366, 768, 0, false);
  EXPECT_FALSE(d.session->IsHEVCProfile());
  EXPECT_EQ(d.decoder().width(), 1366);
  EXPECT_EQ(d.decoder().codec_id(), AV_CODEC_ID_H264);
}

TEST(DecoderManager, IntelIsResetOnASingleMonitorAndLeftAloneWhenAllMonitorsShow) {
  struct Case {
    int monitor_type;
    bool reset;
  };
  for (const Case c : {Case{1, true}, Case{2, true}, Case{0, false}, Case{100, false}}) {
    SCOPED_TRACE(c.monitor_type);
    DecoderSession d(true);
    viewer::SetCurrentMonitorTypeValue(c.monitor_type);
    d.session->ReinitializeDecoders(640, 480, -1, true);
    EXPECT_EQ(d.intel.closes, c.reset ? 1 : 0);
    EXPECT_EQ(d.intel.flushes, c.reset ? 1 : 0);
    EXPECT_EQ(d.session->IsDecoderEnabled(1), c.reset);
    EXPECT_TRUE(d.decoder().is_open());
  }
}

// The drain hands pictures to the frame processor: it runs holding the decode lock (taken before the
// Intel lock, as the decoding listener takes them), so no decode runs beside it.
TEST(DecoderManager, IntelDrainRunsUnderTheDecodeLock) {
  DecoderSession d(true);
  viewer::SetCurrentMonitorTypeValue(1);
  bool other_thread_got_the_lock = true;
  d.intel.on_flush = [&] {
    std::thread other([&] {
      base::TimedRecursiveMutex& lock = d.handler->video().decode_lock();
      other_thread_got_the_lock = lock.try_lock();
      if (other_thread_got_the_lock) lock.unlock();
    });
    other.join();
  };
  d.session->ReinitializeDecoders(640, 480, -1, true);
  EXPECT_EQ(d.intel.flushes, 1);
  EXPECT_FALSE(other_thread_got_the_lock);
}

TEST(DecoderManager, WithoutAnIntelAdapterIntelIsNeverTouched) {
  DecoderSession d(false);
  d.session->ReinitializeDecoders(640, 480, -1, true);
  EXPECT_EQ(d.intel.closes, 0);
  EXPECT_FALSE(d.session->IsDecoderEnabled(1));
}

// A reset on a single-monitor view switches the drawing back to the GPU as the view commands' switch
// does, with its "Draw frame using" line; without a usable GPU renderer it says it skips that.
TEST(DecoderManager, AResetSwitchesTheRendererBackToTheGpuWithItsLines) {
  struct Case {
    const char* name;
    bool d3d11;
    int render_type;
    const char* line;
  };
  const Case cases[] = {
      {"GPU renderer usable", true, 11, "DIRECTX11 : Draw frame using : GPU"},
      {"no GPU renderer", false, 0, "DIRECTX11 : ResetIntelDecoder : Skip to set DirectX11."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    DecoderSession d(true);
    viewer::SetCurrentMonitorTypeValue(1);
    d.adapter->d3d11 = c.d3d11;
    d.session->SetRenderType(0);
    d.session->ReinitializeDecoders(640, 480, -1, true);
    EXPECT_TRUE(log.Contains("DIRECTX11 : SetRenderHardwareType : at ResetIntelDecoder.")) << log.Text();
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    EXPECT_EQ(d.session->GetRenderType(), c.render_type);
  }
}

TEST(DecoderManager, IntelStatusesMapToTheFrameProcessorsResults) {
  struct Case {
    int status, result;
    bool reinitialised_next;
  };
  const Case cases[] = {
      {0, 0, false},    {-10, 2, false}, {3, 3, true},   {-14, 3, true}, {-17, 3, true},
      {-21, 3, true},   {-22, 3, true},  {-1, 1, false}, {1, 1, false},  {-16, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    DecoderSession d(true);
    d.handler->monitors().remote_width = 800;
    d.handler->monitors().remote_height = 600;
    const uint8_t data[4] = {0, 0, 0, 1};
    int32_t w = 0, h = 0;
    d.intel.statuses = {c.status, 0};
    EXPECT_EQ(d.session->DecodeWithIntel(data, sizeof data, w, h), c.result);
    EXPECT_EQ(d.intel.inits, 1);  // the first frame sets the decoder up
    EXPECT_EQ(d.intel.init_width, 800);
    EXPECT_EQ(d.intel.init_height, 600);
    EXPECT_TRUE(d.session->IsDecoderEnabled(1));
    EXPECT_EQ(d.session->DecodeWithIntel(data, sizeof data, w, h), 0);
    EXPECT_EQ(d.intel.inits, c.reinitialised_next ? 2 : 1);
  }
}

TEST(DecoderManager, FailedIntelSetUpAnswersFourAndSwitchesIntelOff) {
  DecoderSession d(true);
  d.session->UpdateDecodeType(1, true);
  d.session->SetDecodeProfileType(1);
  d.intel.init_ok = false;
  const uint8_t data[4] = {0, 0, 0, 1};
  int32_t w = 0, h = 0;
  EXPECT_EQ(d.session->DecodeWithIntel(data, sizeof data, w, h), 4);
  EXPECT_EQ(d.intel.last_codec, viewer::IntelCodec::kH265);
  EXPECT_FALSE(d.session->IsDecoderEnabled(1));
  EXPECT_EQ(d.intel.decodes, 0);
}

// An NV12 picture as the Intel decoder would deliver it.
zvff::FramePtr IntelPicture(int width, int height) {
  zvff::FramePtr picture(av_frame_alloc());
  picture->format = AV_PIX_FMT_NV12;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 32) < 0) return nullptr;
  std::fill_n(picture->data[0], picture->linesize[0] * height, 0x80);
  return picture;
}

// On either road every Intel picture becomes the picture the render step draws: the GL renderer
// cannot take the decoder's surface, so it draws from system memory as it draws FFmpeg's pictures.
TEST(DecoderManager, IntelPicturesReachTheRenderStepOnBothRoads) {
  for (const int render_type : {0, 11}) {
    SCOPED_TRACE(render_type);
    DecoderSession d(true);
    d.session->SetRenderType(render_type);
    d.session->InitializeDecoders(64, 48);
    zvff::FramePtr picture = IntelPicture(64, 48);
    ASSERT_TRUE(picture);
    d.intel.deliver = picture.get();
    const uint8_t data[4] = {0, 0, 0, 1};
    int32_t w = 0, h = 0;
    EXPECT_EQ(d.session->DecodeWithIntel(data, sizeof data, w, h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    ASSERT_TRUE(d.decoder().copy_has_picture());
    EXPECT_EQ(d.decoder().frame_copy()->data[0], picture->data[0]);  // a reference, not a copy
  }
}

// The real Intel decoder on the scripted Media SDK, with surfaces in memory.
std::function<std::unique_ptr<viewer::IntelDecoder>()> MfxDecoderOn(gpu::FakeMfx& mfx) {
  return [&mfx] {
    viewer::MfxDecoderDeps deps;
    deps.mfx = mfx.table();
    deps.open_device = [] { return std::make_unique<gpu::FakeVaDisplay>(); };
    deps.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
    return std::make_unique<viewer::MfxIntelDecoder>(std::move(deps));
  };
}

// The viewer's own Intel decoder (the one the program makes) on the scripted Media SDK.
std::function<std::unique_ptr<viewer::IntelDecoder>()> ViewerDecoderOn(gpu::FakeMfx& mfx) {
  return [&mfx] {
    viewer::MfxDecoderDeps deps;
    deps.mfx = mfx.table();
    deps.open_device = [] { return std::make_unique<gpu::FakeVaDisplay>(); };
    deps.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
    return viewer::MakeViewerIntelDecoder(std::move(deps));
  };
}

// A hardware renderer that keeps every picture it is given to upload, packed as yuv420p.
struct Uploads {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> pictures;
  int presents = 0;
  bool WaitFor(size_t count) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return pictures.size() >= count; });
  }
};

class UploadingRenderer final : public viewer::HardwareRenderer {
 public:
  explicit UploadingRenderer(Uploads& u) : u_(u) {}
  bool IsAvailable() override { return true; }
  long Initialize(int, int, bool) override { return 0; }
  long ConvertYUVToRGBA(const AVFrame& f, bool) override {
    std::vector<uint8_t> p;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? f.width / 2 : f.width, h = plane ? f.height / 2 : f.height;
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = f.data[plane] + static_cast<size_t>(y) * f.linesize[plane];
        p.insert(p.end(), row, row + w);
      }
    }
    std::lock_guard lock(u_.mu);
    u_.pictures.push_back(std::move(p));
    u_.changed.notify_all();
    return 0;
  }
  long PresentFrame() override {
    std::lock_guard lock(u_.mu);
    ++u_.presents;
    return 0;
  }
  long Reinitalize(int, int, bool) override { return 0; }
  void FrameSize(int* width, int* height) override {
    *width = 160;
    *height = 120;
  }

 private:
  Uploads& u_;
};

// A 160x120 session decoding on Intel; the GDI road takes every picture from the CPU copy.
void StartOnIntel(DecoderSession& d) {
  viewer::MonitorState& m = d.handler->monitors();
  m.remote_width = m.encoder_width = 160;
  m.remote_height = m.encoder_height = 120;
  d.session->SetRenderType(0);
  d.session->UpdateDecodeType(1, true);
  d.session->InitializeDecoders(160, 120);
}

// The Intel decoder on the scripted Media SDK (whose decoder is FFmpeg's) inside the session: frames
// decode through it, a critical status re-initialises it, and the second critical status switches the
// session to FFmpeg with a key-frame request; the pictures keep coming, now from FFmpeg. (A warning
// such as MFX_WRN_VIDEO_PARAM_CHANGED from the decode call only repeats the call inside the loop; see below.)
TEST(DecoderManager, ScriptedMediaSdkDecodesUntilTheSecondCriticalStatusThenFfmpegTakesOver) {
  for (const mfxStatus critical :
       {MFX_ERR_INCOMPATIBLE_VIDEO_PARAM, MFX_ERR_DEVICE_FAILED, MFX_ERR_GPU_HANG, MFX_ERR_REALLOC_SURFACE}) {
    SCOPED_TRACE(static_cast<int>(critical));
    gpu::FakeMfx mfx;
    DecoderSession d(true, MfxDecoderOn(mfx));
    zvtest::TempDir dir;
    const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), 160, 120, 6, false, 1);
    ASSERT_EQ(stream.frames.size(), 6u);
    StartOnIntel(d);
    viewer::VideoFrameProcessor& video = d.handler->video();
    auto feed = [&](size_t i) { return video.ProcessVideoFrame(stream.frames[i]); };

    ASSERT_TRUE(feed(0));
    EXPECT_EQ(video.decoder_type(), 1);
    mfx.Script(gpu::FakeMfx::Fn::kDecodeFrame, {critical});
    feed(1);
    EXPECT_TRUE(d.session->IsDecoderEnabled(1)) << "one critical status only re-initialises";
    const int key_requests = d.KeyFrameRequests();
    ASSERT_TRUE(feed(2));
    EXPECT_EQ(video.decoder_type(), 1);
    mfx.Script(gpu::FakeMfx::Fn::kDecodeFrame, {critical});
    feed(3);
    EXPECT_FALSE(d.session->IsDecoderEnabled(1));
    EXPECT_GT(d.KeyFrameRequests(), key_requests);
    ASSERT_TRUE(feed(4));
    EXPECT_EQ(video.decoder_type(), 0);
    ASSERT_NE(d.decoder().decoded_frame(), nullptr);
    EXPECT_EQ(d.decoder().decoded_frame()->width, 160);
  }
}

// With the hardware renderer drawing (render type 11, no screenshot, no recording), the pictures the
// viewer's Intel decoder makes reach the renderer's upload, each one as FFmpeg decodes it.
TEST(DecoderManager, ScriptedMediaSdkPicturesReachTheHardwareRenderersUpload) {
  gpu::FakeMfx mfx;
  Uploads uploads;
  DecoderSession d(true, ViewerDecoderOn(mfx), [&uploads] { return std::make_unique<UploadingRenderer>(uploads); });
  zvtest::TempDir dir;
  constexpr int kFrames = 4;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), 160, 120, kFrames, false, 2);
  ASSERT_EQ(stream.frames.size(), static_cast<size_t>(kFrames));
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", 160, 120, 160 * 120 * 3 / 2);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
  StartOnIntel(d);
  d.session->SetRenderType(11);
  viewer::VideoFrameProcessor& video = d.handler->video();
  for (const auto& frame : stream.frames) {
    ASSERT_TRUE(video.ProcessVideoFrame(frame));
    EXPECT_EQ(video.decoder_type(), 1);
  }
  EXPECT_EQ(mfx.DecodedFrames(), kFrames);
  ASSERT_TRUE(uploads.WaitFor(reference.size())) << "pictures uploaded: " << uploads.pictures.size();
  std::lock_guard lock(uploads.mu);
  ASSERT_EQ(uploads.pictures.size(), reference.size());
  for (size_t i = 0; i < reference.size(); ++i) EXPECT_TRUE(uploads.pictures[i] == reference[i]) << "picture " << i;
  EXPECT_EQ(d.session->GetRenderType(), 11);
}

// On the hardware road too: Intel's pictures reach the renderer's upload until the second critical
// status, then FFmpeg's do, each one as ffmpeg decodes it. (A frame with a critical status draws
// nothing; every frame is a key frame, so FFmpeg draws the next one.)
TEST(DecoderManager, OnTheHardwareRoadFfmpegsPicturesReachTheUploadAfterTheSecondCriticalStatus) {
  gpu::FakeMfx mfx;
  Uploads uploads;
  DecoderSession d(true, ViewerDecoderOn(mfx), [&uploads] { return std::make_unique<UploadingRenderer>(uploads); });
  zvtest::TempDir dir;
  constexpr int kFrames = 8;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), 160, 120, kFrames, false, 1);
  ASSERT_EQ(stream.frames.size(), static_cast<size_t>(kFrames));
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", 160, 120, 160 * 120 * 3 / 2);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
  StartOnIntel(d);
  d.session->SetRenderType(11);
  viewer::VideoFrameProcessor& video = d.handler->video();
  struct Step {
    bool critical;
    int decoder_type;  // after the frame
    bool drawn;
  };
  const Step steps[kFrames] = {{false, 1, true},  {true, 1, false}, {false, 1, true}, {true, 1, false},
                               {false, 0, true}, {false, 0, true}, {false, 0, true}, {false, 0, true}};
  std::vector<size_t> drawn;
  for (size_t i = 0; i < stream.frames.size(); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].critical) mfx.Script(gpu::FakeMfx::Fn::kDecodeFrame, {MFX_ERR_DEVICE_FAILED});
    ASSERT_TRUE(video.ProcessVideoFrame(stream.frames[i]));
    if (steps[i].critical) continue;
    EXPECT_EQ(video.decoder_type(), steps[i].decoder_type);
    if (steps[i].drawn) drawn.push_back(i);
    ASSERT_TRUE(uploads.WaitFor(drawn.size())) << "pictures uploaded: " << uploads.pictures.size();
  }
  EXPECT_FALSE(d.session->IsDecoderEnabled(1));
  std::lock_guard lock(uploads.mu);
  ASSERT_EQ(uploads.pictures.size(), drawn.size());
  for (size_t k = 0; k < drawn.size(); ++k)
    EXPECT_TRUE(uploads.pictures[k] == reference[drawn[k]]) << "picture " << drawn[k];
}

// MFX_WRN_VIDEO_PARAM_CHANGED is in the session's critical table, but the decode loop repeats the call on
// any positive status, so it never leaves the decoder: the same frame decodes on the repeat, with no
// re-initialisation and no key-frame request.
TEST(DecoderManager, ScriptedVideoParamWarningIsDecodedThroughWithoutAReset) {
  gpu::FakeMfx mfx;
  DecoderSession d(true, MfxDecoderOn(mfx));
  zvtest::TempDir dir;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), 160, 120, 3, false, 1);
  ASSERT_EQ(stream.frames.size(), 3u);
  StartOnIntel(d);
  viewer::VideoFrameProcessor& video = d.handler->video();

  ASSERT_TRUE(video.ProcessVideoFrame(stream.frames[0]));
  const int inits = mfx.Calls(gpu::FakeMfx::Fn::kDecodeInit);
  const int decoded = mfx.DecodedFrames();
  const int key_requests = d.KeyFrameRequests();
  mfx.Script(gpu::FakeMfx::Fn::kDecodeFrame, {MFX_WRN_VIDEO_PARAM_CHANGED});
  ASSERT_TRUE(video.ProcessVideoFrame(stream.frames[1]));
  EXPECT_EQ(mfx.DecodedFrames(), decoded + 1);
  EXPECT_EQ(video.decoder_type(), 1);
  EXPECT_TRUE(d.session->IsDecoderEnabled(1));
  EXPECT_EQ(d.KeyFrameRequests(), key_requests);
  ASSERT_TRUE(video.ProcessVideoFrame(stream.frames[2]));
  EXPECT_EQ(mfx.Calls(gpu::FakeMfx::Fn::kDecodeInit), inits) << "the warning re-initialised the decoder";
  EXPECT_EQ(mfx.DecodedFrames(), decoded + 2);
}

// The session's close gives the Intel decoder's device back, on an Intel adapter only.
TEST(DecoderManager, TheCloseSequenceClosesTheIntelDecoderOnAnIntelAdapter) {
  for (bool intel : {true, false}) {
    SCOPED_TRACE(intel);
    DecoderSession d(intel);
    const int before = d.intel.closes;
    d.session->CloseSession();
    EXPECT_EQ(d.intel.closes, before + (intel ? 1 : 0));
  }
}

}  // namespace
