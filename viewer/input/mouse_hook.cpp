#include "viewer/input/mouse_hook.h"

#include "base/event.h"
#include "platform/ui/keyboard_hook.h"
#include "platform/ui/ui.h"

namespace viewer {

void MouseHook::StartMouseHookThread() {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) return;
  base::Event installed;
  thread_ = std::thread([this, &installed] {
    ui::MSG m;
    ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_NOREMOVE);  // the queue exists before anyone posts to it
    ui::SetLowLevelMouseHook([](ui::UINT, const ui::MSLLHOOKSTRUCT&) { return false; });
    thread_id_.store(ui::GetCurrentThreadId());
    installed.Set();
    while (ui::GetMessage(&m) > 0) ui::DispatchMessage(&m);
    ui::SetLowLevelMouseHook(nullptr);
  });
  installed.Wait();
}

void MouseHook::Stop() {
  std::lock_guard lock(mu_);
  if (!thread_.joinable()) return;
  ui::PostThreadMessage(thread_id_.load(), ui::WM_QUIT, 0, 0);
  thread_.join();
  thread_id_.store(0);
}

}  // namespace viewer
