#include "tests/support/gl_driver_pin.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace zvtest {
namespace {

// Mesa's drivers: "<name>_dri.so" in a dri folder (older Mesa), libgallium-<version>.so (newer).
bool IsGlDriver(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.find("_dri.so") != std::string::npos || name.rfind("libgallium", 0) == 0;
}

}  // namespace

int PinGlDriver() {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return 0;
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return 0;
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && IsGlDriver(info->dlpi_name))
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &drivers);
  int pinned = 0;
  // RTLD_NOLOAD takes the module already loaded; RTLD_NODELETE keeps it past every dlclose. The
  // handle itself is dropped on purpose.
  for (const auto& path : drivers)
    if (dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) ++pinned;
  eglTerminate(display);
  eglReleaseThread();
  return pinned;
}

}  // namespace zvtest
