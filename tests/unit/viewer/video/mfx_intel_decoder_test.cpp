// The Intel decoder on the scripted Media SDK, whose decoder stand-in is FFmpeg's: the pictures must
// be ffmpeg's own decoding byte for byte, the first frame decoded once, and the statuses the session
// maps must come through; the system's dispatcher refuses to start on this machine (no Intel GPU).
#include "viewer/video/mfx_intel_decoder.h"

#include <gtest/gtest.h>

#include "platform/gpu/fake_mfx.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/h264_stream.h"

namespace viewer {
namespace {

using gpu::FakeMfx;
using Fn = FakeMfx::Fn;

using gpu::FakeVaDisplay;

MfxDecoderDeps Deps(const gpu::MfxFunctions* mfx) {
  MfxDecoderDeps d;
  d.mfx = mfx;
  d.open_device = [] { return std::make_unique<FakeVaDisplay>(); };
  d.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
  return d;
}

// The sink's pictures as packed yuv420p.
struct Pictures {
  std::vector<std::vector<uint8_t>> got;
  IntelDecoder::FrameSink sink() {
    return [this](const AVFrame* f, const DecodeOptions&) {
      std::vector<uint8_t> p;
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? f->width / 2 : f->width, h = plane ? f->height / 2 : f->height;
        for (int y = 0; y < h; ++y) {
          const uint8_t* row = f->data[plane] + static_cast<size_t>(y) * f->linesize[plane];
          p.insert(p.end(), row, row + w);
        }
      }
      got.push_back(std::move(p));
    };
  }
};

TEST(MfxIntelDecoderTest, DecodesEachFrameOnceAsFfmpegDoes) {
  for (const bool hevc : {false, true}) {
    SCOPED_TRACE(hevc ? "H.265" : "H.264");
    zvtest::TempDir dir;
    constexpr int kW = 320, kH = 240, kFrames = 6;
    const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), kW, kH, kFrames, hevc);
    ASSERT_EQ(stream.frames.size(), static_cast<size_t>(kFrames));
    const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", kW, kH, kW * kH * 3 / 2);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));

    FakeMfx mfx;
    MfxIntelDecoder decoder(Deps(mfx.table()));
    ASSERT_TRUE(decoder.Init(hevc ? IntelCodec::kH265 : IntelCodec::kH264, stream.frames[0], kW, kH));
    EXPECT_EQ(decoder.decode_params().IOPattern, MFX_IOPATTERN_OUT_VIDEO_MEMORY);
    EXPECT_EQ(decoder.decode_params().mfx.CodecId, static_cast<mfxU32>(hevc ? MFX_CODEC_HEVC : MFX_CODEC_AVC));
    EXPECT_EQ(decoder.decode_params().mfx.FrameInfo.CropW, kW);
    EXPECT_EQ(decoder.pool_size(), 4);
    EXPECT_EQ(mfx.LastInitImplementation(), MFX_IMPL_AUTO_ANY | MFX_IMPL_VIA_VAAPI);
    EXPECT_EQ(mfx.LastHandleType(), MFX_HANDLE_VA_DISPLAY);

    Pictures pictures;
    DecodeOptions options;  // render type 0: every picture is copied for the CPU
    for (int i = 0; i < kFrames; ++i) {
      int w = 0, h = 0;
      EXPECT_EQ(decoder.Decode(stream.frames[static_cast<size_t>(i)], &w, &h, options, pictures.sink()),
                MFX_ERR_MORE_DATA)
          << i;
      EXPECT_EQ(w, kW);
      EXPECT_EQ(h, kH);
    }
    EXPECT_EQ(mfx.DecodedFrames(), kFrames);
    int64_t stream_bytes = 0;
    for (const auto& f : stream.frames) stream_bytes += static_cast<int64_t>(f.size());
    EXPECT_EQ(mfx.DecodedBytes(), stream_bytes);  // the first frame went in once
    ASSERT_EQ(pictures.got.size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i) EXPECT_TRUE(pictures.got[i] == reference[i]) << "picture " << i;
    EXPECT_EQ(decoder.FlushDecoder(options, pictures.sink()), 0);

