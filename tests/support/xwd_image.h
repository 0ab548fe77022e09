#pragma once
// A 32-bit ZPixmap xwd dump (as `xwd -root` writes it on a TrueColor screen) as BGRA rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "tests/support/run_command.h"

namespace zvtest {

struct XwdImage {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* at(int x, int y) const { return &pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4]; }
};

inline std::optional<XwdImage> ParseXwd(const std::string& data) {
  constexpr size_t kHeaderFields = 25;
  if (data.size() < kHeaderFields * 4) return std::nullopt;
  auto field = [&](int i) { return base::ReadBE32(data.data() + 4 * i); };
  const uint32_t header_size = field(0), width = field(4), height = field(5), byte_order = field(7),
                 bits_per_pixel = field(11), bytes_per_line = field(12), ncolors = field(19);
  if (bits_per_pixel != 32 || byte_order != 0 || width > 8192 || height > 8192 || bytes_per_line < width * 4)
    return std::nullopt;
  const size_t offset = size_t{header_size} + size_t{ncolors} * 12;
  if (data.size() < offset + size_t{bytes_per_line} * height) return std::nullopt;
  XwdImage g{static_cast<int>(width), static_cast<int>(height), static_cast<int>(bytes_per_line), {}};
  g.pixels.assign(data.begin() + offset, data.begin() + offset + size_t{bytes_per_line} * height);
  return g;
}

// The root window's pixels on `display`, without the rest of the dump: xwd leaves the pad bytes of its
// colour table unset, so two dumps of one screen can differ there. Empty when xwd fails.
inline std::vector<uint8_t> RootPixels(const std::string& display) {
  const auto grab = ParseXwd(RunCommand({"xwd", "-root", "-silent", "-display", display}).out);
  return grab ? grab->pixels : std::vector<uint8_t>{};
}

}  // namespace zvtest
