#include "viewer/commands/command_boxes.h"

#include "base/logger.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"

namespace viewer {

void CommandBoxes::ShowPolicyMessageBox(const std::string& policy, const std::string& text, ui::HWND owner, ui::HWND frame,
                                 const char* caption) {
  int idle = -1;
  if (!policy_guard_.compare_exchange_strong(idle, 0)) {
    base::WriteLog(1, "POLICY : %s : message box running.", policy.c_str());
    return;
  }
  if (frame) ui::SetWindowPos(frame, ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  const int answer = ui::MessageBox(owner, text, caption, ui::MB_OK);
  if (answer == ui::IDOK) base::WriteLog(1, "POLICY : %s : OK received", policy.c_str());
  if (frame) ui::SetWindowPos(frame, ui::HWND_NOTOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  // Whatever the box answered it is gone, so the next request may show one again.
  policy_guard_.store(-1);
}

void CommandBoxes::ShowViewOnlyBox(ui::HWND owner) {
  int idle = -1;
  if (!view_only_guard_.compare_exchange_strong(idle, 0)) {
    base::WriteLog(1, "VIEW_ONLY : message box running.");
    return;
  }
  ui::MessageBox(owner, kViewOnlyBoxText, kViewOnlyBoxCaption, ui::MB_OK);
  view_only_guard_.store(-1);
}

}  // namespace viewer