    // A reset and a new first frame: that frame is decoded once as well.
    decoder.Close(false);
    ASSERT_TRUE(decoder.Init(hevc ? IntelCodec::kH265 : IntelCodec::kH264, stream.frames[0], kW, kH));
    pictures.got.clear();
    EXPECT_EQ(decoder.Decode(stream.frames[0], nullptr, nullptr, options, pictures.sink()), MFX_ERR_MORE_DATA);
    ASSERT_EQ(pictures.got.size(), 1u);
    EXPECT_TRUE(pictures.got[0] == reference[0]);
  }
}

// The session keeps each picture by reference (to draw it, or to compare the next one with it), so a
// picture must keep its pixels while later ones decode. The viewer's decoder hands every picture in
// system memory even while the hardware renderer draws (render type 11, nothing else asked for): the
// GL renderer takes no VA surface.
TEST(MfxIntelDecoderTest, PicturesHandedOnKeepTheirPixelsAndTheViewersDecoderCopiesEveryOne) {
  struct Case {
    const char* name;
    bool viewer_decoder;
    DecodeOptions options;
  };
  const Case cases[] = {{"the viewer's decoder, hardware renderer", true, {11, false, false}},
                        {"the viewer's decoder, GDI", true, {0, false, false}},
                        {"a plain decoder, GDI", false, {0, false, false}}};
  zvtest::TempDir dir;
  constexpr int kW = 160, kH = 120, kFrames = 5;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), kW, kH, kFrames);
  ASSERT_EQ(stream.frames.size(), static_cast<size_t>(kFrames));
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", kW, kH, kW * kH * 3 / 2);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMfx mfx;
    std::unique_ptr<IntelDecoder> decoder =
        c.viewer_decoder ? MakeViewerIntelDecoder(Deps(mfx.table())) : std::make_unique<MfxIntelDecoder>(Deps(mfx.table()));
    ASSERT_TRUE(decoder->Init(IntelCodec::kH264, stream.frames[0], kW, kH));
    std::vector<AVFrame*> kept;
    const IntelDecoder::FrameSink keep = [&kept](const AVFrame* f, const DecodeOptions&) {
      AVFrame* ref = av_frame_alloc();
      if (ref && av_frame_ref(ref, f) == 0) kept.push_back(ref);
      else av_frame_free(&ref);
    };
    for (const auto& frame : stream.frames) {
      int w = 0, h = 0;
      EXPECT_EQ(decoder->Decode(frame, &w, &h, c.options, keep), MFX_ERR_MORE_DATA);
    }
    ASSERT_EQ(kept.size(), reference.size());
    Pictures packed;
    for (AVFrame* f : kept) packed.sink()(f, c.options);
    for (size_t i = 0; i < reference.size(); ++i) EXPECT_TRUE(packed.got[i] == reference[i]) << "picture " << i;
    for (AVFrame*& f : kept) av_frame_free(&f);
  }
}

TEST(MfxIntelDecoderTest, InitialisationNamesTheGpuItDecodesOn) {
  zvtest::LogCapture log;
  zvtest::TempDir dir;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), 320, 240, 1, false);
  ASSERT_FALSE(stream.frames.empty());
  FakeMfx mfx;
  MfxIntelDecoder decoder(Deps(mfx.table()));
  ASSERT_TRUE(decoder.Init(IntelCodec::kH264, stream.frames[0], 320, 240));
  const std::string text = log.Text();
  const size_t gpu = text.find("INTEL : Using GPU - Intel iHD driver for Intel(R) Gen Graphics - fake\r\n");
  ASSERT_NE(gpu, std::string::npos) << text;
  EXPECT_LT(gpu, text.find("INTEL : Decoder initialized successfully. Mode: Hardware, Codec: H.264")) << text;
}

TEST(MfxIntelDecoderTest, CpuCopyRule) {
  struct Case {
    DecodeOptions options;
    bool copy;
  };
  const Case cases[] = {{{11, false, false}, false}, {{11, true, false}, true}, {{11, false, true}, true},
                        {{0, false, false}, true}};
  for (const Case& c : cases) EXPECT_EQ(MfxIntelDecoder::NeedsCpuCopy(c.options), c.copy) << c.options.render_type;
}

