#pragma once
// Pictures on the clipboard: the wire carries JPEG (what a Windows peer makes of its bitmap); the X
// clipboard offers PNG. Decoding checks every size against the data before it allocates.
#include <cstdint>
#include <optional>
#include <vector>

#include "common/protocol/records.h"

namespace clipboard {

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

// PNG, JPEG or BMP (24 or 32 bits, uncompressed), told apart by their signatures.
std::optional<RgbPicture> DecodePicture(protocol::ByteView data);
std::optional<std::vector<uint8_t>> EncodeJpeg(const RgbPicture& picture, int quality = 95);
std::optional<std::vector<uint8_t>> EncodePng(const RgbPicture& picture);

}  // namespace clipboard
