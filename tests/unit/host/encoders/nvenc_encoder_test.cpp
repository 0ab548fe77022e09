// The NVIDIA encoder on the scripted NVENC library: real bitstreams from the stand-in encoder behind
// it, the parameter table, and every status path the grabber relies on.
#include "host/encoders/nvenc_encoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/process_exit.h"
#include "host/encoding/video_encoding_communicator.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/gpu/fake_nvenc.h"
#include "tests/support/run_command.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using gpu::FakeNvenc;
using NvFn = FakeNvenc::Fn;

class NvencCommunicator final : public IVideoEncodingCommunicator {
 public:
  bool IsRunning() override { return true; }
  void NotifyFrameEncoded() override { frame_done.Set(); }
  bool SwitchToInputDesktop() override { return true; }
  bool IsDebugLogEnabled() override { return false; }
  void OnIntelCaptureDone() override {}
  void OnNvidiaCaptureDone() override { capture_done.Set(); }
  void SavePreviousScreenSize() override {}
  bool ReturnPacingCredit() override { return paused.load(); }
  bool GetSwitchMonitorState() override { return false; }
  bool IsResolutionChanging() override { return false; }
  bool IsCapturePaused() override { return paused.load(); }
  bool IsAbove1080p() override { return above_1080p.load(); }
  int32_t GetCodecType() override { return codec.load(); }
  void SetCodecType(int32_t c) override { codec = c; }
  void SetBitBltCapture(bool enable) override { bitblt = enable; }
  bool GetSignOutState() override { return false; }
  void SetEncWidthAndHeight(int, int, bool) override {}
  std::vector<std::pair<int, int>> GetMonitorSizeList() override { return sizes; }

  base::Event frame_done{base::ResetKind::kAuto};
  base::Event capture_done{base::ResetKind::kAuto};
  std::atomic<int32_t> codec{0};
  std::atomic<bool> bitblt{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> above_1080p{false};
  std::vector<std::pair<int, int>> sizes;
};

constexpr int kNvencW = 1366, kNvencH = 768;

platform::BgraFrame NvencDesktop(int w, int h) {
  platform::BgraFrame f;
  f.width = w;
  f.height = h;
  f.stride = w * 4;
  f.pixels.resize(static_cast<size_t>(f.stride) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[static_cast<size_t>(y) * f.stride + x * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x / 64 + y / 64) % 2 ? 220 : 40);
      p[3] = 255;
    }
  return f;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

class NvencEncoderTest : public ::testing::Test {
 protected:
  NvencEncoderTest() : duplication_({{"Fake-0", {0, 0, kNvencW, kNvencH}, 0}}, &clock_) {
    duplication_.SetDesktop(NvencDesktop(kNvencW, kNvencH));
    comm_.sizes = {{kNvencW, kNvencH}};
    NvencEncoder::set_mismatch_counter(0);
  }

  std::unique_ptr<NvencEncoder> Make(const char* missing_entry = nullptr, bool start_threads = true,
                                     platform::IDesktopDuplication* duplication = nullptr) {
    NvencEncoderDeps deps;
    deps.load_module = [this, missing_entry] { return nvenc_.Module(missing_entry); };
    deps.capture.duplication = duplication ? duplication : &duplication_;
    deps.capture.clock = &clock_;
    deps.clock = &encoder_clock_;
    auto enc = std::make_unique<NvencEncoder>(std::move(deps));
    if (start_threads) enc->StartThreads(&comm_);
    return enc;
  }

  int Init(NvencEncoder& enc, int monitor = 1) {
    int adapters = 0;
    int record[13] = {};
    return enc.InitializeX(monitor, "Fake-0", kNvencW, kNvencH, &adapters, false, false, 0, false, record, 0, 0);
  }

  // One round of the grabber: the first-capture step when needed, then one encode.
  int EncodeFrame(NvencEncoder& enc, std::string* out = nullptr, int* packets = nullptr) {
    if (!enc.IsFirstFrameDone()) {
      enc.SetFrameReady(false);
      enc.SignalCapture();
      if (!comm_.capture_done.Wait(20000)) return 1000;
      enc.SetFirstFrameDone(true);
      enc.SetFrameSkipped(false);
    }
    if (enc.IsFrameSkipped()) {
      enc.SetFrameSkipped(false);
      enc.SetFrameReady(false);
      enc.SignalCapture();
    }
    enc.RunEncode(nullptr);
    if (!comm_.frame_done.Wait(20000)) return 1001;
    const int status = enc.GetEncodeStatus();
    const auto taken = enc.GetBitstream();
    if (packets) *packets = static_cast<int>(taken.size());
    for (const auto& p : taken)
      if (out) out->append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
    return status;
  }

