#pragma once
// The two refusal boxes of the session's commands: the policy box (a web policy forbids the command)
// and the view-only box. One of each is open at a time; a request while one is open only logs.
#include <atomic>
#include <string>

#include "platform/ui/ui_types.h"

namespace viewer {

class CommandBoxes {
 public:
  // Language text 171, caption "Virivezaz", owned by `owner` (the toolbar window); the frame window is
  // topmost while the box is open. `policy` names the policy in the log lines.
  void ShowPolicyMessageBox(const std::string& policy, const std::string& text, ui::HWND owner, ui::HWND frame,
                     const char* caption = "Virivezaz");
  void ShowViewOnlyBox(ui::HWND owner);
  bool policy_box_open() const { return policy_guard_.load() != -1; }
  bool view_only_box_open() const { return view_only_guard_.load() != -1; }

 private:
  // -1 when no box is open.
  std::atomic<int> policy_guard_{-1};
  std::atomic<int> view_only_guard_{-1};
};

inline constexpr const char* kViewOnlyBoxText =
    "The selected action is currently unavailable. To proceed, go to 'View' and disable 'View Only'.";
inline constexpr const char* kViewOnlyBoxCaption = "View Only Mode Enabled";
inline constexpr const char* kPolicyBoxCaption = "Virivezaz";

}  // namespace viewer
