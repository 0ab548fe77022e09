#pragma once
// A window thread for tests on a real X server: `create` makes the windows there, a message loop serves
// them until Stop, then `finish` runs there. OnUi runs a function on that thread through the window
// `create` returned, whose procedure hands kRun messages to UiThread::Run.
#include <atomic>
#include <functional>
#include <thread>

#include "base/event.h"
#include "platform/ui/ui.h"

namespace zvtest {

class UiThread {
 public:
  static constexpr ui::UINT kRun = ui::WM_APP + 5;

  // For a window procedure: runs the function a kRun message carries; false for any other message.
  static bool Run(ui::UINT msg, ui::LPARAM lp) {
    if (msg != kRun) return false;
    (*reinterpret_cast<std::function<void()>*>(lp))();
    return true;
  }

  UiThread() = default;
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  ~UiThread() { Stop(); }

  // Returns once `create` has run.
  void Start(const std::function<ui::HWND()>& create, std::function<void()> finish = nullptr) {
    base::Event ready;
    thread_ = std::thread([&, finish = std::move(finish)] {
      hwnd_ = create();
      tid_ = ui::GetCurrentThreadId();
      ready.Set();
      ui::MSG m;
      while (ui::GetMessage(&m) > 0) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
      }
      if (finish) finish();
    });
    ready.Wait();
  }
  void OnUi(std::function<void()> fn) { ui::SendMessage(hwnd_, kRun, 0, reinterpret_cast<ui::LPARAM>(&fn)); }
  // Quits the loop and waits for the thread.
  void Stop() {
    if (!thread_.joinable()) return;
    ui::PostThreadMessage(tid_, ui::WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<ui::DWORD> tid_{0};
  std::atomic<ui::HWND> hwnd_{nullptr};
};

}  // namespace zvtest