  void ChangeDesktop() { duplication_.Damage({0, 0, 64, 64}); }

  base::FakeClock clock_{1'000'000, true};
  // The encoder's own clock times only the tear-down limit; it stands still, so a tear-down that
  // takes long on a loaded machine is never taken for a hung one.
  base::FakeClock encoder_clock_{1'000'000, false};
  platform::FakeDesktopDuplication duplication_;
  FakeNvenc nvenc_;
  NvencCommunicator comm_;
};

// ffprobe's view of an H.264 elementary stream: one line per frame, "key" or "-".
std::vector<std::string> ProbeFrames(const std::string& stream, std::string* stream_info) {
  zvtest::TempDir dir;
  dir.Write("s.h264", stream);
  if (stream_info) {
    auto info = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,profile,width,height", "-of", "default=nw=1", dir.File("s.h264")});
    *stream_info = info.out;
  }
  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "frame=key_frame", "-of", "csv=p=0", dir.File("s.h264")});
  std::vector<std::string> frames;
  size_t start = 0;
  while (start < probe.out.size()) {
    size_t end = probe.out.find('\n', start);
    if (end == std::string::npos) end = probe.out.size();
    std::string line = probe.out.substr(start, end - start);
    if (!line.empty()) frames.push_back(line.find('1') != std::string::npos ? "key" : "-");
    start = end + 1;
  }
  return frames;
}

TEST(NvencTablesTest, GuidsAreTheHeadersOnes) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const GUID low_latency_hp = NV_ENC_PRESET_LOW_LATENCY_HP_GUID;
#pragma GCC diagnostic pop
  const NvCodecGuids h264 = NvGuidsForCodecType(0);
  EXPECT_TRUE(SameGuid(h264.codec, NV_ENC_CODEC_H264_GUID));
  EXPECT_TRUE(SameGuid(h264.preset, low_latency_hp));
  EXPECT_TRUE(SameGuid(h264.profile, NV_ENC_H264_PROFILE_BASELINE_GUID));
  for (int type : {1, 2, -1}) {
    const NvCodecGuids hevc = NvGuidsForCodecType(type);
    EXPECT_TRUE(SameGuid(hevc.codec, NV_ENC_CODEC_HEVC_GUID)) << type;
    EXPECT_TRUE(SameGuid(hevc.preset, low_latency_hp)) << type;
    EXPECT_TRUE(SameGuid(hevc.profile, NV_ENC_HEVC_PROFILE_MAIN_GUID)) << type;
  }
}

TEST(NvencTablesTest, VersionWordsAreApi81) {
  EXPECT_EQ(gpu::kNvencMaxVersionWord, 129u);
  EXPECT_EQ(gpu::kNvencApiVersion, 0x01000008u);
  // Structure revision 2 of the function list, 4 of the picture parameters (with the high flag).
  EXPECT_EQ(gpu::NvencVersion81(NV_ENCODE_API_FUNCTION_LIST_VER), 0x71020008u);
  EXPECT_EQ(gpu::NvencVersion81(NV_ENC_PIC_PARAMS_VER), 0xF1040008u);
}

