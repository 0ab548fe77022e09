#include "platform/ui/popup_menu_window.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"

namespace ui {
namespace {

constexpr int kGutter = 28;     // check marks on the left, submenu arrows on the right
constexpr int kAccelGap = 24;   // between an item's text and its accelerator text
constexpr int kMinWidth = 100;
constexpr int kPadding = 2;     // above the first and below the last item

const Font& MenuFont() {
  static const Font font{"Segoe UI", 15, 400};
  return font;
}

struct ItemInfo {
  UINT id = 0;
  HMENU sub = nullptr;
  bool separator = false;
  bool grey = false;
  bool checked = false;
  std::string label, accel;
  bool Selectable() const { return !separator; }
  bool Choosable() const { return !separator && !grey && !sub; }
};

// "&File\tCtrl+F" becomes "File" and "Ctrl+F"; "&&" stays one ampersand.
void SplitText(const std::string& text, std::string* label, std::string* accel) {
  const size_t tab = text.find('\t');
  const std::string head = text.substr(0, tab);
  *accel = tab == std::string::npos ? std::string() : text.substr(tab + 1);
  label->clear();
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '&') {
      if (i + 1 < head.size() && head[i + 1] == '&') label->push_back('&'), ++i;
      continue;
    }
    label->push_back(head[i]);
  }
}

std::vector<ItemInfo> ReadItems(HMENU menu) {
  std::vector<ItemInfo> items;
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    const UINT pos = static_cast<UINT>(i);
    ItemInfo it;
    it.sub = GetSubMenu(menu, i);
    // A popup's state carries its item count in bits 8-15, over the type bits.
    const UINT state = GetMenuState(menu, pos, MF_BYPOSITION);
    const UINT flags = it.sub ? (state & 0xFF) : state;
    it.separator = !it.sub && (flags & MF_SEPARATOR);
    it.grey = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    it.checked = (flags & MF_CHECKED) != 0;
    it.id = it.sub ? 0 : GetMenuItemID(menu, i);
    SplitText(GetMenuString(menu, pos, MF_BYPOSITION), &it.label, &it.accel);
    items.push_back(std::move(it));
  }
  return items;
}

int TextWidth(const std::string& text) {
  if (text.empty()) return 0;
  auto lines = TextRenderer::ForThisThread().Layout(MenuFont(), text, 0, false);
  int w = 0;
  for (auto& l : lines) w = std::max(w, l.width);
  return w;
}

PopupMenuWindows::MenuLayout LayoutOf(const std::vector<ItemInfo>& items) {
  PopupMenuWindows::MenuLayout out;
  int label_w = 0, accel_w = 0;
  for (auto& it : items) {
    label_w = std::max(label_w, TextWidth(it.label));
    accel_w = std::max(accel_w, TextWidth(it.accel));
  }
  const int b = PopupMenuWindows::kBorder;
  out.width = std::max(kMinWidth, 2 * b + 2 * kGutter + label_w + (accel_w ? kAccelGap + accel_w : 0));
  int y = b + kPadding;
  for (auto& it : items) {
    const int h = it.separator ? PopupMenuWindows::kSeparatorHeight : PopupMenuWindows::kItemHeight;
    out.items.push_back(RECT{b, y, out.width - b, y + h});
    y += h;
  }
  out.height = y + kPadding + b;
  return out;
}

struct Level {
  HMENU menu = nullptr;
  HWND hwnd = nullptr;
  RECT screen;
  std::vector<ItemInfo> items;
  PopupMenuWindows::MenuLayout layout;
  int hot = -1;
};

struct Tracking {
  std::vector<Level> levels;
  bool done = false;
  bool grabbed = false;  // the grab was tried: the menu answers the mouse and keys from now on
  UINT result = 0;
};

thread_local Tracking* t_tracking = nullptr;

// What OpenWindows reports, for whoever waits on another thread.
struct OpenTable {
  std::mutex mu;
  bool ready = false;
  std::vector<HWND> windows;
};
OpenTable& Open() {
  static OpenTable* t = new OpenTable();
  return *t;
}
void Publish(const Tracking& t) {
  const bool ready = t.grabbed && !t.levels.empty();
  std::lock_guard<std::mutex> g(Open().mu);
  Open().ready = ready;
  Open().windows.clear();
  for (auto& l : t.levels) Open().windows.push_back(l.hwnd);
}

Level* LevelOf(HWND hwnd) {
  if (!t_tracking) return nullptr;
  for (auto& l : t_tracking->levels) {
    if (l.hwnd == hwnd) return &l;
  }
  return nullptr;
}

void DrawCheck(HDC dc, int x, int cy, COLORREF c) {
  for (int k = 0; k < 4; ++k) FillRect(dc, RECT{x + k, cy + k - 1, x + k + 2, cy + k + 1}, c);
  for (int k = 0; k < 8; ++k) FillRect(dc, RECT{x + 3 + k, cy + 2 - k, x + 5 + k, cy + 4 - k}, c);
}

void DrawArrow(HDC dc, int x, int cy, COLORREF c) {
  for (int j = 0; j < 5; ++j) FillRect(dc, RECT{x + j, cy - 4 + j, x + j + 1, cy + 5 - j}, c);
}

