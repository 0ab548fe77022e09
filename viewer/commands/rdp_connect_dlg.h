#pragma once
// "Connecting..." over the session window while the picture of a chosen remote-desktop session is
// awaited. It lives on a thread of its own with its own message loop; after 30 seconds without news
// it says once that the session is not active or minimised. Its thread ends by a quit message and is
// joined, never killed.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/ui/ui_types.h"

namespace viewer {

class RDPConnectDlg {
 public:
  static constexpr int kDialogId = 132, kText = 1060;
  static constexpr ui::UINT_PTR kTimerId = 50000;
  static constexpr ui::UINT kTimeoutMs = 30000;
  static constexpr const char* kNotActiveText =
      "The selected RDP session is either not active or the session window is in minimized state. Restore the "
      "window from minimized state or select another session.";

  RDPConnectDlg() = default;
  ~RDPConnectDlg();  // ends and joins the thread
  RDPConnectDlg(const RDPConnectDlg&) = delete;
  RDPConnectDlg& operator=(const RDPConnectDlg&) = delete;

  // Runs the dialog's thread: IntializeRDPConnectDlg on it. A thread already running is ended first.
  void Start(void* instance, ui::HWND parent, const std::string& text);
  // Closes the dialog, ends the thread's loop with a quit message and joins it; false when no thread
  // ran. Start and Stop may come from different threads (the window's, a host reader's).
  bool Stop();
  // Creates the dialog and runs this thread's loop until WM_QUIT.
  void IntializeRDPConnectDlg(void* instance, ui::HWND parent, const std::string& text);
  bool IsRDPConnectDlgOpen() const { return open_.load(); }
  void UpdateRDPConnectDlg();
  // From any thread: a synchronous WM_CLOSE, served on the dialog's thread.
  void CloseRDPConnectDlg();
  ui::HWND dialog() const { return dialog_.load(); }
  static ui::DialogTemplate Template();

 private:
  static ui::INT_PTR RDPConnectDlgProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
  void CenterRDPConnectDlg();
  void* instance_ = nullptr;
  ui::HWND parent_ = nullptr;
  std::atomic<ui::HWND> dialog_{nullptr};
  std::string text_;
  std::atomic<bool> open_{false};
  std::mutex thread_mu_;
  std::thread thread_;
  std::atomic<ui::DWORD> thread_id_{0};
};

}  // namespace viewer
