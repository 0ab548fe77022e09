#include "platform/gpu/mfx_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <va/va.h>
#include <va/va_drm.h>

#include <mutex>

#include "base/logger.h"

namespace gpu {
namespace {

// Debian installs the dispatcher in the multiarch folder; the plain folder covers other layouts.
constexpr const char* kSystemPaths[] = {"/usr/lib/x86_64-linux-gnu/libmfx.so.1", "/usr/lib/libmfx.so.1"};

template <typename F>
bool BindOne(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  if (!out) WriteLog(0, "INTEL : libmfx lacks %s", name);
  return out != nullptr;
}

class RenderNodeDisplay final : public VaDisplay {
 public:
  RenderNodeDisplay(int fd, VADisplay display) : fd_(fd), display_(display) {}
  ~RenderNodeDisplay() override {
    vaTerminate(display_);
    close(fd_);
  }
  void* handle() const override { return display_; }
  std::string description() const override {
    const char* vendor = vaQueryVendorString(display_);
    return vendor ? vendor : "";
  }

 private:
  int fd_;
  VADisplay display_;
};

}  // namespace

std::unique_ptr<MfxFunctions> MfxLibrary::Bind(const std::string& path) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto fn = std::make_unique<MfxFunctions>();
  bool ok = BindOne(lib, "MFXInit", fn->Init) && BindOne(lib, "MFXQueryIMPL", fn->QueryIMPL) &&
            BindOne(lib, "MFXClose", fn->Close) && BindOne(lib, "MFXVideoCORE_SetHandle", fn->CoreSetHandle) &&
            BindOne(lib, "MFXVideoCORE_SetFrameAllocator", fn->CoreSetFrameAllocator) &&
            BindOne(lib, "MFXVideoCORE_SyncOperation", fn->CoreSyncOperation) &&
            BindOne(lib, "MFXVideoENCODE_QueryIOSurf", fn->EncodeQueryIOSurf) &&
            BindOne(lib, "MFXVideoENCODE_Init", fn->EncodeInit) && BindOne(lib, "MFXVideoENCODE_Reset", fn->EncodeReset) &&
            BindOne(lib, "MFXVideoENCODE_Close", fn->EncodeClose) &&
            BindOne(lib, "MFXVideoENCODE_GetVideoParam", fn->EncodeGetVideoParam) &&
            BindOne(lib, "MFXVideoENCODE_EncodeFrameAsync", fn->EncodeFrameAsync) &&
            BindOne(lib, "MFXVideoVPP_QueryIOSurf", fn->VppQueryIOSurf) && BindOne(lib, "MFXVideoVPP_Init", fn->VppInit) &&
            BindOne(lib, "MFXVideoVPP_Close", fn->VppClose) &&
            BindOne(lib, "MFXVideoVPP_RunFrameVPPAsync", fn->VppRunFrameVPPAsync) &&
            BindOne(lib, "MFXQueryVersion", fn->QueryVersion) &&
            BindOne(lib, "MFXVideoDECODE_DecodeHeader", fn->DecodeHeader) &&
            BindOne(lib, "MFXVideoDECODE_QueryIOSurf", fn->DecodeQueryIOSurf) &&
            BindOne(lib, "MFXVideoDECODE_Init", fn->DecodeInit) && BindOne(lib, "MFXVideoDECODE_Close", fn->DecodeClose) &&
            BindOne(lib, "MFXVideoDECODE_DecodeFrameAsync", fn->DecodeFrameAsync);
  if (!ok) {
    dlclose(lib);
    return nullptr;
  }
  return fn;  // the library stays loaded for the process's life: sessions may outlive any owner
}

const MfxFunctions* MfxLibrary::System() {
  static std::once_flag once;
  static std::unique_ptr<MfxFunctions> table;
  std::call_once(once, [] {
    for (const char* p : kSystemPaths) {
      if ((table = Bind(p))) return;
    }
    WriteLog(0, "INTEL : the Media SDK dispatcher libmfx.so.1 is not installed");
  });
  return table.get();
}

std::unique_ptr<VaDisplay> OpenVaDisplay(const std::string& render_node) {
  const int fd = open(render_node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  VADisplay display = vaGetDisplayDRM(fd);
  int major = 0, minor = 0;
  if (!display || vaInitialize(display, &major, &minor) != VA_STATUS_SUCCESS) {
    if (display) vaTerminate(display);
    close(fd);
    return nullptr;
  }
  return std::make_unique<RenderNodeDisplay>(fd, display);
}

}  // namespace gpu