TEST(NvencTablesTest, BufferFormats) {
  struct Case {
    NV_ENC_BUFFER_FORMAT format;
    int planes, chroma_pitch, chroma_height;
    std::vector<uint32_t> offsets;
    int texture;
  };
  // Pitch 1920, height 1081 (odd, so the halving shows).
  const Case cases[] = {
      {NV_ENC_BUFFER_FORMAT_NV12, 1, 1920, 541, {1920 * 1081}, 103},
      {NV_ENC_BUFFER_FORMAT_YV12, 2, 960, 541, {1920 * 1081, 1920 * 1081 + 960 * 541}, 0},
      {NV_ENC_BUFFER_FORMAT_IYUV, 2, 960, 541, {1920 * 1081, 1920 * 1081 + 960 * 541}, 0},
      {NV_ENC_BUFFER_FORMAT_YUV444, 2, 1920, 1081, {1920 * 1081, 2 * 1920 * 1081}, 0},
      {NV_ENC_BUFFER_FORMAT_YUV420_10BIT, 1, 1920, 541, {1920 * 1081}, 0},
      {NV_ENC_BUFFER_FORMAT_YUV444_10BIT, 2, 1920, 1081, {1920 * 1081, 2 * 1920 * 1081}, 0},
      {NV_ENC_BUFFER_FORMAT_ARGB, 0, 0, 0, {}, 87},
      {NV_ENC_BUFFER_FORMAT_ABGR10, 0, 0, 0, {}, 0},
      {NV_ENC_BUFFER_FORMAT_AYUV, 0, 0, 0, {}, 0},
      {static_cast<NV_ENC_BUFFER_FORMAT>(0x7), -1, -1, 0, {}, 0},  // unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    EXPECT_EQ(NvChromaPlaneCount(c.format), c.planes);
    EXPECT_EQ(NvChromaPitchFor(c.format, 1920), c.chroma_pitch);
    EXPECT_EQ(NvChromaHeightFor(c.format, 1081), c.chroma_height);
    EXPECT_EQ(NvChromaOffsetsFor(c.format, 1920, 1081), c.offsets);
    EXPECT_EQ(NvTextureFormatFor(c.format), c.texture);
  }
}

TEST(NvencTablesTest, ExceptionText) {
  const NVENCException e("NvEncoder::CreateEncoder", "m_nvenc.nvEncInitializeEncoder(m_hEncoder, &m_initializeParams)",
                         NV_ENC_ERR_UNSUPPORTED_PARAM, "nvencoder.cpp", 321);
  EXPECT_STREQ(e.what(),
               "NvEncoder::CreateEncoder : m_nvenc.nvEncInitializeEncoder(m_hEncoder, &m_initializeParams) returned "
               "error 12 at nvencoder.cpp:321\n");
  EXPECT_EQ(e.code(), NV_ENC_ERR_UNSUPPORTED_PARAM);
}

