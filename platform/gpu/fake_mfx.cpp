#include "platform/gpu/fake_mfx.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gpu/stand_in_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace gpu {

struct FakeMfx::State {
  struct Session {
    mfxFrameAllocator* allocator = nullptr;
    mfxVideoParam params{};
    bool encoder_ready = false;
    bool vpp_ready = false;
    StandInEncoder encoder;
    // The decoder stand-in: FFmpeg's H.264/H.265 decoder writing NV12 into the session's surfaces.
    AVCodecContext* decoder = nullptr;
    AVFrame* decoded = nullptr;
    bool draining = false;
    ~Session() {
      avcodec_free_context(&decoder);
      av_frame_free(&decoded);
    }
  };

  mutable std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  bool init_never_answers = false;
  mfxIMPL impl = MFX_IMPL_HARDWARE;
  std::deque<mfxStatus> scripts[static_cast<int>(Fn::kCount)];
  int calls[static_cast<int>(Fn::kCount)] = {};
  std::vector<uint16_t> frame_types;
  mfxVideoParam last_init{}, last_reset{}, last_vpp_init{};
  std::vector<uint32_t> vpp_do_not_use;
  uint32_t vpp_do_not_use_size = 0;
  int vpp_frames = 0;
  mfxVideoParam last_decode_init{};
  int decoded_frames = 0;
  int64_t decoded_bytes = 0;
  mfxHandleType last_handle_type{};
  mfxIMPL last_init_impl = 0;
  SurfaceBackend* texture_backend = nullptr;
  std::map<mfxSession, std::unique_ptr<Session>> sessions;
  uintptr_t next_sync = 1;

  // Counts the call and pops its scripted status; true when one was queued.
  bool Scripted(Fn fn, mfxStatus& status) {
    ++calls[static_cast<int>(fn)];
    auto& q = scripts[static_cast<int>(fn)];
    if (q.empty()) return false;
    status = q.front();
    q.pop_front();
    return true;
  }
  Session* Find(mfxSession s) {
    auto it = sessions.find(s);
    return it == sessions.end() ? nullptr : it->second.get();
  }
};

namespace {

std::mutex g_mutex;
std::shared_ptr<FakeMfx::State> g_state;

std::shared_ptr<FakeMfx::State> Active() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_state;
}

using Fn = FakeMfx::Fn;
using State = FakeMfx::State;

#define FAKE_PROLOGUE(fn)                         \
  auto st = Active();                             \
  if (!st) return MFX_ERR_UNSUPPORTED;            \
  std::unique_lock<std::mutex> lock(st->mutex);   \
  mfxStatus scripted = MFX_ERR_NONE;              \
  if (st->Scripted(fn, scripted)) return scripted;

mfxStatus FakeInit(mfxIMPL impl, mfxVersion*, mfxSession* session) {
  auto st = Active();
  if (!st) return MFX_ERR_UNSUPPORTED;
  std::unique_lock<std::mutex> lock(st->mutex);
  st->released_cv.wait(lock, [&] { return !st->init_never_answers || st->released; });
  mfxStatus scripted = MFX_ERR_NONE;
  if (st->Scripted(Fn::kInit, scripted)) return scripted;
  if (!session) return MFX_ERR_NULL_PTR;
  auto s = std::make_unique<State::Session>();
  *session = reinterpret_cast<mfxSession>(s.get());
  st->sessions[*session] = std::move(s);
  st->last_init_impl = impl;
  return MFX_ERR_NONE;
}

mfxStatus FakeQueryIMPL(mfxSession, mfxIMPL* impl) {
  FAKE_PROLOGUE(Fn::kQueryIMPL);
  if (impl) *impl = st->impl;
  return MFX_ERR_NONE;
}

mfxStatus FakeClose(mfxSession session) {
  FAKE_PROLOGUE(Fn::kClose);
  return st->sessions.erase(session) ? MFX_ERR_NONE : MFX_ERR_INVALID_HANDLE;
}

