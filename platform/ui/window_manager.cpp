#include "platform/ui/window_manager.h"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <map>

#include "base/clock.h"
#include "base/logger.h"
#include "base/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/keyboard_hook.h"
#include "platform/ui/menu.h"
#include "platform/ui/monitors.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/window_geometry.h"

namespace ui {
namespace internal {
namespace {

// With timers pending, a waiting loop re-reads the clock at least this often, so a test clock that
// jumps ahead is noticed without a real wait of the whole period.
constexpr int64_t kTimerPollMs = 20;
constexpr int kDefaultOffset = 26;
// The platform's defaults: 500 ms, and 4 pixels across centred on the first press.
constexpr DWORD kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;

struct ClassInfo {
  WNDCLASS wc;
};

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return base::ToLowerAscii(a) < base::ToLowerAscii(b); }
};

struct Globals {
  std::recursive_mutex mu;
  std::map<std::string, ClassInfo, CaseLess> classes;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
  std::vector<std::string> registered;
  uintptr_t next_handle = 0x10010;
  int default_positions = 0;
  UiBackendFactory factory;
  std::shared_ptr<MonitorSource> monitor_source;
  std::atomic<DWORD> next_thread_id{0x1000};
};

Globals& G() {
  // Never destroyed: thread contexts of late-ending threads still reach it.
  static Globals* g = new Globals();
  return *g;
}

thread_local ThreadContext t_context;

Window* Locked(HWND hwnd) {
  auto it = G().windows.find(hwnd);
  return it == G().windows.end() ? nullptr : it->second.get();
}

RECT ClientScreenLocked(const Window& w) {
  const RECT c = ClientFromWindowRect(w.rect, w.style, w.ex_style, w.menu != nullptr);
  if (!(w.style & WS_CHILD) || !w.parent) return c;
  const Window* p = Locked(w.parent);
  if (!p) return c;
  const RECT pc = ClientScreenLocked(*p);
  return RECT{c.left + pc.left, c.top + pc.top, c.right + pc.left, c.bottom + pc.top};
}

// What the backend places (client area and scroll bars): screen for top-level windows, parent client
// otherwise. The client area starts at its top-left corner.
RECT NativeRectLocked(const Window& w) { return NativeFromWindowRect(w.rect, w.style, w.ex_style, w.menu != nullptr); }
RECT ClientLocked(const Window& w) { return ClientFromWindowRect(w.rect, w.style, w.ex_style, w.menu != nullptr); }

void ServeSend(const std::shared_ptr<SentMessage>& s) {
  if (s->task) {
    s->result = s->task();
  } else {
    s->result = SendMessage(s->hwnd, s->message, s->wParam, s->lParam);
  }
  s->done = true;
  if (s->sender) s->sender->Wake();
}

void ServePendingSends(MessageQueue& q) {
  while (auto s = q.PopSend()) ServeSend(s);
}

// Waits for a cross-thread send to finish, serving sends that reach this thread meanwhile, so two
// threads that send to each other both make progress.
LRESULT SendAndWait(const std::shared_ptr<MessageQueue>& target, std::shared_ptr<SentMessage> sent) {
  MessageQueue& own = EnsureQueue();
  sent->sender = Context().queue;
  if (!target || !target->PushSend(sent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  for (;;) {
    ServePendingSends(own);
    if (sent->done) return sent->result;
    own.Wait(-1, -1);
  }
}

void UpdateKeyState(const MSG& m) {
  auto& ks = Context().key_state;
  const UINT vk = static_cast<UINT>(m.wParam & 0xFF);
  if (m.message >= WM_KEYDOWN && m.message <= WM_SYSDEADCHAR) Context().keyboard_group = m.keyboard_group;
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    if (!(ks[vk] & 0x80)) ks[vk] ^= 0x01;
    ks[vk] |= 0x80;
  } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
    ks[vk] &= static_cast<uint8_t>(~0x80);
  } else if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) {
    auto set = [&](UINT key, bool down) { ks[key] = static_cast<uint8_t>(down ? (ks[key] | 0x80) : (ks[key] & ~0x80)); };
    set(VK_LBUTTON, m.wParam & MK_LBUTTON);
    set(VK_RBUTTON, m.wParam & MK_RBUTTON);
    set(VK_MBUTTON, m.wParam & MK_MBUTTON);
  }
}

bool InFilter(UINT msg, UINT min_filter, UINT max_filter) {
  return (min_filter == 0 && max_filter == 0) || (msg >= min_filter && msg <= max_filter);
}

bool NextMessage(MSG* msg, UINT min_filter, UINT max_filter, bool remove, bool wait) {
  MessageQueue& q = EnsureQueue();
  ThreadContext& ctx = Context();
  for (;;) {
    ServePendingSends(q);
    if (ctx.backend) ctx.backend->DispatchNativeEvents();
    ServePendingSends(q);
    if (q.TakePosted(msg, remove, min_filter, max_filter)) {
      if (remove) UpdateKeyState(*msg);
      return true;
    }
    if (q.TakeQuit(msg, remove)) return true;
    const int64_t now = base::GetClock().NowMs();
    const bool timers = InFilter(WM_TIMER, min_filter, max_filter);
    // A paint goes before a due timer, but a timer is never passed over twice: a window invalidated
    // again while it paints (frames arriving faster than a slow stretch paints them) would otherwise
    // hold the thread's timers off for good.
    if (timers && ctx.painted_last && q.TakeTimer(msg, remove, now)) {
      if (remove) ctx.painted_last = false;
      return true;
    }
    if (InFilter(WM_PAINT, min_filter, max_filter) && q.TakePaint(msg)) {
      if (remove) ctx.painted_last = true;
      return true;
    }
    if (timers && q.TakeTimer(msg, remove, now)) {
      if (remove) ctx.painted_last = false;
      return true;
    }
    if (!wait) return false;
    if (ctx.backend && ctx.backend->HasQueuedEvents()) continue;
    const auto due = q.NextTimerDue();
    const int64_t timeout = due ? std::clamp<int64_t>(*due - now, 0, kTimerPollMs) : -1;
    q.Wait(ctx.backend ? ctx.backend->EventFd() : -1, timeout);
  }
}

std::shared_ptr<Window> Shared(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  auto it = G().windows.find(hwnd);
  return it == G().windows.end() ? nullptr : it->second;
}

bool OnOwnerThread(const Window& w) { return w.thread_id == Context().id; }

void SendSizeAndMove(HWND hwnd, WPARAM size_kind, bool moved, bool sized) {
  RECT client{}, screen{};
  POINT origin{};
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    Window* w = Locked(hwnd);
    if (!w) return;
    client = ClientLocked(*w);
    screen = client;
    origin = POINT{client.left, client.top};
  }
  if (moved) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if (sized) SendMessage(hwnd, WM_SIZE, size_kind, MAKELPARAM(screen.Width(), screen.Height()));
}

