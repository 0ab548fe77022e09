#include "platform/ui/tooltip.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

constexpr UINT_PTR kDelayTimer = 1;
constexpr COLORREF kFace = RGB(255, 255, 225), kEdge = RGB(118, 118, 118);

const Font& TipFont() {
  static const Font f{"Segoe UI", 14, 400};
  return f;
}

struct Tool {
  HWND tooltip = nullptr;
  WNDPROC original = nullptr;
  std::string text;
};

struct TipState {
  HWND pending = nullptr;  // the tool the pointer rests on, waiting for the delay
  HWND shown = nullptr;    // the tool whose text is shown
  POINT at;
};

struct Tables {
  std::mutex mu;
  std::map<HWND, Tool> tools;     // by tool window
  std::map<HWND, TipState> tips;  // by tooltip window
};
Tables& T() {
  static Tables* t = new Tables();
  return *t;
}

void Hide(HWND tip) {
  KillTimer(tip, kDelayTimer);
  {
    std::lock_guard<std::mutex> g(T().mu);
    auto& st = T().tips[tip];
    st.pending = st.shown = nullptr;
  }
  ShowWindow(tip, SW_HIDE);
}

void ShowFor(HWND tip, HWND tool) {
  std::string text;
  POINT at;
  {
    std::lock_guard<std::mutex> g(T().mu);
    auto it = T().tools.find(tool);
    if (it == T().tools.end() || it->second.tooltip != tip) return;
    text = it->second.text;
    auto& st = T().tips[tip];
    st.shown = tool;
    st.pending = nullptr;
    at = st.at;
  }
  if (text.empty()) return;
  int w = 0;
  for (auto& l : TextRenderer::ForThisThread().Layout(TipFont(), text, 0, false)) w = std::max(w, l.width);
  const int h = TextRenderer::ForThisThread().LineHeight(TipFont()) + 6;
  SetWindowText(tip, text);
  SetWindowPos(tip, nullptr, at.x, at.y + 20, w + 10, h, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(tip, SW_SHOWNA);
  InvalidateRect(tip, nullptr, false);
}

bool IsInside(HWND outer, HWND h) {
  for (HWND p = GetParent(h); p; p = GetParent(p)) {
    if (p == outer) return true;
    if (!(GetWindowLongPtr(p, GWL_STYLE) & WS_CHILD)) break;
  }
  return false;
}

// The pointer on a child tool has left its parent tool, though X reports no leave into an inferior:
// the parent's tooltip goes, so two never stand on each other.
void HideTipsOfToolsAround(HWND tool, HWND own_tip) {
  std::vector<std::pair<HWND, HWND>> candidates;  // tooltip, the tool it shows or waits for
  {
    std::lock_guard<std::mutex> g(T().mu);
    for (const auto& [tip, st] : T().tips) {
      if (tip == own_tip) continue;
      if (st.shown) candidates.emplace_back(tip, st.shown);
      if (st.pending) candidates.emplace_back(tip, st.pending);
    }
  }
  for (const auto& [tip, around] : candidates)
    if (IsInside(around, tool)) Hide(tip);
}

// What the tool's own procedure sees first: pointer moves start the delay, leaving or pressing hides.
LRESULT ToolProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC original = nullptr;
  HWND tip = nullptr;
  {
    std::lock_guard<std::mutex> g(T().mu);
    auto it = T().tools.find(h);
    if (it != T().tools.end()) {
      original = it->second.original;
      tip = it->second.tooltip;
    }
  }
  if (tip && IsWindow(tip)) {
    switch (msg) {
      case WM_MOUSEMOVE: {
        POINT p{};
        GetCursorPos(&p);
        bool restart = false;
        {
          std::lock_guard<std::mutex> g(T().mu);
          auto& st = T().tips[tip];
          restart = st.shown != h && st.pending != h;
          if (restart) {
            st.pending = h;
            st.at = p;
          }
        }
        if (restart) {
          HideTipsOfToolsAround(h, tip);
          SetTimer(tip, kDelayTimer, kToolTipDelayMs, nullptr);
        }
        break;
      }
      case WM_MOUSELEAVE:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        Hide(tip);
        break;
      default:
        break;
    }
  }
  if (msg == WM_NCDESTROY) {
    std::lock_guard<std::mutex> g(T().mu);
    T().tools.erase(h);
  }
  return original ? CallWindowProc(original, h, msg, wp, lp) : DefWindowProc(h, msg, wp, lp);
}

