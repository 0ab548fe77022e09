#pragma once
// What the graphics stack of this computer renders with, in place of asking the system for its
// default Direct3D adapter: the GL renderer and version strings of a context on the default device.
// Product code includes only this header; a program's main installs the backend.
#include <memory>
#include <optional>
#include <string>

namespace gpu {

struct GlRendererInfo {
  std::string renderer;  // GL_RENDERER, e.g. "Mesa Intel(R) UHD Graphics 630 (CFL GT2)" or "llvmpipe (...)"
  std::string version;   // GL_VERSION
  int major = 0;         // of the context that answered
};

// The failure of the last query, for the log line; EGL error codes where the backend is EGL.
struct GlQueryError {
  unsigned code = 0;
  std::string what;
};

class GlRendererSource {
 public:
  virtual ~GlRendererSource() = default;
  // Creates a context on the default device, reads its strings and destroys it. Nothing when no
  // context can be made; `error` then says why.
  virtual std::optional<GlRendererInfo> Query(GlQueryError* error) = 0;
};

// The source programs use once their main installed one; null until then (no GL: no answer).
void InstallGlRendererSource(std::shared_ptr<GlRendererSource> source);
std::shared_ptr<GlRendererSource> InstalledGlRendererSource();

// The Linux backend: a surfaceless EGL display of Mesa with an OpenGL ES 3 context.
std::shared_ptr<GlRendererSource> MakeEglRendererSource();

}  // namespace gpu
