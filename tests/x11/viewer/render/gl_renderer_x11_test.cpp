// The hardware renderer on Mesa's OpenGL ES (llvmpipe under Xvfb), with pictures made by ffmpeg: the
// NV12 upload reads back as ffmpeg's own NV12, the conversion matches the GDI road's FFmpeg
// conversion of the same frame, the window grabbed with xwd at 1:1 shows the CPU reference of the
// colour-adjusting draw, and the Intel surface copy takes its box from memory or GL-texture surfaces.
#include <gtest/gtest.h>
#include <mfx/mfxvideo.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/fake_mfx.h"
#include "platform/gpu/surface_frame_allocator.h"
#include "platform/gpu/video_output.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "viewer/render/direct_x11_renderer.h"
#include "viewer/video/ffmpeg_decoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

// One frame of ffmpeg's moving test picture in the pixel format asked, as raw bytes.
std::string FfmpegPicture(int w, int h, const char* pix_fmt) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  auto r = zvtest::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25",
                               "-frames:v", "1", "-pix_fmt", pix_fmt, "-f", "rawvideo", "-"});
  return r.exit_code == 0 ? r.out : std::string();
}

// A top-level X window of the client size on its own connection.
class XWindow {
 public:
  XWindow(const std::string& display, int w, int h) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    XSetWindowAttributes a{};
    a.background_pixel = 0x00FF00;  // green: anything not drawn shows
    window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel, &a);
    XMapWindow(dpy_, window_);
    XSync(dpy_, False);
  }
  ~XWindow() {
    if (!dpy_) return;
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }
  Window id() const { return window_; }

 private:
  Display* dpy_ = nullptr;
  Window window_ = 0;
};

struct Yuv420Frame {
  Yuv420Frame(const std::string& raw, int w, int h) {
    f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 32);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(raw.data());
    for (int i = 0; i < h; ++i) std::memcpy(f->data[0] + i * f->linesize[0], in + i * w, w);
    in += w * h;
    for (int p = 1; p <= 2; ++p, in += (w / 2) * (h / 2))
      for (int i = 0; i < h / 2; ++i) std::memcpy(f->data[p] + i * f->linesize[p], in + i * (w / 2), w / 2);
  }
  ~Yuv420Frame() { av_frame_free(&f); }
  AVFrame* f;
};

class GlRendererTest : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("xwd")) GTEST_SKIP() << "ffmpeg and xwd are needed";
    ASSERT_TRUE(xvfb_.ok());
  }

  std::unique_ptr<viewer::DirectX11Renderer> MakeRenderer(Window window, int client_w, int client_h, int view) {
    viewer::DirectX11RendererEnv env;
    const std::string display = xvfb_.display();
    env.make_output = [display, window] {
      std::string error;
      auto out = gpu::MakeEglVideoOutput(display, window, &error);
      EXPECT_TRUE(out) << error;
      return out;
    };
    env.client_size = [client_w, client_h](int* w, int* h) {
      *w = client_w;
      *h = client_h;
      return true;
    };
    env.view_state = [view] { return view; };
    return std::make_unique<viewer::DirectX11Renderer>(std::move(env));
  }

  zvtest::XvfbServer xvfb_{1600, 900};
};

// Bytes of a planar CPU copy (Y, U, V planes) that differ from an NV12 picture (U and V interleaved).
int BytesUnlikeNv12(const AVFrame* f, const std::vector<uint8_t>& nv12, int w, int h) {
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) wrong += f->data[0][y * f->linesize[0] + x] != nv12[y * w + x];
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      const uint8_t* pair_at = &nv12[static_cast<size_t>(w) * h + y * w + 2 * x];
      wrong += f->data[1][y * f->linesize[1] + x] != pair_at[0];
      wrong += f->data[2][y * f->linesize[2] + x] != pair_at[1];
    }
  return wrong;
}