mfxStatus FakeSetHandle(mfxSession, mfxHandleType type, mfxHDL hdl) {
  FAKE_PROLOGUE(Fn::kSetHandle);
  st->last_handle_type = type;
  return hdl ? MFX_ERR_NONE : MFX_ERR_NULL_PTR;
}

mfxStatus FakeSetFrameAllocator(mfxSession session, mfxFrameAllocator* allocator) {
  FAKE_PROLOGUE(Fn::kSetFrameAllocator);
  if (auto* s = st->Find(session)) s->allocator = allocator;
  return MFX_ERR_NONE;
}

mfxStatus FakeSync(mfxSession, mfxSyncPoint sync, mfxU32) {
  FAKE_PROLOGUE(Fn::kSync);
  return sync ? MFX_ERR_NONE : MFX_ERR_NULL_PTR;
}

mfxStatus FakeEncodeQueryIOSurf(mfxSession, mfxVideoParam* par, mfxFrameAllocRequest* request) {
  FAKE_PROLOGUE(Fn::kEncodeQueryIOSurf);
  if (!par || !request) return MFX_ERR_NULL_PTR;
  std::memset(request, 0, sizeof(*request));
  request->Info = par->mfx.FrameInfo;
  request->NumFrameMin = 1;
  request->NumFrameSuggested = 2;
  request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE |
                  ((par->IOPattern & MFX_IOPATTERN_IN_VIDEO_MEMORY) ? MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET
                                                                    : MFX_MEMTYPE_SYSTEM_MEMORY);
  return MFX_ERR_NONE;
}

mfxStatus FakeEncodeInit(mfxSession session, mfxVideoParam* par) {
  FAKE_PROLOGUE(Fn::kEncodeInit);
  auto* s = st->Find(session);
  if (!s || !par) return MFX_ERR_NULL_PTR;
  st->last_init = *par;
  s->params = *par;
  StandInConfig c;
  c.codec = par->mfx.CodecId == MFX_CODEC_HEVC ? 1 : 0;
  c.width = par->mfx.FrameInfo.CropW;
  c.height = par->mfx.FrameInfo.CropH;
  c.profile = par->mfx.CodecProfile;
  c.gop = par->mfx.GopPicSize;
  c.kbps = par->mfx.TargetKbps;
  c.fps = par->mfx.FrameInfo.FrameRateExtD ? par->mfx.FrameInfo.FrameRateExtN / par->mfx.FrameInfo.FrameRateExtD : 60;
  s->encoder_ready = s->encoder.Open(c);
  return s->encoder_ready ? MFX_ERR_NONE : MFX_ERR_INVALID_VIDEO_PARAM;
}

mfxStatus FakeEncodeReset(mfxSession session, mfxVideoParam* par) {
  FAKE_PROLOGUE(Fn::kEncodeReset);
  auto* s = st->Find(session);
  if (!s || !par) return MFX_ERR_NULL_PTR;
  st->last_reset = *par;
  s->params = *par;
  s->encoder.SetBitrate(par->mfx.TargetKbps);
  return MFX_ERR_NONE;
}

mfxStatus FakeEncodeClose(mfxSession session) {
  FAKE_PROLOGUE(Fn::kEncodeClose);
  if (auto* s = st->Find(session)) s->encoder_ready = false;
  return MFX_ERR_NONE;
}

mfxStatus FakeEncodeGetVideoParam(mfxSession session, mfxVideoParam* par) {
  FAKE_PROLOGUE(Fn::kEncodeGetVideoParam);
  auto* s = st->Find(session);
  if (!s || !par) return MFX_ERR_NULL_PTR;
  const mfxU16 ext = par->NumExtParam;
  mfxExtBuffer** ext_list = par->ExtParam;
  *par = s->params;
  par->NumExtParam = ext;
  par->ExtParam = ext_list;
  const uint32_t raw = static_cast<uint32_t>(s->params.mfx.FrameInfo.Width) * s->params.mfx.FrameInfo.Height * 3 / 2;
  par->mfx.BufferSizeInKB = static_cast<mfxU16>(raw / 1000 + 1);
  return MFX_ERR_NONE;
}

