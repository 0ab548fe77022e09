// Focus, activation, capture and cursors.
#include <mutex>
#include <unordered_map>

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"

namespace ui {
using namespace internal;

namespace {

struct CursorRecord {
  StandardCursor standard = StandardCursor::kArrow;
  std::shared_ptr<Surface> picture;
  POINT hotspot;
};

struct CursorTable {
  std::mutex mu;
  std::unordered_map<uintptr_t, CursorRecord> custom;
  uintptr_t next = 0x100000;
};

CursorTable& Cursors() {
  static CursorTable* t = new CursorTable();
  return *t;
}

bool StandardFor(uintptr_t id, StandardCursor* out) {
  switch (id) {
    case IDC_ARROW: *out = StandardCursor::kArrow; return true;
    case IDC_IBEAM: *out = StandardCursor::kIBeam; return true;
    case IDC_WAIT: *out = StandardCursor::kWait; return true;
    case IDC_CROSS: *out = StandardCursor::kCross; return true;
    case IDC_SIZENWSE: *out = StandardCursor::kSizeNWSE; return true;
    case IDC_SIZENESW: *out = StandardCursor::kSizeNESW; return true;
    case IDC_SIZEWE: *out = StandardCursor::kSizeWE; return true;
    case IDC_SIZENS: *out = StandardCursor::kSizeNS; return true;
    case IDC_SIZEALL: *out = StandardCursor::kSizeAll; return true;
    case IDC_NO: *out = StandardCursor::kNo; return true;
    case IDC_HAND: *out = StandardCursor::kHand; return true;
    default: return false;
  }
}

}  // namespace

HWND SetFocus(HWND hwnd) {
  ThreadContext& ctx = Context();
  HWND old = ctx.focus;
  if (hwnd && GetWindowThreadProcessId(hwnd) != ctx.id) return nullptr;
  if (old == hwnd) return old;
  if (hwnd) {
    HWND top = TopLevelWindow(hwnd);
    if (old && IsWindow(old) && TopLevelWindow(old) != top) RememberFocusLeaving(old);
    if (ctx.active != top) ActivateWindow(top);
  }
  ctx.focus = hwnd;
  if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) {
    SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    if (auto top = FindWindowRecord(TopLevelWindow(hwnd)); top && top->native && ctx.backend) ctx.backend->SetFocus(top->native);
  }
  return old;
}

HWND GetFocus() { return Context().focus; }
HWND GetActiveWindow() { return Context().active; }

bool SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return false;
  return RunOnOwner(hwnd, [hwnd]() -> LRESULT {
           HWND top = TopLevelWindow(hwnd);
           ActivateWindow(top);
           ThreadContext& ctx = Context();
           if (!ctx.focus || TopLevelWindow(ctx.focus) != top) SetFocus(top);
           return 1;
         }) != 0;
}

HWND GetForegroundWindow() { return Context().active; }

HWND SetCapture(HWND hwnd) {
  ThreadContext& ctx = Context();
  HWND old = ctx.capture;
  if (!IsWindow(hwnd) || GetWindowThreadProcessId(hwnd) != ctx.id) return old;
  ctx.capture = hwnd;
  auto w = FindWindowRecord(hwnd);
  if (w && w->native && ctx.backend) ctx.backend->SetCapture(w->native);
  if (old && old != hwnd && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

bool ReleaseCapture() {
  ThreadContext& ctx = Context();
  HWND old = ctx.capture;
  ctx.capture = nullptr;
  if (ctx.backend) ctx.backend->ReleaseCapture();
  if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() { return Context().capture; }

bool GetCursorPos(POINT* pt) {
  if (!pt) return false;
  *pt = Backend().GetCursorPos();
  return true;
}

bool SetCursorPos(int x, int y) {
  Backend().SetCursorPos(POINT{x, y});
  return true;
}

HCURSOR LoadCursor(void*, uintptr_t id) {
  StandardCursor s;
  if (!StandardFor(id, &s)) return nullptr;
  return reinterpret_cast<HCURSOR>(id);
}

HCURSOR CreateCursorFromPicture(const Surface& picture, POINT hotspot) {
  if (picture.empty()) return nullptr;
  std::lock_guard<std::mutex> g(Cursors().mu);
  const uintptr_t id = Cursors().next += 4;
  Cursors().custom[id] = CursorRecord{StandardCursor::kArrow, std::make_shared<Surface>(picture), hotspot};
  return reinterpret_cast<HCURSOR>(id);
}

bool DestroyCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> g(Cursors().mu);
  return Cursors().custom.erase(reinterpret_cast<uintptr_t>(cursor)) > 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  ThreadContext& ctx = Context();
  HCURSOR old = ctx.cursor;
  ctx.cursor = cursor;
  // The same cursor still goes to the backend: X keeps a cursor per window, and the window under the
  // pointer may be one that has not had it yet (another view, one made anew, or none when it was set).
  if (!cursor) return old;
  const uintptr_t key = reinterpret_cast<uintptr_t>(cursor);
  CursorRecord rec;
  if (!StandardFor(key, &rec.standard)) {
    std::lock_guard<std::mutex> g(Cursors().mu);
    auto it = Cursors().custom.find(key);
    if (it == Cursors().custom.end()) return old;
    rec = it->second;
  }
  HWND target = ctx.capture ? ctx.capture : ctx.under_pointer;
  auto w = FindWindowRecord(target);
  if (w && w->native && ctx.backend) ctx.backend->SetCursor(w->native, key, rec.standard, rec.picture.get(), rec.hotspot);
  return old;
}

HCURSOR GetCursor() { return Context().cursor; }

}  // namespace ui
