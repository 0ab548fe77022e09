#pragma once
// The idle time-out question: names the host, counts down 30 seconds and answers 1 (continue) or
// 2 (disconnect); the answer is "disconnect" when the count runs out.
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_table.h"
#include "platform/ui/ui_types.h"

namespace viewer {

class SessionTimeoutDlg {
 public:
  static constexpr int kDialogId = 130, kQuestion = 1052, kCountdown = 1053, kDisconnect = 1054, kContinue = 11;
  static constexpr ui::UINT_PTR kTimerId = 5555;
  static constexpr int kSeconds = 30;
  static constexpr ui::COLORREF kBackground = ui::RGB(233, 242, 249);
  static constexpr const char* kTitle = "Zovizuvo Session Timeout";

  static constexpr uint32_t kIcon = 101;

  // Runs the dialog modally over `parent`; 1 continue, 2 disconnect, -1 when it could not be shown.
  // `instance` holds the small icon; without it the window has none.
  int ShowSessionTimeoutDlg(const ui::ResourceTable* instance, ui::HWND parent, const std::string& host_name);
  static ui::DialogTemplate Template();
  // The question with the host name in it, cut to what a 512-byte buffer holds (never inside a
  // character); the name is a value, never part of a format.
  static std::string Question(const std::string& host_name);

 private:
  static ui::INT_PTR SessionTimeoutDlgProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
  const ui::ResourceTable* instance_ = nullptr;
  ui::HWND parent_ = nullptr;
  ui::UINT_PTR timer_ = 0;
  int seconds_left_ = kSeconds;
  std::string host_name_;
  ui::HBRUSH brush_ = nullptr;
};

}  // namespace viewer