// Moves a window and tells its procedure and the backend, on the owner thread.
void ApplyRect(HWND hwnd, const RECT& rect, WPARAM size_kind, bool force_size_message) {
  RECT old_client{}, new_client{}, new_native{};
  UiBackend::NativeId native = 0;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    Window* w = Locked(hwnd);
    if (!w) return;
    old_client = ClientLocked(*w);
    w->rect = rect;
    new_client = ClientLocked(*w);
    new_native = NativeRectLocked(*w);
    native = w->native;
  }
  if (native && Context().backend) Context().backend->MoveNative(native, new_native);
  const bool moved = old_client.left != new_client.left || old_client.top != new_client.top;
  const bool sized = old_client.Width() != new_client.Width() || old_client.Height() != new_client.Height();
  SendSizeAndMove(hwnd, size_kind, moved, sized || force_size_message);
  if (sized) InvalidateRect(hwnd, nullptr, true);
}

void Activate(HWND hwnd) {
  ThreadContext& ctx = Context();
  if (ctx.active == hwnd) return;
  HWND old = ctx.active;
  ctx.active = hwnd;
  if (old && IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  if (hwnd) SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

HWND TopLevelOf(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  Window* w = Locked(hwnd);
  while (w && (w->style & WS_CHILD) && w->parent) {
    Window* p = Locked(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

void RemoveWindowRecord(HWND hwnd, bool tell_backend) {
  std::shared_ptr<Window> w;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    auto it = G().windows.find(hwnd);
    if (it == G().windows.end()) return;
    w = it->second;
    G().windows.erase(it);
    if (Window* p = Locked(w->parent)) std::erase(p->children, hwnd);
  }
  if (w->queue) w->queue->ForgetWindow(hwnd);
  ThreadContext& ctx = Context();
  if (ctx.focus == hwnd) ctx.focus = nullptr;
  if (ctx.active == hwnd) ctx.active = nullptr;
  ctx.focus_left_in.erase(hwnd);
  if (ctx.last_press.hwnd == hwnd) ctx.last_press = MSG{};
  if (ctx.capture == hwnd) ctx.capture = nullptr;
  if (ctx.under_pointer == hwnd) ctx.under_pointer = nullptr;
  if (tell_backend && w->native && ctx.backend) ctx.backend->DestroyNative(w->native);
}

}  // namespace

void ServeThisThreadsSends() {
  if (Context().queue) ServePendingSends(*Context().queue);
}

ThreadContext::ThreadContext() : id(G().next_thread_id.fetch_add(4)) {}

ThreadContext::~ThreadContext() {
  // The thread ended: its windows go with it, without their procedures (as on the original system,
  // nothing of the thread is left to run them).
  std::vector<HWND> mine;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    for (auto& [h, w] : G().windows) {
      if (w->thread_id == id) mine.push_back(h);
    }
    G().queues.erase(id);
  }
  for (HWND h : mine) RemoveWindowRecord(h, true);
  if (queue) queue->Close();
  backend.reset();
}

ThreadContext& Context() { return t_context; }

MessageQueue& EnsureQueue() {
  ThreadContext& ctx = Context();
  if (!ctx.queue) {
    ctx.queue = std::make_shared<MessageQueue>(ctx.id);
    std::lock_guard<std::recursive_mutex> g(G().mu);
    G().queues[ctx.id] = ctx.queue;
  }
  return *ctx.queue;
}

UiBackend& Backend() {
  EnsureQueue();
  ThreadContext& ctx = Context();
  if (!ctx.backend) {
    UiBackendFactory factory;
    {
      std::lock_guard<std::recursive_mutex> g(G().mu);
      factory = G().factory;
    }
    if (factory) ctx.backend = factory();
    if (!ctx.backend) ctx.backend = std::make_unique<HeadlessBackend>();
  }
  return *ctx.backend;
}

std::shared_ptr<Window> FindWindowRecord(HWND hwnd) { return Shared(hwnd); }

bool WithWindow(HWND hwnd, const std::function<void(Window&)>& fn) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  Window* w = Locked(hwnd);
  if (!w) return false;
  fn(*w);
  return true;
}

RECT ClientRectOf(const Window& w) { return ClientLocked(w); }
RECT NativeRectOf(const Window& w) { return NativeRectLocked(w); }

RECT ClientScreenRect(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  Window* w = Locked(hwnd);
  return w ? ClientScreenLocked(*w) : RECT{};
}

std::vector<MonitorDesc> CurrentMonitors() {
  std::shared_ptr<MonitorSource> source;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    source = G().monitor_source;
  }
  auto list = source ? source->Monitors() : Backend().Monitors();
  if (list.empty()) list.push_back(MonitorDesc{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, true});
  return list;
}

LRESULT RunOnOwner(HWND hwnd, std::function<LRESULT()> task) {
  auto w = Shared(hwnd);
  if (!w) return 0;
  if (OnOwnerThread(*w)) return task();
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->task = std::move(task);
  return SendAndWait(w->queue, sent);
}

void RunOnOwnerLater(HWND hwnd, std::function<void()> task) {
  auto w = Shared(hwnd);
  if (!w) return;
  if (OnOwnerThread(*w)) {
    task();
    return;
  }
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->task = [task = std::move(task)]() -> LRESULT {
    task();
    return 0;
  };
  if (w->queue) w->queue->PushSend(std::move(sent));  // nobody waits: no sender to wake
}

void NotifyInput(HWND hwnd, const MSG& input) {
  if (IsWindowEnabled(hwnd) && ScrollBarMouse(hwnd, input)) return;
  MSG m = input;
  ThreadContext& ctx = Context();
  const bool key = m.message >= WM_KEYDOWN && m.message <= WM_SYSDEADCHAR;
  const bool mouse = m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEHWHEEL;
  if (key && m.message != WM_CHAR && m.message != WM_DEADCHAR && m.message != WM_SYSCHAR &&
      m.message != WM_SYSDEADCHAR && RunLowLevelKeyboardHook(m.message, m.wParam, m.lParam)) {
    return;
  }
  if (mouse && RunLowLevelMouseHook(m.message, m.wParam, m.pt)) return;
  // A disabled window cannot hold the focus: its keys stay with the window that got them (an open
  // menu's, which has the keyboard), else they are dropped below.
  if (key && ctx.focus && IsWindow(ctx.focus) && IsWindowEnabled(ctx.focus)) hwnd = ctx.focus;
  if (mouse && m.message != WM_MOUSEWHEEL && m.message != WM_MOUSEHWHEEL && ctx.capture && ctx.capture != hwnd &&
      IsWindow(ctx.capture)) {
    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    MapWindowPoints(hwnd, ctx.capture, &p, 1);
    m.lParam = MAKELPARAM(p.x, p.y);
    hwnd = ctx.capture;
  }
  if (!IsWindowEnabled(hwnd)) return;  // a disabled window (view-only, behind a modal box) takes no input
  m.hwnd = hwnd;
  if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN) {
    const MSG& last = ctx.last_press;
    const auto w = Shared(hwnd);
    const bool second = w && (w->class_style & CS_DBLCLKS) && last.hwnd == hwnd && last.message == m.message &&
                        m.time - last.time <= kDoubleClickMs && std::abs(m.pt.x - last.pt.x) <= kDoubleClickSlop &&
                        std::abs(m.pt.y - last.pt.y) <= kDoubleClickSlop;
    // A third press starts over, as the platform's own double clicks do.
    ctx.last_press = second ? MSG{} : m;
    if (second) m.message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
  }
  if (mouse && m.message != WM_MOUSEWHEEL && m.message != WM_MOUSEHWHEEL && !ctx.capture) {
    ctx.under_pointer = hwnd;
    SendMessage(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, m.message));
  }
  if (auto w = Shared(hwnd); w && w->queue) w->queue->Post(m);
}

