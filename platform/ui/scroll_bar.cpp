#include "platform/ui/scroll_bar.h"

#include <algorithm>

#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_geometry.h"
#include "platform/ui/window_manager.h"

namespace ui {
namespace {

constexpr COLORREF kTrack = RGB(240, 240, 240), kGlyph = RGB(96, 96, 96), kArrowPressed = RGB(218, 218, 218),
                   kThumb = RGB(192, 192, 192), kThumbPressed = RGB(150, 150, 150);
constexpr UINT_PTR kRepeatTimer = 0x5CB0;
enum Part { kNone = -1, kArrow1 = 0, kArrow2 = 1, kPage1 = 2, kPage2 = 3, kThumbPart = 4 };

// Along the bar's axis and across it.
int Along(int bar, POINT p) { return bar == SB_HORZ ? p.x : p.y; }

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

struct Tracking {
  HWND hwnd = nullptr;
  int bar = SB_VERT;
  int part = kNone;
  int grab = 0;          // pointer's distance from the thumb's start when it was taken
  int thumb_offset = -1;  // where the dragged thumb is drawn
  int track_pos = 0;
  POINT last{};
};
thread_local Tracking t_track;

struct BarState {
  DWORD style = 0;
  RECT client{};
  SCROLLINFO si[2];
};

bool ReadBars(HWND hwnd, BarState* out) {
  return internal::WithWindow(hwnd, [&](internal::Window& w) {
    out->style = w.style;
    const RECT c = internal::ClientRectOf(w);
    out->client = RECT{0, 0, c.Width(), c.Height()};
    out->si[0] = w.scroll[0];
    out->si[1] = w.scroll[1];
  });
}

bool Shown(const BarState& s, int bar) { return (s.style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0; }

ScrollBarLayout LayoutOf(const BarState& s, int bar, int thumb_offset = -1) {
  return LayoutScrollBar(bar, s.si[bar], s.client.Width(), s.client.Height(), Shown(s, 1 - bar), thumb_offset);
}

void Send(HWND hwnd, int bar, int code, int pos) {
  SendMessage(hwnd, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, pos & 0xFFFF), 0);
}

void Arrow(Surface& s, const RECT& r, int bar, bool first, bool pressed) {
  FillSurfaceRect(s, r, pressed ? kArrowPressed : kTrack);
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  for (int k = 0; k < 4; ++k) {
    const int row = first ? k : 3 - k;  // the point faces away from the track
    if (bar == SB_VERT) {
      FillSurfaceRect(s, RECT{cx - k, cy - 2 + row, cx + k + 1, cy - 1 + row}, kGlyph);
    } else {
      FillSurfaceRect(s, RECT{cx - 2 + row, cy - k, cx - 1 + row, cy + k + 1}, kGlyph);
    }
  }
}

void RepeatProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  Tracking& t = t_track;
  if (t.hwnd != hwnd || (t.part != kArrow1 && t.part != kArrow2 && t.part != kPage1 && t.part != kPage2)) {
    KillTimer(hwnd, id);
    return;
  }
  BarState s;
  if (!ReadBars(hwnd, &s)) return;
  const ScrollBarLayout l = LayoutOf(s, t.bar);
  // A page request repeats until the thumb reaches the pointer.
  const bool page = t.part == kPage1 || t.part == kPage2;
  const bool under = page && (!l.thumb_shown || Inside(l.thumb, t.last) || !Inside(l.bar, t.last));
  if (!under) Send(hwnd, t.bar, t.part, 0);
  SetTimer(hwnd, kRepeatTimer, kScrollArrowRepeatMs, RepeatProc);
}

}  // namespace

ScrollBarLayout LayoutScrollBar(int bar, const SCROLLINFO& si, int cw, int ch, bool other_bar_shown, int thumb_offset) {
  (void)other_bar_shown;  // each bar runs along its side of the client area; the corner box is apart
  ScrollBarLayout l;
  const int S = kScrollBarSize;
  const int length = bar == SB_HORZ ? cw : ch;
  l.bar = bar == SB_HORZ ? RECT{0, ch, cw, ch + S} : RECT{cw, 0, cw + S, ch};
  const int arrow = std::min(S, length / 2);
  l.track_start = arrow;
  l.track_length = std::max(0, length - 2 * arrow);
  auto span_rect = [&](int from, int to) {
    return bar == SB_HORZ ? RECT{from, ch, to, ch + S} : RECT{cw, from, cw + S, to};
  };
  l.arrow1 = span_rect(0, arrow);
  l.arrow2 = span_rect(length - arrow, length);
  const int64_t count = int64_t{si.nMax} - si.nMin + 1;
  const int64_t page = si.nPage;
  const int64_t max_pos = si.nMax - std::max<int64_t>(page - 1, 0);
  const int64_t span = max_pos - si.nMin;
  if (l.track_length <= 0 || span <= 0 || count <= 0) return l;
  int thumb = page > 0 ? static_cast<int>(l.track_length * page / count) : S;
  thumb = std::clamp(thumb, std::min(kScrollMinThumb, l.track_length), l.track_length);
  l.thumb_length = thumb;
  const int room = l.track_length - thumb;
  int offset = thumb_offset >= 0
                   ? std::min(thumb_offset, room)
                   : static_cast<int>(room * std::clamp<int64_t>(si.nPos - si.nMin, 0, span) / span);
  l.thumb = span_rect(l.track_start + offset, l.track_start + offset + thumb);
  l.thumb_shown = true;
  return l;
}

