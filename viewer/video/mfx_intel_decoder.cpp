#include "viewer/video/mfx_intel_decoder.h"

#include <algorithm>
#include <cstring>

#include "base/logger.h"
#include "platform/gpu/mfx_status.h"

namespace viewer {
namespace {

constexpr const char* kSourceFile = "inteldecoder";

}  // namespace

MfxIntelDecoder::MfxIntelDecoder(MfxDecoderDeps deps) : deps_(std::move(deps)) {
  base::WriteLog(0, "INTEL : Created intel object.");
}

MfxIntelDecoder::~MfxIntelDecoder() {
  Close(true);
  CloseSession();
  av_frame_free(&output_);
  base::WriteLog(0, "INTEL : Closed intel resource : Final call.");
}

bool MfxIntelDecoder::Failed(const char* what, mfxStatus status) {
  base::WriteLog(1, "%s failed : Error : sts = %d", what, static_cast<int>(status));
  // The status's own text says why (an unsupported implementation is a machine without Intel media).
  gpu::PrintMfxStatus(status, kSourceFile, __LINE__);
  return false;
}

void MfxIntelDecoder::CloseSession() {
  if (session_ && deps_.mfx) deps_.mfx->Close(session_);
  session_ = nullptr;
  allocator_.reset();
  device_.reset();
}

bool MfxIntelDecoder::CreateIntelVideoSession() {
  if (!deps_.mfx && deps_.find_mfx) deps_.mfx = deps_.find_mfx();
  const gpu::MfxFunctions* mfx = deps_.mfx;
  if (!mfx) return Failed("INTEL : Init - 1", MFX_ERR_UNSUPPORTED);
  CloseSession();
  mfxVersion version{};
  version.Major = 1;
  version.Minor = 3;
  mfxIMPL impl = MFX_IMPL_AUTO_ANY;
  mfxStatus sts = mfx->Init(impl, &version, &session_);
  if (sts != MFX_ERR_NONE) {
    session_ = nullptr;
    return Failed("INTEL : Init - 1", sts);
  }
  sts = mfx->QueryIMPL(session_, &impl_);
  if (sts != MFX_ERR_NONE) {
    CloseSession();
    return Failed("INTEL : QueryIMPL - 1", sts);
  }
  if (MFX_IMPL_BASETYPE(impl_) == MFX_IMPL_SOFTWARE) {
    base::WriteLog(0, "INTEL : Implimentation Type is Software, we are not supporting intel software decode moving to "
                      "FFMPEG.");
    CloseSession();
    return false;
  }
  // The hardware is reached through VA-API here.
  mfx->Close(session_);
  session_ = nullptr;
  sts = mfx->Init(impl | MFX_IMPL_VIA_VAAPI, &version, &session_);
  if (sts != MFX_ERR_NONE) {
    session_ = nullptr;
    return Failed("INTEL : Init - 2", sts);
  }
  sts = mfx->QueryIMPL(session_, &impl_);
  if (sts != MFX_ERR_NONE) {
    CloseSession();
    return Failed("INTEL : QueryIMPL - 2", sts);
  }
  mfxVersion supported{};
  sts = mfx->QueryVersion(session_, &supported);
  base::WriteLog(0, "INTEL : Max supported API version: Major : %d Minor : %d", supported.Major, supported.Minor);
  if (sts != MFX_ERR_NONE) {
    CloseSession();
    return Failed("INTEL : MFXQueryVersion", sts);
  }
  device_ = deps_.open_device ? deps_.open_device() : nullptr;
  if (!device_) {
    CloseSession();
    return Failed("INTEL : SetHandle", MFX_ERR_DEVICE_FAILED);
  }
  sts = mfx->CoreSetHandle(session_, MFX_HANDLE_VA_DISPLAY, device_->handle());
  if (sts != MFX_ERR_NONE) {
    CloseSession();
    return Failed("INTEL : SetHandle", sts);
  }
  allocator_ = deps_.make_allocator ? deps_.make_allocator(*device_) : nullptr;
  if (!allocator_) {
    CloseSession();
    return Failed("INTEL : frame allocator", MFX_ERR_MEMORY_ALLOC);
  }
  return true;
}

mfxStatus MfxIntelDecoder::AppendBitstream(mfxBitstream& bs, const uint8_t* data, size_t length) {
  if (bs.DataLength > 0 && bs.DataOffset > 0) std::memmove(bs.Data, bs.Data + bs.DataOffset, bs.DataLength);
  bs.DataOffset = 0;
  if (length == 0 || !data) return MFX_ERR_MORE_DATA;
  if (length > bs.MaxLength - bs.DataLength) {
    base::WriteLog(0, "INTEL : frame of %zu bytes does not fit the bitstream (%u unread of %u)", length, bs.DataLength,
                   bs.MaxLength);
    return MFX_ERR_NOT_ENOUGH_BUFFER;
  }
  std::memcpy(bs.Data + bs.DataLength, data, length);
  bs.DataLength += static_cast<mfxU32>(length);
  return MFX_ERR_NONE;
}

bool MfxIntelDecoder::NeedsCpuCopy(const DecodeOptions& options) {
  return options.render_type == 0 || options.screenshot_pending || options.recording_active;
}

bool MfxIntelDecoder::Init(IntelCodec codec, std::span<const uint8_t> first_frame, int width, int height) {
  base::WriteLog(0, "INTEL : Start initializing Intel decoder.");
  Close(false);
  h264_ = codec == IntelCodec::kH264;
  received_width_ = width;
  received_height_ = height;
  base::WriteLog(0, "INTEL : Received Frame width : %d, Height : %d", width, height);
  if (!session_ && !CreateIntelVideoSession()) return false;
  const gpu::MfxFunctions* mfx = deps_.mfx;

  av_frame_free(&output_);
  output_ = av_frame_alloc();
  if (!output_ || width <= 0 || height <= 0) return Failed("INTEL : FFMPEG : avframe", MFX_ERR_MEMORY_ALLOC);
  output_->format = AV_PIX_FMT_YUV420P;
  output_->width = width;
  output_->height = height;
  if (av_frame_get_buffer(output_, 32) < 0) return Failed("INTEL : FFMPEG : avframe", MFX_ERR_MEMORY_ALLOC);
  base::WriteLog(0, "INTEL : FFMPEG : Created avframe : W %d H : %d Format : %d", width, height, output_->format);

  mfxStatus sts = mfx->CoreSetFrameAllocator(session_, allocator_->table());
  if (sts == MFX_ERR_UNDEFINED_BEHAVIOR) sts = MFX_ERR_NONE;  // already set on this session
  if (sts < MFX_ERR_NONE) {
    gpu::PrintMfxStatus(sts, kSourceFile, __LINE__);
    return false;
  }
  std::memset(&params_, 0, sizeof(params_));
  params_.AsyncDepth = 1;
  params_.mfx.CodecId = h264_ ? MFX_CODEC_AVC : MFX_CODEC_HEVC;
  params_.mfx.DecodedOrder = 1;
  const bool software = MFX_IMPL_BASETYPE(impl_) == MFX_IMPL_SOFTWARE;
  params_.IOPattern = software ? MFX_IOPATTERN_OUT_SYSTEM_MEMORY : MFX_IOPATTERN_OUT_VIDEO_MEMORY;

  bitstream_bytes_.assign(kBitstreamBytes, 0);
  std::memset(&bitstream_, 0, sizeof(bitstream_));
  bitstream_.MaxLength = kBitstreamBytes;
  bitstream_.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;
  bitstream_.Data = bitstream_bytes_.data();
  sts = AppendBitstream(bitstream_, first_frame.data(), first_frame.size());
  if (sts < MFX_ERR_NONE) {
    gpu::PrintMfxStatus(sts, kSourceFile, __LINE__);
    return false;
  }
  sts = mfx->DecodeHeader(session_, &bitstream_, &params_);
  if (sts == MFX_WRN_PARTIAL_ACCELERATION) sts = MFX_ERR_NONE;
  if (sts < MFX_ERR_NONE) {
    gpu::PrintMfxStatus(sts, kSourceFile, __LINE__);
    return false;
  }
  sts = software ? AllocateSystemSurfaces() : AllocateVideoSurfaces();
  if (sts < MFX_ERR_NONE) {
    gpu::PrintMfxStatus(sts, kSourceFile, __LINE__);
    return false;
  }
  sts = mfx->DecodeInit(session_, &params_);
  if (sts == MFX_WRN_PARTIAL_ACCELERATION) sts = MFX_ERR_NONE;
  if (sts < MFX_ERR_NONE) {
    gpu::PrintMfxStatus(sts, kSourceFile, __LINE__);
    return false;
  }
  decoder_open_ = true;
  if (device_) {
    if (const std::string gpu = device_->description(); !gpu.empty())
      base::WriteLog(0, "INTEL : Using GPU - %s", gpu.c_str());
  }
  // The first frame is in the bitstream already: the first Decode must not append it again, also
  // after a reset that ended on "more data".
  last_status_ = MFX_ERR_NONE;
  base::WriteLog(0, "INTEL : Decoder initialized successfully. Mode: %s, Codec: %s", software ? "Software" : "Hardware",
                 h264_ ? "H.264" : "H.265");
  initialised_ = true;
  return true;
}

mfxStatus MfxIntelDecoder::AllocateVideoSurfaces() {
  mfxFrameAllocRequest request;
  std::memset(&request, 0, sizeof(request));
  mfxStatus sts = deps_.mfx->DecodeQueryIOSurf(session_, &params_, &request);
  if (sts == MFX_WRN_PARTIAL_ACCELERATION) sts = MFX_ERR_NONE;
  if (sts < MFX_ERR_NONE) return sts;
  request.Type |= gpu::kMfxWillRead;
  mfxFrameAllocator* a = allocator_->table();
  sts = a->Alloc(a->pthis, &request, &response_);
  if (sts < MFX_ERR_NONE) return sts;
  have_response_ = true;
  pool_.assign(response_.NumFrameActual, mfxFrameSurface1{});
  for (size_t i = 0; i < pool_.size(); ++i) {
    pool_[i].Info = params_.mfx.FrameInfo;
    pool_[i].Data.MemId = response_.mids[i];
  }
  return MFX_ERR_NONE;
}

mfxStatus MfxIntelDecoder::AllocateSystemSurfaces() {
  mfxFrameAllocRequest request;
  std::memset(&request, 0, sizeof(request));
  mfxStatus sts = deps_.mfx->DecodeQueryIOSurf(session_, &params_, &request);
  if (sts == MFX_WRN_PARTIAL_ACCELERATION) sts = MFX_ERR_NONE;
  if (sts < MFX_ERR_NONE) return sts;
  const size_t w = (request.Info.Width + 31u) & ~31u, h = (request.Info.Height + 31u) & ~31u;
  const size_t bytes = w * h * 12 / 8;
  system_pool_bytes_.assign(bytes * request.NumFrameSuggested, 0);
  pool_.assign(request.NumFrameSuggested, mfxFrameSurface1{});
  for (size_t i = 0; i < pool_.size(); ++i) {
    pool_[i].Info = params_.mfx.FrameInfo;
    pool_[i].Data.Y = system_pool_bytes_.data() + bytes * i;
    pool_[i].Data.UV = pool_[i].Data.Y + w * h;
    pool_[i].Data.V = pool_[i].Data.UV + 1;
    pool_[i].Data.Pitch = static_cast<mfxU16>(w);
  }
  return MFX_ERR_NONE;
}

mfxStatus MfxIntelDecoder::CopyOut(mfxFrameSurface1* surface) {
  if (output_ && !av_frame_is_writable(output_)) {
    // The session keeps the previous picture by reference (to draw it, or to compare the next one
    // with it): writing into those buffers would change that picture under it.
    const int format = output_->format, width = output_->width, height = output_->height;
    av_frame_unref(output_);
    output_->format = format;
    output_->width = width;
    output_->height = height;
    if (av_frame_get_buffer(output_, 32) < 0) return MFX_ERR_MEMORY_ALLOC;
  }
  mfxFrameData data = surface->Data;
  const bool lock = !data.Y && data.MemId;
  mfxFrameAllocator* a = allocator_->table();
  if (lock) {
    const mfxStatus sts = a->Lock(a->pthis, data.MemId, &data);
    if (sts != MFX_ERR_NONE) return sts;
  }
  if (data.Y && data.UV && output_) {
    // Never past the output frame, whatever the decoder reports.
    const int w = std::min<int>({surface->Info.CropW, output_->width, data.Pitch});
    const int h = std::min<int>(surface->Info.CropH, output_->height);
    for (int y = 0; y < h; ++y)
      std::memcpy(output_->data[0] + static_cast<size_t>(y) * output_->linesize[0],
                  data.Y + static_cast<size_t>(y) * data.Pitch, static_cast<size_t>(w));
    for (int y = 0; y < h / 2; ++y) {
      const uint8_t* uv = data.UV + static_cast<size_t>(y) * data.Pitch;
      uint8_t* u = output_->data[1] + static_cast<size_t>(y) * output_->linesize[1];
      uint8_t* v = output_->data[2] + static_cast<size_t>(y) * output_->linesize[2];
      for (int x = 0; x < w / 2; ++x) {
        u[x] = uv[2 * x];
        v[x] = uv[2 * x + 1];
      }
    }
  }
  return lock ? a->Unlock(a->pthis, data.MemId, &data) : MFX_ERR_NONE;
}

int MfxIntelDecoder::Decode(std::span<const uint8_t> data, int* width, int* height, const DecodeOptions& options,
                            const FrameSink& sink) {
  if (!initialised_) return MFX_ERR_NOT_INITIALIZED;
  const gpu::MfxFunctions* mfx = deps_.mfx;
  const int64_t start = clock().NowMs();
  int index = 0;
  mfxStatus& status = last_status_;
  for (;;) {
    if (clock().NowMs() - start > kDecodeLimitMs) {
      status = MFX_ERR_DEVICE_FAILED;
      break;
    }
    if (status == MFX_WRN_DEVICE_BUSY) clock().SleepMs(1);
    if (status == MFX_ERR_MORE_DATA) {
      const mfxStatus appended = AppendBitstream(bitstream_, data.data(), data.size());
      if (appended != MFX_ERR_NONE) {
        status = appended;
        break;
      }
    }
    if (status == MFX_ERR_MORE_SURFACE || status == MFX_ERR_NONE) {
      std::vector<mfxFrameSurface1*> list(pool_.size());
      for (size_t i = 0; i < pool_.size(); ++i) list[i] = &pool_[i];
      index = gpu::FindFreeSurface(list.empty() ? nullptr : list.data(), static_cast<int>(list.size()));
      if (index < 0) {
        gpu::PrintMfxStatus(MFX_ERR_MEMORY_ALLOC, kSourceFile, __LINE__);
        status = MFX_ERR_MEMORY_ALLOC;
        return status;
      }
    }
    mfxFrameSurface1* out = nullptr;
    mfxSyncPoint sync = nullptr;
    status = mfx->DecodeFrameAsync(session_, &bitstream_, &pool_[static_cast<size_t>(index)], &out, &sync);
    if (status > MFX_ERR_NONE && sync) status = MFX_ERR_NONE;
    if (status == MFX_ERR_NONE) status = mfx->CoreSyncOperation(session_, sync, 1000);
    if (status == MFX_ERR_MORE_DATA) break;
    if (status > MFX_ERR_NONE || status == MFX_ERR_MORE_SURFACE) continue;
    if (status != MFX_ERR_NONE || !out) break;
    if (width) *width = out->Info.CropW;
    if (height) *height = out->Info.CropH;
    if (NeedsCpuCopy(options) || deps_.copy_every_picture) {
      const mfxStatus copied = CopyOut(out);
      if (copied != MFX_ERR_NONE) {
        status = copied;
        break;
      }
    }
    if (sink) sink(output_, options);
  }
  return status;
}

int MfxIntelDecoder::FlushDecoder(const DecodeOptions& options, const FrameSink& sink) {
  if (!initialised_) {
    base::WriteLog(0, "INTEL : Intel decoder not initialized, ignore flush.");
    return 0;
  }
  base::WriteLog(0, "INTEL : Starting decoder flush...");
  const gpu::MfxFunctions* mfx = deps_.mfx;
  const int64_t start = clock().NowMs();
  std::vector<mfxFrameSurface1*> list(pool_.size());
  for (size_t i = 0; i < pool_.size(); ++i) list[i] = &pool_[i];
  mfxStatus status;
  do {
    if (clock().NowMs() - start > kDecodeLimitMs) {
      base::WriteLog(1, "INTEL : Flush timeout reached (10s)");
      return MFX_ERR_DEVICE_FAILED;
    }
    const int index = gpu::FindFreeSurface(list.empty() ? nullptr : list.data(), static_cast<int>(list.size()));
    if (index < 0) {
      gpu::PrintMfxStatus(MFX_ERR_MEMORY_ALLOC, kSourceFile, __LINE__);
      return MFX_ERR_MEMORY_ALLOC;
    }
    mfxFrameSurface1* out = nullptr;
    mfxSyncPoint sync = nullptr;
    status = mfx->DecodeFrameAsync(session_, nullptr, list[static_cast<size_t>(index)], &out, &sync);
    if (status > MFX_ERR_NONE && sync) status = MFX_ERR_NONE;
    if (status == MFX_ERR_NONE) status = mfx->CoreSyncOperation(session_, sync, 6000);
    if (status == MFX_ERR_NONE && out) {
      if (options.render_type == 0 || deps_.copy_every_picture) {
        const mfxStatus copied = CopyOut(out);
        if (copied != MFX_ERR_NONE) {
          status = copied;
          break;
        }
      }
      DecodeOptions only_render;
      only_render.render_type = options.render_type;
      if (sink) sink(output_, only_render);
    }
  } while (status == MFX_ERR_NONE || status == MFX_ERR_MORE_SURFACE);
  if (status == MFX_ERR_MORE_DATA) {
    base::WriteLog(0, "INTEL : Decoder flush completed successfully.");
    return 0;
  }
  if (status < MFX_ERR_NONE) base::WriteLog(1, "INTEL : Decoder flush failed with status: %d", static_cast<int>(status));
  return status;
}

void MfxIntelDecoder::Flush(const DecodeOptions& options, const FrameSink& sink) { FlushDecoder(options, sink); }

void MfxIntelDecoder::Close(bool release_device) {
  if (!initialised_ && !decoder_open_ && !have_response_) {
    base::WriteLog(0, "INTEL : Intel decoder have complete initialize so no need to do cleanup.");
    if (release_device) CloseSession();
    return;
  }
  if (decoder_open_ && session_) deps_.mfx->DecodeClose(session_);
  decoder_open_ = false;
  pool_.clear();
  system_pool_bytes_.clear();
  bitstream_bytes_.clear();
  bitstream_.MaxLength = 0;
  bitstream_.Data = nullptr;
  bitstream_.DataLength = bitstream_.DataOffset = 0;
  if (have_response_ && allocator_) {
    mfxFrameAllocator* a = allocator_->table();
    a->Free(a->pthis, &response_);
  }
  have_response_ = false;
  std::memset(&response_, 0, sizeof(response_));
  std::memset(&params_, 0, sizeof(params_));
  if (release_device) CloseSession();
  initialised_ = false;
  base::WriteLog(0, "INTEL : Close all the decoder resources.");
}

}  // namespace viewer
