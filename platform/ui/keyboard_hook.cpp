#include "platform/ui/keyboard_hook.h"

#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/text.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"

namespace ui {
namespace {

std::mutex g_hook_mu;
std::shared_ptr<const LowLevelKeyboardProc> g_hook;

std::mutex g_mouse_hook_mu;
std::shared_ptr<const LowLevelMouseProc> g_mouse_hook;

std::mutex g_ime_mu;
std::map<HWND, std::u16string> g_ime_results;

}  // namespace

void SetLowLevelKeyboardHook(LowLevelKeyboardProc proc) {
  std::lock_guard<std::mutex> g(g_hook_mu);
  g_hook = proc ? std::make_shared<const LowLevelKeyboardProc>(std::move(proc)) : nullptr;
}

bool RunLowLevelKeyboardHook(UINT message, WPARAM vk, LPARAM lparam) {
  std::shared_ptr<const LowLevelKeyboardProc> hook;
  {
    std::lock_guard<std::mutex> g(g_hook_mu);
    hook = g_hook;
  }
  if (!hook) return false;
  const auto lp = static_cast<uint32_t>(lparam);
  KBDLLHOOKSTRUCT e;
  e.vkCode = static_cast<DWORD>(vk);
  e.scanCode = (lp >> 16) & 0xFF;
  if (lp & (1u << 24)) e.flags |= LLKHF_EXTENDED;
  if (lp & (1u << 29)) e.flags |= LLKHF_ALTDOWN;
  if (lp & (1u << 31)) e.flags |= LLKHF_UP;
  e.time = static_cast<DWORD>(base::GetClock().NowMs());
  return (*hook)(message, e);
}

void SetLowLevelMouseHook(LowLevelMouseProc proc) {
  std::lock_guard<std::mutex> g(g_mouse_hook_mu);
  g_mouse_hook = proc ? std::make_shared<const LowLevelMouseProc>(std::move(proc)) : nullptr;
}

bool HasLowLevelMouseHook() {
  std::lock_guard<std::mutex> g(g_mouse_hook_mu);
  return g_mouse_hook != nullptr;
}

bool RunLowLevelMouseHook(UINT message, WPARAM wparam, POINT screen_pt) {
  std::shared_ptr<const LowLevelMouseProc> hook;
  {
    std::lock_guard<std::mutex> g(g_mouse_hook_mu);
    hook = g_mouse_hook;
  }
  if (!hook) return false;
  MSLLHOOKSTRUCT e;
  e.pt = screen_pt;
  if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) e.mouseData = static_cast<DWORD>(wparam) & 0xFFFF0000u;
  e.time = static_cast<DWORD>(base::GetClock().NowMs());
  return (*hook)(message, e);
}

// The hold belongs to the display connection of the window's own thread.
bool HoldKeyboard(HWND hwnd) {
  const HWND top = internal::TopLevelWindow(hwnd);
  const uint64_t native = top ? GetNativeWindow(top) : 0;
  if (!native) return false;
  return internal::RunOnOwner(top, [native]() -> LRESULT { return internal::Backend().HoldKeyboard(native); }) != 0;
}

void ReleaseKeyboard(HWND hwnd) {
  const HWND top = internal::TopLevelWindow(hwnd);
  const uint64_t native = top ? GetNativeWindow(top) : 0;
  if (!native) return;
  internal::RunOnOwner(top, [native]() -> LRESULT {
    internal::Backend().ReleaseKeyboard(native);
    return 0;
  });
}

std::optional<std::u16string> ImmTakeResultString(HWND hwnd) {
  std::lock_guard<std::mutex> g(g_ime_mu);
  auto it = g_ime_results.find(hwnd);
  if (it == g_ime_results.end()) return std::nullopt;
  std::u16string text = std::move(it->second);
  g_ime_results.erase(it);
  return text;
}

void NotifyImeResult(HWND hwnd, const std::string& utf8) {
  if (utf8.empty()) return;
  internal::ThreadContext& ctx = internal::Context();
  const HWND target = ctx.focus && IsWindow(ctx.focus) ? ctx.focus : hwnd;
  if (!IsWindowEnabled(target)) return;  // a disabled window takes no input
  {
    std::lock_guard<std::mutex> g(g_ime_mu);
    g_ime_results[target] += base::Utf8ToWide(utf8);
  }
  PostMessage(target, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
}

}  // namespace ui