mfxStatus FakeEncodeFrame(mfxSession session, mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface, mfxBitstream* bs,
                          mfxSyncPoint* syncp) {
  auto st = Active();
  if (!st) return MFX_ERR_UNSUPPORTED;
  std::unique_lock<std::mutex> lock(st->mutex);
  mfxStatus scripted = MFX_ERR_NONE;
  // A drain (no surface) has its own script, so answers scripted for frames reach frames only.
  if (!surface) {
    ++st->calls[static_cast<int>(Fn::kEncodeFrame)];
    if (st->Scripted(Fn::kEncodeDrain, scripted)) return scripted;
  } else if (st->Scripted(Fn::kEncodeFrame, scripted)) {
    return scripted;
  }
  auto* s = st->Find(session);
  if (!s || !bs || !syncp) return MFX_ERR_NULL_PTR;
  if (!s->encoder_ready) return MFX_ERR_NOT_INITIALIZED;
  if (!surface) return MFX_ERR_MORE_DATA;  // nothing is held back: one frame in, one frame out
  const uint16_t frame_type = ctrl ? ctrl->FrameType : 0;
  st->frame_types.push_back(frame_type);
  mfxFrameData data = surface->Data;
  const bool locked = !data.Y && data.MemId && s->allocator;
  if (locked && s->allocator->Lock(s->allocator->pthis, data.MemId, &data) != MFX_ERR_NONE) return MFX_ERR_LOCK_MEMORY;
  std::vector<uint8_t> out;
  bool key = false;
  const bool ok = data.Y && s->encoder.EncodeNv12(data.Y, data.UV, data.Pitch, (frame_type & MFX_FRAMETYPE_IDR) != 0,
                                                  out, &key);
  if (locked) s->allocator->Unlock(s->allocator->pthis, data.MemId, &data);
  if (!ok) return MFX_ERR_UNKNOWN;
  if (bs->DataOffset + bs->DataLength + out.size() > bs->MaxLength) return MFX_ERR_NOT_ENOUGH_BUFFER;
  std::memcpy(bs->Data + bs->DataOffset + bs->DataLength, out.data(), out.size());
  bs->DataLength += static_cast<mfxU32>(out.size());
  bs->FrameType = key ? (MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR | MFX_FRAMETYPE_REF) : MFX_FRAMETYPE_P;
  bs->TimeStamp = surface->Data.TimeStamp;
  *syncp = reinterpret_cast<mfxSyncPoint>(st->next_sync++);
  return MFX_ERR_NONE;
}

mfxStatus FakeVppQueryIOSurf(mfxSession, mfxVideoParam* par, mfxFrameAllocRequest request[2]) {
  FAKE_PROLOGUE(Fn::kVppQueryIOSurf);
  if (!par || !request) return MFX_ERR_NULL_PTR;
  for (int i = 0; i < 2; ++i) {
    std::memset(&request[i], 0, sizeof(request[i]));
    request[i].Info = i == 0 ? par->vpp.In : par->vpp.Out;
    request[i].NumFrameMin = 1;
    request[i].NumFrameSuggested = 2;
    request[i].Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET |
                      (i == 0 ? MFX_MEMTYPE_FROM_VPPIN : MFX_MEMTYPE_FROM_VPPOUT);
  }
  return MFX_ERR_NONE;
}

