#include "host/encoders/mfx_common_utils.h"

#include <cstdio>

#include "base/logger.h"

namespace host {

void MfxSessionBundle::Close() {
  if (session && mfx) mfx->Close(session);
  session = nullptr;
  allocator.reset();
  device.reset();
}

mfxStatus InitializeMediaSession(const MfxSessionDeps& deps, mfxIMPL impl, mfxVersion version, bool with_allocator,
                                 MfxSessionBundle& out, const char* source_file) {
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

std::string MfxStatusText(mfxStatus status, const char* file, int line) {
  static const char* const kTexts[] = {
      "\n Unknown error: %s %d\n",
      "\n Null pointer.  Check filename/path + permissions? %s %d\n",
      "\n Unsupported feature/library load error. %s %d\n",
      "\n Could not allocate memory. %s %d\n",
      "\n Insufficient IO buffers. %s %d\n",
      "\n Invalid handle. %s %d\n",
      "\n Memory lock failure. %s %d\n",
      "\n Function called before initialization. %s %d\n",
      "\n Specified object not found. %s %d\n",
      "\n More input data expected. %s %d\n",
      "\n More output surfaces expected. %s %d\n",
      "\n Operation aborted. %s %d\n",
      "\n HW device lost. %s %d\n",
      "\n Incompatible video parameters. %s %d\n",
      "\n Invalid video parameters. %s %d\n",
      "\n Undefined behavior. %s %d\n",
      "\n Device operation failure. %s %d\n",
      "\n More bitstream data expected. %s %d\n",
      "\n Incompatible audio parameters. %s %d\n",
      "\n Invalid audio parameters. %s %d\n",
  };
  char buf[512];
  if (status == MFX_ERR_NONE) {
    snprintf(buf, sizeof(buf), "\n No error.\n");
  } else if (status <= -1 && status >= -20) {
    snprintf(buf, sizeof(buf), kTexts[-status - 1], file, line);
  } else {
    snprintf(buf, sizeof(buf), "\nError code %d,\t%s\t%d\n\n", static_cast<int>(status), file, line);
  }
  return buf;
}

void PrintMfxStatus(mfxStatus status, const char* file, int line) {
  WriteLog(0, "%s", MfxStatusText(status, file, line).c_str());
}

int FindFreeSurface(mfxFrameSurface1* const* surfaces, int count) {
  if (!surfaces) return MFX_ERR_NOT_FOUND;
  for (int i = 0; i < count; ++i) {
    if (surfaces[i] && surfaces[i]->Data.Locked == 0) return i;
  }
  return MFX_ERR_NOT_FOUND;
}

}  // namespace host
