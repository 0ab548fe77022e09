#include "platform/gpu/gl_renderer.h"

#include <mutex>

namespace gpu {
namespace {
std::mutex g_mu;
std::shared_ptr<GlRendererSource> g_source;
}  // namespace

void InstallGlRendererSource(std::shared_ptr<GlRendererSource> source) {
  std::lock_guard lock(g_mu);
  g_source = std::move(source);
}

std::shared_ptr<GlRendererSource> InstalledGlRendererSource() {
  std::lock_guard lock(g_mu);
  return g_source;
}

}  // namespace gpu