mfxStatus FakeVppInit(mfxSession session, mfxVideoParam* par) {
  FAKE_PROLOGUE(Fn::kVppInit);
  auto* s = st->Find(session);
  if (!s || !par) return MFX_ERR_NULL_PTR;
  st->last_vpp_init = *par;
  st->vpp_do_not_use.clear();
  for (int i = 0; i < par->NumExtParam && par->ExtParam; ++i) {
    const mfxExtBuffer* b = par->ExtParam[i];
    if (!b || b->BufferId != MFX_EXTBUFF_VPP_DONOTUSE) continue;
    const auto* dnu = reinterpret_cast<const mfxExtVPPDoNotUse*>(b);
    st->vpp_do_not_use_size = b->BufferSz;
    for (mfxU32 k = 0; k < dnu->NumAlg && dnu->AlgList; ++k) st->vpp_do_not_use.push_back(dnu->AlgList[k]);
  }
  // The stage only copies here: input and output must describe the same picture.
  if (par->vpp.In.CropW != par->vpp.Out.CropW || par->vpp.In.CropH != par->vpp.Out.CropH ||
      par->vpp.In.FourCC != MFX_FOURCC_NV12 || par->vpp.Out.FourCC != MFX_FOURCC_NV12)
    return MFX_ERR_INVALID_VIDEO_PARAM;
  s->vpp_ready = true;
  return MFX_ERR_NONE;
}

mfxStatus FakeVppClose(mfxSession session) {
  FAKE_PROLOGUE(Fn::kVppClose);
  if (auto* s = st->Find(session)) s->vpp_ready = false;
  return MFX_ERR_NONE;
}

// Maps a surface for the CPU: its own pointers, or the allocator's Lock. False on a lock failure.
bool MapSurface(State::Session& s, mfxFrameSurface1& surface, mfxFrameData& data, bool& locked) {
  data = surface.Data;
  locked = false;
  if (!data.Y && data.MemId && s.allocator) {
    if (s.allocator->Lock(s.allocator->pthis, data.MemId, &data) != MFX_ERR_NONE) return false;
    locked = true;
  }
  return data.Y && data.UV;
}

void UnmapSurface(State::Session& s, mfxFrameData& data, bool locked) {
  if (locked) s.allocator->Unlock(s.allocator->pthis, data.MemId, &data);
}

// A stage with every filter off: the NV12 picture is copied from input to output.
mfxStatus FakeVppRun(mfxSession session, mfxFrameSurface1* in, mfxFrameSurface1* out, mfxExtVppAuxData*,
                     mfxSyncPoint* syncp) {
  FAKE_PROLOGUE(Fn::kVppRun);
  auto* s = st->Find(session);
  if (!s || !out || !syncp) return MFX_ERR_NULL_PTR;
  if (!s->vpp_ready) return MFX_ERR_NOT_INITIALIZED;
  if (!in) return MFX_ERR_MORE_DATA;  // nothing is held back
  mfxFrameData src{}, dst{};
  bool src_locked = false, dst_locked = false;
  const bool src_ok = MapSurface(*s, *in, src, src_locked);
  const bool dst_ok = src_ok && MapSurface(*s, *out, dst, dst_locked);
  if (dst_ok) {
    const int w = in->Info.CropW, h = in->Info.CropH;
    for (int y = 0; y < h; ++y)
      std::memcpy(dst.Y + static_cast<size_t>(y) * dst.Pitch, src.Y + static_cast<size_t>(y) * src.Pitch, w);
    for (int y = 0; y < h / 2; ++y)
      std::memcpy(dst.UV + static_cast<size_t>(y) * dst.Pitch, src.UV + static_cast<size_t>(y) * src.Pitch, w);
    out->Data.TimeStamp = in->Data.TimeStamp;
  }
  UnmapSurface(*s, dst, dst_locked);
  UnmapSurface(*s, src, src_locked);
  if (!dst_ok) return MFX_ERR_LOCK_MEMORY;
  ++st->vpp_frames;
  *syncp = reinterpret_cast<mfxSyncPoint>(st->next_sync++);
  return MFX_ERR_NONE;
}