TEST_P(GlRendererTest, UploadAndConversionMatchFfmpeg) {
  const auto [w, h] = GetParam();
  const std::string yuv = FfmpegPicture(w, h, "yuv420p"), nv12 = FfmpegPicture(w, h, "nv12");
  ASSERT_EQ(yuv.size(), static_cast<size_t>(w) * h * 3 / 2);
  ASSERT_EQ(nv12.size(), yuv.size());
  XWindow window(xvfb_.display(), w, h);
  auto renderer = MakeRenderer(window.id(), w, h, viewer::kViewScaleToFit);
  ASSERT_EQ(renderer->Initialize(w, h, false), viewer::kSOk);
  ASSERT_NE(renderer->output()->renderer().find("llvmpipe"), std::string::npos) << renderer->output()->renderer();
  Yuv420Frame frame(yuv, w, h);
  ASSERT_EQ(renderer->ConvertYUVToRGBA(*frame.f, false), viewer::kSOk);

  std::vector<uint8_t> uploaded;
  ASSERT_TRUE(renderer->output()->ReadNV12(&uploaded));
  ASSERT_EQ(uploaded.size(), nv12.size());
  EXPECT_EQ(0, std::memcmp(uploaded.data(), nv12.data(), nv12.size())) << "the NV12 texture differs from ffmpeg's NV12";

  // The GDI road's conversion of the same frame: FFmpeg's scaler with the flags and row alignment the
  // decoder gives it.
  const int pitch = (w * 4 + viewer::kBgraRowAlign - 1) / viewer::kBgraRowAlign * viewer::kBgraRowAlign;
  std::vector<uint8_t> gdi(static_cast<size_t>(pitch) * h);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, viewer::kBgraScaleFlags, nullptr,
                                   nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  uint8_t* dst[4] = {gdi.data(), nullptr, nullptr, nullptr};
  int dst_pitch[4] = {pitch, 0, 0, 0};
  sws_scale(sws, frame.f->data, frame.f->linesize, 0, h, dst, dst_pitch);
  sws_freeContext(sws);

  std::vector<uint8_t> converted;
  ASSERT_TRUE(renderer->output()->ReadDestination(&converted));
  ASSERT_EQ(converted.size(), static_cast<size_t>(w) * h * 4);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(converted[(static_cast<size_t>(y) * w + x) * 4 + k] -
                                         gdi[static_cast<size_t>(y) * pitch + x * 4 + k]));
  EXPECT_LE(worst, 1) << "largest difference from the GDI road's FFmpeg conversion";

  // Against exact BT.601 arithmetic with each chroma sample for its 2x2 pixels: FFmpeg's fixed-point
  // products are floored, up to 3 below.
  const uint8_t* py = frame.f->data[0];
  const uint8_t* pu = frame.f->data[1];
  const uint8_t* pv = frame.f->data[2];
  const int ly = frame.f->linesize[0], lc = frame.f->linesize[1];
  int worst_exact = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = pu[(y / 2) * lc + x / 2], v = pv[(y / 2) * lc + x / 2];
      const double l = (py[y * ly + x] - 16.0) / 219.0, cb = (u - 128.0) / 224.0, cr = (v - 128.0) / 224.0;
      const double bgr[3] = {l + 1.772 * cb, l - 0.344136 * cb - 0.714136 * cr, l + 1.402 * cr};
      for (int k = 0; k < 3; ++k) {
        const long exact = std::lround(std::clamp(bgr[k] * 255.0, 0.0, 255.0));
        const int got = converted[(static_cast<size_t>(y) * w + x) * 4 + k];
        worst_exact = std::max(worst_exact, static_cast<int>(std::labs(got - exact)));
      }
    }
  EXPECT_LE(worst_exact, 3) << "largest difference from exact BT.601";
}

