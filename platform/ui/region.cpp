#include "platform/ui/region.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ui {

Region Region::FromRect(const RECT& r) {
  Region out;
  if (!r.Empty()) out.rects_.push_back(r);
  return out;
}

Region Region::RoundRect(int left, int top, int right, int bottom, int corner_w, int corner_h) {
  Region out;
  if (right <= left || bottom <= top) return out;
  const double rx = std::clamp(corner_w, 0, right - left) / 2.0, ry = std::clamp(corner_h, 0, bottom - top) / 2.0;
  for (int y = top; y < bottom; ++y) {
    int l = left, r = right;
    if (rx > 0 && ry > 0) {
      const double py = y + 0.5;
      // Vertical distance into the corner band, as a share of the corner's half height.
      double dy = 0;
      if (py < top + ry) dy = (top + ry - py) / ry;
      else if (py > bottom - ry) dy = (py - (bottom - ry)) / ry;
      if (dy > 0) {
        const double half = rx * std::sqrt(std::max(0.0, 1 - dy * dy));
        // Pixel x belongs when its centre x + 0.5 lies within [left + rx - half, right - rx + half].
        l = static_cast<int>(std::ceil(left + rx - half - 0.5));
        r = static_cast<int>(std::floor(right - rx + half - 0.5)) + 1;
        l = std::max(l, left), r = std::min(r, right);
      }
    }
    out.AddRow(y, l < r ? Spans{{l, r}} : Spans{});
  }
  return out;
}

Region Region::FromPixels(const RECT& bounds, const std::function<bool(int, int)>& keep) {
  Region out;
  for (int y = bounds.top; y < bounds.bottom; ++y) {
    Spans spans;
    for (int x = bounds.left; x < bounds.right;) {
      if (!keep(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < bounds.right && keep(x, y)) ++x;
      spans.emplace_back(start, x);
    }
    out.AddRow(y, spans);
  }
  return out;
}

void Region::AddRow(int y, const Spans& spans) {
  if (spans.empty()) return;
  // The last band continues when it ends on the row above with exactly these spans.
  size_t band = rects_.size();
  while (band > 0 && rects_[band - 1].top == rects_.back().top) --band;
  bool same = !rects_.empty() && rects_.back().bottom == y && rects_.size() - band == spans.size();
  for (size_t i = 0; same && i < spans.size(); ++i)
    same = rects_[band + i].left == spans[i].first && rects_[band + i].right == spans[i].second;
  if (same) {
    for (size_t i = band; i < rects_.size(); ++i) rects_[i].bottom = y + 1;
    return;
  }
  for (const auto& [l, r] : spans) rects_.push_back(RECT{l, y, r, y + 1});
}

Region::Spans Region::RowSpans(int y) const {
  Spans out;
  for (const RECT& r : rects_)
    if (y >= r.top && y < r.bottom) out.emplace_back(r.left, r.right);
  return out;
}

bool Region::Contains(int x, int y) const {
  for (const RECT& r : rects_)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

RECT Region::Bounds() const {
  if (rects_.empty()) return RECT{};
  RECT b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left), b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right), b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

Region Region::Offset(int dx, int dy) const {
  Region out = *this;
  for (RECT& r : out.rects_) r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  return out;
}

Region Region::Intersect(const Region& other) const {
  Region out;
  const RECT a = Bounds(), b = other.Bounds();
  const int top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  for (int y = top; y < bottom; ++y) {
    const Spans p = RowSpans(y), q = other.RowSpans(y);
    Spans row;
    for (const auto& [pl, pr] : p)
      for (const auto& [ql, qr] : q)
        if (std::max(pl, ql) < std::min(pr, qr)) row.emplace_back(std::max(pl, ql), std::min(pr, qr));
    std::sort(row.begin(), row.end());
    out.AddRow(y, row);
  }
  return out;
}

}  // namespace ui