void NotifyExpose(HWND hwnd, const RECT& client_rect) {
  InvalidateRect(hwnd, &client_rect, false);
  PaintScrollBars(hwnd);
}

void NotifyConfigured(HWND hwnd, const RECT& client_screen) {
  RECT rect{};
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    Window* w = Locked(hwnd);
    if (!w || (w->style & WS_CHILD) || w->minimized) return;
    const RECT cur = NativeRectLocked(*w);
    if (cur == client_screen) return;
    // The display reports the native area, scroll bars included.
    const RECT in = FrameInsets(w->style, w->ex_style, w->menu != nullptr);
    rect = RECT{client_screen.left - in.left, client_screen.top - in.top, client_screen.right + in.right,
                client_screen.bottom + in.bottom};
    changed = true;
  }
  if (!changed) return;
  // The display moved the window itself: record it without moving the native window back.
  RECT old_client{}, new_client{};
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    Window* w = Locked(hwnd);
    if (!w) return;
    old_client = ClientLocked(*w);
    w->rect = rect;
    new_client = ClientLocked(*w);
  }
  const bool moved = old_client.left != new_client.left || old_client.top != new_client.top;
  const bool sized = old_client.Width() != new_client.Width() || old_client.Height() != new_client.Height();
  SendSizeAndMove(hwnd, IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED, moved, sized);
  if (sized) InvalidateRect(hwnd, nullptr, true);
}

void RememberFocusLeaving(HWND focus) {
  if (focus && IsWindow(focus)) Context().focus_left_in[TopLevelOf(focus)] = focus;
}

void NotifyFocus(HWND hwnd, bool gained) {
  ThreadContext& ctx = Context();
  if (gained) {
    HWND top = TopLevelOf(hwnd);
    Activate(top);
    if (!ctx.focus || TopLevelOf(ctx.focus) != top) {
      HWND old = ctx.focus;
      RememberFocusLeaving(old);
      HWND next = top;
      if (auto it = ctx.focus_left_in.find(top); it != ctx.focus_left_in.end()) {
        if (IsWindow(it->second) && TopLevelOf(it->second) == top && IsWindowVisible(it->second)) next = it->second;
        ctx.focus_left_in.erase(it);
      }
      ctx.focus = next;
      if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0);
      SendMessage(next, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
  } else if (ctx.active && TopLevelOf(hwnd) == ctx.active) {
    HWND old_focus = ctx.focus;
    RememberFocusLeaving(old_focus);
    ctx.focus = nullptr;
    if (old_focus && IsWindow(old_focus)) SendMessage(old_focus, WM_KILLFOCUS, 0, 0);
    Activate(nullptr);
  }
}

void NotifyPointerWindow(HWND hwnd) { Context().under_pointer = hwnd; }

void ActivateWindow(HWND hwnd) { Activate(hwnd); }
HWND TopLevelWindow(HWND hwnd) { return TopLevelOf(hwnd); }

std::shared_ptr<Surface> BackingOf(HWND hwnd, const RECT* repaint) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  Window* w = Locked(hwnd);
  if (!w) return nullptr;
  const RECT c = NativeRectLocked(*w);
  if (!w->backing || w->backing->width() != c.Width() || w->backing->height() != c.Height()) {
    // A window that shrinks (the session window as it settles on the picture's size) keeps its segment:
    // a new one costs a first touch of every page here and in the display. Only a picture no paint
    // holds is reshaped.
    if (w->backing && w->backing.use_count() == 1 && w->backing->ReshapeShared(c.Width(), c.Height())) {
      return w->backing;
    }
    // A paint that draws all of a window without a frame of its own needs nothing of the old picture.
    // Let it go before the new one is made, unless someone still draws on it: two whole-window pictures
    // at once (8 MB each at 1080p) were the viewer's peak at its first placement.
    const RECT client = ClientLocked(*w);
    if (w->backing && w->backing.use_count() == 1 && repaint && client.Width() == c.Width() &&
        client.Height() == c.Height() && repaint->left <= 0 && repaint->top <= 0 && repaint->right >= c.Width() &&
        repaint->bottom >= c.Height())
      w->backing.reset();
    std::shared_ptr<Surface> fresh = w->shared_backing ? Surface::CreateShared(c.Width(), c.Height()) : nullptr;
    if (!fresh) fresh = std::make_shared<Surface>(c.Width(), c.Height());
    if (w->backing) StretchCopy(*fresh, w->backing->Bounds() , *w->backing, w->backing->Bounds());
    w->backing = fresh;
  }
  return w->backing;
}

void PresentWindowRects(HWND hwnd, std::vector<RECT> rects) {
  RunOnOwner(hwnd, [hwnd, rects = std::move(rects)]() -> LRESULT {
    auto backing = BackingOf(hwnd);
    auto w = Shared(hwnd);
    if (!backing || !w || !w->native || !Context().backend) return 0;
    std::vector<RECT> shown;
    for (const RECT& rect : rects)
      if (const RECT r = ClipToSurface(*backing, rect); !r.Empty()) shown.push_back(r);
    if (!shown.empty()) Context().backend->PresentRects(w->native, *backing, shown);
    const HWND top = TopLevelOf(hwnd);
    if (auto t = Shared(top); t && (t->layered_flags & LWA_COLORKEY)) UpdateWindowShape(top);
    return 1;
  });
}

void PresentWindow(HWND hwnd, const RECT& rect) { PresentWindowRects(hwnd, {rect}); }

}  // namespace internal

using namespace internal;

bool ReserveWindowPicture(HWND hwnd, int width, int height) {
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    Window* w = Locked(hwnd);
    if (!w || !w->shared_backing) return false;
    if (w->backing && w->backing->SharedFits(width, height)) return false;
  }
  // Made and touched without the window lock: that is the slow part, and no one else sees this picture yet.
  std::shared_ptr<Surface> fresh = Surface::CreateShared(width, height);
  if (!fresh) return false;
  fresh->TouchShared();
  std::lock_guard<std::recursive_mutex> g(G().mu);
  Window* w = Locked(hwnd);
  if (!w) return false;
  const RECT c = NativeRectLocked(*w);
  if (w->backing && w->backing.use_count() != 1) return false;
  if (!fresh->ReshapeShared(std::max(1, c.Width()), std::max(1, c.Height()))) return false;
  if (w->backing) StretchCopy(*fresh, fresh->Bounds(), *w->backing, w->backing->Bounds());
  w->backing = std::move(fresh);
  return true;
}

