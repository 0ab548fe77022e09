#pragma once
// The process frame's message boxes on the UI layer. With a display they are the UI layer's modal
// boxes; without one nobody could answer, so they are written to standard error and the log and take
// the box's default answer, and the viewer goes on as a user's OK would.
#include "platform/ui/message_box.h"
#include "viewer/app/message_box.h"

namespace viewer {

class UiMessageBox final : public IMessageBox {
 public:
  void ShowOk(std::string_view text, std::string_view caption) override;
};

class UnattendedMessageBoxes final : public ui::MessageBoxService {
 public:
  int Show(ui::HWND owner, std::string_view text, std::string_view caption, ui::UINT type) override;
};

}  // namespace viewer