AVCodecContext* OpenDecoder(mfxU32 codec_id) {
  const AVCodec* codec = avcodec_find_decoder(codec_id == MFX_CODEC_HEVC ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (!codec) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
  return ctx;
}

// Feeds the unread bytes (all of them: one complete frame) and takes a picture if one comes out.
bool DecodeBytes(AVCodecContext* ctx, AVFrame* out, const uint8_t* data, size_t size) {
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return false;
  if (data) {
    pkt->data = const_cast<uint8_t*>(data);
    pkt->size = static_cast<int>(size);
  }
  const int sent = avcodec_send_packet(ctx, data ? pkt : nullptr);
  av_packet_free(&pkt);
  if (sent < 0 && sent != AVERROR_EOF) return false;
  return avcodec_receive_frame(ctx, out) == 0;
}

mfxStatus FakeQueryVersion(mfxSession, mfxVersion* version) {
  FAKE_PROLOGUE(Fn::kQueryVersion);
  if (!version) return MFX_ERR_NULL_PTR;
  version->Major = 1;
  version->Minor = 35;
  return MFX_ERR_NONE;
}

mfxStatus FakeDecodeHeader(mfxSession, mfxBitstream* bs, mfxVideoParam* par) {
  FAKE_PROLOGUE(Fn::kDecodeHeader);
  if (!bs || !par || !bs->Data) return MFX_ERR_NULL_PTR;
  // A decoder of its own reads the size; the bitstream stays unread for DecodeFrameAsync.
  AVCodecContext* ctx = OpenDecoder(par->mfx.CodecId);
  AVFrame* frame = av_frame_alloc();
  const bool got = ctx && frame && DecodeBytes(ctx, frame, bs->Data + bs->DataOffset, bs->DataLength);
  const int w = got ? frame->width : 0, h = got ? frame->height : 0;
  avcodec_free_context(&ctx);
  av_frame_free(&frame);
  if (!got) return MFX_ERR_MORE_DATA;
  mfxFrameInfo& fi = par->mfx.FrameInfo;
  fi.FourCC = MFX_FOURCC_NV12;
  fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
  fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
  fi.CropX = fi.CropY = 0;
  fi.CropW = static_cast<mfxU16>(w);
  fi.CropH = static_cast<mfxU16>(h);
  fi.Width = static_cast<mfxU16>((w + 15) & ~15);
  fi.Height = static_cast<mfxU16>((h + 15) & ~15);
  return MFX_ERR_NONE;
}

mfxStatus FakeDecodeQueryIOSurf(mfxSession, mfxVideoParam* par, mfxFrameAllocRequest* request) {
  FAKE_PROLOGUE(Fn::kDecodeQueryIOSurf);
  if (!par || !request) return MFX_ERR_NULL_PTR;
  std::memset(request, 0, sizeof(*request));
  request->Info = par->mfx.FrameInfo;
  request->NumFrameMin = 2;
  request->NumFrameSuggested = 4;
  request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE |
                  ((par->IOPattern & MFX_IOPATTERN_OUT_VIDEO_MEMORY) ? MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET
                                                                     : MFX_MEMTYPE_SYSTEM_MEMORY);
  return MFX_ERR_NONE;
}

mfxStatus FakeDecodeInit(mfxSession session, mfxVideoParam* par) {
  FAKE_PROLOGUE(Fn::kDecodeInit);
  auto* s = st->Find(session);
  if (!s || !par) return MFX_ERR_NULL_PTR;
  st->last_decode_init = *par;
  avcodec_free_context(&s->decoder);
  s->decoder = OpenDecoder(par->mfx.CodecId);
  if (!s->decoded) s->decoded = av_frame_alloc();
  s->draining = false;
  return s->decoder && s->decoded ? MFX_ERR_NONE : MFX_ERR_UNSUPPORTED;
}

mfxStatus FakeDecodeClose(mfxSession session) {
  FAKE_PROLOGUE(Fn::kDecodeClose);
  if (auto* s = st->Find(session)) avcodec_free_context(&s->decoder);
  return MFX_ERR_NONE;
}

// The picture as NV12 in the surface texture's layout, written the way the device's decoder would.
bool WriteTexture(SurfaceBackend& backend, mfxFrameAllocator& allocator, mfxMemId mid, const AVFrame* f) {
  mfxHDLPair pair{};
  if (allocator.GetHDL(allocator.pthis, mid, reinterpret_cast<mfxHDL*>(&pair)) != MFX_ERR_NONE || !pair.first)
    return false;
  auto* texture = static_cast<SurfaceTexture*>(pair.first);
  if (texture->fourcc != MFX_FOURCC_NV12 || f->width > texture->width || f->height > texture->height) return false;
  const int pitch = texture->pitch, rows = texture->height + (texture->height + 1) / 2;
  std::vector<uint8_t> nv12(static_cast<size_t>(pitch) * rows, 0);
  for (int y = 0; y < f->height; ++y)
    std::memcpy(&nv12[static_cast<size_t>(y) * pitch], f->data[0] + static_cast<size_t>(y) * f->linesize[0],
                static_cast<size_t>(f->width));
  uint8_t* chroma = nv12.data() + static_cast<size_t>(texture->height) * pitch;
  for (int y = 0; y < f->height / 2; ++y)
    for (int x = 0; x < f->width / 2; ++x) {
      chroma[static_cast<size_t>(y) * pitch + 2 * x] = f->data[1][static_cast<size_t>(y) * f->linesize[1] + x];
      chroma[static_cast<size_t>(y) * pitch + 2 * x + 1] = f->data[2][static_cast<size_t>(y) * f->linesize[2] + x];
    }
  return backend.Write(texture, nv12.data(), pitch, rows);
}

// One call decodes the whole unread bitstream (a complete frame) into `work`; a null bitstream drains.
mfxStatus FakeDecodeFrame(mfxSession session, mfxBitstream* bs, mfxFrameSurface1* work, mfxFrameSurface1** out,
                          mfxSyncPoint* syncp) {
  FAKE_PROLOGUE(Fn::kDecodeFrame);
  auto* s = st->Find(session);
  if (!s || !out || !syncp) return MFX_ERR_NULL_PTR;
  if (!s->decoder) return MFX_ERR_NOT_INITIALIZED;
  *out = nullptr;
  bool got;
  if (!bs) {
    got = DecodeBytes(s->decoder, s->decoded, nullptr, 0);
    s->draining = true;
  } else {
    if (bs->DataLength == 0) return MFX_ERR_MORE_DATA;
    got = DecodeBytes(s->decoder, s->decoded, bs->Data + bs->DataOffset, bs->DataLength);
    st->decoded_bytes += bs->DataLength;
    bs->DataOffset += bs->DataLength;
    bs->DataLength = 0;
  }
  if (!got) return MFX_ERR_MORE_DATA;
  if (!work) return MFX_ERR_MORE_SURFACE;
  const AVFrame* f = s->decoded;
  if (st->texture_backend && !work->Data.Y && work->Data.MemId && s->allocator) {
    if (!WriteTexture(*st->texture_backend, *s->allocator, work->Data.MemId, f)) return MFX_ERR_LOCK_MEMORY;
    work->Info.CropW = static_cast<mfxU16>(f->width);
    work->Info.CropH = static_cast<mfxU16>(f->height);
    ++st->decoded_frames;
    *out = work;
    *syncp = reinterpret_cast<mfxSyncPoint>(st->next_sync++);
    return MFX_ERR_NONE;
  }
  mfxFrameData data{};
  bool locked = false;
  if (!MapSurface(*s, *work, data, locked)) {
    UnmapSurface(*s, data, locked);
    return MFX_ERR_LOCK_MEMORY;
  }
  const int w = std::min<int>(f->width, data.Pitch), h = f->height;
  for (int y = 0; y < h; ++y)
    std::memcpy(data.Y + static_cast<size_t>(y) * data.Pitch, f->data[0] + static_cast<size_t>(y) * f->linesize[0],
                static_cast<size_t>(w));
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* uv = data.UV + static_cast<size_t>(y) * data.Pitch;
    for (int x = 0; x < w / 2; ++x) {
      uv[2 * x] = f->data[1][static_cast<size_t>(y) * f->linesize[1] + x];
      uv[2 * x + 1] = f->data[2][static_cast<size_t>(y) * f->linesize[2] + x];
    }
  }
  UnmapSurface(*s, data, locked);
  work->Info.CropW = static_cast<mfxU16>(f->width);
  work->Info.CropH = static_cast<mfxU16>(f->height);
  ++st->decoded_frames;
  *out = work;
  *syncp = reinterpret_cast<mfxSyncPoint>(st->next_sync++);
  return MFX_ERR_NONE;
}

