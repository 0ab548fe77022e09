#include "common/cursor/cursor_message.h"

#include <algorithm>

#include "base/byte_order.h"

namespace cursor {

std::vector<uint8_t> EncodeCursorShapeBody(const CursorShapeMessage& m, int sync_mode) {
  const CursorShapeRecord& r = m.record;
  const size_t header = sync_mode == 1 ? 16 : 20;
  const bool pixels = r.kind == kKindPixels;
  std::vector<uint8_t> out(header, 0);
  out[0] = r.kind;
  out[1] = r.byte1;
  base::WriteLE16(&out[2], r.hotspot_x);
  base::WriteLE16(&out[4], r.hotspot_y);
  base::WriteLE16(&out[6], r.width);
  base::WriteLE16(&out[8], r.height);
  out[10] = r.byte10;
  const uint32_t second = pixels ? r.second_length : 0;
  if (sync_mode == 1) {
    base::WriteBE16(&out[12], static_cast<uint16_t>(r.first_length));
    base::WriteBE16(&out[14], static_cast<uint16_t>(second));
  } else {
    base::WriteBE32(&out[12], r.first_length);
    base::WriteBE32(&out[16], second);
  }
  if (pixels) out.insert(out.end(), m.second.begin(), m.second.begin() + std::min<size_t>(second, m.second.size()));
  out.insert(out.end(), m.first.begin(), m.first.begin() + std::min<size_t>(r.first_length, m.first.size()));
  return out;
}

}  // namespace cursor
