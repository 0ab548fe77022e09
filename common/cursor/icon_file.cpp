#include "common/cursor/icon_file.h"

#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"

namespace cursor {

namespace {

constexpr size_t kFileHeader = 6, kDirEntry = 16, kBitmapHeader = 40;
// Larger images are not cursors; the cap keeps a hostile header from asking for a huge picture.
constexpr int kMaxSide = 256;

int Stride(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) { base::WriteLE16(&out[at], static_cast<uint16_t>(v)); }
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) { base::WriteLE32(&out[at], v); }

}  // namespace

DibBitmap DibBitmap::Make(int width, int height, int bits_per_pixel) {
  DibBitmap b;
  b.width = width;
  b.height = height;
  b.bits_per_pixel = bits_per_pixel;
  b.stride = Stride(width, bits_per_pixel);
  b.rows.assign(static_cast<size_t>(b.stride) * static_cast<size_t>(height), 0);
  return b;
}

std::vector<uint8_t> BuildIconFile(const DibBitmap& colour, const DibBitmap& mask) {
  const size_t colour_size = static_cast<size_t>(colour.stride) * colour.height;
  const size_t mask_size = static_cast<size_t>(mask.stride) * mask.height;
  const size_t image_size = colour_size + mask_size;
  std::vector<uint8_t> out(kFileHeader + kDirEntry + kBitmapHeader + image_size, 0);
  Put16(out, 2, 1);  // icon
  Put16(out, 4, 1);  // one image
  out[6] = static_cast<uint8_t>(colour.width);
  out[7] = static_cast<uint8_t>(colour.height);
  const int depth = colour.planes * colour.bits_per_pixel;
  out[8] = colour.bits_per_pixel < 8 ? static_cast<uint8_t>(1 << depth) : 0;
  Put16(out, 10, static_cast<uint32_t>(colour.planes));
  Put16(out, 12, static_cast<uint32_t>(colour.bits_per_pixel));
  Put32(out, 14, static_cast<uint32_t>(image_size + kBitmapHeader));
  Put32(out, 18, kFileHeader + kDirEntry);
  const size_t h = kFileHeader + kDirEntry;
  Put32(out, h, kBitmapHeader);
  Put32(out, h + 4, static_cast<uint32_t>(colour.width));
  Put32(out, h + 8, static_cast<uint32_t>(2 * colour.height));
  Put16(out, h + 12, static_cast<uint32_t>(colour.planes));
  Put16(out, h + 14, static_cast<uint32_t>(colour.bits_per_pixel));
  Put32(out, h + 20, static_cast<uint32_t>(image_size));
  size_t at = h + kBitmapHeader;
  for (int y = colour.height - 1; y >= 0; --y, at += colour.stride) std::memcpy(&out[at], colour.Row(y), colour.stride);
  for (int y = mask.height - 1; y >= 0; --y, at += mask.stride) std::memcpy(&out[at], mask.Row(y), mask.stride);
  return out;
}

std::optional<ArgbPicture> ParseIconFile(std::span<const uint8_t> f, int preferred_size) {
  if (f.size() < kFileHeader || base::ReadLE16(&f[0]) != 0) return std::nullopt;
  const uint16_t type = base::ReadLE16(&f[2]);
  const size_t count = base::ReadLE16(&f[4]);
  if ((type != 1 && type != 2) || count == 0 || f.size() < kFileHeader + count * kDirEntry) return std::nullopt;

  // The image choice: the size nearest the preferred one, then the deepest.
  size_t best = count;
  int best_distance = 0, best_depth = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = &f[kFileHeader + i * kDirEntry];
    const int side = e[0] == 0 ? 256 : e[0];
    const int distance = std::abs(side - preferred_size);
    // Cursor files (type 2) keep the hotspot where icons keep planes and depth.
    const int depth = type == 1 ? base::ReadLE16(e + 6) : 0;
    if (best == count || distance < best_distance || (distance == best_distance && depth > best_depth)) {
      best = i;
      best_distance = distance;
      best_depth = depth;
    }
  }
  const uint8_t* e = &f[kFileHeader + best * kDirEntry];
  const uint32_t size = base::ReadLE32(e + 8), offset = base::ReadLE32(e + 12);
  if (offset > f.size() || size > f.size() - offset || size < kBitmapHeader) return std::nullopt;
  const uint8_t* bmp = &f[offset];
  const uint32_t header = base::ReadLE32(bmp);
  if (header < kBitmapHeader || header > size) return std::nullopt;  // a PNG image, or no bitmap at all
  const int32_t width = static_cast<int32_t>(base::ReadLE32(bmp + 4));
  const int32_t double_height = static_cast<int32_t>(base::ReadLE32(bmp + 8));
  const int bits = base::ReadLE16(bmp + 14);
  const uint32_t compression = base::ReadLE32(bmp + 16);
  const int height = double_height / 2;
  if (width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide || compression != 0) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;

  uint32_t colours = 0;
  if (bits <= 8) {
    colours = base::ReadLE32(bmp + 32);
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  }
  const size_t palette_at = header, pixels_at = palette_at + size_t{colours} * 4;
  const size_t colour_stride = static_cast<size_t>(Stride(width, bits)), mask_stride = static_cast<size_t>(Stride(width, 1));
  const size_t mask_at = pixels_at + colour_stride * height;
  if (mask_at + mask_stride * height > size) return std::nullopt;

  ArgbPicture p;
  p.width = width;
  p.height = height;
  p.argb.resize(static_cast<size_t>(width) * height);
  bool any_alpha = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bmp + pixels_at + colour_stride * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      uint32_t v;
      if (bits == 32) {
        v = base::ReadLE32(row + x * 4);
        any_alpha |= (v >> 24) != 0;
      } else if (bits == 24) {
        v = row[x * 3] | (uint32_t{row[x * 3 + 1]} << 8) | (uint32_t{row[x * 3 + 2]} << 16);
      } else {
        const int per_byte = 8 / bits;
        const uint8_t byte = row[x / per_byte];
        const int shift = 8 - bits * (x % per_byte + 1);
        const uint32_t index = (byte >> shift) & ((1u << bits) - 1);
        v = index < colours ? base::ReadLE32(bmp + palette_at + index * 4) & 0xFFFFFF : 0;
      }
      p.argb[static_cast<size_t>(y) * width + x] = v;
    }
  }
  if (any_alpha) return p;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bmp + mask_at + mask_stride * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      uint32_t& v = p.argb[static_cast<size_t>(y) * width + x];
      const bool and_bit = (row[x / 8] >> (7 - x % 8)) & 1;
      const uint32_t rgb = v & 0xFFFFFF;
      if (!and_bit) v = 0xFF000000u | rgb;
      else v = rgb == 0 ? 0u : 0xFF000000u;
    }
  }
  return p;
}

}  // namespace cursor