void SetBackendFactory(UiBackendFactory factory) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  G().factory = std::move(factory);
}

void SetMonitorSource(std::shared_ptr<MonitorSource> source) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  G().monitor_source = std::move(source);
}

namespace {
std::mutex& CursorMetricsMutex() {
  static std::mutex mu;
  return mu;
}
std::function<CursorMetrics()>& CursorMetricsSource() {
  static std::function<CursorMetrics()> source;
  return source;
}
}  // namespace

void SetCursorMetricsSource(std::function<CursorMetrics()> source) {
  std::lock_guard<std::mutex> g(CursorMetricsMutex());
  CursorMetricsSource() = std::move(source);
}

CursorMetrics GetCursorMetrics() {
  std::function<CursorMetrics()> source;
  {
    std::lock_guard<std::mutex> g(CursorMetricsMutex());
    source = CursorMetricsSource();
  }
  return source ? source() : CursorMetrics{};
}

DWORD GetCurrentThreadId() { return Context().id; }
DWORD GetLastError() { return Context().last_error; }
void SetLastError(DWORD code) { Context().last_error = code; }

bool RegisterClass(const WNDCLASS& wc) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  if (wc.lpszClassName.empty() || !wc.lpfnWndProc) return false;
  if (G().classes.count(wc.lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return false;
  }
  G().classes[wc.lpszClassName] = ClassInfo{wc};
  return true;
}

bool UnregisterClass(std::string_view name) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  return G().classes.erase(std::string(name)) > 0;
}

HWND CreateWindowEx(DWORD ex_style, std::string_view class_name, std::string_view title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu_or_id, void* param) {
  ThreadContext& ctx = Context();
  UiBackend& backend = Backend();
  auto w = std::make_shared<Window>();
  UiBackend::NativeId parent_native = 0;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    auto cls = G().classes.find(std::string(class_name));
    if (cls == G().classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      WriteLog(1, "CreateWindowEx: no class %s", std::string(class_name).c_str());
      return nullptr;
    }
    Window* p = nullptr;
    if (parent) {
      p = Locked(parent);
      if (!p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    const bool child = (style & WS_CHILD) && p;
    w->hwnd = reinterpret_cast<HWND>(G().next_handle);
    G().next_handle += 4;
    w->class_name = cls->first;
    w->proc = cls->second.wc.lpfnWndProc;
    w->class_style = cls->second.wc.style;
    w->class_cursor = cls->second.wc.hCursor;
    if (cls->second.wc.hasBackground) w->background = cls->second.wc.background;
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    w->title = std::string(title);
    w->thread_id = ctx.id;
    w->queue = ctx.queue;
    if (child) {
      w->parent = parent;
      w->id = reinterpret_cast<intptr_t>(menu_or_id);
      parent_native = p->native;
    } else {
      w->owner = parent;
      w->menu = menu_or_id;
    }
    if (child) {
      if (x == CW_USEDEFAULT) x = y = 0;
      if (width == CW_USEDEFAULT) width = height = 0;
    } else {
      const int step = (G().default_positions++ % 8) * kDefaultOffset;
      if (x == CW_USEDEFAULT) x = step + kDefaultOffset, y = step + kDefaultOffset;
      if (width == CW_USEDEFAULT) width = 1024, height = 768;
    }
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->normal_rect = w->rect;
    G().windows[w->hwnd] = w;
    if (child) p->children.push_back(w->hwnd);
  }
  HWND hwnd = w->hwnd;
  RECT native_rect;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    native_rect = NativeRectLocked(*w);
  }
  const UiBackend::NativeId native = backend.CreateNative(hwnd, parent_native, native_rect, w->title);
  if (!native) {
    WriteLog(1, "CreateWindowEx: the display refused window of class %s", w->class_name.c_str());
    RemoveWindowRecord(hwnd, false);
    return nullptr;
  }
  if (!(style & WS_CHILD) || !parent) {
    UiBackend::TopLevelTraits traits;
    traits.takes_focus = !(ex_style & WS_EX_NOACTIVATE);
    traits.override_redirect = (style & WS_POPUP) && (ex_style & WS_EX_NOACTIVATE) && (ex_style & WS_EX_TOPMOST);
    if (auto o = parent ? FindWindowRecord(TopLevelWindow(parent)) : nullptr) traits.owner = o->native;
    traits.decorations = !(traits.owner && (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION);
    if (!traits.takes_focus || traits.owner || traits.override_redirect) backend.SetTopLevelTraits(native, traits);
  }
  const bool shared = backend.PresentsSharedPictures();
  WithWindow(hwnd, [&](Window& r) {
    r.native = native;
    r.shared_backing = shared;
  });
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hMenu = menu_or_id;
  cs.hwndParent = parent;
  cs.x = x, cs.y = y, cs.cx = width, cs.cy = height;
  cs.style = style;
  cs.dwExStyle = ex_style;
  const std::string cls_name = w->class_name, name = w->title;
  cs.lpszClass = cls_name.c_str();
  cs.lpszName = name.c_str();
  if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  SendSizeAndMove(hwnd, SIZE_RESTORED, true, true);
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
  return hwnd;
}

bool DestroyWindow(HWND hwnd) {
  auto w = Shared(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (!OnOwnerThread(*w)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::vector<HWND> owned, children;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    if (w->destroying) return true;
    w->destroying = true;
    for (auto& [h, o] : G().windows) {
      if (o->owner == hwnd && !(o->style & WS_CHILD)) owned.push_back(h);
    }
    children = w->children;
  }
  for (HWND o : owned) DestroyWindow(o);
  if (w->native && Context().backend) Context().backend->ShowNative(w->native, false);
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  for (HWND c : children) DestroyWindow(c);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  RemoveWindowRecord(hwnd, true);
  return true;
}

bool IsWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  return Locked(hwnd) != nullptr;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return DefWindowProc(hwnd, msg, wParam, lParam);
  return proc(hwnd, msg, wParam, lParam);
}

namespace {

// A press on the caption moves the window with the pointer until the button comes up, as the caption
// of a window manager's frame would; the window's other messages are served meanwhile.
void MoveWithPointer(HWND hwnd) {
  // From where the press was, not where the pointer is now: it may have moved on already.
  const POINT start = GetMessagePos();
  RECT at{};
  if (!GetWindowRect(hwnd, &at)) return;
  SetCapture(hwnd);
  MSG m;
  bool quit = false;
  while (!(quit = GetMessage(&m) <= 0)) {
    if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) {
      SetWindowPos(hwnd, nullptr, at.left + m.pt.x - start.x, at.top + m.pt.y - start.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      if (m.message == WM_LBUTTONUP || !(m.wParam & MK_LBUTTON)) break;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
    if (!IsWindow(hwnd)) break;
  }
  ReleaseCapture();
  if (quit) PostQuitMessage(static_cast<int>(m.wParam));
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCLBUTTONDOWN:
      if (wParam == static_cast<WPARAM>(HTCAPTION)) MoveWithPointer(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      auto w = Shared(hwnd);
      if (!w || !w->background) return 0;
      RECT c{};
      GetClientRect(hwnd, &c);
      FillRect(reinterpret_cast<HDC>(wParam), c, *w->background);
      return 1;
    }
    case WM_SETCURSOR: {
      auto w = Shared(hwnd);
      if (!w) return 0;
      if ((w->style & WS_CHILD) && w->parent && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam)) return 1;
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT && w->class_cursor) {
        SetCursor(w->class_cursor);
        return 1;
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessage(hwnd, WM_CLOSE, 0, 0);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          return 0;
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1 << 29))) PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SETTEXT:
      SetWindowText(hwnd, lParam ? reinterpret_cast<const char*>(lParam) : "");
      return 1;
    case WM_SETICON: {
      // One picture serves both sizes: the desktop scales what it shows.
      const Surface* icon = IconPicture(reinterpret_cast<HICON>(lParam));
      UiBackend::NativeId native = 0;
      WithWindow(hwnd, [&](Window& w) { native = w.native; });
      if (icon && !icon->empty() && native && Context().backend) Context().backend->SetIcon(native, *icon);
      return 0;
    }
    default:
      return 0;
  }
}

