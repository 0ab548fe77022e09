#pragma once
// The question asked before view-only mode is left: built in memory, Yes (6) or No (7); closing the
// window answers No.
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/ui_types.h"

namespace viewer {

class ViewOnlyConfirmDlg {
 public:
  static constexpr int kText = 1018, kYes = 6, kNo = 7;
  static constexpr const char* kTitle = "Disable View Only Mode";
  static constexpr ui::COLORREF kBackground = ui::RGB(240, 240, 240);

  static ui::DialogTemplate Template();
  // Runs the dialog modally over `owner` with `question` (language text 168) in its text; 6, 7, or -1
  // when it could not be shown.
  static int Show(void* instance, ui::HWND owner, const std::string& question);

 private:
  static ui::INT_PTR Proc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
};

}  // namespace viewer