LRESULT TipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case TTM_ADDTOOL:
    case TTM_UPDATETIPTEXT: {
      const auto* ti = reinterpret_cast<const TOOLINFO*>(lp);
      if (!ti || !(ti->uFlags & TTF_IDISHWND)) return 0;
      const auto tool = reinterpret_cast<HWND>(ti->uId);
      if (!IsWindow(tool)) return 0;
      bool subclass = false;
      {
        std::lock_guard<std::mutex> g(T().mu);
        auto it = T().tools.find(tool);
        if (msg == TTM_UPDATETIPTEXT && it == T().tools.end()) return 0;
        if (it == T().tools.end()) {
          subclass = (ti->uFlags & TTF_SUBCLASS) != 0;
          T().tools[tool] = Tool{h, nullptr, ti->text};
        } else {
          // Registering again replaces the tool's text (and its tooltip); it never adds a second.
          it->second.tooltip = h;
          it->second.text = ti->text;
        }
      }
      if (subclass) {
        const auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(tool, GWLP_WNDPROC, reinterpret_cast<intptr_t>(ToolProc)));
        std::lock_guard<std::mutex> g(T().mu);
        T().tools[tool].original = old;
      }
      bool visible_for_tool;
      {
        std::lock_guard<std::mutex> g(T().mu);
        visible_for_tool = T().tips[h].shown == tool;
      }
      if (visible_for_tool) ShowFor(h, tool);
      return 1;
    }
    case TTM_GETTEXT: {
      auto* ti = reinterpret_cast<TOOLINFO*>(lp);
      std::lock_guard<std::mutex> g(T().mu);
      auto it = ti ? T().tools.find(reinterpret_cast<HWND>(ti->uId)) : T().tools.end();
      if (it == T().tools.end()) return 0;
      ti->text = it->second.text;
      return 1;
    }
    case TTM_DELTOOL: {
      const auto* ti = reinterpret_cast<const TOOLINFO*>(lp);
      if (!ti) return 0;
      std::lock_guard<std::mutex> g(T().mu);
      auto it = T().tools.find(reinterpret_cast<HWND>(ti->uId));
      if (it != T().tools.end() && it->second.tooltip == h) it->second.tooltip = nullptr;  // the subclass stays, idle
      return 0;
    }
    case WM_TIMER:
      if (wp == kDelayTimer) {
        KillTimer(h, kDelayTimer);
        HWND tool;
        {
          std::lock_guard<std::mutex> g(T().mu);
          tool = T().tips[h].pending;
        }
        if (tool) ShowFor(h, tool);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT c{};
      GetClientRect(h, &c);
      FillRect(dc, c, kEdge);
      FillRect(dc, RECT{1, 1, c.right - 1, c.bottom - 1}, kFace);
      SelectFont(dc, TipFont());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 0));
      RECT t{5, 0, c.right - 5, c.bottom};
      DrawText(dc, GetWindowText(h), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(T().mu);
      T().tips.erase(h);
      for (auto& [tool, rec] : T().tools) {
        if (rec.tooltip == h) rec.tooltip = nullptr;
      }
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace

HWND CreateToolTipWindow(HWND owner, DWORD style) {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc;
    wc.lpszClassName = kToolTipClass;
    wc.lpfnWndProc = TipProc;
    RegisterClass(wc);
  });
  return CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kToolTipClass, "", WS_POPUP | style, 0, 0,
                        10, 10, owner, nullptr, nullptr);
}

}  // namespace ui