TEST_P(GlRendererTest, WindowAtOneToOneShowsTheColourAdjustedPicture) {
  const auto [w, h] = GetParam();
  const std::string nv12 = FfmpegPicture(w, h, "nv12");
  const std::string yuv = FfmpegPicture(w, h, "yuv420p");
  ASSERT_FALSE(nv12.empty());
  XWindow window(xvfb_.display(), w, h);
  auto renderer = MakeRenderer(window.id(), w, h, viewer::kViewOriginalSize);
  ASSERT_EQ(renderer->Initialize(w, h, false), viewer::kSOk);
  Yuv420Frame frame(yuv, w, h);
  ASSERT_EQ(renderer->ConvertYUVToRGBA(*frame.f, false), viewer::kSOk);
  ASSERT_EQ(renderer->PresentFrame(), viewer::kSOk);

  // The CPU reference: the conversion, then the pixel shader's colour adjustment, one row down (the
  // viewport's top is always 1).
  const std::vector<uint8_t> converted =
      gpu::reference::Nv12ToBgra(std::vector<uint8_t>(nv12.begin(), nv12.end()), w, h, false);
  const gpu::VideoColour colour = renderer->colour();
  auto grab = zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-id", std::to_string(window.id()), "-silent"});
  ASSERT_EQ(grab.exit_code, 0);
  auto image = zvtest::ParseXwd(grab.out);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, w);
  ASSERT_EQ(image->height, h);
  int worst = 0;
  for (int x = 0; x < w; ++x) EXPECT_EQ(image->at(x, 0)[1], 0) << "row 0 is above the viewport: black, x " << x;
  for (int y = 1; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t want[4];
      gpu::reference::AdjustColour(&converted[(static_cast<size_t>(y - 1) * w + x) * 4], colour, want);
      const uint8_t* got = image->at(x, y);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
    }
  }
  EXPECT_LE(worst, 2) << "largest difference from the CPU reference";
}

