#include "platform/gpu/nv12_texture.h"

#include <mutex>
#include <unordered_map>

namespace gpu {
namespace {

std::mutex g_mutex;
uint32_t g_next_name = 1;
std::unordered_map<uint32_t, Nv12Texture*>& Names() {
  static auto* names = new std::unordered_map<uint32_t, Nv12Texture*>;
  return *names;
}

}  // namespace

Nv12Texture::Nv12Texture(int width, int height)
    : width_(width), height_(height), pitch_((width + 15) & ~15),
      bytes_(static_cast<size_t>(pitch_) * static_cast<size_t>(height + (height + 1) / 2), 0) {
  // Black: the chroma plane's neutral value.
  std::fill(bytes_.begin() + static_cast<long>(pitch_) * height, bytes_.end(), 128);
  std::lock_guard<std::mutex> g(g_mutex);
  name_ = g_next_name++;
  Names()[name_] = this;
}

Nv12Texture::~Nv12Texture() {
  std::lock_guard<std::mutex> g(g_mutex);
  Names().erase(name_);
}

Nv12Texture* Nv12Texture::Find(uint32_t name) {
  std::lock_guard<std::mutex> g(g_mutex);
  auto it = Names().find(name);
  return it == Names().end() ? nullptr : it->second;
}

}  // namespace gpu