const MfxFunctions kFakeTable = [] {
  MfxFunctions t;
  t.Init = FakeInit;
  t.QueryIMPL = FakeQueryIMPL;
  t.Close = FakeClose;
  t.CoreSetHandle = FakeSetHandle;
  t.CoreSetFrameAllocator = FakeSetFrameAllocator;
  t.CoreSyncOperation = FakeSync;
  t.EncodeQueryIOSurf = FakeEncodeQueryIOSurf;
  t.EncodeInit = FakeEncodeInit;
  t.EncodeReset = FakeEncodeReset;
  t.EncodeClose = FakeEncodeClose;
  t.EncodeGetVideoParam = FakeEncodeGetVideoParam;
  t.EncodeFrameAsync = FakeEncodeFrame;
  t.VppQueryIOSurf = FakeVppQueryIOSurf;
  t.VppInit = FakeVppInit;
  t.VppClose = FakeVppClose;
  t.VppRunFrameVPPAsync = FakeVppRun;
  t.QueryVersion = FakeQueryVersion;
  t.DecodeHeader = FakeDecodeHeader;
  t.DecodeQueryIOSurf = FakeDecodeQueryIOSurf;
  t.DecodeInit = FakeDecodeInit;
  t.DecodeClose = FakeDecodeClose;
  t.DecodeFrameAsync = FakeDecodeFrame;
  return t;
}();

}  // namespace

