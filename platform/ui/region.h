#pragma once
// A window region: the set of pixels a window keeps on the screen, as rectangles in y-x bands (rows
// with the same spans share one band), which is what the X Shape extension takes.
#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

class Region {
 public:
  Region() = default;
  static Region FromRect(const RECT& r);
  // The rectangle (left, top)-(right, bottom), right and bottom excluded, with corners cut by an
  // ellipse `corner_w` x `corner_h`: a pixel belongs when its centre lies inside.
  static Region RoundRect(int left, int top, int right, int bottom, int corner_w, int corner_h);
  // The pixels of `bounds` for which `keep(x, y)` holds.
  static Region FromPixels(const RECT& bounds, const std::function<bool(int x, int y)>& keep);

  const std::vector<RECT>& rects() const { return rects_; }
  bool empty() const { return rects_.empty(); }
  bool Contains(int x, int y) const;
  RECT Bounds() const;
  Region Offset(int dx, int dy) const;
  Region Intersect(const Region& other) const;
  bool operator==(const Region&) const = default;

 private:
  using Spans = std::vector<std::pair<int, int>>;  // [left, right) of one row, ascending
  // Appends row `y`, merging it into the last band when the spans are the same.
  void AddRow(int y, const Spans& spans);
  Spans RowSpans(int y) const;

  std::vector<RECT> rects_;
};

}  // namespace ui