// The Intel decoder's surface, made by the frame allocator on the memory surface backend and holding
// ffmpeg's NV12 picture of a larger, aligned size: the renderer's copy puts the crop box (the whole
// surface for a zero crop, the remote frame's top-left for a full-frame copy) into its NV12 texture on
// the GL device, and the CPU copy splits it into the frame's planes.
TEST_F(GlRendererTest, IntelSurfaceCopyTakesTheCropBox) {
  constexpr int kW = 640, kH = 360, kSurfaceW = 656, kSurfaceH = 376;
  const std::string source = FfmpegPicture(kSurfaceW, kSurfaceH, "nv12");
  ASSERT_EQ(source.size(), static_cast<size_t>(kSurfaceW) * kSurfaceH * 3 / 2);
  auto expected_box = [&](int x, int y) {
    std::vector<uint8_t> out;
    for (int r = 0; r < kH; ++r) out.insert(out.end(), &source[(y + r) * kSurfaceW + x], &source[(y + r) * kSurfaceW + x + kW]);
    const size_t chroma = static_cast<size_t>(kSurfaceW) * kSurfaceH;
    for (int r = 0; r < kH / 2; ++r)
      out.insert(out.end(), &source[chroma + (y / 2 + r) * kSurfaceW + x], &source[chroma + (y / 2 + r) * kSurfaceW + x + kW]);
    return out;
  };

  auto backend = gpu::MakeMemorySurfaceBackend();
  int owner = 0;
  gpu::RegisterAllocatorDevices(&owner, backend.get());
  mfxFrameAllocator allocator = gpu::SurfaceAllocatorTable(&owner);
  mfxFrameAllocRequest request{};
  request.Info.FourCC = MFX_FOURCC_NV12;
  request.Info.Width = kSurfaceW;
  request.Info.Height = kSurfaceH;
  request.Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET;
  request.NumFrameSuggested = 1;
  mfxFrameAllocResponse response{};
  ASSERT_EQ(allocator.Alloc(allocator.pthis, &request, &response), MFX_ERR_NONE);
  mfxHDLPair pair{};
  ASSERT_EQ(allocator.GetHDL(allocator.pthis, response.mids[0], reinterpret_cast<mfxHDL*>(&pair)), MFX_ERR_NONE);
  auto* texture = static_cast<gpu::SurfaceTexture*>(pair.first);
  ASSERT_EQ(texture->bytes.size(), source.size());
  std::memcpy(texture->bytes.data(), source.data(), source.size());

  XWindow window(xvfb_.display(), kW, kH);
  auto renderer = MakeRenderer(window.id(), kW, kH, viewer::kViewScaleToFit);
  ASSERT_EQ(renderer->Initialize(kW, kH, false), viewer::kSOk);
  struct Case {
    const char* name;
    int crop_x, crop_y, crop_w, crop_h, surface_w, surface_h;
    bool full_frame;
    int want_x, want_y;
  };
  const Case cases[] = {
      {"crop box", 10, 6, kW, kH, kSurfaceW, kSurfaceH, false, 10, 6},
      {"crop box cut at the surface's edge", 16, 16, kW + 8, kH + 8, kSurfaceW, kSurfaceH, false, 16, 16},
      {"zero crop is the whole surface", 0, 0, 0, 0, kW, kH, false, 0, 0},
      {"full frame ignores the crop box", 10, 6, 100, 100, kSurfaceW, kSurfaceH, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mfxFrameSurface1 surface{};
    surface.Info.FourCC = MFX_FOURCC_NV12;
    surface.Info.Width = static_cast<mfxU16>(c.surface_w);
    surface.Info.Height = static_cast<mfxU16>(c.surface_h);
    surface.Info.CropX = static_cast<mfxU16>(c.crop_x);
    surface.Info.CropY = static_cast<mfxU16>(c.crop_y);
    surface.Info.CropW = static_cast<mfxU16>(c.crop_w);
    surface.Info.CropH = static_cast<mfxU16>(c.crop_h);
    surface.Data.MemId = response.mids[0];
    Yuv420Frame cpu(std::string(static_cast<size_t>(kW) * kH * 3 / 2, '\0'), kW, kH);
    ASSERT_EQ(renderer->CopyMfxSurfaceToNV12Texture(&surface, &allocator, c.full_frame, cpu.f, true), viewer::kSOk);
    if (c.crop_w == 0) {
      EXPECT_EQ(surface.Info.CropW, kW);
      EXPECT_EQ(surface.Info.CropH, kH);
    }
    const std::vector<uint8_t> want = expected_box(c.want_x, c.want_y);
    std::vector<uint8_t> got;
    ASSERT_TRUE(renderer->output()->ReadNV12(&got));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size())) << "the NV12 texture is not the crop box";
    const int wrong = BytesUnlikeNv12(cpu.f, want, kW, kH);
    EXPECT_EQ(wrong, 0) << "bytes of the CPU copy that differ from the crop box";
  }
  // A surface without an allocator is refused.
  mfxFrameSurface1 surface{};
  EXPECT_EQ(renderer->CopyMfxSurfaceToNV12Texture(&surface, nullptr, false, nullptr, false), viewer::kEPointer);
  EXPECT_EQ(allocator.Free(allocator.pthis, &response), MFX_ERR_NONE);
  gpu::UnregisterAllocatorDevices(&owner);
}