TEST(NvencLoadTest, LoadingOutcomes) {
  struct Case {
    const char* name;
    bool no_module;
    const char* missing;
    uint32_t max_version;
    NVENCSTATUS create_status;
    bool loads;
  };
  const Case cases[] = {
      {"no library", true, nullptr, 129, NV_ENC_SUCCESS, false},
      {"no version entry", false, "NvEncodeAPIGetMaxSupportedVersion", 129, NV_ENC_SUCCESS, false},
      {"driver too old", false, nullptr, 128, NV_ENC_SUCCESS, false},
      {"no create entry", false, "NvEncodeAPICreateInstance", 129, NV_ENC_SUCCESS, false},
      {"create fails", false, nullptr, 129, NV_ENC_ERR_INVALID_VERSION, false},
      {"exactly 8.1", false, nullptr, 129, NV_ENC_SUCCESS, true},
      {"newer driver", false, nullptr, 0xB1, NV_ENC_SUCCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNvenc fake;
    fake.SetMaxVersion(c.max_version);
    if (c.create_status != NV_ENC_SUCCESS) fake.Script(NvFn::kCreateInstance, {c.create_status});
    NvencEncoderDeps deps;
    const char* missing = c.missing;
    deps.load_module = [&fake, &c, missing]() -> std::unique_ptr<gpu::NvencModule> {
      if (c.no_module) return nullptr;
      return fake.Module(missing);
    };
    NvencEncoder enc(std::move(deps));
    EXPECT_EQ(enc.LoadNvEncApi(), c.loads);
    if (c.loads) {
      EXPECT_EQ(fake.LastVersion(NvFn::kCreateInstance), gpu::NvencVersion81(NV_ENCODE_API_FUNCTION_LIST_VER));
    }
  }
}

TEST(NvencLoadTest, TheRealLoaderFindsNoLibraryHere) {
  // This machine has no NVIDIA driver; the product's own loader must say so rather than fail later.
  ASSERT_EQ(gpu::LoadSystemNvencModule(), nullptr) << "an NVIDIA encode library is installed here";
  NvencEncoder enc(NvencEncoderDeps{});
  EXPECT_FALSE(enc.LoadNvEncApi());
}

TEST_F(NvencEncoderTest, ParameterTableFollowsTheDisplayModes) {
  for (bool above : {false, true}) {
    SCOPED_TRACE(above);
    comm_.above_1080p = above;
    auto enc = Make();
    ASSERT_TRUE(enc->LoadNvEncApi());
    ASSERT_EQ(Init(*enc), 0);
    const NV_ENC_INITIALIZE_PARAMS p = nvenc_.LastInitialize();
    const NV_ENC_CONFIG c = nvenc_.LastConfig();
    EXPECT_TRUE(SameGuid(p.encodeGUID, NV_ENC_CODEC_H264_GUID));
    EXPECT_TRUE(SameGuid(c.profileGUID, NV_ENC_H264_PROFILE_BASELINE_GUID));
    EXPECT_EQ(p.encodeWidth, static_cast<uint32_t>(kNvencW));
    EXPECT_EQ(p.encodeHeight, static_cast<uint32_t>(kNvencH));
    EXPECT_EQ(p.maxEncodeWidth, static_cast<uint32_t>(kNvencW));
    EXPECT_EQ(p.darWidth, static_cast<uint32_t>(kNvencW));
    EXPECT_EQ(p.frameRateNum, 60u);
    EXPECT_EQ(p.frameRateDen, 1u);
    EXPECT_EQ(p.enablePTD, 1u);
    EXPECT_EQ(p.enableEncodeAsync, 0u);
    EXPECT_EQ(p.version, gpu::NvencVersion81(NV_ENC_INITIALIZE_PARAMS_VER));
    EXPECT_EQ(c.gopLength, 5000u);
    EXPECT_EQ(c.frameIntervalP, 1);
    EXPECT_EQ(c.rcParams.rateControlMode, NV_ENC_PARAMS_RC_CBR);
    const uint32_t avg = above ? 40'000'000u : 30'000'000u;
    EXPECT_EQ(c.rcParams.averageBitRate, avg);
    EXPECT_EQ(c.rcParams.maxBitRate, avg + 100'000u);
    EXPECT_EQ(c.rcParams.vbvBufferSize, 2 * avg);
    EXPECT_EQ(c.rcParams.constQP.qpInterP, 28u);
    EXPECT_EQ(c.rcParams.constQP.qpInterB, 31u);
    EXPECT_EQ(c.rcParams.constQP.qpIntra, 25u);
    EXPECT_EQ(c.encodeCodecConfig.h264Config.idrPeriod, 5000u);
    EXPECT_EQ(c.encodeCodecConfig.h264Config.chromaFormatIDC, 1u);
    EXPECT_EQ(nvenc_.LastOpenApiVersion(), gpu::kNvencApiVersion);
    EXPECT_EQ(nvenc_.LastDeviceType(), NV_ENC_DEVICE_TYPE_OPENGL);
    EXPECT_EQ(enc->buffer_count(), 1);
    enc->DestroyEncoder();
  }
}

TEST_F(NvencEncoderTest, LosslessPresetKeepsTheQpTripleUnset) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(enc->OpenEncodeSession(kNvencW, kNvencH), NV_ENC_SUCCESS);
  NV_ENC_INITIALIZE_PARAMS p{};
  NV_ENC_CONFIG c{};
  p.encodeConfig = &c;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_EQ(enc->FillEncoderParams(&p, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_LOSSLESS_HP_GUID,
                                   NV_ENC_H264_PROFILE_BASELINE_GUID),
            0);
#pragma GCC diagnostic pop
  EXPECT_EQ(c.rcParams.constQP.qpInterP, 0u);
  EXPECT_EQ(c.rcParams.constQP.qpIntra, 0u);
  EXPECT_EQ(c.rcParams.averageBitRate, 30'000'000u);
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, CreationChecks) {
  auto enc = Make();
  NV_ENC_INITIALIZE_PARAMS p{};
  NV_ENC_CONFIG c{};
  p.encodeConfig = &c;
  EXPECT_EQ(enc->FillEncoderParams(&p, NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_H264_GUID), 1);
  EXPECT_EQ(enc->CreateEncoder(&p), 1);  // no session
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(enc->OpenEncodeSession(kNvencW, kNvencH), NV_ENC_SUCCESS);
  NV_ENC_INITIALIZE_PARAMS no_config{};
  EXPECT_EQ(enc->FillEncoderParams(&no_config, NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_H264_GUID),
            6);
  EXPECT_EQ(enc->CreateEncoder(nullptr), 6);
  p.encodeGUID = NV_ENC_CODEC_H264_GUID;
  p.encodeWidth = 0;
  p.encodeHeight = kNvencH;
  EXPECT_EQ(enc->CreateEncoder(&p), 8);
  p.encodeWidth = kNvencW;
  p.encodeGUID = NV_ENC_H264_PROFILE_BASELINE_GUID;  // not a codec
  EXPECT_EQ(enc->CreateEncoder(&p), 8);
  EXPECT_EQ(nvenc_.Calls(NvFn::kInitialize), 0);
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, EncodesOnePacketPerFrameAtTheMonitorSize) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  std::string stream;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) ChangeDesktop();
    int packets = 0;
    ASSERT_EQ(EncodeFrame(*enc, &stream, &packets), 0) << i;
    EXPECT_EQ(packets, 1) << i;
  }
  std::string info;
  const auto frames = ProbeFrames(stream, &info);
  EXPECT_NE(info.find("codec_name=h264"), std::string::npos) << info;
  EXPECT_NE(info.find("width=1366"), std::string::npos) << info;
  EXPECT_NE(info.find("height=768"), std::string::npos) << info;
  EXPECT_EQ(frames, (std::vector<std::string>{"key", "-", "-", "-"}));
  enc->DestroyEncoder();
  EXPECT_EQ(nvenc_.OpenSessions(), 0);
}

