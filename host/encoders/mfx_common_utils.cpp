#include "host/encoders/mfx_common_utils.h"

#include <cstring>
#include <new>

#include "base/logger.h"

namespace host {
namespace {

// The name the session's status lines have always given as their source, on every platform.
constexpr const char* kSessionSourceFile = "common_utils_windows";

}  // namespace

void MfxSessionBundle::Close() {
  if (session && mfx) mfx->Close(session);
  session = nullptr;
  allocator.reset();
  device.reset();
}

mfxStatus InitializeMediaSession(const MfxSessionDeps& deps, mfxIMPL impl, mfxVersion version, bool with_allocator,
                                 MfxSessionBundle& out) {
  const char* source_file = kSessionSourceFile;
  out.Close();
  out.mfx = deps.mfx;
  if (!deps.mfx) return MFX_ERR_UNSUPPORTED;
  mfxStatus sts = deps.mfx->Init(impl, &version, &out.session);
  if (sts < MFX_ERR_NONE) {
    PrintMfxStatus(sts, source_file, __LINE__);
    out.session = nullptr;
    return sts;
  }
  mfxIMPL found = 0;
  deps.mfx->QueryIMPL(out.session, &found);
  // Hardware implementations reach the GPU through VA-API here.
  if (MFX_IMPL_BASETYPE(found) != MFX_IMPL_SOFTWARE) impl |= MFX_IMPL_VIA_VAAPI;
  deps.mfx->Close(out.session);
  out.session = nullptr;
  sts = deps.mfx->Init(impl, &version, &out.session);
  if (sts < MFX_ERR_NONE) {
    PrintMfxStatus(sts, source_file, __LINE__);
    out.session = nullptr;
    return sts;
  }
  deps.mfx->QueryIMPL(out.session, &found);
  if (!with_allocator) return sts;

  out.device = deps.open_device ? deps.open_device() : nullptr;
  if (!out.device) {
    PrintMfxStatus(MFX_ERR_DEVICE_FAILED, source_file, __LINE__);
    return MFX_ERR_DEVICE_FAILED;
  }
  sts = deps.mfx->CoreSetHandle(out.session, MFX_HANDLE_VA_DISPLAY, out.device->handle());
  if (sts < MFX_ERR_NONE) {
    PrintMfxStatus(sts, source_file, __LINE__);
    return sts;
  }
  out.allocator = deps.make_allocator ? deps.make_allocator(*out.device) : nullptr;
  if (!out.allocator) {
    PrintMfxStatus(MFX_ERR_MEMORY_ALLOC, source_file, __LINE__);
    return MFX_ERR_MEMORY_ALLOC;
  }
  sts = deps.mfx->CoreSetFrameAllocator(out.session, out.allocator->table());
  if (sts < MFX_ERR_NONE) PrintMfxStatus(sts, source_file, __LINE__);
  return sts;
}

mfxStatus InitEncoderAndBitstream(MfxSessionBundle& session, mfxVideoParam& params, const char* init_log_prefix,
                                  EncodeBitstream out, const char* source_file) {
  mfxStatus sts = session.mfx->EncodeInit(session.session, &params);
  WriteLog(0, "%sEnc Init Status %d", init_log_prefix, static_cast<int>(sts));
  if (sts == MFX_WRN_PARTIAL_ACCELERATION) sts = MFX_ERR_NONE;
  if (sts < MFX_ERR_NONE) {
    PrintMfxStatus(sts, source_file, __LINE__);
    return sts;
  }
  mfxVideoParam got;
  std::memset(&got, 0, sizeof(got));
  sts = session.mfx->EncodeGetVideoParam(session.session, &got);
  if (sts < MFX_ERR_NONE) {
    PrintMfxStatus(sts, source_file, __LINE__);
    return sts;
  }
  std::lock_guard<std::mutex> b(out.mutex);
  std::memset(&out.bitstream, 0, sizeof(out.bitstream));
  const size_t size = static_cast<size_t>(got.mfx.BufferSizeInKB) * 1000;
  try {
    out.bytes.assign(size, 0);
  } catch (const std::bad_alloc&) {
    PrintMfxStatus(MFX_ERR_MEMORY_ALLOC, source_file, __LINE__);
    return MFX_ERR_MEMORY_ALLOC;
  }
  out.bitstream.MaxLength = static_cast<mfxU32>(size);
  out.bitstream.Data = out.bytes.data();
  return MFX_ERR_NONE;
}

}  // namespace host