intptr_t GetWindowLongPtr(HWND hwnd, int index) {
  intptr_t v = 0;
  if (!WithWindow(hwnd, [&](Window& w) {
        switch (index) {
          case GWL_STYLE: v = static_cast<intptr_t>(w.style | (w.visible ? WS_VISIBLE : 0) |
                                                    (w.minimized ? WS_MINIMIZE : 0) | (w.maximized ? WS_MAXIMIZE : 0)); break;
          case GWL_EXSTYLE: v = w.ex_style; break;
          case GWLP_ID: v = w.id; break;
          case GWLP_USERDATA: v = w.user_data; break;
          case GWLP_WNDPROC: v = reinterpret_cast<intptr_t>(w.proc); break;
          default: break;
        }
      })) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  return v;
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
  intptr_t old = 0;
  if (!WithWindow(hwnd, [&](Window& w) {
        switch (index) {
          case GWL_STYLE:
            old = static_cast<intptr_t>(w.style | (w.visible ? WS_VISIBLE : 0));
            w.style = static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
            break;
          case GWL_EXSTYLE: old = w.ex_style; w.ex_style = static_cast<DWORD>(value); break;
          case GWLP_ID: old = w.id; w.id = value; break;
          case GWLP_USERDATA: old = w.user_data; w.user_data = value; break;
          case GWLP_WNDPROC: old = reinterpret_cast<intptr_t>(w.proc); w.proc = reinterpret_cast<WNDPROC>(value); break;
          default: break;
        }
      })) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  return old;
}

DWORD GetWindowThreadProcessId(HWND hwnd) {
  DWORD id = 0;
  WithWindow(hwnd, [&](Window& w) { id = w.thread_id; });
  return id;
}

HWND GetParent(HWND hwnd) {
  HWND p = nullptr;
  WithWindow(hwnd, [&](Window& w) { p = (w.style & WS_CHILD) ? w.parent : w.owner; });
  return p;
}

HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  Window* w = Locked(dialog);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    if (Window* cw = Locked(c); cw && cw->id == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)); }

bool SetWindowText(HWND hwnd, std::string_view text) {
  if (!WithWindow(hwnd, [&](Window& w) { w.title = std::string(text); })) return false;
  // The caller does not wait for the window's thread, which may be busy or pausing for a while: the
  // window holds the title for every thread at once, and the server gets the title the window holds
  // when its thread next serves its queue, so the last one set wins.
  RunOnOwnerLater(hwnd, [hwnd] {
    std::string title;
    UiBackend::NativeId id = 0;
    if (!WithWindow(hwnd, [&](Window& w) {
          title = w.title;
          id = w.native;
        }))
      return;
    if (id && Context().backend) Context().backend->SetTitle(id, title);
  });
  InvalidateRect(hwnd, nullptr, true);
  return true;
}

std::string GetWindowText(HWND hwnd) {
  std::string t;
  WithWindow(hwnd, [&](Window& w) { t = w.title; });
  return t;
}

std::string GetClassName(HWND hwnd) {
  std::string t;
  WithWindow(hwnd, [&](Window& w) { t = w.class_name; });
  return t;
}

HWND FindWindow(std::string_view class_name, std::string_view title) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  for (auto& [h, w] : G().windows) {
    if (w->style & WS_CHILD) continue;
    if (!class_name.empty() && !base::EqualsIgnoreCase(w->class_name, class_name)) continue;
    if (!title.empty() && w->title != title) continue;
    return h;
  }
  return nullptr;
}

uint64_t GetNativeWindow(HWND hwnd) {
  uint64_t id = 0;
  WithWindow(hwnd, [&](Window& w) { id = w.native; });
  return id;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000)); }

namespace {
// The top-level window a window belongs to, under the lock.
HWND TopLevelLocked(HWND hwnd) {
  Window* w = Locked(hwnd);
  for (int i = 0; w && (w->style & WS_CHILD) && w->parent && i < 64; ++i) {
    Window* p = Locked(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

// Topmost windows stay above the rest: whatever other top-level window comes up, they are raised again
// after it.
void RaiseTopmostOver(HWND hwnd) {
  std::vector<UiBackend::NativeId> topmost;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    Window* w = Locked(hwnd);
    if (!w || (w->style & WS_CHILD) || (w->ex_style & WS_EX_TOPMOST)) return;
    for (auto& [h, o] : G().windows) {
      if (h != hwnd && (o->ex_style & WS_EX_TOPMOST) && !(o->style & WS_CHILD) && o->visible && o->native)
        topmost.push_back(o->native);
    }
  }
  if (UiBackend* backend = Context().backend.get())
    for (UiBackend::NativeId n : topmost) backend->RaiseNative(n);
}

// A raised window takes the windows it or its children own along, so they stay just above it.
void RaiseWithOwned(HWND hwnd, int depth = 0) {
  std::vector<HWND> owned;
  UiBackend::NativeId native = 0;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    Window* w = Locked(hwnd);
    if (!w || (w->style & WS_CHILD)) return;
    native = w->native;
    for (auto& [h, o] : G().windows) {
      if (o->owner && !(o->style & WS_CHILD) && o->visible && h != hwnd && TopLevelLocked(o->owner) == hwnd)
        owned.push_back(h);
    }
  }
  if (native && Context().backend) Context().backend->RaiseNative(native);
  if (depth < 8)
    for (HWND o : owned) RaiseWithOwned(o, depth + 1);
  if (depth == 0) RaiseTopmostOver(hwnd);
}
}  // namespace

bool SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  // Of the stacking requests only the explicit top ones are kept; the rest is left to the display.
  const bool raise = !(flags & SWP_NOZORDER) && (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST);
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return RunOnOwner(hwnd, [=]() -> LRESULT {
           RECT r{};
           bool was_min = false;
           WithWindow(hwnd, [&](Window& w) {
             r = w.rect;
             was_min = w.minimized;
           });
           if (was_min && !(flags & SWP_NOMOVE)) return 1;  // a minimised window keeps its place
           if (!(flags & SWP_NOMOVE)) r = RECT{x, y, x + r.Width(), y + r.Height()};
           if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(cx, 0), r.bottom = r.top + std::max(cy, 0);
           WithWindow(hwnd, [&](Window& w) {
             if (!(flags & SWP_NOSIZE)) w.maximized = false;
           });
           ApplyRect(hwnd, r, IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED, (flags & SWP_FRAMECHANGED) != 0);
           if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
           if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
           if (raise) RaiseWithOwned(hwnd);
           return 1;
         }) != 0;
}

