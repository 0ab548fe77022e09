#pragma once
// Helpers for window-system tests: a class registered once per name, with a procedure that hands
// every message to a per-window callback.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/ui.h"

namespace uitest {

using Handler = std::function<ui::LRESULT(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM)>;

inline std::mutex& HandlersMu() {
  static std::mutex mu;
  return mu;
}
inline std::map<ui::HWND, Handler>& Handlers() {
  static std::map<ui::HWND, Handler> h;
  return h;
}
inline thread_local Handler t_next_handler;

inline ui::LRESULT TestProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  Handler h;
  {
    std::lock_guard<std::mutex> g(HandlersMu());
    auto it = Handlers().find(hwnd);
    if (it == Handlers().end() && t_next_handler) it = Handlers().emplace(hwnd, t_next_handler).first;
    if (it != Handlers().end()) h = it->second;
  }
  if (h) return h(hwnd, msg, wp, lp);
  return ui::DefWindowProc(hwnd, msg, wp, lp);
}

inline void EnsureClass(const std::string& name) {
  ui::WNDCLASS wc;
  wc.lpszClassName = name;
  wc.lpfnWndProc = TestProc;
  ui::RegisterClass(wc);  // already registered by an earlier test is fine
}

// Creates a window whose messages go to `handler` (which may call DefWindowProc itself).
inline ui::HWND MakeWindow(Handler handler, ui::DWORD style = ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE,
                           ui::RECT r = {100, 100, 740, 580}, ui::HWND parent = nullptr) {
  EnsureClass("ZvTestWindow");
  t_next_handler = std::move(handler);
  ui::HWND h = ui::CreateWindowEx(0, "ZvTestWindow", "test", style, r.left, r.top, r.Width(), r.Height(), parent,
                                  nullptr, nullptr);
  t_next_handler = nullptr;
  return h;
}

inline void ForgetHandler(ui::HWND h) {
  std::lock_guard<std::mutex> g(HandlersMu());
  Handlers().erase(h);
}

// Dispatches everything waiting without blocking.
inline int Pump() {
  int n = 0;
  ui::MSG m;
  while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
    if (m.message == ui::WM_QUIT) break;
    ui::TranslateMessage(&m);
    ui::DispatchMessage(&m);
    ++n;
  }
  return n;
}

}  // namespace uitest
