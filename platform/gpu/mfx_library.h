#pragma once
// The Media SDK dispatcher (libmfx) reached through a function table of our own, bound at run time
// from its system path, so a machine without it still runs (the encoders then report that they
// cannot start). Tests fill the same table with a scripted fake.
#include <mfx/mfxvideo.h>

#include <memory>
#include <string>

namespace gpu {

struct MfxFunctions {
  decltype(&MFXInit) Init = nullptr;
  decltype(&MFXQueryIMPL) QueryIMPL = nullptr;
  decltype(&MFXClose) Close = nullptr;
  decltype(&MFXVideoCORE_SetHandle) CoreSetHandle = nullptr;
  decltype(&MFXVideoCORE_SetFrameAllocator) CoreSetFrameAllocator = nullptr;
  decltype(&MFXVideoCORE_SyncOperation) CoreSyncOperation = nullptr;
  decltype(&MFXVideoENCODE_QueryIOSurf) EncodeQueryIOSurf = nullptr;
  decltype(&MFXVideoENCODE_Init) EncodeInit = nullptr;
  decltype(&MFXVideoENCODE_Reset) EncodeReset = nullptr;
  decltype(&MFXVideoENCODE_Close) EncodeClose = nullptr;
  decltype(&MFXVideoENCODE_GetVideoParam) EncodeGetVideoParam = nullptr;
  decltype(&MFXVideoENCODE_EncodeFrameAsync) EncodeFrameAsync = nullptr;
  decltype(&MFXVideoVPP_QueryIOSurf) VppQueryIOSurf = nullptr;
  decltype(&MFXVideoVPP_Init) VppInit = nullptr;
  decltype(&MFXVideoVPP_Close) VppClose = nullptr;
  decltype(&MFXVideoVPP_RunFrameVPPAsync) VppRunFrameVPPAsync = nullptr;
  decltype(&MFXQueryVersion) QueryVersion = nullptr;
  decltype(&MFXVideoDECODE_DecodeHeader) DecodeHeader = nullptr;
  decltype(&MFXVideoDECODE_QueryIOSurf) DecodeQueryIOSurf = nullptr;
  decltype(&MFXVideoDECODE_Init) DecodeInit = nullptr;
  decltype(&MFXVideoDECODE_Close) DecodeClose = nullptr;
  decltype(&MFXVideoDECODE_DecodeFrameAsync) DecodeFrameAsync = nullptr;
};

// The system's dispatcher, loaded once per process and kept until exit.
class MfxLibrary {
 public:
  // The table, or null (logged) when the library or one of its functions is missing.
  static const MfxFunctions* System();
  // Loads the library at `path`; null when it or a function is missing. The handle stays open.
  static std::unique_ptr<MfxFunctions> Bind(const std::string& path);
};

// The VA display of the Intel render node, the session's device handle (MFX_HANDLE_VA_DISPLAY).
class VaDisplay {
 public:
  virtual ~VaDisplay() = default;
  virtual void* handle() const = 0;
  // The driver's own words for the GPU it runs on; empty when it gives none.
  virtual std::string description() const { return {}; }
};

// Opens and initialises the display on `render_node`; null when the node or its driver is missing.
std::unique_ptr<VaDisplay> OpenVaDisplay(const std::string& render_node = "/dev/dri/renderD128");

}  // namespace gpu
