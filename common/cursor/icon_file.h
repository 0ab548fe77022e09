#pragma once
// One-image icon files (ICO) as the cursor message carries them. The host writes a 32-bit colour image
// with a 1-bit AND mask; the viewer reads any image an icon file may hold in BMP form (1, 4, 8, 24 or
// 32 bits a pixel with its AND mask).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cursor {

// A bitmap as the icon file stores it: `rows` top-down, each `stride` bytes (a multiple of 4).
struct DibBitmap {
  int width = 0;
  int height = 0;
  int planes = 1;
  int bits_per_pixel = 32;
  int stride = 0;
  std::vector<uint8_t> rows;

  static DibBitmap Make(int width, int height, int bits_per_pixel);
  uint8_t* Row(int y) { return rows.data() + static_cast<size_t>(stride) * static_cast<size_t>(y); }
  const uint8_t* Row(int y) const { return rows.data() + static_cast<size_t>(stride) * static_cast<size_t>(y); }
};

// The icon file of one image: header, directory entry, bitmap header, the colour rows and then the mask
// rows, each bottom row first.
std::vector<uint8_t> BuildIconFile(const DibBitmap& colour, const DibBitmap& mask);

// Un-premultiplied ARGB, top-down, width x height.
struct ArgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

// The image of `file` nearest `preferred_size` (the deepest of equal sizes), as ARGB. Pixels the AND
// mask makes transparent get alpha 0; pixels it inverts are drawn opaque black (X cursors cannot
// invert); a 32-bit image with any alpha uses its alpha. Nothing for a file whose offsets or sizes do
// not fit in it, or whose image is not a bitmap.
std::optional<ArgbPicture> ParseIconFile(std::span<const uint8_t> file, int preferred_size);

}  // namespace cursor