// The Intel decoder's surfaces as textures of the renderer's own GL device: the scripted Media SDK
// decodes into them as hardware does (into the texture, never through a CPU mapping) and the
// renderer's surface copy runs texture to texture on the GPU. The NV12 texture, the CPU copy and the
// converted picture follow ffmpeg's decoding of the same stream.
TEST_F(GlRendererTest, IntelSurfacesOnGlTexturesAreCopiedOnTheGpu) {
  constexpr int kW = 640, kH = 360, kFrames = 4;
  zvtest::TempDir dir;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), kW, kH, kFrames);
  ASSERT_EQ(stream.frames.size(), static_cast<size_t>(kFrames));
  const auto reference = zvtest::ReferenceDecode(stream.path, "nv12", kW, kH, kW * kH * 3 / 2);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));

  XWindow window(xvfb_.display(), kW, kH);
  auto renderer = MakeRenderer(window.id(), kW, kH, viewer::kViewScaleToFit);
  ASSERT_EQ(renderer->Initialize(kW, kH, false), viewer::kSOk);
  std::unique_ptr<gpu::SurfaceBackend> backend = renderer->output()->MakeSurfaceBackend();
  ASSERT_TRUE(backend);

  gpu::FakeMfx mfx;
  mfx.DecodeIntoTextures(backend.get());
  const gpu::MfxFunctions* sdk = mfx.table();
  mfxVersion version{};
  version.Major = 1;
  version.Minor = 3;
  mfxSession session = nullptr;
  ASSERT_EQ(sdk->Init(MFX_IMPL_AUTO_ANY | MFX_IMPL_VIA_VAAPI, &version, &session), MFX_ERR_NONE);
  int owner = 0;
  gpu::RegisterAllocatorDevices(&owner, backend.get());
  mfxFrameAllocator allocator = gpu::SurfaceAllocatorTable(&owner);
  ASSERT_EQ(sdk->CoreSetFrameAllocator(session, &allocator), MFX_ERR_NONE);
  auto bitstream = [](std::vector<uint8_t>& bytes) {
    mfxBitstream bs{};
    bs.Data = bytes.data();
    bs.DataLength = bs.MaxLength = static_cast<mfxU32>(bytes.size());
    return bs;
  };
  std::vector<std::vector<uint8_t>> frames = stream.frames;
  mfxBitstream header = bitstream(frames[0]);
  mfxVideoParam params{};
  params.mfx.CodecId = MFX_CODEC_AVC;
  params.IOPattern = MFX_IOPATTERN_OUT_VIDEO_MEMORY;
  ASSERT_EQ(sdk->DecodeHeader(session, &header, &params), MFX_ERR_NONE);
  mfxFrameAllocRequest request{};
  ASSERT_EQ(sdk->DecodeQueryIOSurf(session, &params, &request), MFX_ERR_NONE);
  mfxFrameAllocResponse response{};
  ASSERT_EQ(allocator.Alloc(allocator.pthis, &request, &response), MFX_ERR_NONE);
  std::vector<mfxFrameSurface1> surfaces(response.NumFrameActual);
  ASSERT_FALSE(surfaces.empty());
  for (size_t i = 0; i < surfaces.size(); ++i) {
    surfaces[i].Info = params.mfx.FrameInfo;
    surfaces[i].Data.MemId = response.mids[i];
  }
  ASSERT_EQ(sdk->DecodeInit(session, &params), MFX_ERR_NONE);

  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    mfxBitstream bs = bitstream(frames[static_cast<size_t>(i)]);
    mfxFrameSurface1* work = &surfaces[static_cast<size_t>(i) % surfaces.size()];
    mfxFrameSurface1* decoded = nullptr;
    mfxSyncPoint sync = nullptr;
    ASSERT_EQ(sdk->DecodeFrameAsync(session, &bs, work, &decoded, &sync), MFX_ERR_NONE);
    ASSERT_EQ(decoded, work);
    mfxHDLPair pair{};
    ASSERT_EQ(allocator.GetHDL(allocator.pthis, decoded->Data.MemId, reinterpret_cast<mfxHDL*>(&pair)), MFX_ERR_NONE);
    const auto* texture = static_cast<const gpu::SurfaceTexture*>(pair.first);
    ASSERT_NE(texture->gl_texture, 0u);
    EXPECT_TRUE(texture->bytes.empty()) << "the surface went through memory";

    Yuv420Frame cpu(std::string(static_cast<size_t>(kW) * kH * 3 / 2, '\0'), kW, kH);
    ASSERT_EQ(renderer->CopyMfxSurfaceToNV12Texture(decoded, &allocator, false, cpu.f, true), viewer::kSOk);
    const std::vector<uint8_t>& want = reference[static_cast<size_t>(i)];
    std::vector<uint8_t> got;
    ASSERT_TRUE(renderer->output()->ReadNV12(&got));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the NV12 texture is not ffmpeg's decoding";
    const int wrong = BytesUnlikeNv12(cpu.f, want, kW, kH);
    EXPECT_EQ(wrong, 0) << "bytes of the CPU copy that differ from ffmpeg's decoding";
    std::vector<uint8_t> converted;
    ASSERT_TRUE(renderer->output()->ReadDestination(&converted));
    const std::vector<uint8_t> expected = gpu::reference::Nv12ToBgra(want, kW, kH, false);
    ASSERT_EQ(converted.size(), expected.size());
    int worst = 0;
    for (size_t k = 0; k < expected.size(); ++k) worst = std::max(worst, std::abs(converted[k] - expected[k]));
    EXPECT_LE(worst, 1) << "largest difference of the converted picture from the CPU reference";
  }
  EXPECT_EQ(mfx.DecodedFrames(), kFrames);

  // The CPU reaches such textures through their staging copies: a write-back lock puts its bytes into
  // the texture, a read-back lock brings out what the device wrote there.
  mfxFrameAllocRequest cpu_request = request;
  cpu_request.Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET |
                     gpu::kAllocatorReadBack | gpu::kAllocatorWriteBack;
  cpu_request.NumFrameSuggested = 1;
  mfxFrameAllocResponse cpu_response{};
  ASSERT_EQ(allocator.Alloc(allocator.pthis, &cpu_request, &cpu_response), MFX_ERR_NONE);
  auto lock_rows = [&](const std::vector<uint8_t>* write, std::vector<uint8_t>* read) {
    mfxFrameData data{};
    ASSERT_EQ(allocator.Lock(allocator.pthis, cpu_response.mids[0], &data), MFX_ERR_NONE);
    for (int y = 0; y < kH * 3 / 2; ++y) {
      uint8_t* row = (y < kH ? data.Y + static_cast<size_t>(y) * data.Pitch
                             : data.UV + static_cast<size_t>(y - kH) * data.Pitch);
      if (write) std::memcpy(row, &(*write)[static_cast<size_t>(y) * kW], kW);
      if (read) read->insert(read->end(), row, row + kW);
    }
    EXPECT_EQ(allocator.Unlock(allocator.pthis, cpu_response.mids[0], &data), MFX_ERR_NONE);
  };
  lock_rows(&reference[0], nullptr);
  mfxFrameSurface1 written{};
  written.Info = params.mfx.FrameInfo;
  written.Info.CropW = kW;
  written.Info.CropH = kH;
  written.Data.MemId = cpu_response.mids[0];
  ASSERT_EQ(renderer->CopyMfxSurfaceToNV12Texture(&written, &allocator, false, nullptr, false), viewer::kSOk);
  std::vector<uint8_t> got;
  ASSERT_TRUE(renderer->output()->ReadNV12(&got));
  EXPECT_TRUE(got == reference[0]) << "the write-back lock did not reach the texture";
  mfxHDLPair pair{};
  ASSERT_EQ(allocator.GetHDL(allocator.pthis, cpu_response.mids[0], reinterpret_cast<mfxHDL*>(&pair)), MFX_ERR_NONE);
  auto* texture = static_cast<gpu::SurfaceTexture*>(pair.first);
  std::vector<uint8_t> device_picture(static_cast<size_t>(texture->pitch) * (texture->height * 3 / 2), 0);
  for (int y = 0; y < kH * 3 / 2; ++y) {
    const int row = y < kH ? y : texture->height + (y - kH);
    std::memcpy(&device_picture[static_cast<size_t>(row) * texture->pitch], &reference[1][static_cast<size_t>(y) * kW],
                kW);
  }
  ASSERT_TRUE(backend->Write(texture, device_picture.data(), texture->pitch, texture->height * 3 / 2));
  std::vector<uint8_t> read;
  lock_rows(nullptr, &read);
  EXPECT_TRUE(read == reference[1]) << "the read-back lock did not bring out the texture";
  EXPECT_EQ(allocator.Free(allocator.pthis, &cpu_response), MFX_ERR_NONE);

  EXPECT_EQ(sdk->DecodeClose(session), MFX_ERR_NONE);
  EXPECT_EQ(allocator.Free(allocator.pthis, &response), MFX_ERR_NONE);
  gpu::UnregisterAllocatorDevices(&owner);
  EXPECT_EQ(sdk->Close(session), MFX_ERR_NONE);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlRendererTest,
                         ::testing::Values(std::make_pair(640, 360), std::make_pair(1366, 768)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace
