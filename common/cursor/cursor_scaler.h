#pragma once
// Scaling of cursor pictures between the host's and the viewer's cursor sizes: the rules that decide
// it, the hotspot arithmetic (each side's own), and a bilinear BGRA scaler kept while the sizes stay.
#include <cstdint>
#include <span>
#include <vector>

struct SwsContext;

namespace cursor {

// Host: whether a cursor is brought to 32 x 32 (a display above 1920 x 1080 either way, or a system
// cursor above 32, and a square cursor of side 48, 64, 80, 96 or 112).
bool NeedsCursorScaling(bool wide, bool tall, int system_width, int system_height, int width, int height);
// Host: a hotspot coordinate of a cursor of side `size` on the 32-pixel cursor.
int ScaleHotspot(int size, int x);

// Viewer: whether a received cursor is brought to the local system cursor size (as above, sides 32
// to 112).
bool IsCursorScalingRequired(bool wide, bool tall, int system_width, int system_height, int width, int height);
// Viewer: a 32-pixel cursor's hotspot coordinate on a cursor of side `size`.
int ScaleCursorHotspot(int size, int x);

class CursorScaler {
 public:
  CursorScaler() = default;
  ~CursorScaler();
  CursorScaler(const CursorScaler&) = delete;
  CursorScaler& operator=(const CursorScaler&) = delete;

  // Makes the scaler for these sizes unless it already is; false when it cannot be made.
  bool Prepare(int src_width, int src_height, int dst_width, int dst_height);
  // Scales `src` (src_width x src_height BGRA pixels, rows without padding; shorter reads as zeros)
  // into `dst`, resized to the destination. False when the scaler did not produce every row.
  bool Scale(std::span<const uint8_t> src, std::vector<uint8_t>& dst);
  void Free();
  bool ready() const { return ctx_ != nullptr; }

 private:
  SwsContext* ctx_ = nullptr;
  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::vector<uint8_t> src_;
};

}  // namespace cursor