TEST(MfxIntelDecoderTest, StatusesReachTheSession) {
  zvtest::TempDir dir;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), 160, 120, 4);
  ASSERT_EQ(stream.frames.size(), 4u);
  FakeMfx mfx;
  MfxIntelDecoder decoder(Deps(mfx.table()));
  ASSERT_TRUE(decoder.Init(IntelCodec::kH264, stream.frames[0], 160, 120));
  Pictures pictures;
  // Busy is waited out and the picture still comes.
  mfx.Script(Fn::kDecodeFrame, {MFX_WRN_DEVICE_BUSY});
  EXPECT_EQ(decoder.Decode(stream.frames[0], nullptr, nullptr, {}, pictures.sink()), MFX_ERR_MORE_DATA);
  EXPECT_EQ(pictures.got.size(), 1u);
  struct Case {
    mfxStatus status;
    bool critical;
  };
  for (const Case& c : {Case{MFX_ERR_DEVICE_FAILED, true}, Case{static_cast<mfxStatus>(-21), true},
                        Case{MFX_ERR_INCOMPATIBLE_VIDEO_PARAM, true}, Case{MFX_ERR_UNKNOWN, false}}) {
    mfx.Script(Fn::kDecodeFrame, {c.status});
    const int status = decoder.Decode(stream.frames[1], nullptr, nullptr, {}, pictures.sink());
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(MapIntelStatus(status).critical, c.critical) << status;
  }
  // A failing synchronisation is the frame's status.
  mfx.Script(Fn::kSync, {MFX_ERR_ABORTED});
  EXPECT_EQ(decoder.Decode(stream.frames[2], nullptr, nullptr, {}, pictures.sink()), MFX_ERR_ABORTED);
}

TEST(MfxIntelDecoderTest, SessionRefusals) {
  FakeMfx mfx;
  {
    MfxIntelDecoder decoder(Deps(mfx.table()));
    mfx.SetImplementation(MFX_IMPL_SOFTWARE);
    EXPECT_FALSE(decoder.CreateIntelVideoSession());
  }
  mfx.SetImplementation(MFX_IMPL_HARDWARE);
  {
    MfxIntelDecoder decoder(Deps(mfx.table()));
    mfx.Script(Fn::kInit, {MFX_ERR_UNSUPPORTED});
    EXPECT_FALSE(decoder.CreateIntelVideoSession());
    EXPECT_TRUE(decoder.CreateIntelVideoSession());
  }
  EXPECT_EQ(mfx.OpenSessions(), 0);
  // Never initialised: Flush answers 0 and Close only logs.
  MfxIntelDecoder idle(Deps(mfx.table()));
  EXPECT_EQ(idle.FlushDecoder({}, {}), 0);
  idle.Close(false);
  EXPECT_FALSE(idle.initialised());
}

TEST(MfxIntelDecoderTest, SystemDispatcherRefusesWithoutIntelGpu) {
  const gpu::MfxFunctions* system = gpu::MfxLibrary::System();
  ASSERT_NE(system, nullptr) << "libmfx1 is installed by scripts/setup-deps";
  MfxDecoderDeps deps = Deps(system);
  deps.open_device = [] { return gpu::OpenVaDisplay(); };
  MfxIntelDecoder decoder(std::move(deps));
  zvtest::TempDir dir;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), 160, 120, 1);
  ASSERT_FALSE(stream.frames.empty());
  EXPECT_FALSE(decoder.Init(IntelCodec::kH264, stream.frames[0], 160, 120));
  EXPECT_FALSE(decoder.initialised());
}

TEST(MfxIntelDecoderTest, AppendBitstreamKeepsUnreadBytesAndRefusesOverflow) {
  std::vector<uint8_t> buffer(16, 0);
  mfxBitstream bs{};
  bs.Data = buffer.data();
  bs.MaxLength = 16;
  const uint8_t a[6] = {1, 2, 3, 4, 5, 6}, b[10] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(MfxIntelDecoder::AppendBitstream(bs, a, 6), MFX_ERR_NONE);
  bs.DataOffset = 4;  // four bytes read
  bs.DataLength = 2;
  EXPECT_EQ(MfxIntelDecoder::AppendBitstream(bs, b, 10), MFX_ERR_NONE);
  EXPECT_EQ(bs.DataOffset, 0u);
  EXPECT_EQ(bs.DataLength, 12u);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(buffer[1], 6);
  EXPECT_EQ(buffer[2], 7);
  EXPECT_EQ(MfxIntelDecoder::AppendBitstream(bs, b, 5), MFX_ERR_NOT_ENOUGH_BUFFER);  // 12 + 5 > 16
  EXPECT_EQ(bs.DataLength, 12u);
  EXPECT_EQ(MfxIntelDecoder::AppendBitstream(bs, b, 0), MFX_ERR_MORE_DATA);
}

}  // namespace
}  // namespace viewer
