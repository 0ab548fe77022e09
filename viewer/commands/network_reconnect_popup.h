#pragma once
// Shown over the session window while the connection is re-established after a network loss:
// "Waiting for network to Reconnect" and an "End Session (N)" button counting down what is left of a
// 200-second allowance. At zero, or on the button, the session window gets command 10301 (end the
// session). One popup exists at a time in the process.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/ui_types.h"

namespace viewer {

class NetworkReconnectPopup {
 public:
  static constexpr int kDialogId = 149, kEndSession = 1, kMessage = 1070, kIcon = 1069;
  static constexpr int kEndSessionCommand = 10301;
  static constexpr ui::UINT_PTR kTimerId = 1000;
  static constexpr ui::UINT kMsgClose = ui::WM_USER + 1;
  static constexpr int kAllowanceSeconds = 200;
  static constexpr uint32_t kIconId = 101;
  static constexpr int kIconPixels = 48;
  static constexpr ui::COLORREF kWhite = ui::RGB(255, 255, 255), kBlue = ui::RGB(27, 77, 127);

  NetworkReconnectPopup();
  ~NetworkReconnectPopup();
  NetworkReconnectPopup(const NetworkReconnectPopup&) = delete;
  NetworkReconnectPopup& operator=(const NetworkReconnectPopup&) = delete;

  // What is left of the allowance when the connection was lost `seconds_since_loss` ago.
  static int CountdownFor(int64_t seconds_since_loss);
  // On the parent's thread. While another popup is open, that one's window is returned instead.
  // `instance` is the ui::ResourceTable holding icon 101; null means the viewer's own.
  ui::HWND ShowNetworkReconnectPopup(void* instance, ui::HWND parent, int, int, bool counting, int countdown);
  // Stops the countdown and ends the popup without ending the session. From any thread: another
  // thread's close is done by the popup's own.
  void CloseNetworkReconnectPopup();
  void CenterNetworkReconnectPopup();
  ui::HWND dialog() const { return dialog_.load(); }
  static ui::DialogTemplate Template();

 private:
  static ui::INT_PTR NetworkReconnectPopupProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
  void End();
  int countdown_ = kAllowanceSeconds;
  void* instance_ = nullptr;
  ui::HWND parent_ = nullptr;
  std::atomic<ui::HWND> dialog_{nullptr};
  int result_ = 0;
  std::string message_text_, button_text_;
  bool counting_ = false;
  ui::HICON icon_ = nullptr;
};

}  // namespace viewer
