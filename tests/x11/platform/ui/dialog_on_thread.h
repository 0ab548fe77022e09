#pragma once
// A dialog made and pumped on a thread of its own, as the program's window threads do, for tests that
// drive it from outside with X input. The thread ends however the test leaves, a failed assertion too.
#include <atomic>
#include <functional>
#include <thread>

#include "base/event.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"

namespace zvtest {

class DialogOnThread {
 public:
  // `made` runs on the dialog's thread as soon as the dialog exists (to register tools, say).
  DialogOnThread(const ui::DialogTemplate& t, ui::DLGPROC proc, std::function<void(ui::HWND)> made = {})
      : thread_([this, t, proc, made] {
          ui::HWND dlg = ui::CreateDialogIndirectParam(nullptr, t, nullptr, proc, 0);
          if (dlg && made) made(dlg);
          dialog_ = dlg;
          tid_ = ui::GetCurrentThreadId();
          ready_.Set();
          ui::MSG m;
          while (ui::GetMessage(&m) > 0) {
            ui::TranslateMessage(&m);
            ui::DispatchMessage(&m);
          }
          ui::DestroyWindow(dlg);
        }) {
    ready_.Wait();
  }
  ~DialogOnThread() {
    ui::PostThreadMessage(tid_, ui::WM_QUIT, 0, 0);
    thread_.join();
  }
  DialogOnThread(const DialogOnThread&) = delete;
  DialogOnThread& operator=(const DialogOnThread&) = delete;

  ui::HWND dialog() const { return dialog_; }

 private:
  std::atomic<ui::HWND> dialog_{nullptr};
  std::atomic<ui::DWORD> tid_{0};
  base::Event ready_;
  std::thread thread_;  // last: it uses the members above
};

}  // namespace zvtest
