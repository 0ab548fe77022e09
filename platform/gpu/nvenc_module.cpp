#include "platform/gpu/nvenc_module.h"

#include <dlfcn.h>

namespace gpu {
namespace {

class DlModule final : public NvencModule {
 public:
  explicit DlModule(void* handle) : handle_(handle) {}
  ~DlModule() override { dlclose(handle_); }
  void* Find(const char* name) override { return dlsym(handle_, name); }

 private:
  void* handle_;
};

}  // namespace

std::unique_ptr<NvencModule> LoadSystemNvencModule() {
  void* handle = dlopen("libnvidia-encode.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return std::make_unique<DlModule>(handle);
}

}  // namespace gpu