TEST_F(NvencEncoderTest, KeyFrameRequestsGiveOneIdrAtTheNextFrame) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  std::string stream;
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  enc->RequestKeyFrame();  // 126
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  enc->UpdateQuality(7);  // a quality request changes no rate
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  enc->RequestKeyFrame();  // two requests before one frame
  enc->UpdateQuality(3);
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  EXPECT_EQ(ProbeFrames(stream, nullptr), (std::vector<std::string>{"key", "-", "key", "-", "key", "key", "-"}));
  EXPECT_EQ(nvenc_.Calls(NvFn::kReconfigure), 4);  // the first picture's and one per request frame
  EXPECT_EQ(enc->average_bitrate(), 30'000'000u);
  EXPECT_EQ(nvenc_.Calls(NvFn::kInitialize), 1);
  enc->DestroyEncoder();
}

// Threads started without a pipeline to report to end at once, each with its line.
TEST_F(NvencEncoderTest, ThreadsWithoutACommunicatorSayTheyCannotRun) {
  zvtest::LogCapture log;
  auto enc = Make(nullptr, /*start_threads=*/false);
  enc->StartThreads(nullptr);
  EXPECT_EQ(log.Count("DIRECTX : Capture and Scale thread have some issue."), 1u) << log.Text();
  EXPECT_EQ(log.Count("NVIDIA : Encoder thread have some issue."), 1u) << log.Text();
  EXPECT_FALSE(log.Contains("DIRECTX : Capture thread started.")) << log.Text();
}