FakeMfx::FakeMfx() : state_(std::make_shared<State>()) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_state = state_;
}

FakeMfx::~FakeMfx() {
  Release();
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_state == state_) g_state.reset();
}

const MfxFunctions* FakeMfx::table() const { return &kFakeTable; }

void FakeMfx::Script(Fn fn, std::vector<mfxStatus> statuses) {
  std::lock_guard<std::mutex> g(state_->mutex);
  for (mfxStatus s : statuses) state_->scripts[static_cast<int>(fn)].push_back(s);
}

void FakeMfx::SetInitNeverAnswers(bool never) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->init_never_answers = never;
}

void FakeMfx::Release() {
  {
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->released = true;
  }
  state_->released_cv.notify_all();
}

void FakeMfx::DecodeIntoTextures(SurfaceBackend* backend) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->texture_backend = backend;
}

void FakeMfx::SetImplementation(mfxIMPL impl) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->impl = impl;
}

int FakeMfx::Calls(Fn fn) const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->calls[static_cast<int>(fn)];
}

std::vector<uint16_t> FakeMfx::SubmittedFrameTypes() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->frame_types;
}

mfxVideoParam FakeMfx::LastEncodeInit() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_init;
}

mfxVideoParam FakeMfx::LastEncodeReset() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_reset;
}

mfxVideoParam FakeMfx::LastVppInit() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_vpp_init;
}

std::vector<uint32_t> FakeMfx::VppDoNotUse(uint32_t* buffer_size) const {
  std::lock_guard<std::mutex> g(state_->mutex);
  if (buffer_size) *buffer_size = state_->vpp_do_not_use_size;
  return state_->vpp_do_not_use;
}

mfxVideoParam FakeMfx::LastDecodeInit() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_decode_init;
}

int64_t FakeMfx::DecodedBytes() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->decoded_bytes;
}

int FakeMfx::DecodedFrames() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->decoded_frames;
}

int FakeMfx::VppFrames() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->vpp_frames;
}

mfxHandleType FakeMfx::LastHandleType() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_handle_type;
}

mfxIMPL FakeMfx::LastInitImplementation() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_init_impl;
}

int FakeMfx::OpenSessions() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return static_cast<int>(state_->sessions.size());
}

}  // namespace gpu
