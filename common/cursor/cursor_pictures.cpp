#include "common/cursor/cursor_pictures.h"

#include <algorithm>
#include <cstring>

namespace cursor {

namespace {

uint8_t At(std::span<const uint8_t> b, size_t i) { return i < b.size() ? b[i] : 0; }

uint32_t PixelAt(std::span<const uint8_t> b, size_t pixel) {
  const size_t i = pixel * 4;
  return At(b, i) | (uint32_t{At(b, i + 1)} << 8) | (uint32_t{At(b, i + 2)} << 16) | (uint32_t{At(b, i + 3)} << 24);
}

uint32_t AndXor(bool and_bit, uint32_t xor_bgr) {
  const uint32_t rgb = xor_bgr & 0xFFFFFF;
  if (!and_bit) return 0xFF000000u | rgb;
  return rgb == 0 ? 0u : 0xFF000000u;
}

}  // namespace

WindowsCursorPicture FromXCursor(int width, int height, std::span<const uint32_t> argb) {
  WindowsCursorPicture p;
  p.width = width;
  p.height = height;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  p.mask.assign(n * 4, 0);
  p.colour.assign(n * 4, 0);
  for (size_t i = 0; i < n && i < argb.size(); ++i) {
    const uint32_t v = argb[i], a = v >> 24;
    uint8_t* c = &p.colour[i * 4];
    if (a == 0) {
      std::memset(&p.mask[i * 4], 0xFF, 3);
      continue;
    }
    c[0] = static_cast<uint8_t>(std::min<uint32_t>(255, ((v & 0xFF) * 255 + a / 2) / a));
    c[1] = static_cast<uint8_t>(std::min<uint32_t>(255, (((v >> 8) & 0xFF) * 255 + a / 2) / a));
    c[2] = static_cast<uint8_t>(std::min<uint32_t>(255, (((v >> 16) & 0xFF) * 255 + a / 2) / a));
    c[3] = static_cast<uint8_t>(a);
  }
  return p;
}

ArgbPicture ToArgb(int width, int height, bool mask_only, std::span<const uint8_t> colour, std::span<const uint8_t> mask) {
  ArgbPicture p;
  p.width = width;
  p.height = mask_only ? height / 2 : height;
  const size_t n = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  p.argb.assign(n, 0);
  if (mask_only) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t and_px = PixelAt(mask, i);
      p.argb[i] = AndXor((and_px & 0xFFFFFF) == 0xFFFFFF, PixelAt(mask, n + i));
    }
    return p;
  }
  bool any_alpha = false;
  for (size_t i = 0; i < n && !any_alpha; ++i) any_alpha = (PixelAt(colour, i) >> 24) != 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = PixelAt(colour, i);
    p.argb[i] = any_alpha ? c : AndXor((PixelAt(mask, i) & 0xFFFFFF) == 0xFFFFFF, c);
  }
  return p;
}

void ToIconBitmaps(const WindowsCursorPicture& picture, DibBitmap& colour, DibBitmap& mask) {
  colour = DibBitmap::Make(picture.width, picture.height, 32);
  mask = DibBitmap::Make(picture.width, picture.height, 1);
  for (int y = 0; y < picture.height; ++y) {
    const size_t row = static_cast<size_t>(y) * picture.width * 4;
    std::memcpy(colour.Row(y), &picture.colour[row], static_cast<size_t>(picture.width) * 4);
    uint8_t* m = mask.Row(y);
    for (int x = 0; x < picture.width; ++x)
      if (IsWhite(&picture.mask[row + static_cast<size_t>(x) * 4])) m[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
}

void CheckBitmapColours(std::span<const uint8_t> bgra, bool& white_found, bool& ok) {
  bool white = false, black = false;
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    white = white || IsWhite(&bgra[i]);
    black = black || (bgra[i] == 0 && bgra[i + 1] == 0 && bgra[i + 2] == 0);
  }
  ok = !(white && black);
  white_found = white;
}

std::vector<uint8_t> ReplaceBitmapColour(std::span<const uint8_t> bgra, uint32_t from_rgb, uint32_t to_rgb) {
  std::vector<uint8_t> out(bgra.begin(), bgra.end());
  const uint8_t from[3] = {static_cast<uint8_t>(from_rgb >> 16), static_cast<uint8_t>(from_rgb >> 8),
                           static_cast<uint8_t>(from_rgb)};
  const uint8_t to[3] = {static_cast<uint8_t>(to_rgb >> 16), static_cast<uint8_t>(to_rgb >> 8),
                         static_cast<uint8_t>(to_rgb)};
  for (size_t i = 0; i + 3 < out.size(); i += 4)
    if (std::memcmp(&out[i], from, 3) == 0) std::memcpy(&out[i], to, 3);
  return out;
}

}  // namespace cursor