// A failing call is logged with its function and the call as the exception has always named it.
TEST_F(NvencEncoderTest, AFailingCallIsLoggedWithItsFunctionAndCallText) {
  enum class Stage { kLoad, kInit, kFrame, kKeyFrame };
  struct Case {
    NvFn fn;
    Stage stage;
    const char* text;
  };
  const Case cases[] = {
      {NvFn::kGetMaxVersion, Stage::kLoad, "NvEncoder::LoadNvEncApi : NvEncodeAPIGetMaxSupportedVersion(&version)"},
      {NvFn::kCreateInstance, Stage::kLoad, "NvEncoder::LoadNvEncApi : NvEncodeAPICreateInstance(&m_nvenc)"},
      {NvFn::kInitialize, Stage::kInit,
       "NvEncoder::CreateEncoder : m_nvenc.nvEncInitializeEncoder(m_hEncoder, &m_initializeParams)"},
      {NvFn::kMapInput, Stage::kFrame,
       "NvEncoder::EncodeFrame : m_nvenc.nvEncMapInputResource(m_hEncoder, &mapInputResource)"},
      {NvFn::kLockBitstream, Stage::kFrame,
       "NvEncoder::GetEncodedPacket : m_nvenc.nvEncLockBitstream(m_hEncoder, &lockBitstreamData)"},
      {NvFn::kReconfigure, Stage::kKeyFrame,
       "NvEncoder::Reconfigure : m_nvenc.nvEncReconfigureEncoder(m_hEncoder, "
       "const_cast<NV_ENC_RECONFIGURE_PARAMS*>(pReconfigureParams))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zvtest::LogCapture log;
    auto enc = Make();
    if (c.stage == Stage::kLoad) {
      nvenc_.Script(c.fn, {NV_ENC_ERR_GENERIC});
      EXPECT_FALSE(enc->LoadNvEncApi());
    } else {
      ASSERT_TRUE(enc->LoadNvEncApi());
      if (c.stage == Stage::kInit) nvenc_.Script(c.fn, {NV_ENC_ERR_GENERIC});
      const int init = Init(*enc);
      if (c.stage == Stage::kInit) {
        EXPECT_NE(init, 0);
      } else {
        ASSERT_EQ(init, 0);
        ASSERT_EQ(EncodeFrame(*enc), 0);
        nvenc_.Script(c.fn, {NV_ENC_ERR_GENERIC});
        if (c.stage == Stage::kKeyFrame) enc->RequestKeyFrame();
        ChangeDesktop();
        EncodeFrame(*enc);
      }
      enc->DestroyEncoder();
    }
    EXPECT_TRUE(log.Contains(std::string("NVIDIA : Exception : ") + c.text + " returned error " +
                             std::to_string(static_cast<int>(NV_ENC_ERR_GENERIC)) + " at "))
        << log.Text();
  }
}

TEST_F(NvencEncoderTest, FailedReconfigureCostsOnlyTheKeyFrame) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  std::string stream;
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  nvenc_.Script(NvFn::kReconfigure, {NV_ENC_ERR_INVALID_PARAM});
  enc->RequestKeyFrame();
  ChangeDesktop();
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  EXPECT_EQ(ProbeFrames(stream, nullptr), (std::vector<std::string>{"key", "-"}));
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, InitialisationOutcomes) {
  {
    SCOPED_TRACE("monitor 0");
    auto enc = Make();
    ASSERT_TRUE(enc->LoadNvEncApi());
    EXPECT_EQ(Init(*enc, 0), 20);
    EXPECT_EQ(duplication_.acquires(), 0);
    EXPECT_EQ(nvenc_.Calls(NvFn::kOpenSession), 0);
  }
  {
    SCOPED_TRACE("no such monitor");
    auto enc = Make();
    ASSERT_TRUE(enc->LoadNvEncApi());
    comm_.sizes = {};
    EXPECT_EQ(Init(*enc, 3), 20);
    comm_.sizes = {{kNvencW, kNvencH}};
  }
  {
    SCOPED_TRACE("session refused");
    auto enc = Make();
    ASSERT_TRUE(enc->LoadNvEncApi());
    nvenc_.Script(NvFn::kOpenSession, {NV_ENC_ERR_OUT_OF_MEMORY});
    EXPECT_EQ(Init(*enc), static_cast<int>(NV_ENC_ERR_OUT_OF_MEMORY));
  }
  {
    SCOPED_TRACE("H.264 refused");
    auto enc = Make();
    ASSERT_TRUE(enc->LoadNvEncApi());
    nvenc_.RefuseCodec(NV_ENC_CODEC_H264_GUID);
    EXPECT_EQ(Init(*enc), 11);
    EXPECT_EQ(nvenc_.OpenSessions(), 0);
  }
}

