// PNG through libpng's simplified interface: any bit depth, palette, grey or gamma comes out as 8-bit
// BGRA with straight alpha, and a corrupt or truncated file is an error value, never a long jump.
#include <png.h>

#include "base/logger.h"
#include "platform/ui/image.h"

namespace ui {

std::unique_ptr<Image> DecodePng(std::span<const uint8_t> data) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return nullptr;
  if (png.width == 0 || png.height == 0 || png.width > Surface::kMaxSide || png.height > Surface::kMaxSide ||
      static_cast<size_t>(png.width) * png.height * 4 > Image::kMaxTotalBytes) {
    WriteLog(1, "PNG: refused size %ux%u", png.width, png.height);
    png_image_free(&png);
    return nullptr;
  }
  png.format = PNG_FORMAT_BGRA;
  Surface frame(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, frame.bits(), frame.stride(), nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  std::vector<Surface> frames;
  frames.push_back(std::move(frame));
  return std::make_unique<Image>(std::move(frames), std::vector<uint32_t>{});
}

}  // namespace ui