bool BringWindowToTop(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return RunOnOwner(hwnd, [hwnd]() -> LRESULT {
           const HWND top = TopLevelOf(hwnd);
           if (!top) return 0;
           RaiseWithOwned(top);
           Activate(top);
           return 1;
         }) != 0;
}

bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool ShowWindow(HWND hwnd, int cmd) {
  auto w0 = Shared(hwnd);
  if (!w0) return false;
  bool was_visible = false;
  WithWindow(hwnd, [&](Window& w) { was_visible = w.visible; });
  RunOnOwner(hwnd, [hwnd, cmd]() -> LRESULT {
    ThreadContext& ctx = Context();
    auto w = Shared(hwnd);
    if (!w) return 0;
    UiBackend* backend = ctx.backend.get();
    auto set_visible = [&](bool v) {
      bool changed = false;
      WithWindow(hwnd, [&](Window& r) {
        changed = r.visible != v;
        r.visible = v;
      });
      if (!changed) return;
      if (backend && w->native) backend->ShowNative(w->native, v);
      if (v) RaiseTopmostOver(hwnd);
      SendMessage(hwnd, WM_SHOWWINDOW, v ? 1 : 0, 0);
      if (v) InvalidateRect(hwnd, nullptr, true);
    };
    // A window that never takes the focus is shown without activation, whatever the command.
    const bool top = !(w->style & WS_CHILD) && !(w->ex_style & WS_EX_NOACTIVATE);
    switch (cmd) {
      case SW_HIDE:
        set_visible(false);
        if (ctx.focus && TopLevelOf(ctx.focus) == hwnd) ctx.focus = nullptr;
        if (ctx.active == hwnd) Activate(nullptr);
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE: {
        bool already = false;
        WithWindow(hwnd, [&](Window& r) {
          already = r.minimized;
          if (!already && !r.maximized) r.normal_rect = r.rect;
          r.minimized = true;
        });
        set_visible(true);
        if (already) break;
        RECT r{};
        WithWindow(hwnd, [&](Window& rw) {
          r = RECT{kMinimizedPosition, kMinimizedPosition, kMinimizedPosition + 160, kMinimizedPosition + 28};
          rw.rect = r;
        });
        if (backend && w->native) backend->MinimizeNative(w->native);
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(kMinimizedPosition, kMinimizedPosition));
        SendMessage(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        if (ctx.active == hwnd) Activate(nullptr);
        break;
      }
      case SW_MAXIMIZE: {
        WithWindow(hwnd, [&](Window& r) {
          if (!r.minimized && !r.maximized) r.normal_rect = r.rect;
          r.minimized = false;
          r.maximized = true;
        });
        MONITORINFO mi;
        GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
        set_visible(true);
        if (backend && w->native) backend->ShowNative(w->native, true);
        ApplyRect(hwnd, mi.rcWork, SIZE_MAXIMIZED, true);
        if (top) Activate(hwnd);
        break;
      }
      case SW_RESTORE:
      case SW_SHOWNORMAL: {
        bool restore = false;
        RECT normal{};
        WithWindow(hwnd, [&](Window& r) {
          restore = r.minimized || r.maximized;
          normal = r.normal_rect;
          r.minimized = r.maximized = false;
        });
        set_visible(true);
        if (restore) {
          if (backend && w->native) backend->ShowNative(w->native, true);
          ApplyRect(hwnd, normal, SIZE_RESTORED, true);
        }
        if (top) Activate(hwnd);
        break;
      }
      case SW_SHOW:
        set_visible(true);
        if (top) Activate(hwnd);
        break;
      default:  // SW_SHOWNA, SW_SHOWNOACTIVATE
        set_visible(true);
        break;
    }
    if (top && ctx.active == hwnd && backend && w->native) backend->SetFocus(w->native);
    return 1;
  });
  return was_visible;
}

bool IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  for (Window* w = Locked(hwnd); w; w = (w->style & WS_CHILD) ? Locked(w->parent) : nullptr) {
    if (!w->visible) return false;
    if (!(w->style & WS_CHILD)) return true;
  }
  return false;
}

bool IsIconic(HWND hwnd) {
  bool v = false;
  WithWindow(hwnd, [&](Window& w) { v = w.minimized; });
  return v;
}

bool IsZoomed(HWND hwnd) {
  bool v = false;
  WithWindow(hwnd, [&](Window& w) { v = w.maximized; });
  return v;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  Window* w = Locked(hwnd);
  if (!w || !rect) return false;
  *rect = w->rect;
  if ((w->style & WS_CHILD) && w->parent) {
    if (Window* p = Locked(w->parent)) {
      const RECT pc = ClientScreenLocked(*p);
      *rect = RECT{rect->left + pc.left, rect->top + pc.top, rect->right + pc.left, rect->bottom + pc.top};
    }
  }
  return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> g(G().mu);
  Window* w = Locked(hwnd);
  if (!w || !rect) return false;
  const RECT c = w->minimized ? RECT{} : ClientLocked(*w);
  *rect = RECT{0, 0, c.Width(), c.Height()};
  return true;
}

bool ClientToScreen(HWND hwnd, POINT* pt) {
  if (!IsWindow(hwnd) || !pt) return false;
  const RECT c = ClientScreenRect(hwnd);
  pt->x += c.left;
  pt->y += c.top;
  return true;
}