TEST_F(NvencEncoderTest, RefusedH265FallsBackToH264) {
  comm_.codec = 1;
  nvenc_.RefuseCodec(NV_ENC_CODEC_HEVC_GUID);
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  EXPECT_EQ(comm_.codec.load(), 0);
  EXPECT_TRUE(SameGuid(nvenc_.LastInitialize().encodeGUID, NV_ENC_CODEC_H264_GUID));
  EXPECT_EQ(nvenc_.Calls(NvFn::kOpenSession), 2);
  EXPECT_EQ(nvenc_.OpenSessions(), 1);  // the refused H.265 session was closed first
  std::string stream;
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  std::string info;
  ProbeFrames(stream, &info);
  EXPECT_NE(info.find("codec_name=h264"), std::string::npos) << info;
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, RotatedMonitorIsEncodedAtItsDesktopSize) {
  platform::FakeDesktopDuplication portrait({{"Fake-0", {0, 0, kNvencH, kNvencW}, 1}}, &clock_);
  portrait.SetDesktop(NvencDesktop(kNvencH, kNvencW));
  comm_.sizes = {{kNvencH, kNvencW}};
  auto enc = Make(nullptr, true, &portrait);
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  EXPECT_EQ(enc->initialize_params().encodeWidth, static_cast<uint32_t>(kNvencH));
  EXPECT_EQ(enc->initialize_params().encodeHeight, static_cast<uint32_t>(kNvencW));
  std::string stream;
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  std::string info;
  EXPECT_EQ(ProbeFrames(stream, &info), (std::vector<std::string>{"key"}));
  EXPECT_NE(info.find("width=768\n"), std::string::npos) << info;
  EXPECT_NE(info.find("height=1366\n"), std::string::npos) << info;
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, SizeMismatchesCountAcrossInitialisations) {
  comm_.sizes = {{1920, 1080}};  // the pipeline's list disagrees with the capture
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  // The counter left by earlier initialisations decides how many disagreeing captures remain: from
  // zero the sixth one gives 6.
  struct Case {
    int counter_before;
    size_t captures;
  };
  for (const Case& c : {Case{0, 6}, Case{3, 3}, Case{5, 1}}) {
    zvtest::LogCapture log;
    comm_.bitblt = false;
    NvencEncoder::set_mismatch_counter(c.counter_before);
    const int acquires_before = duplication_.acquires();
    EXPECT_EQ(Init(*enc), 6) << c.counter_before;
    EXPECT_EQ(log.Count("NVIDIA : Fresh initialization D3D"), c.captures) << c.counter_before;
    EXPECT_TRUE(comm_.bitblt.load()) << c.counter_before;
    EXPECT_EQ(NvencEncoder::mismatch_counter(), 0) << c.counter_before;
    EXPECT_EQ(duplication_.acquires(), acquires_before);  // sizes come from the output walk, not from captures
  }
  EXPECT_EQ(nvenc_.Calls(NvFn::kOpenSession), 0);
  // A capture that agrees leaves the count for the next initialisation.
  comm_.sizes = {{kNvencW, kNvencH}};
  comm_.bitblt = false;
  NvencEncoder::set_mismatch_counter(4);
  ASSERT_EQ(Init(*enc), 0);
  EXPECT_EQ(NvencEncoder::mismatch_counter(), 4);
  EXPECT_FALSE(comm_.bitblt.load());
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, NeedMoreInputIsNotAnError) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  nvenc_.Script(NvFn::kEncodePicture, {NV_ENC_ERR_NEED_MORE_INPUT});
  int packets = -1;
  EXPECT_EQ(EncodeFrame(*enc, nullptr, &packets), 0);
  EXPECT_EQ(packets, 0);
  EXPECT_EQ(enc->submitted(), 1);
  EXPECT_EQ(enc->collected(), 1);
  ChangeDesktop();
  EXPECT_EQ(EncodeFrame(*enc, nullptr, &packets), 0);
  EXPECT_EQ(packets, 1);
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, CountersWrapAfterFortyPictures) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  std::string stream;
  for (int i = 0; i < 41; ++i) {
    if (i > 0) ChangeDesktop();
    int packets = 0;
    ASSERT_EQ(EncodeFrame(*enc, &stream, &packets), 0) << i;
    ASSERT_EQ(packets, 1) << i;
    if (i == 38) {
      EXPECT_EQ(enc->submitted(), 39);
      EXPECT_EQ(enc->collected(), 39);
    }
    if (i == 39) {
      EXPECT_EQ(enc->submitted(), 0);
      EXPECT_EQ(enc->collected(), 0);
    }
  }
  EXPECT_EQ(enc->submitted(), 1);
  EXPECT_EQ(enc->collected(), 1);
  EXPECT_EQ(ProbeFrames(stream, nullptr).size(), 41u);
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, CaptureFailuresReportTheirStatus) {
  struct Case {
    const char* name;
    bool lose_access;
    int status;
  };
  const Case cases[] = {{"access lost, duplication made again", true, 26}, {"acquire failed", false, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto enc = Make();
    ASSERT_TRUE(enc->LoadNvEncApi());
    ASSERT_EQ(Init(*enc), 0);
    ASSERT_EQ(EncodeFrame(*enc), 0);
    // The next capture has already started when the frame is done; it fails instead of the one after.
    ASSERT_EQ(EncodeFrame(*enc), 0);
    if (c.lose_access)
      duplication_.LoseAccess(0);
    else
      duplication_.FailNextAcquire();
    ChangeDesktop();
    // The capture in flight may have finished before the fault: then the frame after reports it.
    int status = EncodeFrame(*enc);
    if (status == 0) {
      ChangeDesktop();
      status = EncodeFrame(*enc);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(enc->GetCaptureFailureCount(), 1);
    enc->DestroyEncoder();
    enc->ReleaseDevice();
  }
}

TEST_F(NvencEncoderTest, EncodeExceptionEndsTheFrameWithStatus27AndInitialisationRecovers) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  nvenc_.Script(NvFn::kLockBitstream, {NV_ENC_ERR_GENERIC});
  ChangeDesktop();
  int packets = -1;
  EXPECT_EQ(EncodeFrame(*enc, nullptr, &packets), 27);
  EXPECT_EQ(packets, 0);
  // What the grabber does with 27: tear down and initialise again.
  enc->DestroyEncoder();
  {
    std::lock_guard<std::mutex> g(enc->device_mutex());
    enc->ReleaseDevice();
  }
  ASSERT_EQ(Init(*enc), 0);
  std::string stream;
  ASSERT_EQ(EncodeFrame(*enc, &stream), 0);
  EXPECT_EQ(ProbeFrames(stream, nullptr), (std::vector<std::string>{"key"}));
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, SkipQueryLeavesTheFrameWithoutPackets) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  ASSERT_EQ(EncodeFrame(*enc), 0);
  ChangeDesktop();
  comm_.paused = true;
  int packets = -1;
  EXPECT_EQ(EncodeFrame(*enc, nullptr, &packets), 0);
  EXPECT_TRUE(enc->IsFrameSkipped());
  EXPECT_EQ(packets, 0);
  comm_.paused = false;
  ChangeDesktop();
  EXPECT_EQ(EncodeFrame(*enc, nullptr, &packets), 0);  // the grabber recaptures
  EXPECT_EQ(packets, 1);
  enc->DestroyEncoder();
}

