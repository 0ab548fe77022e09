#include "platform/ui/image.h"

#include <cstring>

namespace ui {

Image::Image(std::vector<Surface> frames, std::vector<uint32_t> delays)
    : frames_(std::move(frames)), delays_(std::move(delays)) {}

bool Image::SelectActiveFrame(size_t index) {
  if (index >= frames_.size()) return false;
  active_ = index;
  return true;
}

std::unique_ptr<Image> DecodeImage(std::span<const uint8_t> data) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data.size() >= sizeof(kPng) && std::memcmp(data.data(), kPng, sizeof(kPng)) == 0) return DecodePng(data);
  if (data.size() >= 6 && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0)) {
    return DecodeGif(data);
  }
  return nullptr;
}

}  // namespace ui