void Paint(const Level& l, HDC dc) {
  const int w = l.layout.width, h = l.layout.height;
  FillRect(dc, RECT{0, 0, w, h}, PopupMenuWindows::kFrame);
  const int b = PopupMenuWindows::kBorder;
  FillRect(dc, RECT{b, b, w - b, h - b}, PopupMenuWindows::kBackground);
  SelectFont(dc, MenuFont());
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < l.items.size(); ++i) {
    const ItemInfo& it = l.items[i];
    const RECT r = l.layout.items[i];
    const int cy = (r.top + r.bottom) / 2;
    if (it.separator) {
      FillRect(dc, RECT{r.left + kGutter, cy, r.right - 4, cy + 1}, PopupMenuWindows::kSeparator);
      continue;
    }
    if (static_cast<int>(i) == l.hot) FillRect(dc, RECT{r.left + 2, r.top, r.right - 2, r.bottom}, PopupMenuWindows::kHot);
    const COLORREF text = it.grey ? PopupMenuWindows::kGreyText : PopupMenuWindows::kText;
    SetTextColor(dc, text);
    RECT tr{r.left + kGutter, r.top, r.right - kGutter, r.bottom};
    DrawText(dc, it.label, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (!it.accel.empty()) {
      RECT ar = tr;
      DrawText(dc, it.accel, &ar, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
    if (it.checked) DrawCheck(dc, r.left + 9, cy, text);
    if (it.sub) DrawArrow(dc, r.right - 16, cy, text);
  }
}

LRESULT MenuProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (const Level* l = LevelOf(hwnd)) Paint(*l, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

void EnsureClass() {
  WNDCLASS wc;
  wc.lpszClassName = PopupMenuWindows::kClassName;
  wc.lpfnWndProc = MenuProc;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  RegisterClass(wc);  // already there after the first menu
}

RECT ScreenItemRect(const Level& l, int i) {
  RECT r = l.layout.items[static_cast<size_t>(i)];
  return RECT{r.left + l.screen.left, r.top + l.screen.top, r.right + l.screen.left, r.bottom + l.screen.top};
}

// Opens `menu` as a new level: at (x, y) for the first, beside its parent item for a submenu; kept
// on the monitor it opens on.
bool OpenLevel(Tracking& t, HMENU menu, POINT at) {
  Level l;
  l.menu = menu;
  l.items = ReadItems(menu);
  l.layout = LayoutOf(l.items);
  const int w = l.layout.width, h = l.layout.height;
  MONITORINFO mi;
  GetMonitorInfo(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT mon = mi.rcMonitor;
  int x = at.x, y = at.y;
  if (t.levels.empty()) {
    if (x + w > mon.right) x = mon.right - w;
    if (y + h > mon.bottom) y = at.y - h >= mon.top ? at.y - h : mon.bottom - h;
  } else {
    const Level& parent = t.levels.back();
    const RECT item = ScreenItemRect(parent, parent.hot);
    x = parent.screen.right - 3;
    y = item.top - PopupMenuWindows::kBorder - kPadding;
    if (x + w > mon.right) x = parent.screen.left - w + 3;
    if (y + h > mon.bottom) y = mon.bottom - h;
  }
  x = std::max<int>(x, mon.left);
  y = std::max<int>(y, mon.top);
  l.screen = RECT{x, y, x + w, y + h};
  l.hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, PopupMenuWindows::kClassName, "", WS_POPUP,
                          x, y, w, h, nullptr, nullptr, nullptr);
  if (!l.hwnd) return false;
  t.levels.push_back(std::move(l));
  ShowWindow(t.levels.back().hwnd, SW_SHOWNA);
  UpdateWindow(t.levels.back().hwnd);
  Publish(t);
  return true;
}

void CloseLevelsAfter(Tracking& t, size_t keep) {
  while (t.levels.size() > keep) {
    DestroyWindow(t.levels.back().hwnd);
    t.levels.pop_back();
  }
  Publish(t);
}

void SetHot(Level& l, int i) {
  if (l.hot == i) return;
  l.hot = i;
  InvalidateRect(l.hwnd, nullptr, false);
}

// Makes item `i` of level `li` the hot one, opening its submenu or closing deeper ones.
void HoverItem(Tracking& t, size_t li, int i) {
  Level& l = t.levels[li];
  const ItemInfo* it = i >= 0 ? &l.items[static_cast<size_t>(i)] : nullptr;
  const bool keeps_open = it && it->sub && t.levels.size() > li + 1 && t.levels[li + 1].menu == it->sub;
  if (!keeps_open) CloseLevelsAfter(t, li + 1);
  SetHot(t.levels[li], i);
  if (it && it->sub && !it->grey && !keeps_open) OpenLevel(t, it->sub, POINT{});
}

int LevelAt(const Tracking& t, POINT pt) {
  for (int i = static_cast<int>(t.levels.size()) - 1; i >= 0; --i) {
    const RECT& r = t.levels[static_cast<size_t>(i)].screen;
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return i;
  }
  return -1;
}

int ItemAt(const Level& l, POINT pt) {
  for (size_t i = 0; i < l.items.size(); ++i) {
    const RECT r = ScreenItemRect(l, static_cast<int>(i));
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return l.items[i].separator ? -1 : static_cast<int>(i);
  }
  return -1;
}

int NextSelectable(const Level& l, int from, int step) {
  const int n = static_cast<int>(l.items.size());
  for (int k = 1; k <= n; ++k) {
    const int i = ((from + step * k) % n + n) % n;
    if (l.items[static_cast<size_t>(i)].Selectable()) return i;
  }
  return -1;
}

void Finish(Tracking& t, UINT result) {
  t.done = true;
  t.result = result;
}

void OnMouse(Tracking& t, const MSG& m) {
  const int li = LevelAt(t, m.pt);
  const int item = li >= 0 ? ItemAt(t.levels[static_cast<size_t>(li)], m.pt) : -1;
  switch (m.message) {
    case WM_MOUSEMOVE:
      if (li >= 0) HoverItem(t, static_cast<size_t>(li), item);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (li < 0) Finish(t, 0);  // a click outside every level dismisses the menu
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (li >= 0 && item >= 0) {
        HoverItem(t, static_cast<size_t>(li), item);
        const ItemInfo& it = t.levels[static_cast<size_t>(li)].items[static_cast<size_t>(item)];
        if (it.Choosable()) Finish(t, it.id);
      }
      break;
    default:
      break;
  }
}

void OpenHotSubmenu(Tracking& t) {
  Level& d = t.levels.back();
  if (d.hot < 0) return;
  const ItemInfo& it = d.items[static_cast<size_t>(d.hot)];
  if (!it.sub || it.grey) return;
  if (OpenLevel(t, it.sub, POINT{})) SetHot(t.levels.back(), NextSelectable(t.levels.back(), -1, 1));
}

void OnKey(Tracking& t, const MSG& m) {
  if (m.message == WM_SYSKEYDOWN) {
    Finish(t, 0);  // Alt or F10 leaves menu mode
    return;
  }
  if (m.message != WM_KEYDOWN) return;
  Level& d = t.levels.back();
  switch (m.wParam) {
    case VK_DOWN:
      SetHot(d, NextSelectable(d, d.hot < 0 ? -1 : d.hot, 1));
      break;
    case VK_UP:
      SetHot(d, NextSelectable(d, d.hot < 0 ? 0 : d.hot, -1));
      break;
    case VK_RIGHT:
      OpenHotSubmenu(t);
      break;
    case VK_LEFT:
      if (t.levels.size() > 1) CloseLevelsAfter(t, t.levels.size() - 1);
      break;
    case VK_RETURN:
    case VK_SPACE:
      if (d.hot >= 0) {
        const ItemInfo& it = d.items[static_cast<size_t>(d.hot)];
        if (it.sub) {
          OpenHotSubmenu(t);
        } else if (it.Choosable()) {
          Finish(t, it.id);
        }
      }
      break;
    case VK_ESCAPE:
      if (t.levels.size() > 1) {
        CloseLevelsAfter(t, t.levels.size() - 1);
      } else {
        Finish(t, 0);
      }
      break;
    default:
      break;
  }
}

}  // namespace

PopupMenuWindows& PopupMenuWindows::Instance() {
  static PopupMenuWindows* instance = new PopupMenuWindows();
  return *instance;
}

PopupMenuWindows::MenuLayout PopupMenuWindows::Layout(HMENU menu) { return LayoutOf(ReadItems(menu)); }

std::vector<HWND> PopupMenuWindows::OpenWindows() {
  std::lock_guard<std::mutex> g(Open().mu);
  return Open().ready ? Open().windows : std::vector<HWND>{};
}

UINT PopupMenuWindows::Choose(HMENU menu, int x, int y, HWND) {
  if (t_tracking || GetMenuItemCount(menu) <= 0) return 0;  // one menu at a time per thread, as the original
  EnsureClass();
  if (GetCapture()) ReleaseCapture();
  Tracking t;
  t_tracking = &t;
  if (!OpenLevel(t, menu, POINT{x, y})) {
    t_tracking = nullptr;
    return 0;
  }
  UiBackend& backend = internal::Backend();
  if (!backend.GrabInput(GetNativeWindow(t.levels.front().hwnd))) {
    WriteLog(1, "Popup menu: no input grab; clicks outside the application will not close it");
  }
  t.grabbed = true;
  Publish(t);
  MSG m;
  while (!t.done) {
    const int r = GetMessage(&m);
    if (r <= 0) {
      if (r == 0) PostQuitMessage(static_cast<int>(m.wParam));  // the thread's loop still has to see it
      break;
    }
    if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEHWHEEL) {
      OnMouse(t, m);
    } else if (m.message >= WM_KEYDOWN && m.message <= WM_SYSDEADCHAR) {
      OnKey(t, m);
    } else {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  backend.UngrabInput();
  CloseLevelsAfter(t, 0);
  t_tracking = nullptr;
  return t.result;
}

}  // namespace ui