TEST_F(NvencEncoderTest, HungTeardownEndsTheHostWithAFailureAfter5200Ms) {
  base::FakeClock clock(1'000'000, false);
  NvencEncoderDeps deps;
  deps.load_module = [this] { return nvenc_.Module(); };
  deps.capture.duplication = &duplication_;
  deps.capture.clock = &clock_;
  deps.clock = &clock;
  NvencEncoder enc(std::move(deps));
  ASSERT_TRUE(enc.LoadNvEncApi());
  ASSERT_EQ(Init(enc), 0);
  nvenc_.SetDestroyHangs(true);
  base::ScopedTestExit exit;
  std::atomic<int64_t> exited_at{0};
  std::thread t([&] {
    try {
      enc.DestroyEncoder();
    } catch (const base::ExitRequested&) {
      exited_at = clock.NowMs();
    }
  });
  // The limit is waited on the clock; once the wait has begun, time moves only when the test says.
  while (clock.WaitPolls() == 0) std::this_thread::yield();
  clock.Advance(5000);
  while (clock.SleepersWaiting() == 0 && exited_at.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(exit.exited());  // the pause before the exit
  clock.Advance(200);
  t.join();
  EXPECT_TRUE(exit.exited());
  EXPECT_NE(exit.code(), 0);
  EXPECT_EQ(exited_at.load() - 1'000'000, 5200);
  nvenc_.Release();  // the hung tear-down returns; the encoder joins it when it goes
}

TEST_F(NvencEncoderTest, ConverterIsMadeOnceAndViewsAreReused) {
  auto enc = Make();
  ASSERT_TRUE(enc->LoadNvEncApi());
  ASSERT_EQ(Init(*enc), 0);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ChangeDesktop();
    ASSERT_EQ(EncodeFrame(*enc), 0);
  }
  ASSERT_NE(enc->converter(), nullptr);
  EXPECT_EQ(enc->converter()->processor_creations(), 1);
  EXPECT_EQ(enc->converter()->view_creations(), 1);
  enc->DestroyEncoder();
}

}  // namespace
}  // namespace host
