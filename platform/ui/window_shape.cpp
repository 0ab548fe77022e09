// Window regions and layered windows: both end as one shape per native window, which the backend cuts
// the window to (the X Shape extension under X11).
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/window_manager.h"

namespace ui {
namespace internal {
namespace {

// Copies the pictures of `hwnd` and its visible children into `out`, `hwnd`'s top-left at (ox, oy):
// what the window shows, as the colour key sees it.
void Compose(HWND hwnd, Surface& out, int ox, int oy) {
  if (auto picture = BackingOf(hwnd)) {
    const int x0 = std::max(0, ox), x1 = std::min(out.width(), ox + picture->width());
    for (int y = std::max(0, oy); x0 < x1 && y < std::min(out.height(), oy + picture->height()); ++y)
      std::memcpy(out.Row(y) + x0 * 4, picture->Row(y - oy) + (x0 - ox) * 4, static_cast<size_t>(x1 - x0) * 4);
  }
  std::vector<std::pair<HWND, RECT>> children;
  if (auto w = FindWindowRecord(hwnd)) {
    for (HWND c : w->children)
      if (auto cw = FindWindowRecord(c); cw && cw->visible) children.emplace_back(c, NativeRectOf(*cw));
  }
  for (const auto& [child, r] : children) Compose(child, out, ox + r.left, oy + r.top);
}

}  // namespace

void UpdateWindowShape(HWND hwnd) {
  auto w = FindWindowRecord(hwnd);
  UiBackend* backend = Context().backend.get();
  if (!w || !w->native || !backend) return;
  // Read under the window lock: another thread may be setting the region or the colour key.
  RECT native{};
  std::optional<Region> shape;
  bool keyed = false;
  COLORREF key = 0;
  WithWindow(hwnd, [&](Window& r) {
    native = NativeRectOf(r);
    if (r.region) shape = r.region->Offset(r.rect.left - native.left, r.rect.top - native.top);
    keyed = (r.layered_flags & LWA_COLORKEY) && !(r.style & WS_CHILD);
    key = r.color_key;
  });
  if (keyed) {
    Surface composed(native.Width(), native.Height());
    Compose(hwnd, composed, 0, 0);
    Region painted = Region::FromPixels(composed.Bounds(), [&](int x, int y) {
      const uint8_t* p = composed.Row(y) + x * 4;
      return RGB(p[2], p[1], p[0]) != key;
    });
    shape = shape ? shape->Intersect(painted) : std::move(painted);
  }
  std::optional<std::vector<RECT>> rects;
  if (shape) rects = shape->rects();
  bool changed = false;
  WithWindow(hwnd, [&](Window& r) {
    changed = r.shown_shape != rects;
    r.shown_shape = rects;
  });
  if (changed) backend->SetShape(w->native, rects ? &*rects : nullptr);
}

}  // namespace internal

using namespace internal;

bool SetWindowRgn(HWND hwnd, const Region* region, bool redraw) {
  bool changed = false;
  const bool known = WithWindow(hwnd, [&](Window& w) {
    std::optional<Region> next;
    if (region) next = *region;
    changed = w.region != next;
    w.region = std::move(next);
  });
  if (!known) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (!changed) return true;
  RunOnOwner(hwnd, [hwnd]() -> LRESULT {
    UpdateWindowShape(hwnd);
    return 1;
  });
  if (redraw) InvalidateRect(hwnd, nullptr, true);
  return true;
}

bool GetWindowRgn(HWND hwnd, Region* region) {
  bool has = false;
  WithWindow(hwnd, [&](Window& w) {
    if (w.region) *region = *w.region;
    has = w.region.has_value();
  });
  return has;
}

bool SetLayeredWindowAttributes(HWND hwnd, COLORREF key, uint8_t alpha, DWORD flags) {
  bool layered = false;
  const bool known = WithWindow(hwnd, [&](Window& w) {
    layered = (w.ex_style & WS_EX_LAYERED) && !(w.style & WS_CHILD);
    if (!layered) return;
    w.layered_flags = flags & (LWA_COLORKEY | LWA_ALPHA);
    w.color_key = key;
    w.alpha = alpha;
  });
  if (!known || !layered) {
    SetLastError(known ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  RunOnOwner(hwnd, [hwnd, opacity = (flags & LWA_ALPHA) ? alpha : uint8_t{255}]() -> LRESULT {
    if (auto w = FindWindowRecord(hwnd); w && w->native && Context().backend) Context().backend->SetOpacity(w->native, opacity);
    UpdateWindowShape(hwnd);
    return 1;
  });
  return true;
}

}  // namespace ui
