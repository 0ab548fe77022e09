#pragma once
// The connection-lost popup (dialog 144). Both its buttons and its close box ask the parent to end the
// session (command 10301); the popup stays until the session closes it with CloseConnectionLostDialog.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/ui_types.h"

namespace viewer {

inline constexpr int kConnectionLostDialogId = 144;
inline constexpr int kCmdEndSessionFromPopup = 10301;

class ZAVAdminPopUp {
 public:
  ZAVAdminPopUp() = default;
  ~ZAVAdminPopUp();
  ZAVAdminPopUp(const ZAVAdminPopUp&) = delete;
  ZAVAdminPopUp& operator=(const ZAVAdminPopUp&) = delete;

  // Logs and ends the popup when it is shown; may be called from any thread.
  void CloseConnectionLostDialog();
  ui::HWND window() const { return window_.load(); }

  // The two-minute time-out: started once (later calls only log and return false), it waits on the
  // process clock, closes the popup and calls `end_session`. Stopped and joined by StopTimeout or the
  // destructor.
  bool StartTimeoutThread(std::function<void()> end_session);
  void StopTimeout();

 private:
  friend ui::INT_PTR ConnectionLostDlgProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
  friend ui::INT_PTR ShowConnectionLostDialog(ZAVAdminPopUp&, void*, ui::HWND);
  std::atomic<ui::HWND> window_{nullptr};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread timeout_;
};

// The language library's dialog 144 when it reads as a dialog template; else the English one.
ui::DialogTemplate ConnectionLostTemplate(const std::optional<std::vector<uint8_t>>& library_template = std::nullopt);
// Runs the popup modally over `owner`; returns when the session has closed it.
ui::INT_PTR ShowConnectionLostDialog(ZAVAdminPopUp& popup, void* instance, ui::HWND owner);

}  // namespace viewer