int ScrollPosForThumb(const SCROLLINFO& si, const ScrollBarLayout& l, int thumb_offset) {
  const int room = l.track_length - l.thumb_length;
  const int64_t span = int64_t{si.nMax} - std::max<int64_t>(int64_t{si.nPage} - 1, 0) - si.nMin;
  if (room <= 0 || span <= 0) return si.nMin;
  const int64_t off = std::clamp(thumb_offset, 0, room);
  return static_cast<int>(si.nMin + (off * span + room / 2) / room);
}

namespace internal {

void PaintScrollBars(HWND hwnd) {
  BarState s;
  if (!ReadBars(hwnd, &s) || !(s.style & (WS_HSCROLL | WS_VSCROLL))) return;
  auto backing = BackingOf(hwnd);
  if (!backing) return;
  const Tracking& t = t_track;
  RECT shown{};
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!Shown(s, bar)) continue;
    const bool mine = t.hwnd == hwnd && t.bar == bar;
    const ScrollBarLayout l = LayoutOf(s, bar, mine && t.part == kThumbPart ? t.thumb_offset : -1);
    FillSurfaceRect(*backing, l.bar, kTrack);
    Arrow(*backing, l.arrow1, bar, true, mine && t.part == kArrow1);
    Arrow(*backing, l.arrow2, bar, false, mine && t.part == kArrow2);
    if (l.thumb_shown) FillSurfaceRect(*backing, l.thumb, mine && t.part == kThumbPart ? kThumbPressed : kThumb);
    shown = UnionRects(shown, l.bar);
  }
  if (Shown(s, SB_HORZ) && Shown(s, SB_VERT)) {
    const RECT corner{s.client.right, s.client.bottom, s.client.right + kScrollBarSize, s.client.bottom + kScrollBarSize};
    FillSurfaceRect(*backing, corner, kTrack);
    shown = UnionRects(shown, corner);
  }
  if (!shown.Empty()) PresentWindow(hwnd, shown);
}

bool ScrollBarMouse(HWND hwnd, const MSG& m) {
  if (m.message < WM_MOUSEMOVE || m.message > WM_MOUSEHWHEEL || m.message == WM_MOUSEWHEEL ||
      m.message == WM_MOUSEHWHEEL)
    return false;
  POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
  Tracking& t = t_track;
  if (t.hwnd) {
    if (t.hwnd != hwnd) MapWindowPoints(hwnd, t.hwnd, &p, 1);
    HWND owner = t.hwnd;
    t.last = p;
    BarState s;
    if (!ReadBars(owner, &s)) {
      t = Tracking{};
      return false;
    }
    if (m.message == WM_MOUSEMOVE && t.part == kThumbPart) {
      const ScrollBarLayout base = LayoutOf(s, t.bar);
      const int offset = std::clamp(Along(t.bar, p) - base.track_start - t.grab, 0,
                                    std::max(0, base.track_length - base.thumb_length));
      if (offset != t.thumb_offset) {
        t.thumb_offset = offset;
        t.track_pos = ScrollPosForThumb(s.si[t.bar], base, offset);
        Send(owner, t.bar, SB_THUMBTRACK, t.track_pos);
        PaintScrollBars(owner);
      }
    } else if (m.message == WM_LBUTTONUP) {
      KillTimer(owner, kRepeatTimer);
      const Tracking done = t;
      t = Tracking{};
      if (done.part == kThumbPart) Send(owner, done.bar, SB_THUMBPOSITION, done.track_pos);
      Send(owner, done.bar, SB_ENDSCROLL, 0);
      PaintScrollBars(owner);
    }
    return true;
  }
  BarState s;
  if (!ReadBars(hwnd, &s) || !(s.style & (WS_HSCROLL | WS_VSCROLL))) return false;
  if (Inside(s.client, p)) return false;
  if (m.message != WM_LBUTTONDOWN && m.message != WM_LBUTTONDBLCLK) return true;  // over the bars: theirs
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!Shown(s, bar)) continue;
    const ScrollBarLayout l = LayoutOf(s, bar);
    if (!Inside(l.bar, p)) continue;
    t = Tracking{};
    t.hwnd = hwnd;
    t.bar = bar;
    t.last = p;
    if (Inside(l.arrow1, p)) {
      t.part = kArrow1;
    } else if (Inside(l.arrow2, p)) {
      t.part = kArrow2;
    } else if (!l.thumb_shown) {
      t.part = kNone;
    } else if (Inside(l.thumb, p)) {
      t.part = kThumbPart;
      t.grab = Along(bar, p) - Along(bar, POINT{l.thumb.left, l.thumb.top});
      t.thumb_offset = Along(bar, POINT{l.thumb.left, l.thumb.top}) - l.track_start;
      t.track_pos = s.si[bar].nPos;
    } else {
      t.part = Along(bar, p) < Along(bar, POINT{l.thumb.left, l.thumb.top}) ? kPage1 : kPage2;
    }
    if (t.part != kNone && t.part != kThumbPart) {
      Send(hwnd, bar, t.part, 0);
      SetTimer(hwnd, kRepeatTimer, kScrollArrowRepeatDelayMs, RepeatProc);
    }
    PaintScrollBars(hwnd);
    return true;
  }
  return true;  // the corner box
}

}  // namespace internal
}  // namespace ui