bool ScreenToClient(HWND hwnd, POINT* pt) {
  if (!IsWindow(hwnd) || !pt) return false;
  const RECT c = ClientScreenRect(hwnd);
  pt->x -= c.left;
  pt->y -= c.top;
  return true;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  const RECT a = from ? ClientScreenRect(from) : RECT{};
  const RECT b = to ? ClientScreenRect(to) : RECT{};
  const int dx = a.left - b.left, dy = a.top - b.top;
  for (UINT i = 0; i < count; ++i) points[i].x += dx, points[i].y += dy;
  return static_cast<int>(static_cast<uint16_t>(dx) | (static_cast<uint32_t>(static_cast<uint16_t>(dy)) << 16));
}

bool AdjustWindowRectEx(RECT* rect, DWORD style, bool menu, DWORD ex_style) {
  if (!rect) return false;
  const RECT in = FrameInsets(style, ex_style, menu);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return true;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: {
      const auto m = CurrentMonitors();
      return m.front().monitor.Width();
    }
    case SM_CYSCREEN: {
      const auto m = CurrentMonitors();
      return m.front().monitor.Height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kScrollBarSize;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrameThick;
    case SM_CYMENU: return kMenuHeight;
    default: return 0;
  }
}

bool EnableWindow(HWND hwnd, bool enable) {
  bool was_disabled = false, changed = false;
  if (!WithWindow(hwnd, [&](Window& w) {
        was_disabled = (w.style & WS_DISABLED) != 0;
        changed = was_disabled == enable;
        if (enable) w.style &= ~WS_DISABLED; else w.style |= WS_DISABLED;
      })) {
    return false;
  }
  if (changed) SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

bool IsWindowEnabled(HWND hwnd) {
  bool v = false;
  WithWindow(hwnd, [&](Window& w) { v = !(w.style & WS_DISABLED); });
  return v;
}

bool UpdateWindow(HWND hwnd) {
  RECT r{};
  if (!GetUpdateRect(hwnd, &r, false)) return IsWindow(hwnd);
  SendMessage(hwnd, WM_PAINT, 0, 0);
  return true;
}

namespace {
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1)); }

HMONITOR NearestMonitor(const RECT& r, DWORD flags) {
  const auto list = CurrentMonitors();
  int64_t best_area = 0;
  size_t best = SIZE_MAX;
  for (size_t i = 0; i < list.size(); ++i) {
    const RECT x = IntersectRects(list[i].monitor, r);
    const int64_t area = static_cast<int64_t>(x.Width()) * x.Height();
    if (area > best_area) best_area = area, best = i;
  }
  if (best != SIZE_MAX) return MonitorHandle(best);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTONEAREST) {
    const POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    int64_t best_d = INT64_MAX;
    for (size_t i = 0; i < list.size(); ++i) {
      const RECT& m = list[i].monitor;
      const int64_t dx = c.x < m.left ? m.left - c.x : (c.x >= m.right ? c.x - m.right + 1 : 0);
      const int64_t dy = c.y < m.top ? m.top - c.y : (c.y >= m.bottom ? c.y - m.bottom + 1 : 0);
      if (dx * dx + dy * dy < best_d) best_d = dx * dx + dy * dy, best = i;
    }
    return MonitorHandle(best);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].primary) return MonitorHandle(i);
  }
  return MonitorHandle(0);
}
}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : NearestMonitor(RECT{}, MONITOR_DEFAULTTOPRIMARY);
  if (IsIconic(hwnd)) {
    RECT normal{};
    WithWindow(hwnd, [&](Window& w) { normal = w.normal_rect; });
    r = normal;
  }
  return NearestMonitor(r, flags);
}

std::vector<RECT> LocalMonitorRects() {
  std::vector<RECT> rects;
  for (const MonitorDesc& m : CurrentMonitors()) rects.push_back(m.monitor);
  return rects;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) { return NearestMonitor(RECT{pt.x, pt.y, pt.x + 1, pt.y + 1}, flags); }

bool GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  const auto list = CurrentMonitors();
  const uintptr_t index = reinterpret_cast<uintptr_t>(monitor);
  if (!info || index == 0 || index > list.size()) return false;
  const MonitorDesc& m = list[index - 1];
  info->rcMonitor = m.monitor;
  info->rcWork = m.work;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  info->device = m.device;
  return true;
}

bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (!placement) return false;
  return WithWindow(hwnd, [&](Window& w) {
    placement->showCmd = static_cast<UINT>(w.minimized ? SW_SHOWMINIMIZED : w.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    placement->rcNormalPosition = (w.minimized || w.maximized) ? w.normal_rect : w.rect;
  });
}

bool ShowScrollBar(HWND hwnd, int bar, bool show) {
  DWORD bits = 0;
  if (bar == SB_HORZ) bits = WS_HSCROLL;
  if (bar == SB_VERT) bits = WS_VSCROLL;
  if (bar == SB_BOTH) bits = WS_HSCROLL | WS_VSCROLL;
  bool changed = false;
  if (!WithWindow(hwnd, [&](Window& w) {
        const DWORD before = w.style;
        if (show) w.style |= bits; else w.style &= ~bits;
        changed = before != w.style;
      })) {
    return false;
  }
  if (changed) {
    RunOnOwner(hwnd, [hwnd]() -> LRESULT {
      auto w = Shared(hwnd);
      if (!w) return 0;
      RECT c{};
      GetClientRect(hwnd, &c);
      if (w->native && Context().backend) Context().backend->MoveNative(w->native, NativeRectOf(*w));
      SendMessage(hwnd, WM_SIZE, IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(c.Width(), c.Height()));
      InvalidateRect(hwnd, nullptr, true);
      PaintScrollBars(hwnd);
      return 1;
    });
  }
  return true;
}

namespace {
int ClampScrollPos(const SCROLLINFO& si, int pos) {
  const int max_pos = si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
  return std::clamp(pos, si.nMin, std::max(si.nMin, max_pos));
}
}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw) {
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  int pos = 0;
  WithWindow(hwnd, [&](Window& w) {
    SCROLLINFO& si = w.scroll[static_cast<size_t>(bar)];
    if (info.fMask & SIF_RANGE) si.nMin = info.nMin, si.nMax = info.nMax;
    if (info.fMask & SIF_PAGE) si.nPage = info.nPage;
    if (info.fMask & SIF_POS) si.nPos = info.nPos;
    si.nPos = ClampScrollPos(si, si.nPos);
    pos = si.nPos;
  });
  if (redraw) RunOnOwner(hwnd, [hwnd]() -> LRESULT {
    PaintScrollBars(hwnd);
    return 1;
  });
  return pos;
}

bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if ((bar != SB_HORZ && bar != SB_VERT) || !info) return false;
  return WithWindow(hwnd, [&](Window& w) {
    const UINT mask = info->fMask;
    *info = w.scroll[static_cast<size_t>(bar)];
    info->fMask = mask;
  });
}

