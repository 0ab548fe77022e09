#pragma once
// Message 59, the cursor shape, as the host writes it: a record in the form the cursor sync mode
// selects (16 bytes for mode 1, 20 for mode 2), then its blocks. Hotspot and size are little-endian,
// the block lengths big-endian on every route, and for kind 3 the colour block (the second) goes before
// the mask (the first).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cursor {

inline constexpr uint8_t kCursorShapeMessage = 59;
inline constexpr size_t kMaxCursorBlock = 70'000;  // each block of one shape

enum CursorKind : uint8_t {
  kKindPixels = 3,          // mask and colour as 32-bit pixels
  kKindIconWindows = 4,     // an icon file, for Windows viewers
  kKindIconOther = 5,       // an icon file, for the other platforms
};

struct CursorShapeRecord {
  uint8_t kind = kKindPixels;
  uint8_t byte1 = 0;    // kind 4: 1
  uint16_t hotspot_x = 0, hotspot_y = 0, width = 0, height = 0;
  uint8_t byte10 = 1;   // the mask's plane count; kind 5 in the 20-byte form: 2 for the I-beam or a locked session
  uint32_t first_length = 0;   // the mask, or the icon file
  uint32_t second_length = 0;  // the colour pixels (kind 3)
};

// A record with copies of its own blocks: a record waiting to be sent never goes out with a newer
// shape's blocks.
struct CursorShapeMessage {
  CursorShapeRecord record;
  std::vector<uint8_t> first, second;
};

// The body after the type byte for sync mode 1 (16-byte record) or 2 (20-byte record).
std::vector<uint8_t> EncodeCursorShapeBody(const CursorShapeMessage& message, int sync_mode);

}  // namespace cursor
