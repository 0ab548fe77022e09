#include "platform/ui/gdi.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <utility>
#include <unordered_map>

#include "base/logger.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"

namespace ui {
namespace {

struct DeviceContext {
  std::shared_ptr<Surface> surface;
  HWND window = nullptr;
  RECT clip;  // drawing outside is dropped (the paint rectangle during WM_PAINT)
  // During WM_PAINT, when the invalid part is several rectangles inside `clip`: drawing lands in these
  // only, and only these are shown, so the picture between them stays what the screen shows there.
  std::vector<RECT> paint_rects;
  COLORREF text_color = 0;
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  Font font;
};

struct DcTable {
  std::mutex mu;
  std::unordered_map<uintptr_t, std::shared_ptr<DeviceContext>> dcs;
  uintptr_t next = 0x20000;
};

DcTable& Dcs() {
  static DcTable* t = new DcTable();
  return *t;
}

HDC AddDc(std::shared_ptr<DeviceContext> dc) {
  std::lock_guard<std::mutex> g(Dcs().mu);
  const uintptr_t id = Dcs().next += 4;
  Dcs().dcs[id] = std::move(dc);
  return reinterpret_cast<HDC>(id);
}

std::shared_ptr<DeviceContext> FindDc(HDC hdc) {
  std::lock_guard<std::mutex> g(Dcs().mu);
  auto it = Dcs().dcs.find(reinterpret_cast<uintptr_t>(hdc));
  return it == Dcs().dcs.end() ? nullptr : it->second;
}

bool RemoveDc(HDC hdc) {
  std::lock_guard<std::mutex> g(Dcs().mu);
  return Dcs().dcs.erase(reinterpret_cast<uintptr_t>(hdc)) > 0;
}

// Where drawing on `dc` may land: its paint's rectangles, or its clip.
std::span<const RECT> Clips(const DeviceContext& dc) {
  return dc.paint_rects.empty() ? std::span<const RECT>(&dc.clip, 1) : std::span<const RECT>(dc.paint_rects);
}

// `clip`: a paint's rectangle, which it draws afresh; null: the whole client area, kept as it is.
HDC WindowDc(HWND hwnd, const RECT* clip) {
  auto surface = internal::BackingOf(hwnd, clip);
  if (!surface) return nullptr;
  auto dc = std::make_shared<DeviceContext>();
  dc->surface = surface;
  dc->window = hwnd;
  RECT client{};
  GetClientRect(hwnd, &client);  // the scroll bars beside it are the window system's to draw
  dc->clip = IntersectRects(clip ? *clip : client, IntersectRects(client, surface->Bounds()));
  return AddDc(dc);
}

}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  RECT update{};
  std::vector<RECT> rects;
  bool erase = false;
  std::shared_ptr<MessageQueue> q;
  if (!internal::WithWindow(hwnd, [&](internal::Window& w) {
        update = w.update;
        rects.swap(w.update_rects);
        erase = w.update_erase;
        w.update = RECT{};
        w.update_erase = false;
        q = w.queue;
      })) {
    return nullptr;
  }
  if (q) q->ClearNeedsPaint(hwnd);
  ps->rcPaint = update;
  ps->hdc = WindowDc(hwnd, &update);
  if (rects.size() > 1) {
    if (auto dc = FindDc(ps->hdc)) {
      for (const RECT& r : rects)
        if (const RECT c = IntersectRects(r, dc->clip); !c.Empty()) dc->paint_rects.push_back(c);
      if (dc->paint_rects.size() < 2) dc->paint_rects.clear();
    }
  }
  ps->fErase = erase ? 0 : 1;
  if (erase && ps->hdc) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? 0 : 1;
  return ps->hdc;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return false;
  auto dc = FindDc(ps->hdc);
  if (dc && !dc->paint_rects.empty()) internal::PresentWindowRects(hwnd, dc->paint_rects);
  else if (!ps->rcPaint.Empty()) internal::PresentWindow(hwnd, ps->rcPaint);
  internal::PaintScrollBars(hwnd);
  return RemoveDc(ps->hdc);
}

HDC GetDC(HWND hwnd) { return WindowDc(hwnd, nullptr); }

int ReleaseDC(HWND hwnd, HDC hdc) {
  auto dc = FindDc(hdc);
  if (!dc || dc->window != hwnd) return 0;
  internal::PresentWindow(hwnd, dc->clip);
  return RemoveDc(hdc) ? 1 : 0;
}

HDC CreateSurfaceDC(std::shared_ptr<Surface> surface) {
  if (!surface) return nullptr;
  auto dc = std::make_shared<DeviceContext>();
  dc->clip = surface->Bounds();
  dc->surface = std::move(surface);
  return AddDc(dc);
}

bool DeleteDC(HDC hdc) { return RemoveDc(hdc); }

std::shared_ptr<Surface> GetDCSurface(HDC hdc) {
  auto dc = FindDc(hdc);
  return dc ? dc->surface : nullptr;
}

bool FillRect(HDC hdc, const RECT& rect, COLORREF color) {
  auto dc = FindDc(hdc);
  if (!dc) return false;
  for (const RECT& clip : Clips(*dc)) FillSurfaceRect(*dc->surface, IntersectRects(rect, clip), color);
  return true;
}

bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh) {
  auto d = FindDc(dst), s = FindDc(src);
  if (!d || !s) return false;
  const RECT target{x, y, x + w, y + h}, source{sx, sy, sx + sw, sy + sh};
  bool drawn = false;
  // Only what the paint's clip lets through is scaled.
  for (const RECT& clip : Clips(*d))
    drawn |= clip == d->surface->Bounds() ? StretchCopy(*d->surface, target, *s->surface, source)
                                          : StretchCopyClipped(*d->surface, target, clip, *s->surface, source);
  return drawn;
}

bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy) {
  return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h);
}

bool DrawImageAlpha(HDC hdc, int x, int y, int w, int h, const Surface& image) {
  auto dc = FindDc(hdc);
  if (!dc || image.empty() || w <= 0 || h <= 0) return false;
  // Scaled premultiplied, so fully transparent pixels lend no colour to the edges next to them.
  Surface pre(image.width(), image.height());
  for (int row = 0; row < image.height(); ++row) {
    const uint8_t* s = image.Row(row);
    uint8_t* d = pre.Row(row);
    for (int i = 0; i < image.width(); ++i, s += 4, d += 4) {
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3] + 127) / 255);
      d[3] = s[3];
    }
  }
  Surface scaled(w, h);
  if (!StretchCopy(scaled, scaled.Bounds(), pre, pre.Bounds())) return false;
  for (const RECT& clip : Clips(*dc)) {
    const RECT area = IntersectRects(IntersectRects(RECT{x, y, x + w, y + h}, clip), dc->surface->Bounds());
    for (int row = area.top; row < area.bottom; ++row) {
      const uint8_t* s = scaled.Row(row - y) + static_cast<size_t>(area.left - x) * 4;
      uint8_t* d = dc->surface->Row(row) + static_cast<size_t>(area.left) * 4;
      for (int i = area.left; i < area.right; ++i, s += 4, d += 4) {
        const int keep = 255 - s[3];
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255, s[c] + (d[c] * keep + 127) / 255));
        d[3] = 255;
      }
    }
  }
  return true;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  return std::exchange(dc->text_color, color);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  return std::exchange(dc->bk_color, color);
}

int SetBkMode(HDC hdc, int mode) {
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  return std::exchange(dc->bk_mode, mode);
}

void SelectFont(HDC hdc, const Font& font) {
  if (auto dc = FindDc(hdc)) dc->font = font;
}

int DrawText(HDC hdc, std::string_view utf8, RECT* rect, UINT format) {
  auto dc = FindDc(hdc);
  if (!dc || !rect) return 0;
  TextRenderer& tr = TextRenderer::ForThisThread();
  const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
  auto lines = tr.Layout(dc->font, utf8, rect->Width(), wrap);
  if (format & DT_SINGLELINE && lines.size() > 1) lines.resize(1);
  if (format & DT_END_ELLIPSIS && !wrap)
    for (auto& l : lines) l = tr.EndEllipsis(dc->font, std::move(l), rect->Width());
  const int lh = tr.LineHeight(dc->font);
  const int total = lh * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (auto& l : lines) widest = std::max(widest, l.width);
    if (!wrap) rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = rect->top + (rect->Height() - total) / 2;
  if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = rect->bottom - total;
  const int top = y;
  for (const RECT& dc_clip : Clips(*dc)) {
    const RECT clip = IntersectRects(*rect, dc_clip);
    if (clip.Empty()) continue;
    y = top;
    for (auto& l : lines) {
      int x = rect->left;
      if (format & DT_CENTER) x = rect->left + (rect->Width() - l.width) / 2;
      if (format & DT_RIGHT) x = rect->right - l.width;
      if (dc->bk_mode == OPAQUE) FillSurfaceRect(*dc->surface, IntersectRects(RECT{x, y, x + l.width, y + lh}, clip), dc->bk_color);
      tr.DrawLine(*dc->surface, dc->font, l.text, x, y + tr.Ascent(dc->font), dc->text_color, clip);
      y += lh;
    }
  }
  return total;
}

namespace {
constexpr uintptr_t kBrushTag = 0xB5;  // low byte of every brush handle; the colour sits above it
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return reinterpret_cast<HBRUSH>((static_cast<uintptr_t>(color & 0xFFFFFF) << 8) | kBrushTag);
}

bool DeleteObject(HBRUSH brush) { return (reinterpret_cast<uintptr_t>(brush) & 0xFF) == kBrushTag; }

COLORREF BrushColor(HBRUSH brush) {
  const auto v = reinterpret_cast<uintptr_t>(brush);
  return (v & 0xFF) == kBrushTag ? static_cast<COLORREF>(v >> 8) : 0;
}

bool FillRect(HDC hdc, const RECT& rect, HBRUSH brush) {
  if (!DeleteObject(brush)) return false;
  return FillRect(hdc, rect, BrushColor(brush));
}

bool Ellipse(HDC hdc, const RECT& box, HBRUSH brush) {
  if (!DeleteObject(brush)) return false;
  auto dc = FindDc(hdc);
  if (!dc) return false;
  if (box.right <= box.left || box.bottom <= box.top) return true;
  // A pixel belongs to the figure when its centre lies inside the ellipse; the outline is the figure's
  // pixels that touch one outside it.
  const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
  const double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
  auto inside = [&](int x, int y) {
    const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  };
  const COLORREF fill = BrushColor(brush), pen = RGB(0, 0, 0);
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      if (!inside(x, y)) continue;
      const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      const RECT px{x, y, x + 1, y + 1};
      for (const RECT& clip : Clips(*dc)) FillSurfaceRect(*dc->surface, IntersectRects(px, clip), edge ? pen : fill);
    }
  }
  return true;
}

}  // namespace ui
