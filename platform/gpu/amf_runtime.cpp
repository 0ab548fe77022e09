#include "platform/gpu/amf_runtime.h"

#include <dlfcn.h>

#include "base/logger.h"

namespace gpu {
namespace {

class SystemAmfRuntime final : public AmfRuntime {
 public:
  ~SystemAmfRuntime() override {
    if (handle_) dlclose(handle_);
  }
  AmfResult Init() override {
    if (!handle_) handle_ = dlopen("libamfrt64.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      WriteLog(0, "AMD : libamfrt64.so.1 is not installed");
      return kAmfNoDevice;
    }
    // The runtime's factory is a C++ object table of AMD's; it is reached through an adapter this
    // build does not carry, so a present runtime is not used either.
    WriteLog(0, "AMD : libamfrt64.so.1 found, but this build has no adapter for its factory");
    return kAmfNotSupported;
  }
  void Terminate() override {}
  AmfFactory* GetFactory() override { return nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<AmfRuntime> CreateSystemAmfRuntime() { return std::make_unique<SystemAmfRuntime>(); }

}  // namespace gpu