int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw) {
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  int old = 0;
  WithWindow(hwnd, [&](Window& w) {
    SCROLLINFO& si = w.scroll[static_cast<size_t>(bar)];
    old = si.nPos;
    si.nPos = ClampScrollPos(si, pos);
  });
  if (redraw) RunOnOwner(hwnd, [hwnd]() -> LRESULT {
    PaintScrollBars(hwnd);
    return 1;
  });
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT*, const RECT* clip, UINT flags) {
  // The viewer redraws the whole picture from its frame; uncovered parts are simply repainted.
  if ((dx || dy) && (flags & SW_INVALIDATE)) InvalidateRect(hwnd, clip, (flags & SW_ERASE) != 0);
  return 1;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Shared(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (OnOwnerThread(*w)) {
    WNDPROC proc = nullptr;
    WithWindow(hwnd, [&](Window& r) { proc = r.proc; });
    return CallWindowProc(proc, hwnd, msg, wParam, lParam);
  }
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = msg;
  sent->wParam = wParam;
  sent->lParam = lParam;
  return SendAndWait(w->queue, sent);
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(base::GetClock().NowMs());
  if (!hwnd) return EnsureQueue().Post(m);
  auto w = Shared(hwnd);
  if (!w || !w->queue) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return w->queue->Post(m);
}

bool PostThreadMessage(DWORD thread_id, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<MessageQueue> q;
  {
    std::lock_guard<std::recursive_mutex> g(G().mu);
    auto it = G().queues.find(thread_id);
    if (it != G().queues.end()) q = it->second;
  }
  MSG m;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(base::GetClock().NowMs());
  if (!q || !q->Post(m)) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  return true;
}

void PostQuitMessage(int exit_code) { EnsureQueue().PostQuit(exit_code); }

namespace {
thread_local POINT t_message_pos;
void NoteMessagePos(const MSG& m) {
  if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEHWHEEL) t_message_pos = m.pt;
}
}  // namespace

int GetMessage(MSG* msg, HWND, UINT min_filter, UINT max_filter) {
  if (!msg) return -1;
  NextMessage(msg, min_filter, max_filter, true, true);
  NoteMessagePos(*msg);
  return msg->message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(MSG* msg, HWND, UINT min_filter, UINT max_filter, UINT remove) {
  if (!msg) return false;
  const bool got = NextMessage(msg, min_filter, max_filter, (remove & PM_REMOVE) != 0, false);
  if (got && (remove & PM_REMOVE)) NoteMessagePos(*msg);
  return got;
}

POINT GetMessagePos() { return t_message_pos; }

namespace {
std::atomic<internal::KeyCharacterTranslator> g_character_translator{nullptr};
}  // namespace

void internal::SetKeyCharacterTranslator(KeyCharacterTranslator translator) { g_character_translator = translator; }

bool TranslateMessage(const MSG* msg) {
  if (!msg || (!msg->ch && !msg->keysym)) return false;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
  const internal::KeyCharacterTranslator translate = g_character_translator;
  const internal::KeyCharacters typed = translate ? translate(msg->keysym, msg->ch) : internal::KeyCharacters{msg->ch};
  if (!typed.first) return false;
  auto w = Shared(msg->hwnd);
  if (!w || !w->queue) return false;
  const bool sys = msg->message == WM_SYSKEYDOWN;
  MSG c = *msg;
  c.ch = 0;
  c.keysym = 0;
  // Typed keys queue up behind this one while it is handled; its characters are read next, in order.
  if (typed.second) {
    c.message = sys ? WM_SYSCHAR : WM_CHAR;
    c.wParam = static_cast<WPARAM>(typed.second);
    if (!w->queue->PostFirst(c)) return false;
  }
  c.message = typed.dead ? (sys ? WM_SYSDEADCHAR : WM_DEADCHAR) : (sys ? WM_SYSCHAR : WM_CHAR);
  c.wParam = static_cast<WPARAM>(typed.first);
  return w->queue->PostFirst(c);
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  std::lock_guard<std::recursive_mutex> g(G().mu);
  auto& reg = G().registered;
  for (size_t i = 0; i < reg.size(); ++i) {
    if (base::EqualsIgnoreCase(reg[i], name)) return kFirstRegisteredMessage + static_cast<UINT>(i);
  }
  if (reg.size() > kLastRegisteredMessage - kFirstRegisteredMessage) return 0;
  reg.emplace_back(name);
  return kFirstRegisteredMessage + static_cast<UINT>(reg.size() - 1);
}

uint32_t GetKeyboardGroup() { return Context().keyboard_group; }

int16_t GetKeyState(int vk) {
  const uint8_t s = Context().key_state[static_cast<size_t>(vk & 0xFF)];
  return static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  MessageQueue& q = EnsureQueue();
  if (hwnd) {
    auto w = Shared(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (!OnOwnerThread(*w)) {  // timers belong to the thread that owns the window
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  return q.SetTimer(hwnd, id, elapse_ms, proc, base::GetClock().NowMs());
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  if (hwnd) {
    auto w = Shared(hwnd);
    return w && w->queue && w->queue->KillTimer(hwnd, id);
  }
  return EnsureQueue().KillTimer(nullptr, id);
}

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
  std::shared_ptr<MessageQueue> q;
  bool mark = false;
  if (!WithWindow(hwnd, [&](Window& w) {
        const RECT c = ClientLocked(w);
        const RECT all{0, 0, c.Width(), c.Height()};
        const RECT add = rect ? IntersectRects(*rect, all) : all;
        if (add.Empty()) return;
        w.update = UnionRects(w.update, add);
        AddUpdateRect(w.update_rects, add);
        w.update_erase = w.update_erase || erase;
        mark = w.visible;
        q = w.queue;
      })) {
    return false;
  }
  if (mark && q) q->MarkNeedsPaint(hwnd);
  return true;
}

bool ValidateRect(HWND hwnd, const RECT* rect) {
  std::shared_ptr<MessageQueue> q;
  bool clear = false;
  if (!WithWindow(hwnd, [&](Window& w) {
        // A region would be exact; a rectangle is kept, so only a validation covering it clears it.
        if (!rect || (rect->left <= w.update.left && rect->top <= w.update.top && rect->right >= w.update.right &&
                      rect->bottom >= w.update.bottom)) {
          w.update = RECT{};
          w.update_rects.clear();
          w.update_erase = false;
          clear = true;
          q = w.queue;
        }
      })) {
    return false;
  }
  if (clear && q) q->ClearNeedsPaint(hwnd);
  return true;
}

bool GetUpdateRects(HWND hwnd, std::vector<RECT>* rects) {
  std::vector<RECT> r;
  WithWindow(hwnd, [&](Window& w) { r = w.update_rects; });
  const bool any = !r.empty();
  if (rects) *rects = std::move(r);
  return any;
}

bool GetUpdateRect(HWND hwnd, RECT* rect, bool) {
  RECT r{};
  WithWindow(hwnd, [&](Window& w) { r = w.update; });
  if (rect) *rect = r;
  return !r.Empty();
}

}  // namespace ui
